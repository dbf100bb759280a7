/*
 * Computes the value ranges that draw a waveform of a 16-bit signal, alone or against a restored
 * copy and their difference, and also the whole recording's peak figures and an error scale. All
 * range scans go through the detail kernels. There is a plain loop and an AVX2 form chosen at run
 * time by UseAvx2. The AVX2 form folds whole 16-sample blocks and hands the remainder to the plain
 * loop, which continues from the ranges already joined. WaveformOverview gives each pixel a run of
 * positions, and ErrorScale walks the same runs over its error columns. FiguresOf scans fixed
 * chunks of 2^20 samples in parallel and combines them afterwards.
 */
#include "dctlab/signal_overview.h"

#include "common/parallel.h"
#include "common/simd.h"
#include "transform/signal_overview_kernels.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace dctlab {

namespace detail {

namespace {

ValueRange Widened(ValueRange range, int value)
{
    return { std::min(range.low, value), std::max(range.high, value) };
}

// kNoValues is the identity here: joining it with any range gives that range unchanged.
ValueRange Joined(ValueRange a, ValueRange b)
{
    return { std::min(a.low, b.low), std::max(a.high, b.high) };
}

DCTLAB_AVX2 int LowestLane(__m256i v)
{
    // Only called on lanes already folded to eight 32-bit values, so the scalar minimum over eight
    // is all that is left.
    alignas(32) std::int32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), v);
    return *std::min_element(lanes, lanes + 8);
}

DCTLAB_AVX2 int HighestLane(__m256i v)
{
    alignas(32) std::int32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), v);
    return *std::max_element(lanes, lanes + 8);
}

// The lower and the upper eight 16-bit lanes of v, widened to 32 bits.
DCTLAB_AVX2 __m256i LowerHalf(__m256i v)
{
    // The conversion sign-extends, so negative samples keep their value in the wider lanes.
    return _mm256_cvtepi16_epi32(_mm256_castsi256_si128(v));
}

DCTLAB_AVX2 __m256i UpperHalf(__m256i v)
{
    return _mm256_cvtepi16_epi32(_mm256_extracti128_si256(v, 1));
}

// The range held as 16-bit lanes of running minima `low` and maxima `high`.
DCTLAB_AVX2 ValueRange RangeOfLanes(__m256i low, __m256i high)
{
    // Folds sixteen 16-bit lanes into eight by combining the widened lower and upper halves lane
    // by lane, then reduces those eight to one low and one high.
    return { LowestLane(_mm256_min_epi32(LowerHalf(low), UpperHalf(low))),
        HighestLane(_mm256_max_epi32(LowerHalf(high), UpperHalf(high))) };
}

} // namespace

void WidenComparedPlain(
    const std::int16_t* s, const std::int16_t* r, std::size_t n, ComparedRanges& ranges)
{
    for (std::size_t i = 0; i < n; ++i) {
        ranges.source = Widened(ranges.source, s[i]);
        ranges.restored = Widened(ranges.restored, r[i]);
        // Both samples are promoted to int before subtracting, so 32767 - (-32768) gives 65535 and
        // does not wrap.
        ranges.error = Widened(ranges.error, s[i] - r[i]);
    }
}

