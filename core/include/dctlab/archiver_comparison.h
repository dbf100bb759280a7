// The archiver comparison: three outside archiver programs timed on the compressed file, and the
// compression ratio each reaches against the source file.
#pragma once

#include "dctlab/ratio.h"
#include "dctlab/run_observer.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dctlab {

// The three archivers of the comparison, in the order they run.
enum class Archiver { Rar, Rk, Bzip };

// An archiver and the name of its program, which is also its name on the command line, in the
// explorer and in the sweep's files.
struct ArchiverName {
    Archiver archiver;
    std::string_view name;
};

// Every archiver, in the order they run; results indexed by archiver (ArchiverIndex) are in this
// order too. The one list of them: front ends and writers iterate this rather than naming them.
inline constexpr std::array<ArchiverName, 3> kArchivers { {
    { Archiver::Rar, "rar" },
    { Archiver::Rk, "rk" },
    { Archiver::Bzip, "bzip" },
} };

// Where an archiver's result is in the arrays indexed by archiver.
constexpr std::size_t ArchiverIndex(Archiver archiver)
{
    return static_cast<std::size_t>(archiver);
}

static_assert(
    [] {
        for (std::size_t i = 0; i < kArchivers.size(); ++i)
            if (ArchiverIndex(kArchivers[i].archiver) != i)
                return false;
        return true;
    }(),
    "kArchivers lists the archivers in the order of the enum");

// Where archiver programs are looked for: the folder of the running program first, then (when
// searchPath is set) the folders of PATH. Never the current folder, never a shell.
struct ArchiverSearch {
    std::filesystem::path ownFolder; // empty: the folder of the running executable
    bool searchPath = true;
};

// What one archiver did in a comparison.
struct ArchiverRun {
    std::filesystem::path program; // empty when it was not found
    std::vector<std::string> arguments;
    std::filesystem::path archive;
    bool started = false;
    int startError = 0; // errno of the failed start, when found but not started
    int waitStatus = 0; // how the program ended, as waitpid reports it, when started
    std::string timeText; // ElapsedText of the attempt
    std::int64_t milliseconds = 0;
    std::string ratioText; // empty until the archive is measured
    std::int64_t archiveBytes = -1; // -1 until the archive is measured
    std::int64_t ratioHundredths = -1; // RatioHundredths, -1 until the archive is measured
    // The archive, in its slot's format, holds exactly the bytes the comparison was asked to
    // verify it against; false when it was not asked to.
    bool verified = false;
};

struct ArchiverComparison {
    std::int64_t sourceBytes = 0; // what the ratios divide: the data byte count + kHeaderSize
    std::array<ArchiverRun, kArchivers.size()> runs; // indexed by ArchiverIndex
    const ArchiverRun& operator[](Archiver a) const { return runs[ArchiverIndex(a)]; }
    ArchiverRun& operator[](Archiver a) { return runs[ArchiverIndex(a)]; }
};

// The archive each archiver leaves for `compressedFileName` (which ends in ".dct"):
// RAR and RK drop the last four characters and add ".rar" / ".rk"; BZIP adds ".bz2".
std::filesystem::path ArchiveFileName(
    Archiver archiver, const std::filesystem::path& compressedFileName);

// The program name and the arguments an archiver is started with.
std::string ArchiverProgramName(Archiver archiver);
std::vector<std::string> ArchiverArguments(
    Archiver archiver, const std::filesystem::path& compressedFileName);

// The program that would be started for `archiver`, or nothing.
std::optional<std::filesystem::path> FindArchiver(
    Archiver archiver, const ArchiverSearch& search = {});

// Why FindArchiver found nothing, naming the folders looked in: "archiver program rar not found
// in <folder> nor on PATH", or, where this program's own folder cannot be known (no /proc),
// "... not found beside this program (its folder is unknown: /proc/self/exe is unreadable: <cause>)
// nor on PATH".
std::string ArchiverNotFoundText(Archiver archiver, const ArchiverSearch& search = {});

// How a program ended that did not end well, from its wait status: "exited with status 2",
// "was killed by signal 9 (SIGKILL)"; empty for an exit with status 0.
std::string ProgramEndText(int waitStatus);

// Deletes the three archives an earlier run may have left, then starts RAR, RK and BZIP in turn on
// `compressedFileName`, each waited for without a time limit, its output discarded; then measures
// the archives in the order BZIP, RAR, RK against a source of dataByteCount + kHeaderSize (44)
// bytes.
// A program that starts but fails (a non-zero exit status, a signal) is not a failure of the
// comparison by itself: its run records how it ended (waitStatus) and its archive is measured
// like any other.
// Reports to `observer`: the gauge (maximum 100; 10, 90, 100 after each archiver), the status line
// (each start message, or the failure message of a program that could not be started), each time
// and each ratio as soon as it is known.
// When `verifyAgainst` is given (the bytes the compressed file was written with), each archive
// is then decompressed and checked to hold exactly those bytes (ArchiverRun::verified), after
// every ratio has been reported; without it no archive is decompressed.
// Throws Error("File not found") for a missing archive and "Floating point division by zero" for
// an empty one; ratios measured before the failure have been reported. A check that cannot run
// (an archive that cannot be opened or read) throws ArchiveHolds's Error rather than reading as
// not verified.
ArchiverComparison CompareArchivers(const std::filesystem::path& compressedFileName,
    std::int64_t dataByteCount, RunObserver& observer, const ArchiverSearch& search = {},
    std::optional<std::span<const std::uint8_t>> verifyAgainst = std::nullopt);

} // namespace dctlab
