// Measures of a coded signal that reports and sweeps show beside the step.
#pragma once

#include "dctlab/arrays.h"

#include <cstdint>
#include <span>

namespace dctlab {

// The SNR of `restored` against `source` in dB: 10 log10(sum s^2 / sum (s - r)^2), summed in
// extended precision in index order. +infinity when they are equal, NaN for silence against
// silence. The spans must have the same length.
double RestoredSnrDb(std::span<const std::int32_t> source, std::span<const std::int16_t> restored);

// The zero-order entropy of the values in bits per value: -sum p log2 p over the 65536 possible
// values, p the share of the values equal to each. 0 for no values.
double IndexEntropyBits(std::span<const std::int16_t> values);

// The ratio an ideal coder of independent symbols would reach on the indices, in hundredths, with
// the report's rounding: sourceBytes / (44 + ceil(entropyBits * valueCount / 8)).
std::int64_t EntropyBoundHundredths(
    std::int64_t sourceBytes, double entropyBits, std::size_t valueCount);

} // namespace dctlab
