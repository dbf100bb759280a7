/*
 * Checks DctForward and DctInverse at every length in kBlockSizes against an oracle that sums the
 * orthonormal DCT-II directly in long double. Each length is checked four ways: the forward result
 * matches the oracle, energy is kept, and the inverse returns the samples; one coefficient inverts
 * to its cosine basis vector; a constant block gives only a first coefficient; and repeated and
 * in-place calls give identical bits. A separate test expects std::invalid_argument for lengths
 * that are not offered and for input that is too short, both from the transform and from
 * detail::ForwardBlocks and detail::InverseBlocks.
 */
#include "dctlab/dct.h"

#include "transform/dct_blocks.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace dctlab {
namespace {

constexpr long double kPi = 3.141592653589793238462643383279502884L;

// The oracle: the orthonormal DCT-II summed directly in long double, O(N^2).
std::vector<long double> DirectDct(std::span<const double> x)
{
    const std::size_t n = x.size();
    // cos(pi * m / (2n)) for every m mod 4n, so the double loop only looks values up.
    std::vector<long double> cosine(4 * n);
    for (std::size_t m = 0; m < 4 * n; ++m)
        cosine[m] = std::cos(kPi * static_cast<long double>(m) / static_cast<long double>(2 * n));
    std::vector<long double> out(n);
    for (std::size_t k = 0; k < n; ++k) {
        long double sum = 0;
        for (std::size_t j = 0; j < n; ++j)
            sum += x[j] * cosine[((2 * j + 1) * k) % (4 * n)];
        // Weight sqrt(1/n) for k=0 and sqrt(2/n) otherwise makes the transform orthonormal; for
        // n=16 these are 0.25 and about 0.354.
        const long double w = std::sqrt((k == 0 ? 1.0L : 2.0L) / static_cast<long double>(n));
        out[k] = w * sum;
    }
    return out;
}

D1dou AsDoubles(std::span<const std::int16_t> samples)
{
    return { samples.begin(), samples.end() };
}

long double Energy(std::span<const double> v)
{
    long double sum = 0;
    for (double x : v)
        sum += static_cast<long double>(x) * x;
    return sum;
}

class DctBlockSize : public testing::TestWithParam<int> { };

TEST_P(DctBlockSize, ForwardMatchesDirectSumAndInverseGivesTheSamplesBack)
{
    const int n = GetParam();
    const D1dou x = AsDoubles(test::NoiseSamples(static_cast<std::size_t>(n), 7));
    D1dou coefficients;
    DctForward(x, coefficients, n);
    ASSERT_EQ(coefficients.size(), static_cast<std::size_t>(n));

    // A wrong reorder, rotation or weight is off by far more than rounding.
    const std::vector<long double> expected = DirectDct(x);
    // The tolerance scales with the root of the signal's energy, so it stays relative to the size
    // of the noise rather than being a fixed absolute bound.
    const double tolerance = 1e-12 * std::sqrt(static_cast<double>(Energy(x)));
    for (int k = 0; k < n; ++k)
        ASSERT_NEAR(coefficients[static_cast<std::size_t>(k)],
            static_cast<double>(expected[static_cast<std::size_t>(k)]), tolerance)
            << "k=" << k;

    // An orthonormal transform keeps the sum of squares, so the coefficients' energy must equal
    // the samples' energy.
    const long double ratio = Energy(coefficients) / Energy(x);
    EXPECT_NEAR(static_cast<double>(ratio), 1.0, 1e-9) << "Parseval";

    D1dou restored;
    DctInverse(coefficients, restored, n);
    ASSERT_EQ(restored.size(), static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j)
        ASSERT_NEAR(restored[static_cast<std::size_t>(j)], x[static_cast<std::size_t>(j)], 1e-6)
            << "j=" << j;
}

TEST_P(DctBlockSize, InverseOfOneCoefficientIsItsCosineBasisVector)
{
    const int n = GetParam();
    // For small n, n/3 can coincide with another entry, which only repeats a check.
    for (int k : { 0, 1, n / 3, n - 1 }) {
        D1dou X(static_cast<std::size_t>(n), 0.0);
        X[static_cast<std::size_t>(k)] = 1.0;
        D1dou samples;
        DctInverse(X, samples, n);
        const long double w = std::sqrt((k == 0 ? 1.0L : 2.0L) / n);
        for (int j = 0; j < n; ++j) {
            const long double expected = w * std::cos(kPi * (2 * j + 1) * k / (2.0L * n));
            ASSERT_NEAR(samples[static_cast<std::size_t>(j)], static_cast<double>(expected), 1e-12)
                << "k=" << k << " j=" << j;
        }
    }
}

TEST_P(DctBlockSize, ConstantBlockHasOnlyTheFirstCoefficient)
{
    const int n = GetParam();
    const D1dou x(static_cast<std::size_t>(n), -1234.0);
    D1dou out(3, 99.0); // a stale, shorter output is resized
    DctForward(x, out, n);
    ASSERT_EQ(out.size(), static_cast<std::size_t>(n));
    // Every sample is c, so the sum is n*c and the weight is sqrt(1/n), giving c*sqrt(n); for n=16
    // this is -1234*4 = -4936.
    EXPECT_NEAR(out[0], -1234.0 * std::sqrt(n), 1e-9);
    for (int k = 1; k < n; ++k)
        ASSERT_NEAR(out[static_cast<std::size_t>(k)], 0.0, 1e-9) << "k=" << k;
}

TEST_P(DctBlockSize, SameInputGivesSameBitsEveryCall)
{
    const int n = GetParam();
    // The input is five samples longer than n, so the forward transform must ignore the extra
    // tail.
    const D1dou x = AsDoubles(test::NoiseSamples(static_cast<std::size_t>(n) + 5, 3));
    D1dou first, second(static_cast<std::size_t>(2 * n), 1.0);
    DctForward(x, first, n);
    DctForward(x, second, n); // reads only the first n values; a longer output is cut to n
    ASSERT_EQ(second.size(), first.size());
    // memcmp demands identical bits, not closeness within a tolerance.
    EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size() * sizeof(double)), 0);
    DctInverse(first, second, n);
    // Input and output are the same vector here, and the result must match the separate-output
    // call bit for bit.
    DctInverse(first, first, n); // in place
    EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size() * sizeof(double)), 0);
}

