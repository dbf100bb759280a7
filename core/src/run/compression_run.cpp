#include "dctlab/compression_run.h"

#include "coding/coding_stage.h"
#include "common/parallel.h"
#include "dctlab/archiver_comparison.h"
#include "dctlab/dct.h"
#include "dctlab/error.h"
#include "dctlab/quantizer.h"
#include "dctlab/rounding.h"
#include "dctlab/time_of_day.h"
#include "io/output_file.h"
#include "io/owned_descriptor.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <stdexcept>
#include <string_view>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace dctlab {

namespace {

// Removes the last `count` characters (not bytes) of a UTF-8 text, or all of it.
std::string DropLastCharacters(std::string text, int count)
{
    while (count-- > 0 && !text.empty()) {
        // Step back over continuation bytes to the start of the last character.
        std::size_t end = text.size() - 1;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
        text.resize(end);
    }
    return text;
}

} // namespace

std::filesystem::path OutputBase(const std::filesystem::path& sourcePath)
{
    return sourcePath.parent_path() / DropLastCharacters(sourcePath.filename().string(), 4);
}

std::filesystem::path CompressedFileNameFor(const std::filesystem::path& sourcePath)
{
    return OutputBase(sourcePath).string() + "Compress.dct";
}

std::filesystem::path RestoredFileNameFor(const std::filesystem::path& sourcePath)
{
    return OutputBase(sourcePath).string() + "Restore.wav";
}

std::filesystem::path CoderFileNameFor(const std::filesystem::path& sourcePath)
{
    return OutputBase(sourcePath).string() + "Compress.dctz";
}

std::filesystem::path RestoredFileNameForCoded(const std::filesystem::path& coderPath)
{
    std::string name = coderPath.filename().string();
    for (const std::string_view ending : { "Compress.dctz", ".dctz" })
        if (name.size() > ending.size() && name.ends_with(ending)) {
            name.resize(name.size() - ending.size());
            break;
        }
    return coderPath.parent_path() / (name + "Restore.wav");
}

OutputLock::OutputLock(const std::filesystem::path& sourcePath)
{
    Take(OutputBase(sourcePath), CompressedFileNameFor(sourcePath).filename().string());
}

OutputLock OutputLock::ForOutput(const std::filesystem::path& output)
{
    // A run's output names are its base and these endings (none ends another): the names its
    // files get from a source whose base is empty.
    const std::filesystem::path compressed = CompressedFileNameFor(".wav");
    std::vector<std::string> endings
        = { compressed.string(), RestoredFileNameFor(".wav").string() };
    for (const ArchiverName& a : kArchivers)
        endings.push_back(ArchiveFileName(a.archiver, compressed).string());
    const std::string name = output.filename().string();
    for (const std::string& ending : endings)
        if (name.ends_with(ending))
            return OutputLock(
                output.parent_path() / name.substr(0, name.size() - ending.size()), name);
    return OutputLock();
}

OutputLock::OutputLock(const std::filesystem::path& base, const std::string& shown)
{
    Take(base, shown);
}

void OutputLock::Take(const std::filesystem::path& base, const std::string& shown)
{
    const std::filesystem::path folder
        = base.parent_path().empty() ? std::filesystem::path(".") : base.parent_path();
    struct stat status { };
    if (::stat(folder.c_str(), &status) != 0)
        return; // the run fails writing there, with its own message
    // FNV-1a over the base's bytes; with the folder's identity in clear, two bases of one folder
    // would have to collide in 64 bits to share a lock.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    const std::string name = base.filename().native();
    for (const unsigned char c : name) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // sun_path[0] stays 0: an abstract name, which no file stands for.
    const int length = std::snprintf(address.sun_path + 1, sizeof address.sun_path - 1,
        "dctlab-outputs/%llx/%llx/%016llx", static_cast<unsigned long long>(status.st_dev),
        static_cast<unsigned long long>(status.st_ino), static_cast<unsigned long long>(hash));
    detail::OwnedDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket.Valid())
        return;
    const auto size = static_cast<socklen_t>(
        offsetof(sockaddr_un, sun_path) + 1 + static_cast<std::size_t>(length));
    if (::bind(socket.Get(), reinterpret_cast<const sockaddr*>(&address), size) == 0) {
        socket_ = std::make_unique<detail::OwnedDescriptor>(std::move(socket));
        return;
    }
    if (errno == EADDRINUSE)
        throw Error("Эти файлы сейчас записывает другой запуск: " + shown);
}

