// The scans behind the waveform's columns: the plain loops, and AVX2 kernels that give the same
// ranges 16 samples at a time. The tests compare every family this processor runs with the loops.
#pragma once

#include "dctlab/signal_overview.h"

#include <climits>
#include <cstddef>
#include <cstdint>

namespace dctlab::detail {

// Ranges that every value widens: low above and high below all of them.
inline constexpr ValueRange kNoValues { INT_MAX, INT_MIN };

// The ranges of s, of r and of s - r, each widened by the values of s[0..n) and r[0..n).
struct ComparedRanges {
    ValueRange source = kNoValues, restored = kNoValues, error = kNoValues;
};
void WidenComparedPlain(
    const std::int16_t* s, const std::int16_t* r, std::size_t n, ComparedRanges& ranges);
void WidenComparedAvx2(
    const std::int16_t* s, const std::int16_t* r, std::size_t n, ComparedRanges& ranges);

// `range` widened by the values of v[0..n).
ValueRange WidenPlain(const std::int16_t* v, std::size_t n, ValueRange range);
ValueRange WidenAvx2(const std::int16_t* v, std::size_t n, ValueRange range);

} // namespace dctlab::detail
