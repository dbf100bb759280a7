/*
 * Runs a grid of cells, one per file, block length and target PSNR, and reports each cell's step,
 * PSNR, SNR, entropy and, when archivers are requested, their timings, ratios and checks. Sweep
 * walks the cells in file-major order, so each file is read once and each block length's forward
 * pass is shared by all that block's targets. The .dct body of each cell is written to a folder of
 * its own and handed to ArchiverPool, whose threads run the archivers while Sweep computes the
 * next cells. The last archiver of a cell deletes its folder and reports the cell. Every observer
 * call and every summary count is made under one shared mutex, because both the pool's threads and
 * the sweep thread report.
 */
#include "dctlab/sweep.h"

#include "archiver_process.h"
#include "byte_source.h"
#include "coding_stage.h"
#include "dctlab/archive_check.h"
#include "dctlab/compression_run.h"
#include "dctlab/dct.h"
#include "dctlab/error.h"
#include "dctlab/measures.h"
#include "dctlab/quantizer.h"
#include "dctlab/wav_reader.h"
#include "measures_internal.h"
#include "output_file.h"
#include "quantizer_rules.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace dctlab {

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Sorts by the given order, then drops repeats; equal values sit next to each other under either
// strict order, so std::unique catches them all, e.g. {40, 50, 40} with std::greater gives {50,
// 40}.
template <typename Compare> std::vector<int> SortedUnique(std::vector<int> values, Compare order)
{
    std::ranges::sort(values, order);
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
}

// Reads the whole file into memory, so that an archive's contents can be compared byte for byte
// with the .dct that was packed.
std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& path)
{
    const detail::FileSource source(path);
    std::vector<std::uint8_t> bytes(source.Size());
    source.Read(0, bytes.data(), bytes.size());
    return bytes;
}

// Forms the output base's file name followed by the block and target, e.g. block 256 and target 45
// append "_b256_p45".
std::string KeptBase(const std::filesystem::path& source, int block, int targetPsnr)
{
    return OutputBase(source).filename().string() + "_b" + std::to_string(block) + "_p"
        + std::to_string(targetPsnr);
}

// A private folder for the cells' files, removed with everything in it.
class TemporaryFolder {
public:
    // mkdtemp replaces the trailing XXXXXX in place, so the pattern must be a writable string; on
    // failure errno is passed to the thrown error.
    TemporaryFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "dctlab-sweep-XXXXXX");
        if (!::mkdtemp(pattern.data()))
            ThrowIoError(errno, pattern);
        path_ = pattern;
    }
    // Errors are ignored so that the destructor never throws, including while an exception is
    // unwinding.
    ~TemporaryFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A computed cell whose archivers are still to run, with its .dct in a folder of its own.
struct PendingCell {
    SweepCell cell;
    std::filesystem::path folder;
    std::filesystem::path compressed;
    int archiversLeft = 0;
};

// Runs the archivers of pending cells on `jobs` threads, one program per thread, while the
// caller computes the next cells; reports each cell when its last archiver has been measured.
class ArchiverPool {
public:
    // maxPending_ equals the thread count, so at most that many finished cells wait on disk. The
    // workers start at once and block until tasks arrive.
    ArchiverPool(const SweepRequest& request, int jobs, const std::atomic<bool>& stop,
        SweepObserver& observer, std::mutex& observerMutex, SweepSummary& summary)
        : request_(request)
        , stop_(stop)
        , observer_(observer)
        , observerMutex_(observerMutex)
        , summary_(summary)
        , maxPending_(static_cast<std::size_t>(jobs))
    {
        for (int i = 0; i < jobs; ++i)
            workers_.emplace_back([this] { Work(); });
    }
    // closing_ is set under the lock so that no worker misses the wake-up. A worker returns only
    // once the queue is empty, so tasks still queued are run, or dropped quickly after a stop,
    // before the jthreads join.
    ~ArchiverPool()
    {
        {
            const std::lock_guard lock(mutex_);
            closing_ = true;
        }
        changed_.notify_all();
        workers_.clear(); // joins
    }
    ArchiverPool(const ArchiverPool&) = delete;
    ArchiverPool& operator=(const ArchiverPool&) = delete;

