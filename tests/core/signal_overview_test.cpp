#include "dctlab/signal_overview.h"

#include "common/parallel.h"
#include "common/simd.h"
#include "test_support.h"
#include "transform/signal_overview_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace dctlab {

void PrintTo(const ValueRange& range, std::ostream* out)
{
    *out << "[" << range.low << ", " << range.high << "]";
}

namespace {

using detail::Simd;

// The columns written from the contract, one value at a time: what every kernel must give.
WaveformColumns PlainColumns(std::span<const std::int16_t> source,
    std::span<const std::int16_t> restored, std::size_t first, std::size_t count, int width)
{
    WaveformColumns columns;
    for (int x = 0; x < width && count > 0; ++x) {
        const auto w = static_cast<std::size_t>(width);
        const std::size_t from = first + count * static_cast<std::size_t>(x) / w;
        const std::size_t to = std::min(
            first + count, std::max(from + 1, first + count * static_cast<std::size_t>(x + 1) / w));
        ValueRange s = detail::kNoValues, r = detail::kNoValues, e = detail::kNoValues;
        for (std::size_t i = from; i < to; ++i) {
            s = { std::min<int>(s.low, source[i]), std::max<int>(s.high, source[i]) };
            if (restored.empty())
                continue;
            r = { std::min<int>(r.low, restored[i]), std::max<int>(r.high, restored[i]) };
            const int d = source[i] - restored[i];
            e = { std::min(e.low, d), std::max(e.high, d) };
        }
        columns.source.push_back(s);
        if (!restored.empty()) {
            columns.restored.push_back(r);
            columns.error.push_back(e);
        }
    }
    return columns;
}

// The kernel families this processor runs.
std::vector<Simd> Families()
{
    detail::LimitSimd(Simd::Avx512);
    std::vector<Simd> families { Simd::Plain };
    if (detail::UseAvx2())
        families.push_back(Simd::Avx2);
    return families;
}

// Two signals with full-scale values and the largest differences either way among noise.
void NoisePair(std::size_t count, std::vector<std::int16_t>& a, std::vector<std::int16_t>& b)
{
    a = test::NoiseSamples(count, 5);
    b = test::NoiseSamples(count, 11);
    a[count / 3] = INT16_MIN;
    b[count / 3] = INT16_MAX;
    a[count / 2] = INT16_MAX;
    b[count / 2] = INT16_MIN;
}

TEST(WaveformOverview, ColumnsAreTheExtremesUnderEachPixel)
{
    const std::vector<std::int16_t> values { 0, 5, -3, 7, 2, -8, 1, 1, 4, -1 };
    const WaveformColumns alone = WaveformOverview(values, {}, 0, values.size(), 3);
    EXPECT_EQ(alone.source,
        (std::vector<ValueRange> { { -3, 5 }, { -8, 7 }, { -1, 4 } })); // 0..2, 3..5, 6..9
    EXPECT_TRUE(alone.restored.empty());
    EXPECT_TRUE(alone.error.empty());

    const std::vector<std::int16_t> restored(values.size(), 1);
    const WaveformColumns compared = WaveformOverview(values, restored, 0, values.size(), 1);
    EXPECT_EQ(compared.error, (std::vector<ValueRange> { { -9, 6 } }));
    EXPECT_EQ(compared.restored, (std::vector<ValueRange> { { 1, 1 } }));

    // A picture wider than its positions repeats them; a view inside the signal sees only it.
    EXPECT_EQ(WaveformOverview(values, {}, 3, 2, 4).source,
        (std::vector<ValueRange> { { 7, 7 }, { 7, 7 }, { 2, 2 }, { 2, 2 } }));
    EXPECT_TRUE(WaveformOverview(values, restored, 4, 0, 100).source.empty());
    EXPECT_TRUE(WaveformOverview(values, restored, 0, values.size(), 0).source.empty());

    EXPECT_THROW(WaveformOverview(values, {}, 8, 3, 10), std::invalid_argument);
    EXPECT_THROW(WaveformOverview(values, {}, 11, 0, 10), std::invalid_argument);
    EXPECT_THROW(
        WaveformOverview(values, std::span(restored).first(9), 0, 9, 10), std::invalid_argument);
}

TEST(WaveformOverview, EveryKernelFamilyAndThreadCountGivesThePlainColumns)
{
    std::vector<std::int16_t> a, b;
    NoisePair(100003, a, b);
    // Widths 1 and 7 give enough positions per pixel to use threads, the others do not.
    for (const Simd family : Families())
        for (const int threads : { 1, 3 }) {
            detail::LimitSimd(family);
            detail::SetWorkerCount(threads);
            for (const int width : { 1, 7, 37, 1600 })
                for (const bool compared : { true, false }) {
                    SCOPED_TRACE(std::to_string(static_cast<int>(family)) + " family, "
                        + std::to_string(threads) + " threads, width " + std::to_string(width)
                        + (compared ? ", compared" : ", source alone"));
                    const std::span<const std::int16_t> restored = compared
                        ? std::span<const std::int16_t>(b)
                        : std::span<const std::int16_t>();
                    const WaveformColumns got
                        = WaveformOverview(a, restored, 11, a.size() - 20, width);
                    const WaveformColumns want
                        = PlainColumns(a, restored, 11, a.size() - 20, width);
                    EXPECT_EQ(got.source, want.source);
                    EXPECT_EQ(got.restored, want.restored);
                    EXPECT_EQ(got.error, want.error);
                }
        }
    detail::LimitSimd(Simd::Avx512);
    detail::SetWorkerCount(0);
}

// Every length up to three vectors and a little over, at every alignment of a vector's worth of
// 16-bit values, widening a range given empty and one given already set.
TEST(WaveformOverview, KernelsGiveThePlainRangesAtEveryLengthAndAlignment)
{
    std::vector<std::int16_t> a, b;
    NoisePair(128, a, b);
    for (const Simd family : Families()) {
        const bool avx2 = family == Simd::Avx2;
        for (std::size_t offset = 0; offset < 16; offset += 3)
            for (std::size_t n = 0; n <= 50; ++n)
                for (const ValueRange start : { detail::kNoValues, ValueRange { -1, 1 } }) {
                    SCOPED_TRACE((avx2 ? "AVX2, offset " : "plain, offset ")
                        + std::to_string(offset) + ", length " + std::to_string(n));
                    ValueRange s = start, r = start, e = start;
                    for (std::size_t i = offset; i < offset + n; ++i) {
                        s = { std::min<int>(s.low, a[i]), std::max<int>(s.high, a[i]) };
                        r = { std::min<int>(r.low, b[i]), std::max<int>(r.high, b[i]) };
                        e = { std::min(e.low, a[i] - b[i]), std::max(e.high, a[i] - b[i]) };
                    }
                    detail::ComparedRanges ranges { start, start, start };
                    (avx2 ? detail::WidenComparedAvx2 : detail::WidenComparedPlain)(
                        a.data() + offset, b.data() + offset, n, ranges);
                    EXPECT_EQ(ranges.source, s);
                    EXPECT_EQ(ranges.restored, r);
                    EXPECT_EQ(ranges.error, e);
                    EXPECT_EQ((avx2 ? detail::WidenAvx2 : detail::WidenPlain)(
                                  a.data() + offset, n, start),
                        s);
                }
    }
}

// A coded body with a small error and an uncoded tail the restored signal holds as zeros: the
// scale is the body's error at every width, also when a column straddles the tail's start.
TEST(ErrorScale, LeavesOutTheUncodedTail)
{
    const std::size_t count = 1000, coded = 992;
    std::vector<std::int16_t> source(count), restored(count);
    for (std::size_t i = 0; i < count; ++i) {
        source[i] = static_cast<std::int16_t>(15000 * std::sin(0.05 * static_cast<double>(i)));
        restored[i] = i < coded ? static_cast<std::int16_t>(source[i] + (i % 7) - 3) : 0;
    }
    source[coded - 1] = 20000; // the body's largest error sits just before the tail
    restored[coded - 1] = 20000 - 120;
    const struct {
        std::size_t first, count;
        int width;
        int scale;
    } cases[] = {
        { 0, count, 100, 120 }, // column 99 holds 990..999, straddling the tail
        { 0, count, 1000, 120 }, { 0, count, 3000, 120 }, // wider than its positions
        { 0, count, 7, 120 }, { 500, 400, 50, 3 }, // the tail out of view: the view's own error
        { 995, 5, 10, 1 }, // nothing coded in view: the least scale
    };
    for (const auto& c : cases) {
        const WaveformColumns columns
            = WaveformOverview(source, restored, c.first, c.count, c.width);
        EXPECT_EQ(ErrorScale(columns, source, restored, c.first, c.count, c.width, coded), c.scale)
            << c.first << "+" << c.count << " at " << c.width << " px";
    }
    // Without a tail the whole error counts, tail included.
    const WaveformColumns all = WaveformOverview(source, restored, 0, count, 100);
    int tail = 0;
    for (std::size_t i = coded; i < count; ++i)
        tail = std::max(tail, std::abs(source[i] - restored[i]));
    ASSERT_GT(tail, 1000);
    EXPECT_EQ(ErrorScale(all, source, restored, 0, count, 100, count), tail);
    EXPECT_EQ(ErrorScale({}, source, {}, 0, count, 100, coded), 1); // no restored signal
}

TEST(ErrorScale, CodedLengthIsTheWholeBlocks)
{
    EXPECT_EQ(CodedLength(20000, 16), 20000u);
    EXPECT_EQ(CodedLength(20007, 16), 20000u);
    EXPECT_EQ(CodedLength(4095, 4096), 0u);
}

TEST(RecordingFigures, LengthAndPeak)
{
    constexpr double kSilence = -std::numeric_limits<double>::infinity();
    // Long enough for several threads' pieces, its peak a negative value in the last piece.
    std::vector<std::int16_t> hour(3'000'001, 7);
    hour[2'900'000] = -12345;
    const struct {
        const char* name;
        std::vector<std::int16_t> samples;
        int rate;
        double seconds;
        int peak;
        double peakDb;
    } cases[] = {
        { "no samples", {}, 8000, 0, 0, kSilence },
        { "silence", std::vector<std::int16_t>(20000), 8000, 2.5, 0, kSilence },
        { "no rate", { 1, -3, 2 }, 0, 0, 3, 20 * std::log10(3 / 32768.0) },
        { "positive only", { 5, 7, 6 }, 3, 1, 7, 20 * std::log10(7 / 32768.0) },
        { "full scale", { 12, INT16_MIN, 100 }, 11025, 3 / 11025.0, 32768, 0 },
        { "long", hour, 44100, 3'000'001 / 44100.0, 12345, 20 * std::log10(12345 / 32768.0) },
    };
    for (const Simd family : Families())
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            detail::LimitSimd(family);
            detail::SetWorkerCount(3);
            const RecordingFigures figures = FiguresOf(c.samples, c.rate);
            EXPECT_EQ(figures.seconds, c.seconds);
            EXPECT_EQ(figures.peak, c.peak);
            EXPECT_DOUBLE_EQ(figures.peakDb, c.peakDb); // the expected ones folded at compile time
        }
    detail::LimitSimd(Simd::Avx512);
    detail::SetWorkerCount(0);
}

} // namespace
} // namespace dctlab