DCTLAB_AVX2 void WidenComparedAvx2(
    const std::int16_t* s, const std::int16_t* r, std::size_t n, ComparedRanges& ranges)
{
    std::size_t i = 0;
    // Block lanes start at the 16-bit extremes, and they are joined only when at least one block
    // ran, so those starting values never reach the result.
    if (n >= 16) {
        __m256i sLow = _mm256_set1_epi16(INT16_MAX), sHigh = _mm256_set1_epi16(INT16_MIN);
        __m256i rLow = sLow, rHigh = sHigh;
        // The difference spans -65535 to 65535, so its lanes start at the 32-bit extremes.
        __m256i eLow = _mm256_set1_epi32(INT32_MAX), eHigh = _mm256_set1_epi32(INT32_MIN);
        for (; i + 16 <= n; i += 16) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r + i));
            sLow = _mm256_min_epi16(sLow, a);
            sHigh = _mm256_max_epi16(sHigh, a);
            rLow = _mm256_min_epi16(rLow, b);
            rHigh = _mm256_max_epi16(rHigh, b);
            // The difference needs 17 bits: in 32-bit lanes, eight at a time.
            const __m256i lower = _mm256_sub_epi32(LowerHalf(a), LowerHalf(b));
            const __m256i upper = _mm256_sub_epi32(UpperHalf(a), UpperHalf(b));
            // Min and max of the two halves fold the block's 16 differences into the 8 running
            // lanes.
            eLow = _mm256_min_epi32(eLow, _mm256_min_epi32(lower, upper));
            eHigh = _mm256_max_epi32(eHigh, _mm256_max_epi32(lower, upper));
        }
        ranges.source = Joined(ranges.source, RangeOfLanes(sLow, sHigh));
        ranges.restored = Joined(ranges.restored, RangeOfLanes(rLow, rHigh));
        ranges.error = Joined(ranges.error, { LowestLane(eLow), HighestLane(eHigh) });
    }
    // Finishes the n mod 16 tail, or everything when n < 16. For example, n = 40 gives two blocks
    // of 16, and then the plain loop takes the last 8.
    WidenComparedPlain(s + i, r + i, n - i, ranges);
}

ValueRange WidenPlain(const std::int16_t* v, std::size_t n, ValueRange range)
{
    for (std::size_t i = 0; i < n; ++i)
        range = Widened(range, v[i]);
    return range;
}

DCTLAB_AVX2 ValueRange WidenAvx2(const std::int16_t* v, std::size_t n, ValueRange range)
{
    std::size_t i = 0;
    if (n >= 16) {
        __m256i low = _mm256_set1_epi16(INT16_MAX), high = _mm256_set1_epi16(INT16_MIN);
        for (; i + 16 <= n; i += 16) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + i));
            low = _mm256_min_epi16(low, a);
            high = _mm256_max_epi16(high, a);
        }
        range = Joined(range, RangeOfLanes(low, high));
    }
    return WidenPlain(v + i, n - i, range);
}

} // namespace detail

namespace {

// Below this many positions per pixel a picture is made on the calling thread alone: starting
// threads would cost more than they save.
constexpr std::size_t kPositionsPerPixelWorthThreads = 4096;

// The positions a figure's scan gives each thread at a time.
constexpr std::size_t kPositionsPerChunk = std::size_t { 1 } << 20;

// Pixel x starts at first + floor(count * x / width). For example, count 10 over width 4 gives
// offsets 0, 2, 5 and 7, and the run ends at 10.
std::size_t FirstOfPixel(std::size_t first, std::size_t count, std::size_t width, std::size_t x)
{
    return first + count * x / width;
}

ValueRange RangeOf(std::span<const std::int16_t> values)
{
    // Starts from kNoValues, so the result is exactly the span's own range.
    return (detail::UseAvx2() ? detail::WidenAvx2 : detail::WidenPlain)(
        values.data(), values.size(), detail::kNoValues);
}

} // namespace