    // Queues the cell's archivers; waits first while enough cells are pending to keep every
    // thread busy, so that finished .dct files do not pile up on disk.
    void Submit(std::unique_ptr<PendingCell> cell)
    {
        // A stop releases the wait, and the cell is then dropped here without being queued.
        // Otherwise the count is set before the pointer is released, because every task of the
        // cell shares that one raw pointer and the last Finish takes ownership back.
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return pending_ < maxPending_ || stop_.load(); });
        if (stop_.load())
            return;
        cell->archiversLeft = static_cast<int>(request_.archivers.size());
        PendingCell* raw = cell.release();
        ++pending_;
        for (const Archiver a : request_.archivers)
            tasks_.push_back({ raw, a });
        changed_.notify_all();
    }

    // Waits until every queued archiver has ended (or been dropped after a stop).
    void Drain()
    {
        // pending_ falls only after a cell has been reported, so Drain returns only after every
        // submitted cell's CellDone call.
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return pending_ == 0; });
    }

private:
    struct Task {
        PendingCell* cell;
        Archiver archiver;
    };

    // The wait ends on closing_ only once the queue is empty; queued tasks are still taken after
    // closing. After a stop the default result, which is not ok, is passed to Finish so that the
    // cell's count still reaches zero.
    void Work()
    {
        for (;;) {
            Task task;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return closing_ || !tasks_.empty(); });
                if (tasks_.empty())
                    return;
                task = tasks_.front();
                tasks_.pop_front();
            }
            SweepArchiverResult result;
            if (!stop_.load())
                result = RunOne(*task.cell, task.archiver);
            Finish(task, std::move(result));
        }
    }

    // The time covers only the archiver process. The ratio compares the source file size, header
    // included, with the archive's size. verified checks that the archive holds exactly the bytes
    // of the cell's .dct file. Only Error exceptions are turned into a result.
    SweepArchiverResult RunOne(const PendingCell& cell, Archiver archiver) const
    {
        SweepArchiverResult result;
        const auto start = Clock::now();
        try {
            const auto program = FindArchiver(archiver, request_.search);
            if (!program
                || !detail::RunProgramToEnd(
                    *program, ArchiverArguments(archiver, cell.compressed), &stop_)) {
                result.error
                    = "Ошибка: Не удалось запустить процесс " + ArchiverProgramName(archiver);
                return result;
            }
            result.milliseconds = MillisecondsSince(start);
            const auto archive = ArchiveFileName(archiver, cell.compressed);
            const auto archiveBytes = static_cast<std::int64_t>(detail::FileSource(archive).Size());
            result.ratioHundredths = RatioHundredths(cell.cell.sourceBytes, archiveBytes);
            result.verified = ArchiveHolds(archiver, archive, ReadWholeFile(cell.compressed));
            result.ok = true;
        } catch (const Error& error) {
            result.error = ArchiverProgramName(archiver) + ": " + error.what();
        }
        return result;
    }

    // Several workers write into the same cell's result array, so each write and the countdown
    // happen under mutex_. The worker that brings the count to zero owns the cell: it deletes the
    // folder, reports under the observer mutex unless stopped, and only then lowers pending_ and
    // wakes Submit and Drain.
    void Finish(const Task& task, SweepArchiverResult result)
    {
        PendingCell& pending = *task.cell;
        bool last = false;
        {
            const std::lock_guard lock(mutex_);
            // Failures seen after a stop come from dropped or cut-off runs, so they are not
            // counted.
            if (!result.ok && !stop_.load())
                ++summary_.archiverFailures;
            pending.cell.archivers[static_cast<std::size_t>(task.archiver)] = std::move(result);
            last = --pending.archiversLeft == 0;
        }
        if (!last)
            return;
        std::unique_ptr<PendingCell> owned(task.cell);
        std::error_code ignored;
        std::filesystem::remove_all(owned->folder, ignored);
        if (!stop_.load()) {
            const std::lock_guard lock(observerMutex_);
            ++summary_.done;
            observer_.CellDone(owned->cell);
        }
        {
            const std::lock_guard lock(mutex_);
            --pending_;
        }
        changed_.notify_all();
    }

    const SweepRequest& request_;
    const std::atomic<bool>& stop_;
    SweepObserver& observer_;
    std::mutex& observerMutex_;
    SweepSummary& summary_;
    const std::size_t maxPending_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Task> tasks_;
    std::size_t pending_ = 0;
    bool closing_ = false;
    std::vector<std::jthread> workers_; // last: joined before the members they use go
};

