// The vector kernels of the step search and the scalar forms they stand for. Each family (plain,
// AVX2, AVX-512) gives the same bits as the plain form on every input the fast search covers;
// the equality tests run every family this processor has.
#pragma once

#include "coding/quantizer_rules.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace dctlab::detail {

inline std::uint64_t MagnitudeBits(double v)
{
    return std::bit_cast<std::uint64_t>(v) & 0x7FFFFFFFFFFFFFFF;
}

// Round to nearest, ties to even, for |v| < 2^51: adding 1.5 * 2^52 leaves no fraction bits.
inline double RoundToInteger(double v)
{
    constexpr double kShift = 0x1.8p52;
    return (v + kShift) - kShift;
}

// The index of x for step, as Index() forms it. The double quotient q = fl(x / step) and the
// extended one round to the same integer unless q is a half-integer: both roundings are
// monotone and every half-integer below 2^51 is exact in both formats, so they cannot fall on
// different sides of one, and the extended quotient can only equal one if the double does.
inline std::int32_t FastIndex(double x, double step)
{
    const double quotient = x / step;
    const double nearest = RoundToInteger(quotient);
    if (std::fabs(quotient - nearest) == 0.5)
        return Index(x, step);
    return static_cast<std::int32_t>(nearest);
}

// sums[j] = sum over x[0..n) of (x - round(x * (1 / steps[j])) * steps[j])^2 in double precision:
// an estimate of each step's error energy (see StepOracle::ByEstimate for its error).
void EnergiesPlain(
    const double* x, std::size_t n, const double* steps, std::size_t k, double* sums);
void EnergiesAvx2(const double* x, std::size_t n, const double* steps, std::size_t k, double* sums);
void EnergiesAvx512(
    const double* x, std::size_t n, const double* steps, std::size_t k, double* sums);

// q[i] = FastIndex(x[i], step) for i in [0, n).
void IndicesPlain(const double* x, std::size_t n, double step, std::int32_t* q);
void IndicesAvx2(const double* x, std::size_t n, double step, std::int32_t* q);

// The largest MagnitudeBits over x[0..n) (magnitudes order like their bits, below 2^63).
std::uint64_t LargestBitsPlain(const double* x, std::size_t n);
std::uint64_t LargestBitsAvx2(const double* x, std::size_t n);

} // namespace dctlab::detail
