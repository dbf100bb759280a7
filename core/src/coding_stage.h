// The compute passes of a compression run, apart from its files and timing, so that benchmarks
// can time exactly the stage the run times.
#pragma once

#include "dctlab/arrays.h"
#include "dctlab/progress.h"
#include "step_search.h"

#include <cstdint>
#include <span>
#include <vector>

namespace dctlab::detail {

// Forward-transforms `blockCount` blocks of `samples` into `coefficients` (sized to the samples,
// zero after the last block), sets the gauge's progress to 0, 1, ..., blockCount - 1, and
// returns what ScanCoefficients would find in the coefficients.
CoefficientScan ForwardPass(std::span<const std::int32_t> samples, int blockSize, int blockCount,
    D1dou& coefficients, ProgressSink& gauge);

// QuantizeToPsnr for a run, which knows the coefficients' scan from the forward pass and wants
// the indices narrowed to 16 bits as well: when `stored` is given, it receives them, computed
// while each piece of indices is fresh.
void QuantizeForRun(std::span<const double> x, D1Int& q, D1SInt* stored, int targetPsnr,
    double& step, ProgressSink& gauge, const CoefficientScan& scan);

// stored[i] = the low 16 bits of indices[i], read as a signed value.
void NarrowIndices(const D1Int& indices, D1SInt& stored);

// Dequantizes every index (index * step) into `dequantized`, inverse-transforms `blockCount`
// blocks of it into `restored` (rounded, saturated to 16 bits, 0 after the last block) and sets
// the gauge's progress to 0, 1, ..., blockCount - 1.
void InversePass(const D1Int& indices, double step, int blockSize, int blockCount,
    D1dou& dequantized, D1SInt& restored, ProgressSink& gauge);

} // namespace dctlab::detail