// The arrays of one file's cells, reused from cell to cell.
struct CellArrays {
    D1dou coefficients;
    D1Int indices;
    D1SInt stored;
    D1dou dequantized;
    D1SInt restored;
    // Counts filled by the fast path's pass, from which the cell's entropy is taken.
    std::vector<std::uint64_t> histogram;
};

class Sweep {
public:
    // SweepCells validates the request here, so a bad block, target or shard throws before any
    // work starts.
    Sweep(const SweepRequest& request, SweepObserver& observer, const std::atomic<bool>& stop)
        : request_(request)
        , observer_(observer)
        , stop_(stop)
        , cells_(SweepCells(request))
    {
        summary_.cells = cells_.size();
    }

    // The folder is declared before the pool so that it is destroyed after it, whichever way the
    // function exits. Both are made only when there is archiver work to do.
    SweepSummary Run()
    {
        std::optional<TemporaryFolder> folder;
        std::optional<ArchiverPool> pool;
        if (!request_.archivers.empty() && !cells_.empty()) {
            folder.emplace();
            // hardware_concurrency may return 0, hence at least one thread.
            const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
            pool.emplace(request_, request_.jobs > 0 ? request_.jobs : cores, stop_, observer_,
                observerMutex_, summary_);
        }
        // Raw views for RunCell; they stay valid because the optionals outlive the loop and the
        // Drain.
        folder_ = folder ? folder->Path() : std::filesystem::path();
        pool_ = pool ? &*pool : nullptr;
        try {
            // Cells are file-major (see SweepCells), so each run of equal file indices is all of
            // that file's cells in this shard.
            for (std::size_t first = 0; first < cells_.size() && !stop_.load();) {
                std::size_t last = first;
                while (last < cells_.size() && cells_[last].file == cells_[first].file)
                    ++last;
                RunFile(first, last);
                first = last;
            }
            // Drain before reset, so that every pending cell is reported before the summary is
            // returned.
            if (pool_)
                pool_->Drain();
        } catch (...) {
            pool.reset(); // its threads end before the folder they use goes
            throw;
        }
        pool.reset();
        summary_.stopped = stop_.load();
        return summary_;
    }

private:
    // Pool threads also update the summary and call the observer, so skips go through the same
    // mutex.
    void Skip(const std::filesystem::path& file, const std::string& reason, std::size_t count)
    {
        const std::lock_guard lock(observerMutex_);
        summary_.skipped += count;
        observer_.CellsSkipped(file, reason, count);
    }

    // A store supplied in the request is used when one exists for this file index; otherwise the
    // file is read, and a read error skips all of the file's cells at once.
    void RunFile(std::size_t first, std::size_t last)
    {
        const std::filesystem::path& file = request_.files[cells_[first].file];
        {
            const std::lock_guard lock(observerMutex_);
            // The count passed is the cells finished so far; cells still waiting on archivers are
            // not yet in done.
            observer_.FileStarted(file, summary_.done + summary_.skipped);
        }
        const std::size_t index = cells_[first].file;
        std::shared_ptr<const SampleStore> given
            = index < request_.stores.size() ? request_.stores[index] : nullptr;
        SampleStore read;
        try {
            if (!given)
                read = ReadSourceFile(file);
        } catch (const Error& error) {
            Skip(file, error.what(), last - first);
            return;
        }
        const SampleStore& store = given ? *given : read;
        CellArrays arrays;
        for (std::size_t begin = first; begin < last && !stop_.load();) {
            std::size_t end = begin;
            while (end < last && cells_[end].block == cells_[begin].block)
                ++end;
            RunBlock(file, store, cells_[begin].block, begin, end, arrays);
            begin = end;
        }
    }