WaveformColumns WaveformOverview(std::span<const std::int16_t> source,
    std::span<const std::int16_t> restored, std::size_t first, std::size_t count, int width)
{
    // Written as a subtraction so that first + count cannot overflow before the comparison.
    if (first > source.size() || count > source.size() - first)
        throw std::invalid_argument("the waveform's positions reach past the signal");
    // An empty restored signal means no comparison; any other restored signal must match the
    // source in length.
    if (!restored.empty() && restored.size() != source.size())
        throw std::invalid_argument("the restored signal is not as long as the source");
    WaveformColumns columns;
    if (count == 0 || width <= 0)
        return columns;
    const auto pixels = static_cast<std::size_t>(width);
    const bool compared = !restored.empty();
    columns.source.resize(pixels);
    if (compared) {
        columns.restored.resize(pixels);
        columns.error.resize(pixels);
    }
    const bool avx2 = detail::UseAvx2();
    auto column = [&](std::size_t x) {
        const std::size_t begin = FirstOfPixel(first, count, pixels, x);
        // When count < width, neighbouring pixels share a start, so each pixel is given at least
        // one position, capped at the last one. For example, count 2 over width 4 gives pixels the
        // single positions at offsets 0, 0, 1 and 1.
        const std::size_t end = std::min(
            first + count, std::max(begin + 1, FirstOfPixel(first, count, pixels, x + 1)));
        if (!compared) {
            columns.source[x] = RangeOf(source.subspan(begin, end - begin));
            return;
        }
        detail::ComparedRanges ranges;
        (avx2 ? detail::WidenComparedAvx2 : detail::WidenComparedPlain)(
            source.data() + begin, restored.data() + begin, end - begin, ranges);
        columns.source[x] = ranges.source;
        columns.restored[x] = ranges.restored;
        columns.error[x] = ranges.error;
    };
    // Threads are used only when each pixel covers more than 4096 positions. For example,
    // 1,000,000 positions over 200 pixels is 5000 each. Each call writes only element x of the
    // column vectors, so the columns need no locking.
    if (count / pixels > kPositionsPerPixelWorthThreads) {
        detail::ForEachChunk(pixels, column);
    } else {
        for (std::size_t x = 0; x < pixels; ++x)
            column(x);
    }
    return columns;
}

RecordingFigures FiguresOf(std::span<const std::int16_t> samples, int sampleRate)
{
    RecordingFigures figures;
    // Without a positive rate, seconds keeps its default.
    if (sampleRate > 0)
        figures.seconds = static_cast<double>(samples.size()) / sampleRate;
    // A ceiling division: 3,000,000 samples give 3 chunks, the last holding 902,848 samples. An
    // empty signal gives no chunks, so peak keeps its default.
    const std::size_t chunks = (samples.size() + kPositionsPerChunk - 1) / kPositionsPerChunk;
    std::vector<ValueRange> ranges(chunks);
    detail::ForEachChunk(chunks, [&](std::size_t chunk) {
        const std::size_t begin = chunk * kPositionsPerChunk;
        ranges[chunk]
            = RangeOf(samples.subspan(begin, std::min(samples.size() - begin, kPositionsPerChunk)));
    });
    for (const ValueRange& range : ranges)
        figures.peak = std::max({ figures.peak, -range.low, range.high });
    // Relative to 32768, so a negative full-scale sample reads 0 dB and a peak of 0 gives negative
    // infinity.
    figures.peakDb = 20 * std::log10(figures.peak / 32768.0);
    return figures;
}

int ErrorScale(const WaveformColumns& columns, std::span<const std::int16_t> source,
    std::span<const std::int16_t> restored, std::size_t first, std::size_t count, int width,
    std::size_t coded)
{
    int largest = 1;
    // Returns 1 when there is no comparison or no columns, so the result is never below 1.
    if (restored.size() != source.size() || columns.error.empty() || width <= 0)
        return largest;
    // Only positions before `coded` count.
    const std::size_t end = std::min(first + count, coded);
    const auto pixels = static_cast<std::size_t>(width);
    auto magnitude = [](ValueRange r) { return std::max(std::abs(r.low), std::abs(r.high)); };
    for (std::size_t x = 0; x < columns.error.size(); ++x) {
        const std::size_t low = first + count * x / pixels;
        // Recomputes each column's run as WaveformOverview does, including the one-position
        // minimum, so the bounds line up with the stored error ranges.
        const std::size_t high = std::max(first + count * (x + 1) / pixels, low + 1);
        if (high <= end) {
            largest = std::max(largest, magnitude(columns.error[x]));
        } else {
            // The column that straddles the tail: its coded part alone.
            for (std::size_t i = low; i < end; ++i)
                largest = std::max(largest, std::abs(source[i] - restored[i]));
            // The columns after this one lie wholly past `coded`, so the scan stops here.
            break;
        }
    }
    return largest;
}

} // namespace dctlab
