// The coder written the plain way: one block at a time, every quotient, error and sum in
// extended precision, one pass over the coefficients per step tried. The fast core must give
// the same bits as this on every input; the equality tests compare the two.
#pragma once

#include "dctlab/arrays.h"
#include "dctlab/progress.h"

#include <cstdint>
#include <span>

namespace dctlab::reference {

// The orthonormal DCT-II of x[0..n-1] through one complex FFT of length n (Makhoul's reorder and
// one rotation per coefficient).
void DctForward(std::span<const double> x, D1dou& out, int n);

// Its inverse, the orthonormal DCT-III, through one inverse FFT.
void DctInverse(std::span<const double> X, D1dou& out, int n);

// The weighted cosine and sine the inverse turns coefficient k of a block of n by.
struct Rotation {
    double c;
    double s;
};
Rotation InverseRotation(int k, int n);

// The index of x for step: x / step in extended precision, rounded to the nearest integer
// (ties to even) and kept within 32 bits.
std::int32_t Index(double x, double step);

// The PSNR of x quantized to q with step, the error energy summed in index order in extended
// precision (infinite when there is no error).
double Psnr(std::span<const double> x, const D1Int& q, double step);

// The PSNR of an error energy summed in extended precision over `count` coefficients.
double PsnrOfEnergy(long double sumOfSquares, std::size_t count);

// The step search: steps 1, 1 + d, ... until the PSNR is no longer above the target, or until
// the step passes twice the largest magnitude (a signal too quiet for the target).
void QuantizeToPsnr(
    std::span<const double> x, D1Int& q, int targetPsnr, double& step, ProgressSink& gauge);

// The arrays a compression run fills, without the files.
struct RunArrays {
    int BlockCount = 0;
    D1dou Coefficients;
    D1Int QuantIndices;
    double QuantStep = 0;
    D1SInt StoredIndices;
    D1dou DequantCoefficients;
    D1SInt RestoredSamples;
};

// Forward pass, step search, narrowing, dequantization and inverse pass over `samples`, with the
// gauge driven as a run drives it (maximum BlockCount - 1, the blocks' progress, the search's).
// The block count must be at least 1.
RunArrays Run(
    std::span<const std::int32_t> samples, int blockSize, int targetPsnr, ProgressSink& gauge);

} // namespace dctlab::reference
