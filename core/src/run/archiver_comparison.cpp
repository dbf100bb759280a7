#include "dctlab/archiver_comparison.h"

#include "dctlab/error.h"
#include "dctlab/rounding.h"
#include "dctlab/time_of_day.h"
#include "io/byte_source.h"
#include "run/archiver_process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <string_view>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace dctlab {

namespace {

struct Slot {
    const char* program;
    const char* startMessage;
    const char* failureMessage;
    int progressAfter;
};

// RAR's failure message has no closing blank; RK's and BZIP's have one.
constexpr Slot kSlots[] = {
    { "rar", "Выполняется архивация с помощью RAR", "Ошибка: Не удалось запустить процесс", 10 },
    { "rk", "Выполняется архивация с помощью RK", "Ошибка: Не удалось запустить процесс ", 90 },
    { "bzip", "Выполняется архивация с помощью BZIP", "Ошибка: Не удалось запустить процесс ",
        100 },
};
constexpr Archiver kRunOrder[] = { Archiver::Rar, Archiver::Rk, Archiver::Bzip };
constexpr Archiver kRatioOrder[] = { Archiver::Bzip, Archiver::Rar, Archiver::Rk };

const Slot& SlotOf(Archiver a)
{
    return kSlots[static_cast<std::size_t>(a)];
}

std::filesystem::path RunningProgramFolder()
{
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe.parent_path();
}

bool IsExecutableFile(const std::filesystem::path& path)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

} // namespace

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
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
        return -1;
    }
    return pid;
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
    // The arguments go to the program as the bytes they are: file names need not be UTF-8.
    std::vector<std::string> words { program.string() };
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    ProgramEnd end;
    ChildStart start { program.c_str(), argv.data(), environ, ::getpid() };
    const pid_t pid = StartChild(start);
    if (pid < 0) {
        end.startError = start.error;
        return end;
    }
    end.started = true;

    int status = 0;
    if (stopped || waiting) {
        // Looks at the stop request and calls `waiting` every 40 ms (woken at once by the
        // program's end where the kernel offers a process descriptor); a stopped program is
        // killed and waited for, so no child outlives the call.
        const int pidfd = useProcessDescriptors.load()
            ? static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))
            : -1;
        pid_t ended = 0;
        while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 || (ended < 0 && errno == EINTR)) {
            if (stopped && stopped()) {
                ::kill(pid, SIGKILL);
                end.stopped = true;
                break;
            }
            if (waiting)
                waiting();
            if (pidfd >= 0) {
                pollfd ready { pidfd, POLLIN, 0 };
                ::poll(&ready, 1, 40);
            } else {
                ::usleep(10000);
            }
        }
        if (pidfd >= 0)
            ::close(pidfd);
        if (ended == pid) {
            end.waitStatus = status;
            return end;
        }
    }
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    end.waitStatus = status;
    return end;
}

} // namespace detail

