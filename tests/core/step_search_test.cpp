#include "coding/step_search.h"
#include "dctlab/quantizer.h"
#include "reference_coder.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>

namespace dctlab {
namespace {

// The error energy from the definition: each error formed in extended precision and rounded to
// double, squared and summed in extended precision.
long double ExactEnergy(std::span<const double> x, double step)
{
    long double sum = 0;
    for (const double v : x) {
        const long double e = static_cast<double>(static_cast<long double>(v)
            - reference::Index(v, step) * static_cast<long double>(step));
        sum += e * e;
    }
    return sum;
}

std::vector<double> Values(const char* kind, std::size_t count, std::mt19937_64& random)
{
    std::vector<double> x(count);
    std::uniform_real_distribution<double> unit(-1, 1);
    for (double& v : x) {
        if (std::string_view(kind) == "small")
            v = unit(random) * 3;
        else if (std::string_view(kind) == "audio")
            v = unit(random) * unit(random) * 200000;
        else if (std::string_view(kind) == "near the limit")
            v = unit(random) * 0x1p24 * 0.999;
        else { // bin edges: 2^k times 1 + j/256, and the values just beside them
            const int exponent = static_cast<int>(random() % 32) - 8;
            const double edge = std::ldexp(1 + static_cast<double>(random() % 256) / 256, exponent);
            const int side = static_cast<int>(random() % 3) - 1;
            v = side == 0 ? edge : std::nextafter(edge, side < 0 ? -INFINITY : INFINITY);
            if (random() % 2)
                v = -v;
            if (std::fabs(v) >= 0x1p24)
                v = 0;
        }
    }
    return x;
}

TEST(MagnitudeHistogram, BoundsHoldTheExactErrorEnergyForAnyIntegralStep)
{
    std::mt19937_64 random(7);
    for (const char* kind : { "small", "audio", "near the limit", "bin edges" }) {
        const std::vector<double> x = Values(kind, 20000, random);
        const detail::MagnitudeHistogram histogram(x);
        for (int trial = 0; trial < 60; ++trial) {
            const double step = trial < 10 ? 1 + trial : 1 + static_cast<double>(random() % 300000);
            const long double exact = ExactEnergy(x, step);
            const auto bounds = histogram.ErrorEnergy(step);
            EXPECT_LE(bounds.lower, exact) << kind << ", step " << step;
            EXPECT_GE(bounds.upper, exact) << kind << ", step " << step;
        }
    }
}

// Inputs longer than one chunk of the scan (2^20) and of the histogram (2^22), with the largest
// value in the last chunk, so that every multi-chunk path runs.
TEST(StepSearch, LongInputsGiveTheReferenceStepAndIndices)
{
    std::mt19937_64 random(11);
    std::vector<double> x = Values("audio", (std::size_t { 1 } << 22) + 12345, random);
    x.back() = 250000.5; // above every other value
    const detail::CoefficientScan scan = detail::ScanCoefficients(x);
    ASSERT_TRUE(scan.fast);
    EXPECT_EQ(scan.largest, 250000.5);

    const detail::MagnitudeHistogram histogram(x);
    for (const double step : { 1.0, 701.0, 45761.0 }) {
        const long double exact = ExactEnergy(x, step);
        const auto bounds = histogram.ErrorEnergy(step);
        EXPECT_LE(bounds.lower, exact) << step;
        EXPECT_GE(bounds.upper, exact) << step;
    }

    for (const int target : { 45, 20 }) {
        D1Int fast, plain;
        double fastStep = 0, plainStep = 0;
        NullProgress a, b;
        QuantizeToPsnr(x, fast, target, fastStep, a);
        reference::QuantizeToPsnr(x, plain, target, plainStep, b);
        EXPECT_EQ(fastStep, plainStep) << target;
        EXPECT_EQ(fast, plain) << target;
    }
}

} // namespace
} // namespace dctlab
