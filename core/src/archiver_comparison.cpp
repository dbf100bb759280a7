/*
 * Runs the three archivers on one compressed file and reports their times and compression ratios
 * to a RunObserver. CompareArchivers first deletes each archive an earlier run left. Then, for
 * each archiver in run order, it finds the program (own folder first, then absolute PATH folders),
 * spawns it with RunProgramToEnd and times it with time-of-day readings. Afterwards it reads each
 * archive's size in ratio order and turns it into hundredths of the source-to-archive ratio. The
 * slot table supplies each archiver's program name, its status texts and the progress value
 * reached after it.
 */
#include "dctlab/archiver_comparison.h"

#include "archiver_process.h"
#include "byte_source.h"
#include "dctlab/error.h"
#include "dctlab/rounding.h"
#include "dctlab/time_of_day.h"

#include <QLocale>
#include <QString>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace dctlab {

namespace {

// Per-archiver constants; progressAfter is the progress value, out of 100, set once that archiver
// has finished or failed to start.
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

// Indexes kSlots by the enumerator's value, so kSlots must stay laid out in the order of
// Archiver's values.
const Slot& SlotOf(Archiver a)
{
    return kSlots[static_cast<std::size_t>(a)];
}

// The folder of the running executable, read from /proc/self/exe; empty when that link cannot be
// read, which makes FindArchiver skip the own-folder look.
std::filesystem::path RunningProgramFolder()
{
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe.parent_path();
}

bool IsExecutableFile(const std::filesystem::path& path)
{
    std::error_code ec;
    // A regular file (links followed) that access() says may be executed; folders and devices are
    // refused even when they carry an execute bit.
    return std::filesystem::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

} // namespace

namespace detail {

bool RunProgramToEnd(const std::filesystem::path& program,
    const std::vector<std::string>& arguments, const std::atomic<bool>* stop,
    const std::function<void()>& waiting)
{
    // The arguments go to the program as the bytes they are: file names need not be UTF-8.
    std::vector<std::string> words { program.string() };
    // argv points into the strings of words, so words must not change after this; argv[0] is the
    // program path as given, and the list ends with the null pointer exec requires.
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The program starts with no signal blocked and the interrupts at their defaults, whatever
    // the caller has set for itself.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (const int signal : { SIGINT, SIGTERM, SIGPIPE, SIGHUP })
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    // posix_spawn, not posix_spawnp: the path is used as it is, with no PATH search, and the child
    // inherits this process's environment.
    const int failed = ::posix_spawn(&pid, argv[0], &files, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0)
        return false;

    int status = 0;
    // Without a stop flag or a callback there is nothing to look at, so the blocking wait below is
    // the only wait.
    if (stop || waiting) {
        // Looks at the stop flag and calls `waiting` every 40 ms (woken at once by the program's
        // end where the kernel offers a process descriptor); a stopped program is killed and
        // waited for, so no child outlives the call.
        const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        // WNOHANG gives 0 while the program runs; once it gives the pid, the program is reaped and
        // status is set, and a negative result also ends the loop.
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (stop && stop->load()) {
                ::kill(pid, SIGKILL);
                break;
            }
            if (waiting)
                waiting();
            // poll returns as soon as the descriptor turns readable at the program's end, or after
            // 40 ms; without a descriptor the loop sleeps 10 ms between looks.
            if (pidfd >= 0) {
                pollfd ready { pidfd, POLLIN, 0 };
                ::poll(&ready, 1, 40);
            } else {
                ::usleep(10000);
            }
        }
        if (pidfd >= 0)
            ::close(pidfd);
    }
    // Reaps a killed program or one that was not polled; when the loop above already reaped it,
    // waitpid fails with ECHILD and the loop ends, while EINTR retries.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    // True whenever the program started, whatever its exit status or signal; the result is judged
    // from the archive file instead.
    return true;
}

} // namespace detail

