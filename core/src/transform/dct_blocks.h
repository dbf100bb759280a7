// The block transforms as the compression run uses them: a range of blocks of one length at a
// time, read from and written to the whole-signal arrays directly. Each block gives exactly the
// bits that DctForward / DctInverse give for it, so the run may split the blocks over threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace dctlab::detail {

// For blocks [first, last) of length n: the samples of the block (0 past the end of `samples`)
// go through DctForward, and the coefficients land at the block's positions of `coefficients`
// (those past its end are dropped). `coefficients` has as many positions as `samples`.
void ForwardBlocks(std::span<const std::int32_t> samples, int n, std::size_t first,
    std::size_t last, std::span<double> coefficients);

// For blocks [first, last) of length n: dequantized[p] = indices[p] * step (formed in extended
// precision, rounded to double once), the block (0 past the end) goes through DctInverse, and
// each value is rounded to the nearest integer (ties to even) and saturated to 16 bits into
// `restored`. All three arrays have the same length.
void InverseBlocks(std::span<const std::int32_t> indices, double step, int n, std::size_t first,
    std::size_t last, std::span<double> dequantized, std::span<std::int16_t> restored);

// InverseBlocks from coefficients already dequantized: the blocks [first, last) of
// `dequantized` (0 past its end) go through DctInverse into `restored`, of the same length.
void InverseDequantizedBlocks(std::span<const double> dequantized, int n, std::size_t first,
    std::size_t last, std::span<std::int16_t> restored);

// dequantized[p] = indices[p] * step, formed in extended precision and rounded to double once.
void Dequantize(std::span<const std::int32_t> indices, double step, std::span<double> dequantized);

} // namespace dctlab::detail
