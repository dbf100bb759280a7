// The rate-distortion sweep: every chosen block length and target PSNR on one or more source
// files, each cell coded exactly as a single run codes it, with the entropy bound and the
// archivers measured on the cell's compressed file.
#pragma once

#include "dctlab/archiver_comparison.h"
#include "dctlab/arrays.h"
#include "dctlab/wav_reader.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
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
    std::vector<Archiver> archivers; // run on every cell, in the comparison's order
    std::filesystem::path keepFolder; // empty: keep nothing
    int jobs = 0; // archiver programs running at once; 0: one per core
    int shardIndex = 1; // run the shardIndex-th of shardCount parts of the cell list
    int shardCount = 1;
    ArchiverSearch search;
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

struct SweepArchiverResult {
    bool ok = false; // the program ran and left an archive
    std::string error; // why not, when !ok
    std::int64_t ratioHundredths = 0; // as the report rounds it
    std::int64_t milliseconds = 0; // wall time of the program
    bool verified = false; // the archive, in its slot's format, holds exactly the cell's .dct
};

struct SweepCell {
    SweepCellKey key;
    std::filesystem::path file;
    std::size_t samples = 0;
    std::int64_t sourceBytes = 0; // the source's size as the report counts it (data bytes + 44)
    double step = 0;
    int passes = 0;
    double psnrDb = 0; // of the chosen step, over the coefficients
    double snrDb = 0; // of the restored samples against the source
    double entropyBits = 0; // zero-order entropy of the 16-bit indices, bits per sample
    std::int64_t entropyRatioHundredths = 0; // EntropyBoundHundredths
    std::array<std::optional<SweepArchiverResult>, 3> archivers; // by Archiver; empty: not run
    std::int64_t stageMilliseconds = 0; // the cell's search, quantization and inverse pass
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

// Runs the cells of SweepCells(request). Each file is read once, each block's forward pass runs
// once, and each cell's step, indices and restored samples are those of RunCompression on the
// same file, block and target. Archivers run on the cell's .dct, written under the name a single
// run gives it in a private temporary folder, up to `jobs` programs at once while later cells are
// computed. With a keep folder, each cell's files are also written there as
// "<base>_b<block>_p<target>Compress.dct" and "...Restore.wav".
// When `stop` becomes true, no further cell starts, running archivers are killed, and the sweep
// returns with `stopped` set; cells finished before have been reported. Every temporary file is
// removed before it returns or throws.
// Throws Error when the temporary folder or a kept file cannot be written.
SweepSummary RunSweep(
    const SweepRequest& request, SweepObserver& observer, const std::atomic<bool>& stop);

// The restored samples of one cell, computed in memory exactly as RunCompression computes them
// (the same passes, the same bits), for a front end that shows or plays a cell without files.
// Throws Error(TooShortText) when the store is too short for the block.
D1SInt RestoredSamplesOf(const SampleStore& store, int block, int targetPsnr);

// The .dct and restored names a cell's kept files get in `keepFolder`.
std::filesystem::path KeptCompressedName(const std::filesystem::path& keepFolder,
    const std::filesystem::path& source, int block, int targetPsnr);
std::filesystem::path KeptRestoredName(const std::filesystem::path& keepFolder,
    const std::filesystem::path& source, int block, int targetPsnr);

} // namespace dctlab
