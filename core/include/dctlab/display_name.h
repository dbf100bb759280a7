// File names as people read them.
#pragma once

#include <filesystem>
#include <string>

namespace dctlab {

// `path` decoded as the file system encodes names, as UTF-8 text: for display only (bytes that
// do not decode become U+FFFD; the path itself stays what opens the file).
std::string DisplayName(const std::filesystem::path& path);

} // namespace dctlab
