#include "coding/coding_stage.h"

#include "common/parallel.h"
#include "common/platform_checks.h"
#include "common/signal_arrays.h"
#include "dctlab/dct.h"
#include "dctlab/rounding.h"
#include "transform/dct_blocks.h"

#include "coding/quantizer_rules.h"
#include "common/simd.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>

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

namespace {

// Per-thread working space of the fused cell pass: handed out to whichever thread takes a piece,
// so that a piece allocates nothing and the histograms stay few.
struct PieceScratch {
    std::vector<std::int32_t> indices = std::vector<std::int32_t>(kMeasurePiece);
    std::vector<double> dequantized = std::vector<double>(kMeasurePiece);
    std::vector<std::int16_t> restored = std::vector<std::int16_t>(kMeasurePiece);
    std::vector<std::uint32_t> histogram = std::vector<std::uint32_t>(65536, 0);
};

class ScratchPool {
public:
    std::unique_ptr<PieceScratch> Take()
    {
        const std::lock_guard lock(mutex_);
        if (free_.empty())
            return std::make_unique<PieceScratch>();
        auto scratch = std::move(free_.back());
        free_.pop_back();
        return scratch;
    }
    void Give(std::unique_ptr<PieceScratch> scratch)
    {
        const std::lock_guard lock(mutex_);
        free_.push_back(std::move(scratch));
    }
    // Every scratch handed back, for the histograms to be added up.
    std::vector<std::unique_ptr<PieceScratch>>& All() { return free_; }

private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<PieceScratch>> free_;
};

} // namespace

namespace {

// Four running sums, position i feeding sum i % 4, added as (s0 + s1) + (s2 + s3): the order is
// part of the definition, so the AVX2 kernel (one lane per sum) gives the same bits.
double PieceErrorEnergyPlain(const double* x, const std::int32_t* q, std::size_t count, double step)
{
    double sums[4] = { 0, 0, 0, 0 };
    for (std::size_t i = 0; i < count; ++i) {
        const double e = MeasuredError(x[i], q[i], step);
        sums[i % 4] += e * e;
    }
    return (sums[0] + sums[1]) + (sums[2] + sums[3]);
}

DCTLAB_AVX2 double PieceErrorEnergyAvx2(
    const double* x, const std::int32_t* q, std::size_t count, double step)
{
    const __m256d steps = _mm256_set1_pd(step);
    __m256d sums = _mm256_setzero_pd();
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m256d product = _mm256_mul_pd(
            _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q + i))), steps);
        const __m256d e = _mm256_sub_pd(_mm256_loadu_pd(x + i), product);
        sums = _mm256_add_pd(sums, _mm256_mul_pd(e, e));
    }
    alignas(32) double lanes[4];
    _mm256_store_pd(lanes, sums);
    for (; i < count; ++i) {
        const double e = MeasuredError(x[i], q[i], step);
        lanes[i % 4] += e * e;
    }
    return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
}

// Adds sum s^2 and sum (s - r)^2 over [0, count) to the totals; integers, so any order will do.
void SampleEnergiesPlain(const std::int32_t* source, const std::int16_t* restored,
    std::size_t count, std::uint64_t& signal, std::uint64_t& noise)
{
    for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t s = source[i];
        const std::int64_t difference = s - restored[i];
        signal += static_cast<std::uint64_t>(s * s);
        noise += static_cast<std::uint64_t>(difference * difference);
    }
}

DCTLAB_AVX2 void SampleEnergiesAvx2(const std::int32_t* source, const std::int16_t* restored,
    std::size_t count, std::uint64_t& signal, std::uint64_t& noise)
{
    __m256i s2 = _mm256_setzero_si256(), n2 = _mm256_setzero_si256();
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        // Four values widened to 64-bit lanes; _mm256_mul_epi32 squares their low 32 bits.
        const __m256i s
            = _mm256_cvtepi32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i)));
        std::int64_t packed;
        std::memcpy(&packed, restored + i, sizeof packed);
        const __m256i r = _mm256_cvtepi16_epi64(_mm_cvtsi64_si128(packed));
        const __m256i d = _mm256_sub_epi64(s, r);
        s2 = _mm256_add_epi64(s2, _mm256_mul_epi32(s, s));
        n2 = _mm256_add_epi64(n2, _mm256_mul_epi32(d, d));
    }
    alignas(32) std::uint64_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), s2);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes + 4), n2);
    signal += lanes[0] + lanes[1] + lanes[2] + lanes[3];
    noise += lanes[4] + lanes[5] + lanes[6] + lanes[7];
    SampleEnergiesPlain(source + i, restored + i, count - i, signal, noise);
}

// q * step for indices and steps whose products are exact in double (|q * step| < 2^53, as for
// the coefficients the fast search covers): then the product in extended precision rounded to
// double, as Dequantize forms it, is this same value.
void ExactDequantizePlain(const std::int32_t* q, double step, double* out, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<double>(q[i]) * step;
}

DCTLAB_AVX2 void ExactDequantizeAvx2(
    const std::int32_t* q, double step, double* out, std::size_t count)
{
    const __m256d steps = _mm256_set1_pd(step);
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4)
        _mm256_storeu_pd(out + i,
            _mm256_mul_pd(
                _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q + i))),
                steps));
    ExactDequantizePlain(q + i, step, out + i, count - i);
}

