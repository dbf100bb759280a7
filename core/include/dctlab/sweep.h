// The rate-distortion sweep: every chosen block length and target PSNR on one or more source
// files, each cell coded exactly as a single run codes it, with the entropy bound and the
// archivers measured on the cell's compressed file.
#pragma once

#include "dctlab/archiver_comparison.h"
#include "dctlab/arrays.h"
#include "dctlab/index_coder.h"
#include "dctlab/time_left.h"
#include "dctlab/wav_reader.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dctlab {

struct SweepRequest {
    std::vector<std::filesystem::path> files;
    // Samples already in memory, parallel to files; empty or null entries: read from disk.
    std::vector<std::shared_ptr<const SampleStore>> stores;
    std::vector<int> blocks; // each one of kBlockSizes; swept in ascending order
    std::vector<int> targets; // each a row of QuantTargets(); swept from the highest down
    std::vector<Archiver> archivers; // run on every cell; one named twice runs once
    std::filesystem::path keepFolder; // empty: keep nothing
    int jobs = 0; // archiver programs running at once; 0: one per core
    int shardIndex = 1; // run the shardIndex-th of shardCount parts of the cell list
    int shardCount = 1;
    ArchiverSearch search;
    // Measure each cell's segmental SNR and log-spectral distance (SweepCell's quality); off,
    // they are NaN and the cells cost what they did before the measures.
    bool measureQuality = true;
};

// One (file, block, target) cell, as the sweep lists it before anything runs.
struct SweepCellKey {
    std::size_t file; // index into SweepRequest::files
    int block;
    int targetPsnr;
};

// The cells a request runs, in the sweep's order (file, then block, then target): the cells of
// the whole sweep whose position p has p % shardCount == shardIndex - 1. Duplicate blocks and
// targets count once. The shards of one request are disjoint and together give the whole list.
// Throws std::invalid_argument for a block, target or shard outside the offered values.
std::vector<SweepCellKey> SweepCells(const SweepRequest& request);

// The work of the request's cells, every cell planned, for the time-left estimate of both front
// ends. A file's samples are its store's, or estimated from its size when it is not read yet
// (16-bit samples after a 44-byte header; none when its size cannot be read). Each archiver
// counts once, as the sweep runs it once.
SweepWorkTally PlannedSweepWork(const SweepRequest& request);

struct SweepArchiverResult {
    bool ok = false; // the program ran and left an archive
    std::string error; // why not, when !ok
    std::int64_t ratioHundredths = 0; // as the report rounds it
    std::int64_t archiveBytes = 0; // the archive's size
    std::int64_t milliseconds = 0; // wall time of the program
    bool verified = false; // the archive, in its slot's format, holds exactly the cell's .dct
};

struct SweepCell {
    SweepCellKey key;
    std::filesystem::path file;
    std::size_t samples = 0;
    std::int64_t sourceBytes
        = 0; // the source's size as the report counts it (data bytes + kHeaderSize)
    double step = 0;
    int passes = 0;
    double psnrDb = 0; // of the chosen step, over the coefficients
    double snrDb = 0; // of the restored samples against the source
    double entropyBits = 0; // zero-order entropy of the 16-bit indices, bits per sample
    std::int64_t entropyRatioHundredths = 0; // EntropyBoundHundredths
    // By ArchiverIndex; empty: not run.
    std::array<std::optional<SweepArchiverResult>, kArchivers.size()> archivers;
    std::int64_t stageMilliseconds = 0; // the cell's search, quantization and inverse pass
    // The rest of the cell's measures, on the restored samples as its restored file holds them
    // (QualityOf); NaN when not measured.
    double segSnrDb = std::numeric_limits<double>::quiet_NaN();
    double segSnrP5Db = std::numeric_limits<double>::quiet_NaN();
    double segSnrMinDb = std::numeric_limits<double>::quiet_NaN();
    double lsdDb = std::numeric_limits<double>::quiet_NaN();
    int sampleRate = 0; // the header's, for the rates of the cell's sizes
    // dctlab's coder of the indices, run on every cell: its .dctz size, encoding time and check.
    CoderMeasure coder;
    std::int64_t coderRatioHundredths = 0; // RatioHundredths(sourceBytes, coder.bytes)
    double bandEntropyBits = 0; // IndexBandEntropyBits of the indices, bits per sample
};

// What the sweep reports while it works. Calls come one at a time, from the sweep's threads.
class SweepObserver {
public:
    virtual ~SweepObserver() = default;
    // A file's cells are about to run; `cellsDone` cells of the whole list have finished.
    virtual void FileStarted(const std::filesystem::path&, std::size_t /*cellsDone*/) { }
    virtual void CellDone(const SweepCell&) { }
    // Cells that could not run: a file that could not be read (all its cells), or one too short
    // for a block length (that block's cells). `cellCount` cells are skipped.
    virtual void CellsSkipped(
        const std::filesystem::path&, const std::string& /*reason*/, std::size_t /*cellCount*/)
    {
    }
};

