#include "dctlab/compression_run.h"

#include "dctlab/dct.h"
#include "dctlab/error.h"
#include "dctlab/quantizer.h"
#include "dctlab/rounding.h"
#include "dctlab/time_of_day.h"
#include "output_file.h"

#include <algorithm>
#include <stdexcept>
#include <thread>

namespace dctlab {

namespace {

// The first min(D, 2 * values.size()) bytes of `values`: a header that claims more data than
// the run produced stops at the array's end.
template <typename T>
std::span<const std::uint8_t> DeclaredBytes(const std::vector<T>& values, std::uint32_t declared)
{
    const std::size_t available = values.size() * sizeof(T);
    return { reinterpret_cast<const std::uint8_t*>(values.data()),
        std::min<std::size_t>(declared, available) };
}

// Copies block `block` of `source` into `buffer`, zero past the end of `source`.
template <typename T>
void LoadBlock(const std::vector<T>& source, std::size_t block, int blockSize, D1dou& buffer)
{
    const std::size_t begin = block * static_cast<std::size_t>(blockSize);
    for (std::size_t j = 0; j < buffer.size(); ++j)
        buffer[j] = begin + j < source.size() ? static_cast<double>(source[begin + j]) : 0.0;
}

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

int BlockCountFor(std::size_t sampleCount, int blockSize)
{
    return static_cast<int>(
        RoundHalfEven(static_cast<long double>(sampleCount) / static_cast<long double>(blockSize)));
}

void RunCompression(const SampleStore& store, const std::filesystem::path& sourcePath,
    int blockSize, int targetPsnr, RunState& state, RunObserver& observer,
    const RunOptions& options)
{
    if (!IsBlockSize(blockSize) || !FindQuantTarget(targetPsnr))
        throw std::invalid_argument("block size or target PSNR outside the offered values");

    const double startReading = TimeOfDayReading();
    observer.StageStarted();
    state.BlockSize = blockSize;
    state.TargetPsnr = targetPsnr;
    const std::size_t sampleCount = store.Samples.size();
    state.BlockCount = BlockCountFor(sampleCount, blockSize);
    state.BlockBuffer.assign(static_cast<std::size_t>(blockSize), 0.0);

    observer.ShowGauge();
    // The gauge refuses a maximum below its minimum 0: fewer samples than half a block end the
    // run here, before the status line changes or any file is written.
    if (state.BlockCount - 1 < 0)
        throw Error(GaugeRangeErrorText(0));
    observer.SetMaxValue(state.BlockCount - 1);
    observer.SetMinValue(0);

    state.Coefficients.assign(sampleCount, 0.0);
    observer.StatusLine("Выполняется ДКП");
    for (int i = 0; i < state.BlockCount; ++i) {
        const auto block = static_cast<std::size_t>(i);
        LoadBlock(store.Samples, block, blockSize, state.BlockBuffer);
        DctForward(state.BlockBuffer, state.TransformOut, blockSize);
        const std::size_t begin = block * static_cast<std::size_t>(blockSize);
        const std::size_t end = std::min(begin + state.TransformOut.size(), sampleCount);
        std::copy_n(state.TransformOut.begin(), end - begin,
            state.Coefficients.begin() + static_cast<std::ptrdiff_t>(begin));
        observer.SetProgress(i);
    }

    observer.StatusLine("Выполняется квантование");
    QuantizeToPsnr(state.Coefficients, state.QuantIndices, targetPsnr, state.QuantStep, observer);
    if (options.stagePause.count() > 0)
        std::this_thread::sleep_for(options.stagePause);

    state.StoredIndices.resize(state.QuantIndices.size());
    std::ranges::transform(state.QuantIndices, state.StoredIndices.begin(), NarrowTo16);

    const std::uint32_t declared = HeaderDataSize(store.SourceHeader);
    state.CompressedFileName = CompressedFileNameFor(sourcePath);
    detail::WriteFileReplacing(
        state.CompressedFileName, store.SourceHeader, DeclaredBytes(state.StoredIndices, declared));

    const double endReading = TimeOfDayReading();
    state.StageTime = ElapsedText(startReading, endReading);
    state.StageMilliseconds = ElapsedMilliseconds(startReading, endReading);
    observer.StageTimed(state.StageTime);

    // Reconstruction starts from the 32-bit indices, not from their 16-bit copies.
    state.DequantCoefficients.resize(state.QuantIndices.size());
    std::ranges::transform(state.QuantIndices, state.DequantCoefficients.begin(),
        [step = static_cast<long double>(state.QuantStep)](
            std::int32_t q) { return static_cast<double>(static_cast<long double>(q) * step); });
    state.RestoredSamples.assign(state.QuantIndices.size(), 0);
    observer.SetMaxValue(state.BlockCount - 1);
    observer.StatusLine("Выполняется обратное ДКП");
    for (int v = 0; v < state.BlockCount; ++v) {
        const auto block = static_cast<std::size_t>(v);
        LoadBlock(state.DequantCoefficients, block, blockSize, state.BlockBuffer);
        DctInverse(state.BlockBuffer, state.TransformOut, blockSize);
        observer.SetProgress(v);
        const std::size_t begin = block * static_cast<std::size_t>(blockSize);
        const std::size_t end = std::min(begin + state.TransformOut.size(), sampleCount);
        for (std::size_t m = 0; m < end - begin; ++m) {
            // Saturated, not wrapped: a wrapped sample would be a full-scale click.
            state.RestoredSamples[begin + m] = SaturateTo16(RoundHalfEven(state.TransformOut[m]));
        }
    }

    state.RestoredFileName = RestoredFileNameFor(sourcePath);
    detail::WriteFileReplacing(
        state.RestoredFileName, store.SourceHeader, DeclaredBytes(state.RestoredSamples, declared));
}

} // namespace dctlab