OutputLock::~OutputLock() = default;

void CheckOutputNames(const std::filesystem::path& sourcePath, bool archives)
{
    std::vector<std::filesystem::path> names
        = { CompressedFileNameFor(sourcePath), RestoredFileNameFor(sourcePath) };
    if (archives)
        for (const ArchiverName& a : kArchivers)
            names.push_back(ArchiveFileName(a.archiver, names.front()));
    const auto folder
        = sourcePath.parent_path().empty() ? std::filesystem::path(".") : sourcePath.parent_path();
    const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    for (const auto& name : names) {
        const std::size_t length = name.filename().native().size();
        if (limit > 0 && length > static_cast<std::size_t>(limit))
            throw Error("output name too long (" + std::to_string(length) + " bytes, at most "
                + std::to_string(limit) + "): " + name.string());
        struct stat status { };
        if (::lstat(name.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
            throw Error("a folder is in the way of an output: " + name.string());
    }
}

std::string TooShortText(std::size_t sampleCount, int blockSize)
{
    return "too short for blocks of " + std::to_string(blockSize) + ": "
        + std::to_string(sampleCount) + " samples, at least " + std::to_string(blockSize / 2 + 1)
        + " needed";
}

DctzContents RunContents(const SampleStore& store, int blockSize, int targetPsnr)
{
    if (!IsBlockSize(blockSize) || !FindQuantTarget(targetPsnr))
        throw std::invalid_argument("block size or target PSNR outside the offered values");
    const int blockCount = BlockCountFor(store.Samples.size(), blockSize);
    if (blockCount < 1)
        throw Error(TooShortText(store.Samples.size(), blockSize));
    NullProgress silent;
    DctzContents contents;
    contents.sampleRate = HeaderFormat(store.SourceHeader).sampleRate;
    contents.blockSize = blockSize;
    std::ranges::copy(store.SourceHeader, contents.wavHeader.begin());
    D1dou coefficients;
    D1Int indices;
    const detail::CoefficientScan scan
        = detail::ForwardPass(store.Samples, blockSize, blockCount, coefficients, silent);
    detail::QuantizeForRun(
        coefficients, indices, &contents.indices, targetPsnr, contents.step, silent, scan);
    return contents;
}

int BlockCountFor(std::size_t sampleCount, int blockSize)
{
    return static_cast<int>(
        RoundHalfEven(static_cast<long double>(sampleCount) / static_cast<long double>(blockSize)));
}

namespace {

// Records the request in the state and sets the gauge up for the forward pass.
void PrepareGauge(
    std::size_t sampleCount, int blockSize, int targetPsnr, RunState& state, RunObserver& observer)
{
    state.BlockSize = blockSize;
    state.TargetPsnr = targetPsnr;
    state.BlockCount = BlockCountFor(sampleCount, blockSize);

    observer.ShowGauge();
    // The gauge refuses a maximum below its minimum 0: fewer samples than half a block end the
    // run here, before the status line changes or any file is written.
    if (state.BlockCount - 1 < 0)
        throw Error(GaugeRangeErrorText(0));
    observer.SetMaxValue(state.BlockCount - 1);
    observer.SetMinValue(0);
}

// The forward transform, then the step search and the quantization, which also narrows the
// indices to 16 bits for the compressed file in the same pass over them.
void TransformAndQuantize(
    const SampleStore& store, int blockSize, int targetPsnr, RunState& state, RunObserver& observer)
{
    observer.StatusLine("Выполняется ДКП");
    const detail::CoefficientScan scan = detail::ForwardPass(
        store.Samples, blockSize, state.BlockCount, state.Coefficients, observer);

    observer.StatusLine("Выполняется квантование");
    detail::QuantizeForRun(state.Coefficients, state.QuantIndices, &state.StoredIndices, targetPsnr,
        state.QuantStep, observer, scan);
}

// The inverse pass of a run. It needs only the indices and the step. When the state holds no
// arrays from an earlier run, it starts at once on a thread of its own, into fresh arrays, so
// that it runs during the pause and the writing of the compressed file; the arrays become the
// state's only in Complete, after that file is written: a failed write leaves the state as it
// would be, and the gauge sees the pass's calls in their order after the stage time, as always.
// With arrays to keep, a second set would add to the peak memory, so the pass then runs in
// Complete.
class RestorationPass {
public:
    explicit RestorationPass(const RunState& state)
    {
        if (state.DequantCoefficients.capacity() != 0 || state.RestoredSamples.capacity() != 0)
            return;
        const detail::InterruptsBlocked inherited; // interrupts stay with the calling thread
        thread_ = std::jthread([this, &state] {
            try {
                NullProgress silent;
                detail::InversePass(state.QuantIndices, state.QuantStep, state.BlockSize,
                    state.BlockCount, dequantized_, restored_, silent);
            } catch (...) {
                failure_ = std::current_exception();
            }
        });
    }
    RestorationPass(const RestorationPass&) = delete;
    RestorationPass& operator=(const RestorationPass&) = delete;

    // Leaves the dequantized coefficients and the restored samples in the state, the gauge
    // having seen one call per block.
    void Complete(RunState& state, RunObserver& observer)
    {
        if (!thread_.joinable()) {
            detail::InversePass(state.QuantIndices, state.QuantStep, state.BlockSize,
                state.BlockCount, state.DequantCoefficients, state.RestoredSamples, observer);
            return;
        }
        thread_.join();
        if (failure_)
            std::rethrow_exception(failure_);
        for (int v = 0; v < state.BlockCount; ++v)
            observer.SetProgress(v);
        state.DequantCoefficients = std::move(dequantized_);
        state.RestoredSamples = std::move(restored_);
    }

private:
    D1dou dequantized_;
    D1SInt restored_;
    std::exception_ptr failure_;
    std::jthread thread_; // last: joined before the arrays it fills are destroyed
};

// Writes the source's header and the values' declared bytes to a file that has no name until
// it is committed. A folder in the way of `name` fails here, where writing would have failed.
template <class T>
void WriteUnnamed(detail::PendingFile& file, std::span<const std::uint8_t> header,
    const std::vector<T>& values, std::uint32_t declared)
{
    file.Write(header);
    file.Write(detail::DeclaredBytes(values, declared));
    file.Finish();
    detail::RequireReplaceable(file.Target());
}

} // namespace

void RunCompression(const SampleStore& store, const std::filesystem::path& sourcePath,
    int blockSize, int targetPsnr, RunState& state, RunObserver& observer,
    const RunOptions& options)
{
    if (!IsBlockSize(blockSize) || !FindQuantTarget(targetPsnr))
        throw std::invalid_argument("block size or target PSNR outside the offered values");

    const double startReading = TimeOfDayReading();
    observer.StageStarted();
    PrepareGauge(store.Samples.size(), blockSize, targetPsnr, state, observer);

    // A pair a killed run left half-replaced is whole again before this run computes anything.
    detail::RecoverPair(CompressedFileNameFor(sourcePath), RestoredFileNameFor(sourcePath));

    TransformAndQuantize(store, blockSize, targetPsnr, state, observer);
    RestorationPass restoration(state);

    if (options.stagePause.count() > 0)
        std::this_thread::sleep_for(options.stagePause);

    // Both files stay unnamed until both are complete, then take their names together: a run
    // that fails or is killed on the way leaves the previous pair whole and nothing else.
    const std::uint32_t declared = HeaderDataSize(store.SourceHeader);
    state.CompressedFileName = CompressedFileNameFor(sourcePath);
    detail::PendingFile compressed(state.CompressedFileName);
    WriteUnnamed(compressed, store.SourceHeader, state.StoredIndices, declared);

    const double endReading = TimeOfDayReading();
    state.StageTime = ElapsedText(startReading, endReading);
    state.StageMilliseconds = ElapsedMilliseconds(startReading, endReading);
    observer.StageTimed(state.StageTime);

    // Reconstruction starts from the 32-bit indices, not from their 16-bit copies; restored
    // samples are saturated, not wrapped: a wrapped sample would be a full-scale click.
    observer.SetMaxValue(state.BlockCount - 1);
    observer.StatusLine("Выполняется обратное ДКП");
    restoration.Complete(state, observer);

    state.RestoredFileName = RestoredFileNameFor(sourcePath);
    detail::PendingFile restoredFile(state.RestoredFileName);
    WriteUnnamed(restoredFile, store.SourceHeader, state.RestoredSamples, declared);

    // Interrupts wait until the pair is replaced whole (or, when one name cannot be taken, not
    // at all).
    detail::CommitRestoredThenCompressed(restoredFile, compressed);
}

} // namespace dctlab
