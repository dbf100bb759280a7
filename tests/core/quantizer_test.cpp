#include "dctlab/quantizer.h"

#include "dctlab/error.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace dctlab {
namespace {

// Records every call a gauge receives, and clamps like one.
class RecordingGauge : public ProgressSink {
public:
    void SetMaxValue(int value) override
    {
        max = value;
        calls.push_back("max " + std::to_string(value));
    }
    int MaxValue() const override { return max; }
    void SetProgress(int value) override { calls.push_back(std::to_string(value)); }
    int max = 100;
    std::vector<std::string> calls;
};

struct Search {
    D1Int q;
    double step = -1;
    RecordingGauge gauge;
};

Search RunSearch(const D1dou& x, int target)
{
    Search s;
    QuantizeToPsnr(x, s.q, target, s.step, s.gauge);
    return s;
}

TEST(QuantizeToPsnr, ChoosesTheFirstStepOfTheSequenceAtOrBelowTheTarget)
{
    // Coefficients of the size the transform gives for moderate audio.
    D1dou x;
    for (std::int16_t v : test::NoiseSamples(20000, 11))
        x.push_back(v * 3.7);
    for (const QuantTarget& row : QuantTargets()) {
        SCOPED_TRACE(row.targetPsnr);
        const Search s = RunSearch(x, row.targetPsnr);
        const double passes = (s.step - 1) / row.increment;
        ASSERT_EQ(passes, std::floor(passes)) << "step " << s.step << " is not 1 + p*d";
        EXPECT_LE(Psnr(x, s.q, s.step), row.targetPsnr);
        // Every earlier step of the sequence was still above the target.
        D1Int q(x.size());
        for (double earlier = 1 + row.increment; earlier < s.step; earlier += row.increment) {
            for (std::size_t i = 0; i < x.size(); ++i)
                q[i] = static_cast<std::int32_t>(std::nearbyint(x[i] / earlier));
            ASSERT_GT(Psnr(x, q, earlier), row.targetPsnr) << "step " << earlier;
        }
        for (std::size_t i = 0; i < x.size(); ++i)
            ASSERT_EQ(s.q[i], std::nearbyint(x[i] / s.step)) << i;
    }
}

TEST(QuantizeToPsnr, RoundsTiesToEven)
{
    // Errors of at most 30.5 keep step 61 above 50 dB; at step 81 every value below is a tie
    // (n + 0.5) * 81 and the error energy makes 81 the chosen step.
    const D1dou x { 202.5, 283.5, -202.5, 121.5, -283.5 };
    const Search s = RunSearch(x, 50);
    ASSERT_EQ(s.step, 81);
    EXPECT_EQ(s.q, (D1Int { 2, 4, -2, 2, -4 }));
}

TEST(QuantizeToPsnr, PsnrEqualToTheTargetEndsTheSearch)
{
    // At step 81 the errors are 40 and 20: mean square exactly 1000, PSNR exactly 50 dB.
    const D1dou x { 40, 20 };
    const Search s = RunSearch(x, 50);
    EXPECT_EQ(Psnr(x, s.q, 81), 50.0);
    EXPECT_EQ(s.step, 81);
}

TEST(QuantizeToPsnr, GaugeShowsOnePlusPassesTimesIncrementThenItsMaximum)
{
    const D1dou x { 40, 20 }; // chosen step 81 at 50 dB: passes at 1, 21, 41, 61, 81
    const Search s = RunSearch(x, 50);
    const std::vector<std::string> expected { "0", "max 201", "21", "41", "61", "81", "101",
        "201" };
    EXPECT_EQ(s.gauge.calls, expected);
    EXPECT_EQ(QuantizerPasses(50, s.step), 5);
}

TEST(QuantizeToPsnr, SignalTooQuietForTheTargetStopsOnceEveryIndexIsZero)
{
    // All-zero indices leave a PSNR of about 81 dB: no step can reach 50 dB. The first
    // evaluated step above twice the largest magnitude (2 * 9.5 = 19) is 21.
    const D1dou x { 9.5, -3, 0.25, 0 };
    const Search s = RunSearch(x, 50);
    EXPECT_EQ(s.step, 21);
    EXPECT_EQ(s.q, (D1Int { 0, 0, 0, 0 }));
    EXPECT_EQ(s.gauge.calls.back(), "201");
}

TEST(QuantizeToPsnr, SilenceIsLosslessAtStepOne)
{
    const D1dou x(100, 0.0);
    const Search s = RunSearch(x, 15);
    EXPECT_EQ(s.step, 1);
    EXPECT_EQ(s.q, D1Int(100, 0));
    EXPECT_TRUE(std::isinf(Psnr(x, s.q, s.step)));
}

TEST(QuantizeToPsnr, RejectsEmptyInputAndUnknownTargets)
{
    D1Int q;
    double step = 0;
    NullProgress gauge;
    try {
        QuantizeToPsnr(D1dou {}, q, 50, step, gauge);
        FAIL() << "no error for empty input";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Invalid floating point operation");
    }
    for (int target : { 0, 10, 55, 49 })
        EXPECT_THROW(QuantizeToPsnr(D1dou { 1.0 }, q, target, step, gauge), std::invalid_argument);
}

} // namespace
} // namespace dctlab