    // A blockCount below 1 means the file is too short for this block length, so all of its target
    // cells are skipped. The forward pass runs once and its coefficients serve every target.
    void RunBlock(const std::filesystem::path& file, const SampleStore& store, int block,
        std::size_t first, std::size_t last, CellArrays& arrays)
    {
        const int blockCount = BlockCountFor(store.Samples.size(), block);
        if (blockCount < 1) {
            Skip(file, TooShortText(store.Samples.size(), block), last - first);
            return;
        }
        NullProgress silent;
        const detail::CoefficientScan scan
            = detail::ForwardPass(store.Samples, block, blockCount, arrays.coefficients, silent);
        // One histogram of magnitudes serves every target's search of this block.
        std::optional<detail::MagnitudeHistogram> histogram;
        // A shared histogram is built only on the fast path and only when two or more targets can
        // reuse it.
        if (scan.fast && last - first > 1)
            histogram.emplace(arrays.coefficients);
        for (std::size_t i = first; i < last && !stop_.load(); ++i)
            RunCell(file, store, cells_[i], blockCount, scan, histogram ? &*histogram : nullptr,
                arrays);
    }

    // The fast path searches the step and then quantizes, rebuilds and measures in one pass. The
    // plain path quantizes, inverts and measures in separate passes. The stored samples are needed
    // only when files are kept or packed, and the restored samples only when kept.
    void RunCell(const std::filesystem::path& file, const SampleStore& store,
        const SweepCellKey& key, int blockCount, const detail::CoefficientScan& scan,
        const detail::MagnitudeHistogram* histogram, CellArrays& a)
    {
        NullProgress silent;
        SweepCell cell;
        cell.key = key;
        cell.file = file;
        cell.samples = store.Samples.size();
        cell.sourceBytes = store.DataByteCount + static_cast<std::int64_t>(kHeaderSize);

        const auto start = Clock::now();
        const bool keep = !request_.keepFolder.empty();
        if (scan.fast) {
            // The search alone, then one pass that quantizes, rebuilds and measures piece by
            // piece: the same indices and samples as the run's separate passes.
            cell.step = detail::SearchStep(a.coefficients, key.targetPsnr, silent, scan, histogram);
            const detail::CellEnergies energies = detail::QuantizeRestoreAndMeasure(a.coefficients,
                store.Samples, cell.step, key.block, blockCount,
                keep || pool_ ? &a.stored : nullptr, keep ? &a.restored : nullptr, a.histogram);
            // The stage time covers the step search, quantization, rebuilding and measurement, but
            // not the file writing that follows.
            cell.stageMilliseconds = MillisecondsSince(start);
            cell.psnrDb = detail::PsnrOfErrorEnergy(energies.error, a.coefficients.size());
            cell.snrDb = detail::SnrOfEnergies(energies.signal, energies.noise);
            cell.entropyBits = detail::EntropyOfCounts(a.histogram, store.Samples.size());
        } else {
            detail::QuantizeForRun(
                a.coefficients, a.indices, &a.stored, key.targetPsnr, cell.step, silent, scan);
            detail::InversePass(
                a.indices, cell.step, key.block, blockCount, a.dequantized, a.restored, silent);
            cell.stageMilliseconds = MillisecondsSince(start);
            cell.psnrDb = ChosenStepPsnrDb(a.coefficients, a.indices, cell.step);
            cell.snrDb = RestoredSnrDb(store.Samples, a.restored);
            cell.entropyBits = IndexEntropyBits(a.stored);
        }
        cell.passes = QuantizerPasses(key.targetPsnr, cell.step);
        cell.entropyRatioHundredths
            = EntropyBoundHundredths(cell.sourceBytes, cell.entropyBits, store.Samples.size());

        // Both written bodies are formed from the samples and the data size the source header
        // declares.
        const std::uint32_t declared = HeaderDataSize(store.SourceHeader);
        const auto compressedBody = detail::DeclaredBytes(a.stored, declared);
        if (keep) {
            detail::WriteFileReplacing(
                KeptCompressedName(request_.keepFolder, file, key.block, key.targetPsnr),
                store.SourceHeader, compressedBody);
            detail::WriteFileReplacing(
                KeptRestoredName(request_.keepFolder, file, key.block, key.targetPsnr),
                store.SourceHeader, detail::DeclaredBytes(a.restored, declared));
        }

        // Without archivers the cell is complete now and is reported straight away.
        if (!pool_) {
            const std::lock_guard lock(observerMutex_);
            ++summary_.done;
            observer_.CellDone(cell);
            return;
        }
        auto pending = std::make_unique<PendingCell>();
        // next_ gives each cell a distinct folder, cell0, cell1, and so on, so cells of the same
        // source, whose compressed files share one name, never collide.
        pending->folder = folder_ / ("cell" + std::to_string(next_++));
        std::filesystem::create_directory(pending->folder);
        // The name a single run gives the file: archives store it, and so do their sizes.
        pending->compressed = pending->folder / CompressedFileNameFor(file).filename();
        detail::WriteNewFile(pending->compressed, store.SourceHeader, compressedBody);
        pending->cell = std::move(cell);
        pool_->Submit(std::move(pending));
    }