namespace {

// Removes an archive an earlier run left: a file or a link, never a folder (an archive that is
// not there is no error).
void RemoveOldArchive(const std::filesystem::path& archive)
{
    // unlink removes a file or a link itself, not its target; ENOENT means there is nothing to
    // remove.
    if (::unlink(archive.c_str()) == 0 || errno == ENOENT)
        return;
    // A folder makes unlink fail with EISDIR or EPERM; lstat tells a folder apart from other
    // causes of these errors, which fall through to the generic I/O error.
    if (errno == EISDIR || errno == EPERM) {
        struct stat status { };
        if (::lstat(archive.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
            throw Error("Папка с именем архива мешает его записи: " + archive.string());
    }
    ThrowIoError(errno, archive);
}

std::int64_t ArchiveSize(const std::filesystem::path& archive)
{
    // Opens the archive through FileSource, so a missing archive, a folder or a non-regular file
    // throws rather than giving a size.
    return static_cast<std::int64_t>(detail::FileSource(archive).Size());
}

} // namespace

std::filesystem::path ArchiveFileName(
    Archiver archiver, const std::filesystem::path& compressedFileName)
{
    const std::string name = compressedFileName.string();
    // RAR and RK drop the last four characters: "out.wav" becomes "out.rar" and "out.rk", and a
    // name shorter than four characters leaves an empty base. BZIP keeps the whole name:
    // "out.wav.bz2".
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
    // The archive names come from ArchiveFileName, so they match what CompareArchivers later
    // measures; the bzip arguments name only the input, whose archive is looked for at the input
    // name plus ".bz2".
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
    // An empty ownFolder in the search means the running program's own folder.
    const auto ownFolder = search.ownFolder.empty() ? RunningProgramFolder() : search.ownFolder;
    if (!ownFolder.empty() && IsExecutableFile(ownFolder / name))
        return ownFolder / name;
    if (search.searchPath) {
        // Only absolute folders of PATH: an empty or relative entry would mean the current
        // folder. Names are taken as bytes, never decoded.
        const char* path = std::getenv("PATH");
        std::string_view folders = path ? path : "";
        // Walks PATH entry by entry and returns the first hit: with PATH "/usr/bin::bin" only
        // /usr/bin is searched, because the empty and relative entries are skipped.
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

std::int64_t RatioHundredths(std::int64_t sourceBytes, std::int64_t archiveBytes)
{
    // A zero-byte archive throws the floating-point division error text instead of dividing.
    if (archiveBytes == 0)
        throw Error(kFloatingPointDivisionByZero);
    // Divides in long double, then rounds the hundredths half to even: 1000 bytes over 400 gives
    // 2.5, so 250; 1000 over 3 gives 333.33…, so 33333.
    const long double quotient
        = static_cast<long double>(sourceBytes) / static_cast<long double>(archiveBytes);
    return RoundHalfEven(quotient * 100);
}

std::string RatioText(
    std::int64_t sourceBytes, std::int64_t archiveBytes, const std::string& decimalSeparator)
{
    return HundredthsText(RatioHundredths(sourceBytes, archiveBytes), decimalSeparator);
}

std::string HundredthsText(std::int64_t k, const std::string& decimalSeparator)
{
    // K / 100 written exactly: the whole part, then up to two decimals without trailing zeros.
    std::string text = std::to_string(k / 100);
    // 253 gives "2", the separator, "5", "3", that is "2.53"; 250 gives "2.5"; 205 gives "2.05";
    // 300 gives "3" with no separator.
    const std::int64_t hundredths = k % 100;
    if (hundredths != 0) {
        text += decimalSeparator;
        text += static_cast<char>('0' + hundredths / 10);
        if (hundredths % 10 != 0)
            text += static_cast<char>('0' + hundredths % 10);
    }
    return text;
}

std::string LocaleDecimalSeparator()
{
    // Uses the system locale's decimal point, so ratio text follows the user's locale; falls back
    // to a dot when the locale reports none.
    const QString separator = QLocale::system().decimalPoint();
    return separator.isEmpty() ? "." : separator.toStdString();
}

ArchiverComparison CompareArchivers(const std::filesystem::path& compressedFileName,
    std::int64_t dataByteCount, RunObserver& observer, const ArchiverSearch& search)
{
    ArchiverComparison result;
    // Progress runs from 0 to 100: 10 after RAR, 90 after RK, 100 after BZIP, each one set even
    // when the program could not start.
    observer.SetMaxValue(100);
    observer.SetProgress(0);
    // Old archives are deleted before any run, so a size read later cannot come from an earlier
    // run; a folder in an archive's place stops the whole comparison here.
    for (Archiver a : kRatioOrder)
        RemoveOldArchive(ArchiveFileName(a, compressedFileName));

    for (Archiver a : kRunOrder) {
        const Slot& slot = SlotOf(a);
        ArchiverRun& run = result[a];
        observer.StatusLine(slot.startMessage);
        // The timing spans both finding and running the program, so a failed start still gets a
        // short time; ElapsedMilliseconds handles a run that crosses midnight.
        const double start = TimeOfDayReading();
        run.archive = ArchiveFileName(a, compressedFileName);
        run.arguments = ArchiverArguments(a, compressedFileName);
        if (const auto program = FindArchiver(a, search))
            run.program = *program;
        // Counts as started only when a program was found and spawned; the observer's Waiting is
        // called repeatedly during the run.
        run.started = !run.program.empty()
            && detail::RunProgramToEnd(
                run.program, run.arguments, nullptr, [&observer] { observer.Waiting(); });
        if (!run.started)
            observer.StatusLine(slot.failureMessage);
        observer.SetProgress(slot.progressAfter);
        const double end = TimeOfDayReading();
        run.timeText = ElapsedText(start, end);
        run.milliseconds = ElapsedMilliseconds(start, end);
        observer.ArchiverTimed(a, run.timeText);
    }

    // The source file's full size: the data bytes plus the 44-byte header.
    result.sourceBytes = dataByteCount + 44;
    const std::string separator = LocaleDecimalSeparator();
    for (Archiver a : kRatioOrder) {
        ArchiverRun& run = result[a];
        // Each archive's size is read only after all runs have ended; an archive that was not
        // written makes this throw.
        run.archiveBytes = ArchiveSize(run.archive);
        run.ratioHundredths = RatioHundredths(result.sourceBytes, run.archiveBytes);
        run.ratioText = HundredthsText(run.ratioHundredths, separator);
        observer.RatioMeasured(a, run.ratioText);
    }
    return result;
}

} // namespace dctlab