INSTANTIATE_TEST_SUITE_P(AllLengths, DctBlockSize, testing::ValuesIn(kBlockSizes),
    [](const testing::TestParamInfo<int>& p) { return "N" + std::to_string(p.param); });

TEST(Dct, RejectsLengthsOutsideTheOfferedOnesAndShortInput)
{
    D1dou out;
    const D1dou x(4096, 1.0);
    // Zero, a negative length and lengths outside the offered ones must each throw, even though x
    // holds enough samples.
    for (int n : { 0, 8, 32, 100, 8192, -16 })
        EXPECT_THROW(DctForward(x, out, n), std::invalid_argument) << n;
    // Fifteen coefficients for a block of 16 is input that is too short.
    EXPECT_THROW(DctInverse(D1dou(15, 0.0), out, 16), std::invalid_argument);

    // The block passes refuse them too, rather than treating them as the longest length.
    const std::vector<std::int32_t> samples(8192, 1);
    D1dou coefficients(8192), dequantized(8192);
    std::vector<std::int16_t> restored(8192);
    for (int n : { 8, 32, 8192 }) {
        EXPECT_THROW(detail::ForwardBlocks(samples, n, 0, 1, coefficients), std::invalid_argument)
            << n;
        EXPECT_THROW(detail::InverseBlocks(samples, 1.0, n, 0, 1, dequantized, restored),
            std::invalid_argument)
            << n;
    }
}

} // namespace
} // namespace dctlab
