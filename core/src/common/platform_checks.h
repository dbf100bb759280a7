// What the numeric code takes for granted, checked when it is compiled: a port that breaks one of
// these fails to build instead of writing files that differ from this platform's.
#pragma once

#include <limits>

#if !defined(__x86_64__)
#error                                                                                             \
    "dctlab's numeric code is written and checked for x86-64 (the x87 extended format, SSE2 doubles)"
#endif
#if defined(__FAST_MATH__)
#error "dctlab must not be built with -ffast-math: results would depend on the compiler's choices"
#endif

static_assert(std::numeric_limits<double>::is_iec559 && std::numeric_limits<double>::digits == 53,
    "double must be IEEE 754 binary64");
static_assert(std::numeric_limits<long double>::digits == 64,
    "long double must be the x87 80-bit extended format (64-bit mantissa)");