struct SweepSummary {
    std::size_t cells = 0; // in the request's list
    std::size_t done = 0;
    std::size_t skipped = 0;
    std::size_t archiverFailures = 0;
    bool stopped = false;
};

// Runs the cells of SweepCells(request). Each file is read once (or taken from `stores`), each
// block's forward pass runs once, and each cell's step, indices and restored samples are those of
// RunCompression on the same file, block and target. Archivers run on the cell's .dct, written
// under the name a single run gives it in a private temporary folder, up to `jobs` programs at once
// while later cells are computed. An archiver that cannot be found or started, exits with a status
// other than 0 or is killed by a signal is that cell's archiver error (SweepArchiverResult::error,
// naming the program and how it ended); the sweep goes on. dctlab's coder runs on every cell's
// indices (SweepCell::coder), archivers or not. With a keep folder, each cell's pair is also
// written there as "<base>_b<block>_p<target>Compress.dct" and "...Restore.wav" (see KeptBases for
// <base>), and its coded indices as "...Compress.dctz": all three written in full while the cell
// is computed, and named just before the cell is reported (the pair together, then the coded
// indices), so that whatever ends the sweep, the keep folder holds new files for exactly the
// cells reported to CellDone.
// An archive check that cannot run (its archive or the cell's .dct cannot be opened or read: no
// descriptor left, a file gone) is that cell's archiver error, as a program that fails is, and
// never a verified false.
// A file whose output names would be too long for their folder is skipped with a reason naming
// the name (CellsSkipped), as a file that cannot be read is.
// The temporary folder is "dctlab-sweep-<pid>-XXXXXX" in $TMPDIR (or TMP, TEMP, TEMPDIR, /tmp),
// made before the first cell runs. Its "lock" file is locked for as long as the sweep runs and
// holds the folder's marker ("dctlab sweep <folder name>\n"). A sweep also removes the folders
// that this user's sweeps killed earlier left behind, and nothing else: a folder with exactly that
// name shape, whose lock file holds its marker and is locked by no process, and which holds only
// the lock file and "cell<n>" folders of files. A folder named like one that lacks the marker
// (the user's own, or a sweep's killed in the instant between making it and marking it) stays.
// When `stop` becomes true, no further cell starts, the pass in progress ends within one of its
// pieces (without reporting its cell), running archivers and archive checks are ended, and the
// sweep returns with `stopped` set; cells finished before have been reported. Every temporary
// file is removed before it returns or throws, and no archiver it started is left running, even
// when this process is killed (archivers get SIGKILL when it ends).
// Throws Error naming the folder or file and the cause when the temporary folder cannot be made
// or written, a kept file cannot be written, or the system refuses the archivers' threads; an
// exception thrown by the observer reaches the caller as well. Either ends the running
// archivers and drops the queued ones first.
SweepSummary RunSweep(
    const SweepRequest& request, SweepObserver& observer, const std::atomic<bool>& stop);

// The restored samples of one cell, computed in memory exactly as RunCompression computes them
// (the same passes, the same bits), for a front end that shows or plays a cell without files.
// When `stop` is given and becomes true, the passes end within one of their pieces and the result
// is an empty array (a cell that ran always has samples).
// Throws Error(TooShortText) when the store is too short for the block.
D1SInt RestoredSamplesOf(
    const SampleStore& store, int block, int targetPsnr, const std::atomic<bool>* stop = nullptr);

// The base of each file's kept names, in the order of `files`: the file's name less its last
// four characters (as a single run names its outputs), except that a file whose base an earlier
// file of the list already has (a/x.wav and b/x.wav) gets "<base>~2" (or ~3, ..., the first
// that no file of the list has), so that no two sources of one sweep share kept files.
std::vector<std::string> KeptBases(const std::vector<std::filesystem::path>& files);

// The .dct and restored names the cells of request.files[file] keep.
std::filesystem::path KeptCompressedName(
    const SweepRequest& request, std::size_t file, int block, int targetPsnr);
std::filesystem::path KeptRestoredName(
    const SweepRequest& request, std::size_t file, int block, int targetPsnr);

// The .dctz name the cells of request.files[file] keep.
std::filesystem::path KeptCoderName(
    const SweepRequest& request, std::size_t file, int block, int targetPsnr);

// The .dct and restored names a cell's kept files get in `keepFolder` when no other source of
// the sweep has the same base.
std::filesystem::path KeptCompressedName(const std::filesystem::path& keepFolder,
    const std::filesystem::path& source, int block, int targetPsnr);
std::filesystem::path KeptRestoredName(const std::filesystem::path& keepFolder,
    const std::filesystem::path& source, int block, int targetPsnr);

} // namespace dctlab
