/*
 * Runs each external archiver on a compressed file and compares the sizes of their archives with
 * the source. CompareArchivers removes archives left by earlier runs, then runs every archiver in
 * kArchivers order. For each one it finds the program, builds its arguments and archive name, and
 * times it. It then measures the archives in kRatioOrder and, when given expected bytes, checks
 * what each archive holds. Status lines, gauge steps, times and ratios reach the RunObserver as
 * each step ends. Other helpers turn a missing program or a child's wait status into text.
 */
#include "dctlab/archiver_comparison.h"

#include "dctlab/archive_check.h"
#include "dctlab/error.h"
#include "dctlab/rounding.h"
#include "dctlab/time_of_day.h"
#include "dctlab/wav_reader.h"
#include "io/byte_source.h"
#include "run/archiver_process.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace dctlab {

namespace {

// What the comparison shows of each archiver, by ArchiverIndex.
struct Slot {
    // The status line shown before the archiver runs, and the one shown when it did not start.
    const char* startMessage;
    const char* failureMessage;
    // The gauge value, on the 0–100 scale CompareArchivers sets, reached once this archiver has
    // ended.
    int progressAfter;
};

// RAR's failure message has no closing blank; RK's and BZIP's have one.
constexpr Slot kSlots[] = {
    { "Выполняется архивация с помощью RAR", "Ошибка: Не удалось запустить процесс", 10 },
    { "Выполняется архивация с помощью RK", "Ошибка: Не удалось запустить процесс ", 90 },
    { "Выполняется архивация с помощью BZIP", "Ошибка: Не удалось запустить процесс ", 100 },
};
// kSlots is indexed by ArchiverIndex, so it needs one row per archiver, in that index's order.
static_assert(std::size(kSlots) == kArchivers.size());
// Ratios are measured and reported in this order, which differs from the order the archivers run
// in.
constexpr Archiver kRatioOrder[] = { Archiver::Bzip, Archiver::Rar, Archiver::Rk };

const Slot& SlotOf(Archiver a)
{
    return kSlots[ArchiverIndex(a)];
}

std::filesystem::path RunningProgramFolder()
{
    std::error_code ec;
    // When the link cannot be read, the result is an empty path, which FindArchiver treats as
    // having no own folder to search.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe.parent_path();
}

bool IsExecutableFile(const std::filesystem::path& path)
{
    std::error_code ec;
    // The error_code overload keeps a missing or unreadable path from throwing; the path must also
    // be executable by this process.
    return std::filesystem::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

} // namespace

namespace {

// Removes an archive an earlier run left: a file or a link, never a folder (an archive that is
// not there is no error).
void RemoveOldArchive(const std::filesystem::path& archive)
{
    // A missing archive counts as already removed.
    if (::unlink(archive.c_str()) == 0 || errno == ENOENT)
        return;
    // unlink on a folder fails with EISDIR or EPERM depending on the system, so lstat confirms it
    // is a folder before the specific message is given; anything else is thrown as an I/O error.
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
    // The last four characters are dropped; for example, "song.abc" gives "song.rar" and
    // "song.rk", while bzip keeps the whole name: "song.abc.bz2". A name under four characters
    // leaves an empty base.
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
    return std::string(kArchivers[ArchiverIndex(archiver)].name);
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
    // Bzip is given no archive name; the name ArchiveFileName assigns it is the input's name plus
    // ".bz2".
    return { input, "-z" };
}

std::optional<std::filesystem::path> FindArchiver(Archiver archiver, const ArchiverSearch& search)
{
    const std::string name = ArchiverProgramName(archiver);
    // The search order is the given own folder, or else the running program's folder, and then
    // PATH only when asked.
    const auto ownFolder = search.ownFolder.empty() ? RunningProgramFolder() : search.ownFolder;
    if (!ownFolder.empty() && IsExecutableFile(ownFolder / name))
        return ownFolder / name;
    if (search.searchPath) {
        // Only absolute folders of PATH: an empty or relative entry would mean the current
        // folder. Names are taken as bytes, never decoded.
        const char* path = std::getenv("PATH");
        // An unset PATH gives an empty list, so the loop is skipped.
        std::string_view folders = path ? path : "";
        while (!folders.empty()) {
            const auto colon = folders.find(':');
            const std::filesystem::path folder(folders.substr(0, colon));
            // For example, "/usr/bin::bin" yields "/usr/bin", "" and "bin"; only the first is
            // absolute and may be searched.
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
    // A zero exit status gives an empty text: nothing to report.
    if (WIFEXITED(waitStatus))
        return WEXITSTATUS(waitStatus) == 0
            ? std::string()
            : "exited with status " + std::to_string(WEXITSTATUS(waitStatus));
    if (WIFSIGNALED(waitStatus)) {
        // For a signal the name table does not know, the call yields null and the name part is
        // omitted, as in "was killed by signal 9 (SIGKILL)" versus the bare number.
        const char* name = ::sigabbrev_np(WTERMSIG(waitStatus));
        return "was killed by signal " + std::to_string(WTERMSIG(waitStatus))
            + (name ? std::string(" (SIG") + name + ")" : std::string());
    }
    return "ended with wait status " + std::to_string(waitStatus);
}

namespace {

// Starts one archiver of the comparison on `compressedFileName` and waits for it, reporting its
// start (or its failure to start), the gauge after it and its time.
void RunArchiver(Archiver archiver, const std::filesystem::path& compressedFileName,
    RunObserver& observer, const ArchiverSearch& search, ArchiverRun& run)
{
    const Slot& slot = SlotOf(archiver);
    observer.StatusLine(slot.startMessage);
    const double start = TimeOfDayReading();
    run.archive = ArchiveFileName(archiver, compressedFileName);
    run.arguments = ArchiverArguments(archiver, compressedFileName);
    // When no program is found, run.program stays empty, RunProgramToEnd is not called, and
    // run.started is left as it was.
    if (const auto program = FindArchiver(archiver, search))
        run.program = *program;
    if (!run.program.empty()) {
        const detail::ProgramEnd end = detail::RunProgramToEnd(
            run.program, run.arguments, {}, [&observer] { observer.Waiting(); });
        run.started = end.started;
        run.startError = end.startError;
        run.waitStatus = end.waitStatus;
    }
    // The same message covers both a missing program and one that could not be started.
    if (!run.started)
        observer.StatusLine(slot.failureMessage);
    // The gauge advances whether or not the archiver ran, so the steps always reach 100.
    observer.SetProgress(slot.progressAfter);
    // The measured time covers the program search as well as the run.
    const double end = TimeOfDayReading();
    run.timeText = ElapsedText(start, end);
    run.milliseconds = ElapsedMilliseconds(start, end);
    observer.ArchiverTimed(archiver, run.timeText);
}

// Measures each archive against the source's size, reporting each ratio as it is known.
void MeasureRatios(ArchiverComparison& result, RunObserver& observer)
{
    const std::string separator = LocaleDecimalSeparator();
    for (const Archiver a : kRatioOrder) {
        ArchiverRun& run = result[a];
        run.archiveBytes = ArchiveSize(run.archive);
        run.ratioHundredths = RatioHundredths(result.sourceBytes, run.archiveBytes);
        run.ratioText = HundredthsText(run.ratioHundredths, separator);
        observer.RatioMeasured(a, run.ratioText);
    }
}

} // namespace

ArchiverComparison CompareArchivers(const std::filesystem::path& compressedFileName,
    std::int64_t dataByteCount, RunObserver& observer, const ArchiverSearch& search,
    std::optional<std::span<const std::uint8_t>> verifyAgainst)
{
    ArchiverComparison result;
    observer.SetMaxValue(100);
    observer.SetProgress(0);
    // Old archives go first, so a leftover from an earlier run is never measured as this run's
    // output.
    for (const Archiver a : kRatioOrder)
        RemoveOldArchive(ArchiveFileName(a, compressedFileName));
    for (const ArchiverName& entry : kArchivers)
        RunArchiver(entry.archiver, compressedFileName, observer, search, result[entry.archiver]);
    // Ratios are taken against the data bytes plus kHeaderSize.
    result.sourceBytes = dataByteCount + static_cast<std::int64_t>(kHeaderSize);
    MeasureRatios(result, observer);
    // Contents are checked only after every archiver has run and been measured, and only when
    // expected bytes were given.
    if (verifyAgainst)
        for (const ArchiverName& entry : kArchivers) {
            ArchiverRun& run = result[entry.archiver];
            run.verified = ArchiveHolds(entry.archiver, run.archive, *verifyAgainst);
        }
    return result;
}

} // namespace dctlab
