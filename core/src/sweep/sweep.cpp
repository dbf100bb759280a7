#include "dctlab/sweep.h"

#include "coding/coding_stage.h"
#include "coding/measure_formulas.h"
#include "coding/quantizer_rules.h"
#include "common/interrupted_calls.h"
#include "common/parallel.h"
#include "common/steady_time.h"
#include "dctlab/archiver_comparison.h"
#include "dctlab/compression_run.h"
#include "dctlab/dct.h"
#include "dctlab/error.h"
#include "dctlab/index_coder.h"
#include "dctlab/measures.h"
#include "dctlab/quality.h"
#include "dctlab/quantizer.h"
#include "dctlab/ratio.h"
#include "dctlab/wav_reader.h"
#include "io/output_file.h"
#include "io/owned_descriptor.h"
#include "sweep/archiver_pool.h"
#include "sweep/kept_files.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace dctlab {

namespace {

template <typename Compare> std::vector<int> SortedUnique(std::vector<int> values, Compare order)
{
    std::ranges::sort(values, order);
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
}

std::string KeptBase(const std::filesystem::path& source, int block, int targetPsnr)
{
    return OutputBase(source).filename().string() + "_b" + std::to_string(block) + "_p"
        + std::to_string(targetPsnr);
}

std::string ErrnoText(int error)
{
    return std::generic_category().message(error);
}

// The folder temporary files go to, chosen as the standard library chooses it, but never
// refused: a folder that is not there is named when the sweep's own folder cannot be made in it.
std::filesystem::path TemporaryBase()
{
    for (const char* name : { "TMPDIR", "TMP", "TEMP", "TEMPDIR" })
        if (const char* value = std::getenv(name); value && *value)
            return value;
    return "/tmp";
}

constexpr std::string_view kFolderPrefix = "dctlab-sweep-";
constexpr const char* kLockName = "lock";

// Whether `name` has the exact shape of the folders TemporaryFolder makes,
// "dctlab-sweep-<pid>-XXXXXX": a process id (digits, no leading zero) and the six letters or
// digits mkdtemp fills in.
bool IsSweepFolderName(std::string_view name)
{
    constexpr std::size_t kUniqueLength = 6;
    if (!name.starts_with(kFolderPrefix))
        return false;
    name.remove_prefix(kFolderPrefix.size());
    const auto dash = name.find('-');
    if (dash == std::string_view::npos || dash == 0 || name[0] == '0')
        return false;
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const auto isAlnum
        = [&](char c) { return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    const std::string_view pid = name.substr(0, dash), unique = name.substr(dash + 1);
    return std::ranges::all_of(pid, isDigit) && unique.size() == kUniqueLength
        && std::ranges::all_of(unique, isAlnum);
}

// What a sweep writes into its folder's lock file: the proof that a sweep made this folder (its
// own name, so that a copy elsewhere proves nothing).
std::string MarkerFor(std::string_view folderName)
{
    return "dctlab sweep " + std::string(folderName) + "\n";
}

// Whether `path` is an entry of kind `type` (S_IFREG, S_IFDIR) that this user owns, not
// following a symbolic link.
bool IsOwn(const std::filesystem::path& path, mode_t type)
{
    struct stat status { };
    return ::lstat(path.c_str(), &status) == 0 && (status.st_mode & S_IFMT) == type
        && status.st_uid == ::geteuid();
}

// The lock file of `folder` when a sweep made the folder and has ended, locked, so that no other
// sweep removes the folder at the same time; nothing otherwise. A sweep locks its lock file before
// it writes its marker there and holds the lock while it runs; the kernel releases it however the
// process ends. A lock file that is not this user's regular file, or does not hold the folder's
// marker, proves nothing: such a folder is not ours to remove.
std::optional<detail::OwnedDescriptor> LockEndedSweepFolder(const std::filesystem::path& folder)
{
    const auto path = folder / kLockName;
    if (!IsOwn(path, S_IFREG))
        return std::nullopt;
    // Not following a link, and not waiting on a pipe put there in the meantime.
    detail::OwnedDescriptor lock(
        ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK));
    struct stat status { };
    if (!lock.Valid() || ::fstat(lock.Get(), &status) != 0 || !S_ISREG(status.st_mode)
        || ::flock(lock.Get(), LOCK_EX | LOCK_NB) != 0)
        return std::nullopt;
    const std::string marker = MarkerFor(folder.filename().native());
    std::string content(marker.size() + 1, '\0');
    const ssize_t got = detail::RetryInterrupted(
        [&] { return ::pread(lock.Get(), content.data(), content.size(), 0); });
    if (got != static_cast<ssize_t>(marker.size())
        || content.compare(0, marker.size(), marker) != 0)
        return std::nullopt;
    return lock;
}

// Whether a cell folder's name is one a sweep gives: "cell" and a number.
bool IsCellFolderName(std::string_view name)
{
    return name.size() > 4 && name.starts_with("cell")
        && std::ranges::all_of(name.substr(4), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether `folder` holds only what a sweep puts in its folder: the lock file, and "cell<n>"
// folders of files (a cell's .dct, its archives and the archivers' own temporary files), all this
// user's. Anything else (a link, a folder inside a cell, a name of another shape) was put there by
// someone else, and keeps the whole folder.
bool HoldsOnlyASweepsFiles(const std::filesystem::path& folder)
{
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().native();
        if (name == kLockName && IsOwn(it->path(), S_IFREG))
            continue;
        if (!IsCellFolderName(name) || !IsOwn(it->path(), S_IFDIR))
            return false;
        for (std::filesystem::directory_iterator file(it->path(), ec); !ec && file != end;
             file.increment(ec))
            if (!IsOwn(file->path(), S_IFREG))
                return false;
        if (ec)
            return false;
    }
    return !ec;
}

// Removes the folders of sweeps that ended without removing theirs (killed by SIGKILL, or by a
// power cut): only a folder of this user with the exact name a sweep gives, whose lock file holds
// its marker and is held by no process, and which holds nothing but a sweep's own files. Anything
// else in the temporary folder is left alone, and failures are ignored.
void RemoveStaleFolders(const std::filesystem::path& base)
{
    std::error_code ec;
    for (std::filesystem::directory_iterator it(base, ec), end; !ec && it != end;
         it.increment(ec)) {
        if (!IsSweepFolderName(it->path().filename().native()) || !IsOwn(it->path(), S_IFDIR))
            continue;
        if (const auto lock = LockEndedSweepFolder(it->path());
            lock && HoldsOnlyASweepsFiles(it->path())) {
            std::error_code ignored;
            std::filesystem::remove_all(it->path(), ignored);
        }
    }
}

// A private folder for the cells' files, "dctlab-sweep-<pid>-XXXXXX" in the temporary folder,
// removed with everything in it. While it exists its lock file is locked and holds the folder's
// marker, so that a later sweep can tell it from the folder of a sweep that was killed, and
// remove only that one.
class TemporaryFolder {
public:
    TemporaryFolder()
    {
        const auto base = TemporaryBase();
        RemoveStaleFolders(base);
        std::string pattern
            = (base / (std::string(kFolderPrefix) + std::to_string(::getpid()) + "-XXXXXX"))
                  .string();
        if (!::mkdtemp(pattern.data()))
            throw Error(FailureText(base, errno));
        path_ = pattern;
        // Locked and marked under another name first and then renamed, so that no other sweep
        // ever sees the lock file unlocked or without its marker. A sweep killed before the
        // rename leaves an empty folder (or one with an empty "lock.new"), which proves nothing
        // and stays.
        const auto unlocked = path_ / "lock.new";
        lock_ = detail::OwnedDescriptor(
            ::open(unlocked.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        const std::string marker = MarkerFor(path_.filename().native());
        if (!lock_.Valid() || ::flock(lock_.Get(), LOCK_EX) != 0 || !WriteAll(lock_.Get(), marker)
            || ::rename(unlocked.c_str(), (path_ / kLockName).c_str()) != 0) {
            const int error = errno;
            Remove();
            throw Error(FailureText(base, error));
        }
    }
    ~TemporaryFolder() { Remove(); }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::filesystem::path& Path() const { return path_; }

private:
    static std::string FailureText(const std::filesystem::path& base, int error)
    {
        return "cannot make the sweep's temporary folder in " + base.string() + ": "
            + ErrnoText(error) + " (TMPDIR chooses the folder)";
    }

    // Writes all of `text`; false with errno set (ENOSPC for a short write) when it cannot.
    static bool WriteAll(int fd, std::string_view text)
    {
        while (!text.empty()) {
            const ssize_t written
                = detail::RetryInterrupted([&] { return ::write(fd, text.data(), text.size()); });
            if (written <= 0) {
                if (written == 0)
                    errno = ENOSPC;
                return false;
            }
            text.remove_prefix(static_cast<std::size_t>(written));
        }
        return true;
    }

    void Remove()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
        lock_.Close();
    }

    std::filesystem::path path_;
    detail::OwnedDescriptor lock_;
};

// The longest name in `names` when it is longer than `folder` allows, as the refusal's text.
std::optional<std::string> NameTooLong(
    const std::filesystem::path& folder, const std::vector<std::filesystem::path>& names)
{
    const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    for (const auto& name : names) {
        const std::size_t length = name.filename().native().size();
        if (limit > 0 && length > static_cast<std::size_t>(limit))
            return "output name too long (" + std::to_string(length) + " bytes, at most "
                + std::to_string(limit) + "): " + name.string();
    }
    return std::nullopt;
}

// The arrays of one file's cells, reused from cell to cell.
struct CellArrays {
    D1dou coefficients;
    D1Int indices;
    D1SInt stored;
    D1dou dequantized;
    D1SInt restored;
    std::vector<std::uint64_t> histogram;
};

class Sweep {
public:
    Sweep(const SweepRequest& request, SweepObserver& observer, const std::atomic<bool>& stop)
        : request_(request)
        , observer_(observer)
        , stop_(stop)
        , cells_(SweepCells(request))
        , keptBases_(KeptBases(request.files))
    {
        summary_.cells = cells_.size();
    }

    SweepSummary Run()
    {
        // Everything the sweep needs besides the sources is made before the first cell runs.
        std::optional<TemporaryFolder> folder;
        std::optional<detail::ArchiverPool> pool;
        if (!request_.archivers.empty() && !cells_.empty()) {
            archivers_ = detail::FindArchiverPrograms(request_.archivers, request_.search);
            folder.emplace();
            const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
            pool.emplace(archivers_, request_.jobs > 0 ? request_.jobs : cores, stop_, observer_,
                observerMutex_, summary_);
        }
        folder_ = folder ? folder->Path() : std::filesystem::path();
        pool_ = pool ? &*pool : nullptr;
        try {
            RunFiles();
            if (pool_)
                pool_->Drain();
        } catch (const detail::Stopped&) {
            // A stop, or a failure of the pool, which is thrown below.
        } catch (...) {
            // Queued archivers are dropped and running ones killed before the error goes on,
            // and the threads end before the folder they use goes.
            if (pool)
                pool->Abort();
            pool.reset();
            throw;
        }
        if (pool) {
            if (halted_())
                pool->Abort();
            pool->Close();
            if (const std::exception_ptr failure = pool->Failure())
                std::rethrow_exception(failure);
        }
        pool.reset();
        summary_.stopped = stop_.load();
        return summary_;
    }

private:
    // Runs the cells file by file. The long passes look at the stop flag (and at the archivers'
    // failure) between their pieces, so that a stop ends even a long file's cell within a piece.
    void RunFiles()
    {
        const detail::StopScope scope(&halted_);
        for (std::size_t first = 0; first < cells_.size() && !halted_();) {
            std::size_t last = first;
            while (last < cells_.size() && cells_[last].file == cells_[first].file)
                ++last;
            RunFile(first, last);
            first = last;
        }
    }

    void Skip(const std::filesystem::path& file, const std::string& reason, std::size_t count)
    {
        const std::lock_guard lock(observerMutex_);
        summary_.skipped += count;
        observer_.CellsSkipped(file, reason, count);
    }

    std::filesystem::path KeptName(std::size_t file, int block, int target, const char* end) const
    {
        return request_.keepFolder
            / (keptBases_[file] + "_b" + std::to_string(block) + "_p" + std::to_string(target)
                + end);
    }

    // A name the file's cells would write that its folder cannot hold, as the reason to skip it.
    std::optional<std::string> NameProblem(std::size_t first, std::size_t last) const
    {
        const std::size_t index = cells_[first].file;
        const std::filesystem::path& file = request_.files[index];
        if (!request_.keepFolder.empty()) {
            std::vector<std::filesystem::path> kept;
            for (std::size_t i = first; i < last; ++i) {
                kept.push_back(KeptName(index, cells_[i].block, cells_[i].targetPsnr, kDct));
                kept.push_back(KeptName(index, cells_[i].block, cells_[i].targetPsnr, kWav));
                kept.push_back(KeptName(index, cells_[i].block, cells_[i].targetPsnr, kDctz));
            }
            if (auto problem = NameTooLong(request_.keepFolder, kept))
                return problem;
        }
        if (pool_) {
            const auto compressed = folder_ / "cell" / CompressedFileNameFor(file).filename();
            std::vector<std::filesystem::path> names { compressed };
            for (const detail::ArchiverProgram& a : archivers_)
                names.push_back(ArchiveFileName(a.archiver, compressed));
            if (auto problem = NameTooLong(folder_, names))
                return problem;
        }
        return std::nullopt;
    }

    void RunFile(std::size_t first, std::size_t last)
    {
        const std::filesystem::path& file = request_.files[cells_[first].file];
        {
            const std::lock_guard lock(observerMutex_);
            observer_.FileStarted(file, summary_.done + summary_.skipped);
        }
        if (const auto problem = NameProblem(first, last)) {
            Skip(file, *problem, last - first);
            return;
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
        // The source's spectra serve every cell of the file.
        std::optional<LogSpectra> spectra;
        if (request_.measureQuality)
            spectra.emplace(SourceSpectraOf(store));
        CellArrays arrays;
        for (std::size_t begin = first; begin < last && !halted_();) {
            std::size_t end = begin;
            while (end < last && cells_[end].block == cells_[begin].block)
                ++end;
            RunBlock(file, store, spectra ? &*spectra : nullptr, cells_[begin].block, begin, end,
                arrays);
            begin = end;
        }
    }

    void RunBlock(const std::filesystem::path& file, const SampleStore& store,
        const LogSpectra* spectra, int block, std::size_t first, std::size_t last,
        CellArrays& arrays)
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
        if (scan.fast && last - first > 1)
            histogram.emplace(arrays.coefficients);
        for (std::size_t i = first; i < last && !halted_(); ++i)
            RunCell(file, store, spectra, cells_[i], blockCount, scan,
                histogram ? &*histogram : nullptr, arrays);
    }

    detail::KeptFiles::Names KeptNames(const SweepCellKey& key) const
    {
        return { KeptName(key.file, key.block, key.targetPsnr, kDct),
            KeptName(key.file, key.block, key.targetPsnr, kWav),
            KeptName(key.file, key.block, key.targetPsnr, kDctz) };
    }

    // Codes and measures one cell, keeps its pair when asked, then reports it or hands it to
    // the archivers.
    void RunCell(const std::filesystem::path& file, const SampleStore& store,
        const LogSpectra* spectra, const SweepCellKey& key, int blockCount,
        const detail::CoefficientScan& scan, const detail::MagnitudeHistogram* histogram,
        CellArrays& a)
    {
        SweepCell cell = CodeCell(file, store, key, blockCount, scan, histogram, spectra, a);
        const bool keep = !request_.keepFolder.empty();
        std::vector<std::uint8_t> coded;
        cell.coder = MeasureCoder(
            a.stored, key.block, cell.step, store.SourceHeader, keep ? &coded : nullptr);
        cell.coderRatioHundredths
            = RatioHundredths(cell.sourceBytes, static_cast<std::int64_t>(cell.coder.bytes));
        const std::uint32_t declared = HeaderDataSize(store.SourceHeader);
        const auto compressedBody = detail::DeclaredBytes(a.stored, declared);
        // The kept files are written now and take their names when the cell is reported: a
        // sweep keeps exactly the files of the cells it reports.
        std::optional<detail::KeptFiles> kept;
        if (keep)
            kept.emplace(KeptNames(key), store.SourceHeader, compressedBody,
                detail::DeclaredBytes(a.restored, declared), coded);
        if (pool_) {
            SubmitToArchivers(std::move(cell), std::move(kept), store, compressedBody);
            return;
        }
        if (kept)
            kept->Commit();
        const std::lock_guard lock(observerMutex_);
        ++summary_.done;
        observer_.CellDone(cell);
    }

    // The cell's step, measures and time, exactly as a single run computes them; leaves the
    // stored indices (and, with a keep folder or the quality measures, the restored samples) in
    // `a`. With `spectra` (the source's), the quality measures too. The coder's figures are left
    // to the caller.
    SweepCell CodeCell(const std::filesystem::path& file, const SampleStore& store,
        const SweepCellKey& key, int blockCount, const detail::CoefficientScan& scan,
        const detail::MagnitudeHistogram* histogram, const LogSpectra* spectra, CellArrays& a) const
    {
        NullProgress silent;
        SweepCell cell;
        cell.key = key;
        cell.file = file;
        cell.samples = store.Samples.size();
        cell.sourceBytes = store.DataByteCount + static_cast<std::int64_t>(kHeaderSize);
        cell.sampleRate = static_cast<int>(HeaderFormat(store.SourceHeader).sampleRate);

        const detail::SteadyTime start = detail::SteadyNow();
        const bool keep = !request_.keepFolder.empty();
        if (scan.fast) {
            // The search alone, then one pass that quantizes, rebuilds and measures piece by
            // piece: the same indices and samples as the run's separate passes.
            cell.step = detail::SearchStep(a.coefficients, key.targetPsnr, silent, scan, histogram);
            const detail::CellEnergies energies = detail::QuantizeRestoreAndMeasure(a.coefficients,
                store.Samples, cell.step, key.block, blockCount, &a.stored,
                keep || spectra ? &a.restored : nullptr, a.histogram);
            cell.stageMilliseconds = detail::MillisecondsSince(start);
            cell.psnrDb = detail::PsnrOfErrorEnergy(energies.error, a.coefficients.size());
            cell.snrDb = detail::SnrOfEnergies(energies.signal, energies.noise);
            cell.entropyBits = detail::EntropyOfCounts(a.histogram, store.Samples.size());
        } else {
            detail::QuantizeForRun(
                a.coefficients, a.indices, &a.stored, key.targetPsnr, cell.step, silent, scan);
            detail::InversePass(
                a.indices, cell.step, key.block, blockCount, a.dequantized, a.restored, silent);
            cell.stageMilliseconds = detail::MillisecondsSince(start);
            cell.psnrDb = ChosenStepPsnrDb(a.coefficients, a.indices, cell.step);
            cell.snrDb = RestoredSnrDb(store.Samples, a.restored);
            cell.entropyBits = IndexEntropyBits(a.stored);
        }
        cell.passes = QuantizerPasses(key.targetPsnr, cell.step);
        cell.bandEntropyBits = IndexBandEntropyBits(a.stored, key.block);
        cell.entropyRatioHundredths
            = EntropyBoundHundredths(cell.sourceBytes, cell.entropyBits, store.Samples.size());
        if (spectra) {
            const RestorationQuality q = QualityOf(store, a.restored, *spectra);
            cell.segSnrDb = q.segSnrDb;
            cell.segSnrP5Db = q.segSnrP5Db;
            cell.segSnrMinDb = q.segSnrMinDb;
            cell.lsdDb = q.lsdDb;
        }
        return cell;
    }

    // Writes the cell's .dct into a folder of its own in the sweep's temporary folder and
    // queues its archivers, which report the cell (and name its kept files) when they have ended.
    void SubmitToArchivers(SweepCell cell, std::optional<detail::KeptFiles> kept,
        const SampleStore& store, std::span<const std::uint8_t> compressedBody)
    {
        auto pending = std::make_unique<detail::PendingCell>();
        pending->folder = folder_ / ("cell" + std::to_string(next_++));
        // The name a single run gives the file: archives store it, and so do their sizes.
        pending->compressed = pending->folder / CompressedFileNameFor(cell.file).filename();
        if (::mkdir(pending->folder.c_str(), 0700) != 0)
            throw Error("cannot make " + pending->folder.string()
                + " in the sweep's temporary folder: " + ErrnoText(errno));
        try {
            detail::WriteNewFile(pending->compressed, store.SourceHeader, compressedBody);
        } catch (const Error& error) {
            throw Error("cannot write " + pending->compressed.string()
                + " in the sweep's temporary folder: " + error.what());
        }
        pending->cell = std::move(cell);
        pending->kept = std::move(kept);
        pool_->Submit(std::move(pending));
    }

    static constexpr const char* kDct = "Compress.dct";
    static constexpr const char* kWav = "Restore.wav";
    static constexpr const char* kDctz = "Compress.dctz";

    const SweepRequest& request_;
    SweepObserver& observer_;
    const std::atomic<bool>& stop_;
    const std::vector<SweepCellKey> cells_;
    const std::vector<std::string> keptBases_;
    std::vector<detail::ArchiverProgram> archivers_; // the request's, each once, found at the start
    SweepSummary summary_;
    std::mutex observerMutex_;
    std::filesystem::path folder_;
    detail::ArchiverPool* pool_ = nullptr;
    std::size_t next_ = 0;
    // What the passes poll: the caller's stop, or a failure among the archivers.
    const detail::StopPredicate halted_ { [this] {
        return stop_.load() || (pool_ && pool_->Failed());
    } };
};

} // namespace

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

D1SInt RestoredSamplesOf(
    const SampleStore& store, int block, int targetPsnr, const std::atomic<bool>* stop)
{
    if (!IsBlockSize(block) || !FindQuantTarget(targetPsnr))
        throw std::invalid_argument("block size or target PSNR outside the offered values");
    const int blockCount = BlockCountFor(store.Samples.size(), block);
    if (blockCount < 1)
        throw Error(TooShortText(store.Samples.size(), block));
    const detail::StopPredicate stopped { [stop] { return stop && stop->load(); } };
    const detail::StopScope scope(stop ? &stopped : nullptr);
    try {
        NullProgress silent;
        CellArrays a;
        const detail::CoefficientScan scan
            = detail::ForwardPass(store.Samples, block, blockCount, a.coefficients, silent);
        double step = 0;
        detail::QuantizeForRun(a.coefficients, a.indices, nullptr, targetPsnr, step, silent, scan);
        detail::InversePass(a.indices, step, block, blockCount, a.dequantized, a.restored, silent);
        return std::move(a.restored);
    } catch (const detail::Stopped&) {
        return {};
    }
}

std::vector<std::string> KeptBases(const std::vector<std::filesystem::path>& files)
{
    std::vector<std::string> plain;
    for (const auto& file : files)
        plain.push_back(OutputBase(file).filename().string());
    std::set<std::string> taken(plain.begin(), plain.end());
    std::set<std::string> seen;
    std::vector<std::string> bases;
    for (const std::string& base : plain) {
        if (seen.insert(base).second) {
            bases.push_back(base);
            continue;
        }
        std::string unique;
        for (int n = 2; !taken.insert(unique = base + "~" + std::to_string(n)).second; ++n) { }
        bases.push_back(unique);
    }
    return bases;
}

std::filesystem::path KeptCoderName(
    const SweepRequest& request, std::size_t file, int block, int targetPsnr)
{
    return request.keepFolder
        / (KeptBases(request.files)[file] + "_b" + std::to_string(block) + "_p"
            + std::to_string(targetPsnr) + "Compress.dctz");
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

std::filesystem::path KeptCompressedName(
    const SweepRequest& request, std::size_t file, int block, int targetPsnr)
{
    return request.keepFolder
        / (KeptBases(request.files)[file] + "_b" + std::to_string(block) + "_p"
            + std::to_string(targetPsnr) + "Compress.dct");
}

std::filesystem::path KeptRestoredName(
    const SweepRequest& request, std::size_t file, int block, int targetPsnr)
{
    return request.keepFolder
        / (KeptBases(request.files)[file] + "_b" + std::to_string(block) + "_p"
            + std::to_string(targetPsnr) + "Restore.wav");
}

} // namespace dctlab
