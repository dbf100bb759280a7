#include "dctlab/spectrogram.h"

#include "common/parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace dctlab {
namespace {

constexpr int kFrame = 512;
constexpr std::size_t kBins = kFrame / 2;

// A quiet low hum with one short loud high burst: a picture that samples one frame per column
// misses the burst, one that analyses every frame cannot.
std::vector<std::int16_t> HumWithBurst(std::size_t count, std::size_t burstAt)
{
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = static_cast<std::int16_t>(
            300 * std::sin(2 * M_PI * 8 * static_cast<double>(i) / kFrame));
    for (std::size_t i = burstAt; i < burstAt + 256; ++i)
        samples[i] = static_cast<std::int16_t>(
            20000 * std::sin(2 * M_PI * 128 * static_cast<double>(i) / kFrame));
    return samples;
}

float Level(const std::vector<float>& db, std::size_t column, std::size_t bin)
{
    return db[column * kBins + bin];
}

TEST(SpectrogramOverview, EveryFrameOfALongViewCounts)
{
    const std::size_t count = 2'000'000, burstAt = 1'234'567;
    const auto samples = HumWithBurst(count, burstAt);
    const int columns = 40;
    const auto sampled = SpectrogramDb(samples, columns, kFrame);
    const auto overview = SpectrogramOverviewDb(samples, 0, count, columns, kFrame);
    ASSERT_EQ(overview.size(), columns * kBins);
    const std::size_t burstColumn = burstAt * columns / count;
    // One frame per column does not see the burst; the overview does, in its column only.
    EXPECT_LT(Level(sampled, burstColumn, 128), -60);
    EXPECT_GT(Level(overview, burstColumn, 128), -20);
    EXPECT_LT(Level(overview, burstColumn + 1, 128), -60);
    EXPECT_LT(Level(overview, burstColumn - 1, 128), -60);
    // The hum shows in every column.
    for (std::size_t c = 0; c < static_cast<std::size_t>(columns); ++c)
        EXPECT_GT(Level(overview, c, 8), -50) << c;
}

TEST(SpectrogramOverview, ZoomedInPastTheHopEachColumnIsTheFrameCentredOnIt)
{
    const auto samples = HumWithBurst(20'000, 10'000);
    // 800 positions over 400 columns: two positions a column, far less than a hop.
    const auto overview = SpectrogramOverviewDb(samples, 9'600, 800, 400, kFrame);
    ASSERT_EQ(overview.size(), 400 * kBins);
    // Column 200 covers 10000 and 10001: its frame is centred on their middle, 10001, as a
    // one-column spectrogram of the frame starting at 10001 - 256 gives it.
    const std::span<const std::int16_t> frame(samples.data() + 10'001 - 256, kFrame);
    const auto alone = SpectrogramDb(frame, 1, kFrame);
    for (std::size_t b = 0; b < kBins; ++b)
        EXPECT_FLOAT_EQ(Level(overview, 200, b), alone[b]) << b;
}

TEST(SpectrogramOverview, DoesNotDependOnTheThreadCount)
{
    const auto samples = HumWithBurst(300'000, 150'000);
    detail::SetWorkerCount(1);
    const auto one = SpectrogramOverviewDb(samples, 1000, 250'000, 333, kFrame);
    detail::SetWorkerCount(4);
    const auto four = SpectrogramOverviewDb(samples, 1000, 250'000, 333, kFrame);
    detail::SetWorkerCount(0);
    EXPECT_EQ(one, four);
}

TEST(SpectrogramOverview, RefusesBadArgumentsAndStopsWhenAsked)
{
    const std::vector<std::int16_t> samples(10'000);
    EXPECT_THROW(SpectrogramOverviewDb(samples, 0, 100, 10, 500), std::invalid_argument);
    EXPECT_THROW(SpectrogramOverviewDb(samples, 9'000, 1'001, 10, kFrame), std::invalid_argument);
    EXPECT_THROW(SpectrogramOverviewDb(samples, 10'001, 0, 10, kFrame), std::invalid_argument);
    EXPECT_TRUE(SpectrogramOverviewDb(samples, 0, 0, 10, kFrame).empty());
    EXPECT_TRUE(SpectrogramOverviewDb(samples, 0, 100, 0, kFrame).empty());
    // Silence sits on the floor; a view shorter than a frame is zero-padded.
    const auto quiet = SpectrogramOverviewDb(samples, 9'990, 10, 3, kFrame);
    ASSERT_EQ(quiet.size(), 3 * kBins);
    EXPECT_TRUE(std::ranges::all_of(quiet, [](float v) { return v == -120.0f; }));
    const std::atomic<bool> stop { true };
    EXPECT_TRUE(SpectrogramOverviewDb(samples, 0, 10'000, 10, kFrame, &stop).empty());
}

} // namespace
} // namespace dctlab
