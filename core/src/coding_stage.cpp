#include "coding_stage.h"

#include "dct_blocks.h"
#include "dctlab/rounding.h"
#include "parallel.h"
#include "signal_arrays.h"

#include <algorithm>
#include <functional>

namespace dctlab::detail {

namespace {

// Whole blocks per chunk of a pass: about 64k samples, enough to make handing a chunk to a
// thread cheap and few enough chunks for the gauge to move smoothly.
std::size_t BlocksPerChunk(int blockSize)
{
    return std::max<std::size_t>(1, 65536 / static_cast<std::size_t>(blockSize));
}

// Runs pass(first, last) over blocks [0, blockCount) in chunks on all cores and sets the
// gauge's progress to every block index in ascending order, as a one-block-at-a-time pass does,
// from the calling thread.
void BlockPass(int blockCount, int blockSize, ProgressSink& gauge,
    const std::function<void(std::size_t, std::size_t)>& pass)
{
    const auto blocks = static_cast<std::size_t>(blockCount);
    const std::size_t perChunk = BlocksPerChunk(blockSize);
    std::size_t shown = 0;
    ForEachChunk((blocks + perChunk - 1) / perChunk,
        [&](std::size_t chunk) {
            pass(chunk * perChunk, std::min(blocks, (chunk + 1) * perChunk));
        },
        [&](std::size_t chunksDone) {
            for (const std::size_t done = std::min(blocks, chunksDone * perChunk); shown < done;
                 ++shown)
                gauge.SetProgress(static_cast<int>(shown));
        });
}

} // namespace

CoefficientScan ForwardPass(std::span<const std::int32_t> samples, int blockSize, int blockCount,
    D1dou& coefficients, ProgressSink& gauge)
{
    SizeZeroed(coefficients, samples.size());
    const auto size = static_cast<std::size_t>(blockSize);
    std::vector<std::uint64_t> largest(
        (static_cast<std::size_t>(blockCount) + BlocksPerChunk(blockSize) - 1)
            / BlocksPerChunk(blockSize),
        0);
    BlockPass(blockCount, blockSize, gauge, [&](std::size_t first, std::size_t last) {
        ForwardBlocks(samples, blockSize, first, last, coefficients);
        // While the chunk's coefficients are still in the cache.
        const std::size_t begin = std::min(first * size, coefficients.size());
        const std::size_t end = std::min(last * size, coefficients.size());
        largest[first / BlocksPerChunk(blockSize)] = LargestMagnitudeBits(
            std::span<const double>(coefficients).subspan(begin, end - begin));
    });
    return ScanFromLargest(
        coefficients.size(), largest.empty() ? 0 : *std::ranges::max_element(largest));
}

void NarrowIndices(const D1Int& indices, D1SInt& stored)
{
    SizeZeroed(stored, indices.size());
    ForEachRange(indices.size(), [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i)
            stored[i] = NarrowTo16(indices[i]);
    });
}

void InversePass(const D1Int& indices, double step, int blockSize, int blockCount,
    D1dou& dequantized, D1SInt& restored, ProgressSink& gauge)
{
    // The pass dequantizes the blocks it covers; the uncovered tail is dequantized here.
    SizeZeroed(dequantized, indices.size());
    const std::size_t covered = std::min(
        indices.size(), static_cast<std::size_t>(blockCount) * static_cast<std::size_t>(blockSize));
    Dequantize(std::span(indices).subspan(covered), step, std::span(dequantized).subspan(covered));
    SizeZeroed(restored, indices.size());
    BlockPass(blockCount, blockSize, gauge, [&](std::size_t first, std::size_t last) {
        InverseBlocks(indices, step, blockSize, first, last, dequantized, restored);
    });
}

} // namespace dctlab::detail
