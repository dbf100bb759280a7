// Measures of a coded signal that reports and sweeps show beside the step.
#pragma once

#include "dctlab/arrays.h"

#include <cstdint>
#include <span>

namespace dctlab {

// The SNR of `restored` against `source` in dB: 10 log10(sum s^2 / sum (s - r)^2), both sums
// exact (integers). +infinity when they are equal, NaN for silence against silence. The spans
// must have the same length, at most 2^31 values.
double RestoredSnrDb(std::span<const std::int32_t> source, std::span<const std::int16_t> restored);

// The PSNR of the chosen step as Psnr defines it, with each error x - q * step rounded to double
// once and the squares summed in double precision over pieces of 65536 values, the pieces added
// in extended precision: equal to Psnr up to about 1e-11 relative, and the same on every machine
// and thread count.
// Throws Error("Invalid floating point operation") for no coefficients.
double ChosenStepPsnrDb(std::span<const double> x, std::span<const std::int32_t> q, double step);

// The zero-order entropy of the values in bits per value: -sum p log2 p over the 65536 possible
// values, p the share of the values equal to each. 0 for no values.
double IndexEntropyBits(std::span<const std::int16_t> values);

// The ratio an ideal coder of independent symbols would reach on the indices, in hundredths, with
// the report's rounding: sourceBytes / (44 + ceil(entropyBits * valueCount / 8)); and the size
// of that ideal file in bytes, 44 + ceil(entropyBits * valueCount / 8).
std::int64_t EntropyBoundBytes(double entropyBits, std::size_t valueCount);
std::int64_t EntropyBoundHundredths(
    std::int64_t sourceBytes, double entropyBits, std::size_t valueCount);

} // namespace dctlab