    const SweepRequest& request_;
    SweepObserver& observer_;
    const std::atomic<bool>& stop_;
    const std::vector<SweepCellKey> cells_;
    SweepSummary summary_;
    std::mutex observerMutex_;
    std::filesystem::path folder_;
    ArchiverPool* pool_ = nullptr;
    std::size_t next_ = 0;
};

} // namespace

// Blocks run ascending and targets descending. position counts every file, block and target
// combination across all files, and a shard keeps those where position mod shardCount equals
// shardIndex - 1. For example, count 3 and index 2 keeps positions 1, 4, 7 and so on. Cells stay
// file-major, then block, which Sweep's grouping relies on.
std::vector<SweepCellKey> SweepCells(const SweepRequest& request)
{
    for (const int block : request.blocks)
        if (!IsBlockSize(block))
            throw std::invalid_argument(
                "block length " + std::to_string(block) + " is not offered");
    for (const int target : request.targets)
        if (!FindQuantTarget(target))
            throw std::invalid_argument("target " + std::to_string(target) + " is not offered");
    if (request.shardCount < 1 || request.shardIndex < 1 || request.shardIndex > request.shardCount)
        throw std::invalid_argument("shard outside 1..count");
    const auto blocks = SortedUnique(request.blocks, std::less<> {});
    const auto targets = SortedUnique(request.targets, std::greater<> {});
    std::vector<SweepCellKey> cells;
    std::size_t position = 0;
    for (std::size_t f = 0; f < request.files.size(); ++f)
        for (const int block : blocks)
            for (const int target : targets)
                if (position++ % static_cast<std::size_t>(request.shardCount)
                    == static_cast<std::size_t>(request.shardIndex - 1))
                    cells.push_back({ f, block, target });
    return cells;
}

SweepSummary RunSweep(
    const SweepRequest& request, SweepObserver& observer, const std::atomic<bool>& stop)
{
    return Sweep(request, observer, stop).Run();
}

// Always takes the plain quantization path, with no stored samples (nullptr), and validates like
// SweepCells before doing any work.
D1SInt RestoredSamplesOf(const SampleStore& store, int block, int targetPsnr)
{
    if (!IsBlockSize(block) || !FindQuantTarget(targetPsnr))
        throw std::invalid_argument("block size or target PSNR outside the offered values");
    const int blockCount = BlockCountFor(store.Samples.size(), block);
    if (blockCount < 1)
        throw Error(TooShortText(store.Samples.size(), block));
    NullProgress silent;
    CellArrays a;
    const detail::CoefficientScan scan
        = detail::ForwardPass(store.Samples, block, blockCount, a.coefficients, silent);
    double step = 0;
    detail::QuantizeForRun(a.coefficients, a.indices, nullptr, targetPsnr, step, silent, scan);
    detail::InversePass(a.indices, step, block, blockCount, a.dequantized, a.restored, silent);
    return std::move(a.restored);
}

std::filesystem::path KeptCompressedName(const std::filesystem::path& keepFolder,
    const std::filesystem::path& source, int block, int targetPsnr)
{
    return keepFolder / (KeptBase(source, block, targetPsnr) + "Compress.dct");
}

std::filesystem::path KeptRestoredName(const std::filesystem::path& keepFolder,
    const std::filesystem::path& source, int block, int targetPsnr)
{
    return keepFolder / (KeptBase(source, block, targetPsnr) + "Restore.wav");
}

} // namespace dctlab
