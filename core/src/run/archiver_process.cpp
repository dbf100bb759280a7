#include "run/archiver_process.h"

#include "common/interrupted_calls.h"
#include "io/owned_descriptor.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace dctlab {

namespace detail {

namespace {

std::atomic<bool> useProcessDescriptors { true };

// Code that runs in the child between clone and execve, on the parent's memory and a stack of its
// own: the sanitizers' instrumentation must stay out of it. (The GNU attribute form is the one
// both GCC and Clang take.)
#define DCTLAB_CHILD_CODE __attribute__((no_sanitize("address", "undefined")))

// What the child needs, prepared by the parent: the child shares the parent's memory until
// execve and may call nothing that allocates or locks.
struct ChildStart {
    const char* program;
    char* const* argv;
    char* const* envp;
    pid_t parent;
    int error = 0; // set by the child when it gives up before or at execve
};

[[noreturn]] DCTLAB_CHILD_CODE void GiveUp(ChildStart& start, int error)
{
    start.error = error;
    ::_exit(127);
}

// Puts the null device on descriptor `target`.
DCTLAB_CHILD_CODE void NullDevice(ChildStart& start, int target, int flags)
{
    const int fd = ::open("/dev/null", flags | O_CLOEXEC);
    if (fd < 0)
        GiveUp(start, errno);
    if (::dup2(fd, target) < 0) // dup2 clears close-on-exec on the copy
        GiveUp(start, errno);
    ::close(fd);
}

// The child between clone and execve: async-signal-safe calls only. It runs with every signal
// blocked (the parent blocked them around clone), so none of the parent's handlers can run on
// the shared memory; those handlers are reset first, then the mask is cleared for the program.
DCTLAB_CHILD_CODE int ChildMain(void* argument)
{
    ChildStart& start = *static_cast<ChildStart*>(argument);
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction action { };
        if (signal == SIGKILL || signal == SIGSTOP || ::sigaction(signal, nullptr, &action) != 0)
            continue;
        const bool interrupt
            = signal == SIGINT || signal == SIGTERM || signal == SIGPIPE || signal == SIGHUP;
        if (action.sa_handler != SIG_IGN || interrupt) {
            action.sa_handler = SIG_DFL;
            action.sa_flags = 0;
            ::sigaction(signal, &action, nullptr);
        }
    }
    // Dies with the thread that waits for it; a parent that died before this took effect has
    // left the child to another process, which the check after it notices.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        GiveUp(start, errno);
    if (::getppid() != start.parent)
        GiveUp(start, ESRCH);
    NullDevice(start, STDIN_FILENO, O_RDONLY);
    NullDevice(start, STDOUT_FILENO, O_WRONLY);
    NullDevice(start, STDERR_FILENO, O_WRONLY);
    // No descriptor of the parent's (a lock, a pending output) reaches the program; a kernel
    // without close_range leaves only those marked close-on-exec to close.
    ::syscall(SYS_close_range, 3u, ~0u, 0u);
    sigset_t none;
    sigemptyset(&none);
    if (::sigprocmask(SIG_SETMASK, &none, nullptr) != 0)
        GiveUp(start, errno);
    ::execve(start.program, start.argv, start.envp);
    GiveUp(start, errno);
}

// Waits for `pid` to end, however long it takes, and returns its wait status.
int WaitToEnd(pid_t pid)
{
    int status = 0;
    RetryInterrupted([&] { return ::waitpid(pid, &status, 0); });
    return status;
}

// Starts the child as posix_spawn does (its own stack, the parent's memory shared and the
// parent's thread suspended until execve or _exit), which posix_spawn cannot be asked to do
// with the parent-death signal. Returns the pid, or -1 with `start.error` set.
pid_t StartChild(ChildStart& start)
{
    constexpr std::size_t kStack = 64 * 1024;
    void* stack = ::mmap(
        nullptr, kStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) {
        start.error = errno;
        return -1;
    }
    sigset_t all, previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t pid = ::clone(
        ChildMain, static_cast<char*>(stack) + kStack, CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
    const int cloneError = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::munmap(stack, kStack);
    if (pid < 0) {
        start.error = cloneError;
        return -1;
    }
    if (start.error != 0) {
        WaitToEnd(pid);
        return -1;
    }
    return pid;
}

// The program's name and arguments as the NUL-ended words execve takes. The arguments go to the
// program as the bytes they are: file names need not be UTF-8.
class ArgumentWords {
public:
    ArgumentWords(const std::filesystem::path& program, const std::vector<std::string>& arguments)
        : words_ { program.string() }
    {
        words_.insert(words_.end(), arguments.begin(), arguments.end());
        for (std::string& word : words_)
            pointers_.push_back(word.data());
        pointers_.push_back(nullptr);
    }
    char* const* Argv() { return pointers_.data(); }

private:
    std::vector<std::string> words_;
    std::vector<char*> pointers_;
};

// Waits for `pid` while looking at the stop request and calling `waiting` every 40 ms (woken at
// once by the program's end where the kernel offers a process descriptor). A stopped program is
// killed and reaped. Returns the wait status, or nothing when the program still has to be
// reaped (after a kill, or when waitpid itself failed).
std::optional<int> WatchToEnd(pid_t pid, const std::function<bool()>& stopped,
    const std::function<void()>& waiting, ProgramEnd& end)
{
    const OwnedDescriptor processDescriptor(
        useProcessDescriptors.load() ? static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)) : -1);
    int status = 0;
    pid_t ended = 0;
    while ((ended = RetryInterrupted([&] { return ::waitpid(pid, &status, WNOHANG); })) == 0) {
        if (stopped && stopped()) {
            ::kill(pid, SIGKILL);
            end.stopped = true;
            return std::nullopt;
        }
        if (waiting)
            waiting();
        if (processDescriptor.Valid()) {
            pollfd ready { processDescriptor.Get(), POLLIN, 0 };
            ::poll(&ready, 1, 40);
        } else {
            ::usleep(10000);
        }
    }
    return ended == pid ? std::optional(status) : std::nullopt;
}

} // namespace

void UseProcessDescriptors(bool use)
{
    useProcessDescriptors.store(use);
}

ProgramEnd RunProgramToEnd(const std::filesystem::path& program,
    const std::vector<std::string>& arguments, const std::function<bool()>& stopped,
    const std::function<void()>& waiting)
{
    ArgumentWords words(program, arguments);
    ProgramEnd end;
    ChildStart start { program.c_str(), words.Argv(), environ, ::getpid() };
    const pid_t pid = StartChild(start);
    if (pid < 0) {
        end.startError = start.error;
        return end;
    }
    end.started = true;
    std::optional<int> status;
    if (stopped || waiting)
        status = WatchToEnd(pid, stopped, waiting, end);
    // No child outlives the call: a killed one is reaped here.
    end.waitStatus = status ? *status : WaitToEnd(pid);
    return end;
}

} // namespace detail

} // namespace dctlab
