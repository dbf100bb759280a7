#include "dctlab/time_left.h"

#include <gtest/gtest.h>

namespace dctlab {
namespace {

using std::chrono::milliseconds;

TEST(TimeLeft, WholeSecondsElapsedScaledByThePiecesLeftRoundedDown)
{
    const struct {
        long long elapsedMs;
        std::size_t finished, total;
        std::optional<long long> left; // seconds
    } cases[] = {
        { 10000, 1, 4, 30 },
        { 7000, 2, 5, 10 }, // 10.5 s, rounded down
        { 1999, 1, 3, 2 }, // the elapsed time is taken in whole seconds first: not 3.998 s
        { 999, 1, 2, 0 },
        { 3'600'000, 1, 40, 140'400 },
        { 5000, 0, 4, std::nullopt }, // nothing finished yet
        { 5000, 4, 4, std::nullopt }, // all finished
        { 5000, 5, 4, std::nullopt },
    };
    for (const auto& c : cases) {
        const auto left = TimeLeft(milliseconds(c.elapsedMs), c.finished, c.total);
        ASSERT_EQ(left.has_value(), c.left.has_value())
            << c.elapsedMs << " ms, " << c.finished << " of " << c.total;
        if (left) {
            EXPECT_EQ(left->count(), *c.left)
                << c.elapsedMs << " ms, " << c.finished << " of " << c.total;
        }
    }
}

} // namespace
} // namespace dctlab
