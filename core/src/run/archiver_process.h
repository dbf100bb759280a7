// Starting one archiver program, shared by the comparison and the sweep.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace dctlab::detail {

// How a program started by RunProgramToEnd ended.
struct ProgramEnd {
    bool started = false; // false: it never ran (startError says why)
    int startError = 0; // errno of the step that failed: opening the null device, execve, ...
    bool stopped = false; // killed because a stop was asked for
    int waitStatus = 0; // as waitpid reports it, once started
};

// Starts `program` with `arguments` (no shell, the arguments as the bytes they are; input,
// output and errors on the null device; no signal blocked, the interrupts at their defaults,
// no descriptor of this process but those three) and waits for it to end, calling `waiting`
// (when given) every 40 ms or so meanwhile. When `stopped` is given and answers true, the
// program is killed and waited for: no child outlives the call. The child is made to receive
// SIGKILL when the thread that started it ends, so that a program never outlives the process
// that waits for it, even one killed by SIGKILL.
ProgramEnd RunProgramToEnd(const std::filesystem::path& program,
    const std::vector<std::string>& arguments, const std::function<bool()>& stopped = {},
    const std::function<void()>& waiting = {});

// Makes RunProgramToEnd wait without the kernel's process descriptors (pidfd), as on kernels
// that lack them, so that tests reach that path everywhere. True restores the default.
void UseProcessDescriptors(bool use);

} // namespace dctlab::detail
