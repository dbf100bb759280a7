// Starting one archiver program, shared by the comparison and the sweep.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace dctlab::detail {

// Starts `program` with `arguments` (no shell; input, output and errors on the null device) and
// waits for it to end, calling `waiting` (when given) every 40 ms or so meanwhile. When `stop` is
// given and becomes true, the program is killed and waited for. Returns false when it could not
// be started.
bool RunProgramToEnd(const std::filesystem::path& program,
    const std::vector<std::string>& arguments, const std::atomic<bool>* stop = nullptr,
    const std::function<void()>& waiting = {});

} // namespace dctlab::detail
