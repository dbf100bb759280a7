#include "coding_stage.h"

#include "dct_blocks.h"
#include "dctlab/rounding.h"
#include "parallel.h"

#include <sys/mman.h>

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

// Asks for huge pages on the whole 2 MiB pages inside [data, data + bytes): a first touch then
// costs one fault per 2 MiB instead of one per 4 KiB. Only a hint; failure changes nothing.
void AdviseHugePages(void* data, std::size_t bytes)
{
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t kHuge = std::uintptr_t { 1 } << 21;
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kHuge - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

// Touches every page of fresh storage from all cores, so that the faults (and the kernel's
// zeroing of each page) are shared out rather than all taken by the one thread that fills it.
void Prefault(void* data, std::size_t bytes)
{
    constexpr std::size_t kPiece = std::size_t { 1 } << 21;
    constexpr std::size_t kPage = 4096;
    auto* bytesAt = static_cast<volatile unsigned char*>(data);
    ForEachChunk((bytes + kPiece - 1) / kPiece, [&](std::size_t piece) {
        const std::size_t end = std::min(bytes, (piece + 1) * kPiece);
        for (std::size_t at = piece * kPiece; at < end; at += kPage)
            bytesAt[at] = 0;
    });
}

} // namespace

template <typename T> void SizeZeroed(std::vector<T>& values, std::size_t count)
{
    if (values.capacity() < count) {
        std::vector<T>().swap(values);
        values.reserve(count);
        AdviseHugePages(values.data(), count * sizeof(T));
        Prefault(values.data(), count * sizeof(T));
    }
    values.assign(count, T {});
}

template void SizeZeroed(D1dou&, std::size_t);
template void SizeZeroed(D1Int&, std::size_t);
template void SizeZeroed(D1SInt&, std::size_t);

void ForwardPass(std::span<const std::int32_t> samples, int blockSize, int blockCount,
    D1dou& coefficients, ProgressSink& gauge)
{
    SizeZeroed(coefficients, samples.size());
    BlockPass(blockCount, blockSize, gauge, [&](std::size_t first, std::size_t last) {
        ForwardBlocks(samples, blockSize, first, last, coefficients);
    });
}

void NarrowIndices(const D1Int& indices, D1SInt& stored)
{
    constexpr std::size_t kChunk = std::size_t { 1 } << 20;
    SizeZeroed(stored, indices.size());
    ForEachChunk((indices.size() + kChunk - 1) / kChunk, [&](std::size_t chunk) {
        const std::size_t end = std::min(indices.size(), (chunk + 1) * kChunk);
        for (std::size_t i = chunk * kChunk; i < end; ++i)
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
