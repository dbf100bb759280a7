// The archiver comparison: three outside archiver programs timed on the compressed file, and the
// compression ratio each reaches against the source file.
#pragma once

#include "dctlab/ratio.h"
#include "dctlab/run_observer.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace dctlab {

// The three archivers of the comparison, in the order they run.
enum class Archiver { Rar, Rk, Bzip };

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
};

struct ArchiverComparison {
    std::int64_t sourceBytes = 0; // what the ratios divide: the data byte count + 44
    std::array<ArchiverRun, 3> runs; // indexed by Archiver
    const ArchiverRun& operator[](Archiver a) const { return runs[static_cast<std::size_t>(a)]; }
    ArchiverRun& operator[](Archiver a) { return runs[static_cast<std::size_t>(a)]; }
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
// the archives in the order BZIP, RAR, RK against a source of dataByteCount + 44 bytes.
// A program that starts but fails (a non-zero exit status, a signal) is not a failure of the
// comparison by itself: its run records how it ended (waitStatus) and its archive is measured
// like any other.
// Reports to `observer`: the gauge (maximum 100; 10, 90, 100 after each archiver), the status line
// (each start message, or the failure message of a program that could not be started), each time
// and each ratio as soon as it is known.
// Throws Error("File not found") for a missing archive and "Floating point division by zero" for
// an empty one; ratios measured before the failure have been reported.
ArchiverComparison CompareArchivers(const std::filesystem::path& compressedFileName,
    std::int64_t dataByteCount, RunObserver& observer, const ArchiverSearch& search = {});

} // namespace dctlab
