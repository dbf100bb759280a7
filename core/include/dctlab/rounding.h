// Conversions from floating values to integers, and narrowing to 16 bits.
#pragma once

#include <cmath>
#include <cstdint>

namespace dctlab {

// Nearest integer, ties to even (2.5 -> 2, 3.5 -> 4, -2.5 -> -2). Relies on the default
// floating-point rounding mode, which dctlab never changes. The value must fit in 64 bits.
inline std::int64_t RoundHalfEven(long double value)
{
    return std::llrint(value);
}
inline std::int64_t RoundHalfEven(double value)
{
    return std::llrint(value);
}

// The low 16 bits of `value`, read as a signed value: wraps modulo 65536
// (32768 -> -32768, 70000 -> 4464).
inline std::int16_t NarrowTo16(std::int32_t value)
{
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
}

// `value` clamped to -32768..32767.
inline std::int16_t SaturateTo16(std::int64_t value)
{
    if (value > INT16_MAX)
        return INT16_MAX;
    if (value < INT16_MIN)
        return INT16_MIN;
    return static_cast<std::int16_t>(value);
}

} // namespace dctlab
