// Writing an output file so that it is either complete or not there at all.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

namespace dctlab::detail {

// Writes `head` followed by `body` to a new temporary file in the folder of `target`, flushes it
// to disk and renames it over `target`. On any failure the temporary file is removed, `target`
// keeps its previous content, and Error is thrown with the I/O error texts ("Disk full" for a
// write that comes short).
void WriteFileReplacing(const std::filesystem::path& target, std::span<const std::uint8_t> head,
    std::span<const std::uint8_t> body);

} // namespace dctlab::detail