void ExactDequantize(const std::int32_t* q, double step, double* out, std::size_t count)
{
    (UseAvx2() ? ExactDequantizeAvx2 : ExactDequantizePlain)(q, step, out, count);
}

// stored[i] = NarrowTo16(q[i]) when `stored` is given, and counts[pattern] += 1 for each.
// Zeros, the commonest index by far, are counted apart: a run of them would otherwise wait on its
// own increments of one counter.
void NarrowAndCountPlain(
    const std::int32_t* q, std::size_t count, std::int16_t* stored, std::uint32_t* counts)
{
    std::uint32_t zeros = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::int16_t narrow = NarrowTo16(q[i]);
        if (stored)
            stored[i] = narrow;
        if (narrow == 0)
            ++zeros;
        else
            ++counts[static_cast<std::uint16_t>(narrow)];
    }
    counts[0] += zeros;
}

// The same, passing over eight zero indices at a time.
DCTLAB_AVX2 void NarrowAndCountAvx2(
    const std::int32_t* q, std::size_t count, std::int16_t* stored, std::uint32_t* counts)
{
    std::uint32_t zeros = 0;
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + i));
        if (_mm256_testz_si256(v, v)) {
            zeros += 8;
            if (stored)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(stored + i), _mm_setzero_si128());
        } else {
            NarrowAndCountPlain(q + i, 8, stored ? stored + i : nullptr, counts);
        }
    }
    NarrowAndCountPlain(q + i, count - i, stored ? stored + i : nullptr, counts);
    counts[0] += zeros;
}

void NarrowAndCount(
    const std::int32_t* q, std::size_t count, std::int16_t* stored, std::uint32_t* counts)
{
    (UseAvx2() ? NarrowAndCountAvx2 : NarrowAndCountPlain)(q, count, stored, counts);
}

} // namespace

double PieceErrorEnergy(const double* x, const std::int32_t* q, std::size_t count, double step)
{
    return UseAvx2() ? PieceErrorEnergyAvx2(x, q, count, step)
                     : PieceErrorEnergyPlain(x, q, count, step);
}

void SampleEnergies(const std::int32_t* source, const std::int16_t* restored, std::size_t count,
    std::uint64_t& signal, std::uint64_t& noise)
{
    (UseAvx2() ? SampleEnergiesAvx2 : SampleEnergiesPlain)(source, restored, count, signal, noise);
}

CellEnergies QuantizeRestoreAndMeasure(std::span<const double> x,
    std::span<const std::int32_t> samples, double step, int blockSize, int blockCount,
    D1SInt* stored, D1SInt* restored, std::vector<std::uint64_t>& histogram)
{
    assert(IsBlockSize(blockSize) && samples.size() == x.size());
    static_assert(kMeasurePiece % kMaxBlockSize == 0, "pieces must hold whole blocks");
    const std::size_t count = x.size();
    const auto n = static_cast<std::size_t>(blockSize);
    const std::size_t covered = std::min(count, static_cast<std::size_t>(blockCount) * n);
    if (stored)
        SizeZeroed(*stored, count);
    if (restored)
        SizeZeroed(*restored, count);
    const std::size_t pieces = (count + kMeasurePiece - 1) / kMeasurePiece;
    std::vector<CellEnergies> sums(pieces);
    ScratchPool pool;
    ForEachChunk(pieces, [&](std::size_t piece) {
        auto scratch = pool.Take();
        const std::size_t begin = piece * kMeasurePiece;
        const std::size_t length = std::min(count, begin + kMeasurePiece) - begin;
        std::int32_t* q = scratch->indices.data();
        QuantizeRange(x.data() + begin, length, step, q);
        CellEnergies& e = sums[piece];
        NarrowAndCount(
            q, length, stored ? stored->data() + begin : nullptr, scratch->histogram.data());
        e.error = PieceErrorEnergy(x.data() + begin, q, length, step);
        // Pieces hold whole blocks (the block lengths divide the piece), so each block is
        // rebuilt here exactly as the whole-signal pass rebuilds it; positions after the last
        // block are 0.
        std::int16_t* out = restored ? restored->data() + begin : scratch->restored.data();
        std::size_t rebuilt = 0;
        if (begin < covered) {
            const std::size_t blocks = (std::min(covered, begin + length) - begin + n - 1) / n;
            rebuilt = std::min(length, blocks * n);
            ExactDequantize(q, step, scratch->dequantized.data(), rebuilt);
            InverseDequantizedBlocks(std::span<const double>(scratch->dequantized.data(), rebuilt),
                blockSize, 0, blocks, std::span<std::int16_t>(out, length));
        }
        std::fill(out + rebuilt, out + length, std::int16_t { 0 });
        SampleEnergies(samples.data() + begin, out, length, e.signal, e.noise);
        pool.Give(std::move(scratch));
    });
    CellEnergies total;
    for (const CellEnergies& e : sums) {
        total.error += e.error;
        total.signal += e.signal;
        total.noise += e.noise;
    }
    histogram.assign(65536, 0);
    for (const auto& scratch : pool.All())
        for (std::size_t v = 0; v < histogram.size(); ++v)
            histogram[v] += scratch->histogram[v];
    return total;
}

} // namespace dctlab::detail
