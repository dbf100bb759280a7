#include "dctlab/time_left.h"

#include <gtest/gtest.h>

namespace dctlab {
namespace {

using std::chrono::milliseconds;

TEST(TimeLeft, WholeSecondsElapsedScaledByTheWorkLeftRoundedDown)
{
    const struct {
        long long elapsedMs;
        double done, total;
        std::optional<long long> left; // seconds
    } cases[] = {
        { 10000, 1, 4, 30 },
        { 7000, 2, 5, 10 }, // 10.5 s, rounded down
        { 1999, 1, 3, 2 }, // the elapsed time is taken in whole seconds first: not 3.998 s
        { 999, 1, 2, 0 },
        { 3'600'000, 1, 40, 140'400 },
        { 6000, 0.25, 1.0, 18 }, // work need not come in whole pieces
        { 5000, 0, 4, std::nullopt }, // nothing done yet
        { 5000, 4, 4, std::nullopt }, // all done
        { 5000, 5, 4, std::nullopt },
    };
    for (const auto& c : cases) {
        const auto left = TimeLeft(milliseconds(c.elapsedMs), c.done, c.total);
        ASSERT_EQ(left.has_value(), c.left.has_value())
            << c.elapsedMs << " ms, " << c.done << " of " << c.total;
        if (left) {
            EXPECT_EQ(left->count(), *c.left)
                << c.elapsedMs << " ms, " << c.done << " of " << c.total;
        }
    }
}

TEST(TimeLeft, CellWorkGrowsWithSamplesTargetAndArchivers)
{
    EXPECT_EQ(SweepCellWork(0, 50, 3), 0);
    EXPECT_EQ(SweepCellWork(1000, 50, 0), 1000); // coding alone: one unit per sample
    EXPECT_EQ(SweepCellWork(2000, 30, 3), 2 * SweepCellWork(1000, 30, 3));
    EXPECT_GT(SweepCellWork(1000, 50, 3), SweepCellWork(1000, 20, 3));
    EXPECT_GT(SweepCellWork(1000, 20, 3), SweepCellWork(1000, 20, 1));
    // The lowest targets still carry their archivers' pass.
    EXPECT_GT(SweepCellWork(1000, 1, 3), SweepCellWork(1000, 1, 0));
}

// A sweep of two files of unequal length, the high targets first as the sweep runs them: after
// the long file's first (costliest) cell, counting cells would say far more than the work left.
TEST(TimeLeft, SweepTallyCountsWorkNotCells)
{
    const int targets[] = { 50, 40, 30, 20, 10 };
    SweepWorkTally tally({ 900'000, 100'000 }, 3);
    for (const std::size_t file : { 0u, 1u })
        for (const int target : targets)
            tally.Plan(file, target);
    double total = 0;
    for (const int target : targets)
        total += SweepCellWork(900'000, target, 3) + SweepCellWork(100'000, target, 3);
    EXPECT_DOUBLE_EQ(tally.Total(), total);

    tally.Finished(0, 50);
    EXPECT_DOUBLE_EQ(tally.Done(), SweepCellWork(900'000, 50, 3));
    const auto byWork = tally.Left(milliseconds(10'000));
    ASSERT_TRUE(byWork);
    const auto byCells = TimeLeft(milliseconds(10'000), 1, 10);
    EXPECT_LT(byWork->count(), byCells->count());
    EXPECT_EQ(byWork->count(), static_cast<long long>(10 * (total - tally.Done()) / tally.Done()));

    // The short file cannot be read: its cells count at its mean, and the rest finish.
    tally.Skipped(1, 5);
    for (const int target : { 40, 30, 20 })
        tally.Finished(0, target);
    EXPECT_TRUE(tally.Left(milliseconds(10'000)));
    tally.Finished(0, 10);
    EXPECT_NEAR(tally.Done(), tally.Total(), tally.Total() * 1e-12);
    EXPECT_FALSE(tally.Left(milliseconds(10'000)));

    // A file beyond the plan adds nothing.
    tally.Finished(7, 50);
    tally.Skipped(7, 3);
    EXPECT_NEAR(tally.Done(), tally.Total(), tally.Total() * 1e-12);
}

} // namespace
} // namespace dctlab
