// Starting one archiver program, shared by the comparison and the sweep.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

namespace dctlab::detail {

// Starts `program` with `arguments` (no shell; input, output and errors on the null device) and
// waits for it to end. When `stop` is given and becomes true, the program is killed and waited
// for. Returns false when it could not be started.
bool RunProgramToEnd(const std::filesystem::path& program,
    const std::vector<std::string>& arguments, const std::atomic<bool>* stop = nullptr);

} // namespace dctlab::detail
