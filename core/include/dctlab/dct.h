// The orthonormal block DCT pair (DCT-II forward, DCT-III inverse), computed through one
// complex FFT of the block length per call.
#pragma once

#include "dctlab/arrays.h"

#include <span>

namespace dctlab {

// The block lengths the transforms accept.
inline constexpr int kBlockSizes[] = { 16, 64, 256, 1024, 4096 };
inline constexpr int kMaxBlockSize = 4096; // the longest of them, which sizes fixed scratch
bool IsBlockSize(int n);

// Sets `out` to N = `n` orthonormal DCT-II coefficients of x[0..n-1]:
//   out[k] = w_k * sum_j x[j] * cos(pi * (2j + 1) * k / (2n)),  w_0 = sqrt(1/n), w_k = sqrt(2/n).
// Reads only the first n values of `x` and never modifies it. The result is bit-for-bit the
// same on every call for the same input on the same machine.
// Throws std::invalid_argument if n is not one of kBlockSizes or x holds fewer than n values.
void DctForward(std::span<const double> x, D1dou& out, int n);

// Sets `out` to the n samples whose DCT-II is X[0..n-1] (the orthonormal DCT-III), so that
// DctInverse(DctForward(x)) gives back x up to rounding. Same contract as DctForward.
void DctInverse(std::span<const double> X, D1dou& out, int n);

} // namespace dctlab
