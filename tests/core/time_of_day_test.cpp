/*
 * Tests that ElapsedText shows the span between two day-fraction readings as minutes, seconds and
 * milliseconds, with whole hours dropped and a wrap past midnight, and that TimeOfDayReading stays
 * within [0, 1).
 */
#include "dctlab/time_of_day.h"

#include <gtest/gtest.h>

namespace dctlab {
namespace {

double Reading(long long milliseconds)
{
    // Turns milliseconds since midnight into a fraction of the 86,400,000 ms day, dividing in long
    // double before narrowing; 43,200,000 gives 0.5.
    return static_cast<double>(milliseconds / 86400000.0L);
}

TEST(ElapsedText, ShowsMinutesSecondsAndMillisecondsWithoutHours)
{
    const struct {
        long long start, end;
        const char* text;
    } cases[] = {
        { 0, 4073, "0m 4s 73ms" }, { 1000, 1000 + 3723004, "2m 3s 4ms" }, // 1 h 2 min 3.004 s
        { 36000000, 36001047, "0m 1s 47ms" }, { 86399500, 86399500, "0m 0s 0ms" },
        { 86399000, 1500, "0m 2s 500ms" }, // across midnight: the next day
    };
    for (const auto& c : cases)
        EXPECT_EQ(ElapsedText(Reading(c.start), Reading(c.end)), c.text)
            << c.start << ".." << c.end;
}

TEST(TimeOfDayReading, IsAFractionOfADay)
{
    const double reading = TimeOfDayReading();
    EXPECT_GE(reading, 0.0);
    EXPECT_LT(reading, 1.0);
}

} // namespace
} // namespace dctlab