namespace {

// Removes an archive an earlier run left: a file or a link, never a folder (an archive that is
// not there is no error).
void RemoveOldArchive(const std::filesystem::path& archive)
{
    if (::unlink(archive.c_str()) == 0 || errno == ENOENT)
        return;
    if (errno == EISDIR || errno == EPERM) {
        struct stat status { };
        if (::lstat(archive.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
            throw Error("Папка с именем архива мешает его записи: " + archive.string());
    }
    ThrowIoError(errno, archive);
}

std::int64_t ArchiveSize(const std::filesystem::path& archive)
{
    return static_cast<std::int64_t>(detail::FileSource(archive).Size());
}

} // namespace

std::filesystem::path ArchiveFileName(
    Archiver archiver, const std::filesystem::path& compressedFileName)
{
    const std::string name = compressedFileName.string();
    const std::string base = name.substr(0, name.size() >= 4 ? name.size() - 4 : 0);
    switch (archiver) {
    case Archiver::Rar:
        return base + ".rar";
    case Archiver::Rk:
        return base + ".rk";
    case Archiver::Bzip:
        break;
    }
    return name + ".bz2";
}

std::string ArchiverProgramName(Archiver archiver)
{
    return SlotOf(archiver).program;
}

std::vector<std::string> ArchiverArguments(
    Archiver archiver, const std::filesystem::path& compressedFileName)
{
    const std::string input = compressedFileName.string();
    const std::string archive = ArchiveFileName(archiver, compressedFileName).string();
    switch (archiver) {
    case Archiver::Rar:
        return { "a", "-m3", archive, input };
    case Archiver::Rk:
        return { "-mx", archive, input };
    case Archiver::Bzip:
        break;
    }
    return { input, "-z" };
}

std::optional<std::filesystem::path> FindArchiver(Archiver archiver, const ArchiverSearch& search)
{
    const std::string name = ArchiverProgramName(archiver);
    const auto ownFolder = search.ownFolder.empty() ? RunningProgramFolder() : search.ownFolder;
    if (!ownFolder.empty() && IsExecutableFile(ownFolder / name))
        return ownFolder / name;
    if (search.searchPath) {
        // Only absolute folders of PATH: an empty or relative entry would mean the current
        // folder. Names are taken as bytes, never decoded.
        const char* path = std::getenv("PATH");
        std::string_view folders = path ? path : "";
        while (!folders.empty()) {
            const auto colon = folders.find(':');
            const std::filesystem::path folder(folders.substr(0, colon));
            folders = colon == std::string_view::npos ? "" : folders.substr(colon + 1);
            if (folder.is_absolute() && IsExecutableFile(folder / name))
                return folder / name;
        }
    }
    return std::nullopt;
}

std::string ArchiverNotFoundText(Archiver archiver, const ArchiverSearch& search)
{
    std::string text = "archiver program " + ArchiverProgramName(archiver) + " not found ";
    if (!search.ownFolder.empty()) {
        text += "in " + search.ownFolder.string();
    } else {
        std::error_code ec;
        const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        text += ec ? "beside this program (its folder is unknown: /proc/self/exe is unreadable: "
                + ec.message() + ")"
                   : "in " + exe.parent_path().string();
    }
    return text + (search.searchPath ? " nor on PATH" : "");
}

std::string ProgramEndText(int waitStatus)
{
    if (WIFEXITED(waitStatus))
        return WEXITSTATUS(waitStatus) == 0
            ? std::string()
            : "exited with status " + std::to_string(WEXITSTATUS(waitStatus));
    if (WIFSIGNALED(waitStatus)) {
        const char* name = ::sigabbrev_np(WTERMSIG(waitStatus));
        return "was killed by signal " + std::to_string(WTERMSIG(waitStatus))
            + (name ? std::string(" (SIG") + name + ")" : std::string());
    }
    return "ended with wait status " + std::to_string(waitStatus);
}

ArchiverComparison CompareArchivers(const std::filesystem::path& compressedFileName,
    std::int64_t dataByteCount, RunObserver& observer, const ArchiverSearch& search)
{
    ArchiverComparison result;
    observer.SetMaxValue(100);
    observer.SetProgress(0);
    for (Archiver a : kRatioOrder)
        RemoveOldArchive(ArchiveFileName(a, compressedFileName));

    for (Archiver a : kRunOrder) {
        const Slot& slot = SlotOf(a);
        ArchiverRun& run = result[a];
        observer.StatusLine(slot.startMessage);
        const double start = TimeOfDayReading();
        run.archive = ArchiveFileName(a, compressedFileName);
        run.arguments = ArchiverArguments(a, compressedFileName);
        if (const auto program = FindArchiver(a, search))
            run.program = *program;
        if (!run.program.empty()) {
            const detail::ProgramEnd end = detail::RunProgramToEnd(
                run.program, run.arguments, {}, [&observer] { observer.Waiting(); });
            run.started = end.started;
            run.startError = end.startError;
            run.waitStatus = end.waitStatus;
        }
        if (!run.started)
            observer.StatusLine(slot.failureMessage);
        observer.SetProgress(slot.progressAfter);
        const double end = TimeOfDayReading();
        run.timeText = ElapsedText(start, end);
        run.milliseconds = ElapsedMilliseconds(start, end);
        observer.ArchiverTimed(a, run.timeText);
    }

    result.sourceBytes = dataByteCount + 44;
    const std::string separator = LocaleDecimalSeparator();
    for (Archiver a : kRatioOrder) {
        ArchiverRun& run = result[a];
        run.archiveBytes = ArchiveSize(run.archive);
        run.ratioHundredths = RatioHundredths(result.sourceBytes, run.archiveBytes);
        run.ratioText = HundredthsText(run.ratioHundredths, separator);
        observer.RatioMeasured(a, run.ratioText);
    }
    return result;
}

} // namespace dctlab
