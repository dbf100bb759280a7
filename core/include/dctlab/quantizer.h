// The PSNR-targeted uniform quantizer: one step for all coefficients, searched upwards from 1.
#pragma once

#include "dctlab/arrays.h"
#include "dctlab/progress.h"

#include <span>

namespace dctlab {

// One row of the search table: the step grows by `increment` per pass, and the gauge's
// maximum 1 + m * increment is reached after m passes.
struct QuantTarget {
    int targetPsnr;
    int increment;
    int gaugeMaximum;
};

// The targets the quantizer accepts, in dB: 50, 45, 40, 35, 30, 25, 20, 15.
std::span<const QuantTarget> QuantTargets();

// The table row for `targetPsnr`, or nullptr when there is none.
const QuantTarget* FindQuantTarget(int targetPsnr);

// The PSNR in dB (peak power 1e8) of coefficients `x` quantized to `q` with `step`:
// 10 * log10(1e8 / (sum (x[i] - q[i] * step)^2 / L)). Errors are rounded to double, squared and
// summed in index order in extended precision. Zero error energy gives +infinity.
// Throws Error("Invalid floating point operation") for empty input (0 / 0).
double Psnr(std::span<const double> x, std::span<const std::int32_t> q, double step);

// Searches the steps 1, 1 + d, 1 + 2d, ... (d from the target's row) and stops at the first step
// whose PSNR is not above `targetPsnr`; sets `step` to it and `q` to x[i] / step rounded to the
// nearest integer, ties to even. When no step can reach the target (a signal too quiet for it),
// stops at the first evaluated step above twice the largest |x[i]|, where every index is 0.
// Progress: 0, then the maximum gaugeMaximum, then 1 + p * d after pass p, and the maximum
// read back from `gauge` at the end.
// Throws Error("Invalid floating point operation") for empty `x`, and std::invalid_argument for a
// target without a table row.
void QuantizeToPsnr(
    std::span<const double> x, D1Int& q, int targetPsnr, double& step, ProgressSink& gauge);

// The number of passes the search made to choose `step` for `targetPsnr`:
// (step - 1) / d + 1.
int QuantizerPasses(int targetPsnr, double step);

} // namespace dctlab
