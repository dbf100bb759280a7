// The quantizer's arithmetic as it is defined: the quotient, the error and the sum of squares in
// extended precision. Everything faster must give the same bits as these.
#pragma once

#include "dctlab/error.h"
#include "dctlab/rounding.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace dctlab::detail {

inline constexpr long double kPeakPower = 1e8L;

// The index nearest to x / step (ties to even), with the quotient kept in extended precision.
inline std::int32_t Index(double x, double step)
{
    const long double quotient = static_cast<long double>(x) / static_cast<long double>(step);
    const std::int64_t nearest = RoundHalfEven(quotient);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(nearest, INT32_MIN, INT32_MAX));
}

// x - q * step, formed in extended precision and rounded to double once.
inline double QuantizationError(double x, std::int32_t q, double step)
{
    return static_cast<double>(
        static_cast<long double>(x) - static_cast<long double>(q) * static_cast<long double>(step));
}

// The PSNR of a sum of squared errors over `count` coefficients.
inline double PsnrOfErrorEnergy(long double sumOfSquares, std::size_t count)
{
    if (count == 0)
        throw Error(kInvalidFloatingPointOperation);
    const auto sum = static_cast<double>(sumOfSquares);
    const auto meanSquare
        = static_cast<double>(static_cast<long double>(sum) / static_cast<long double>(count));
    if (meanSquare == 0)
        return std::numeric_limits<double>::infinity(); // nothing was lost
    return static_cast<double>(
        10.0L * std::log10(kPeakPower / static_cast<long double>(meanSquare)));
}

} // namespace dctlab::detail
