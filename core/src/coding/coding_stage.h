// The compute passes of a compression run, apart from its files and timing, so that benchmarks
// can time exactly the stage the run times.
#pragma once

#include "coding/step_search.h"
#include "dctlab/arrays.h"
#include "dctlab/progress.h"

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

// The step QuantizeForRun chooses for coefficients whose scan is fast, without computing the
// indices; the gauge sees the passes as QuantizeForRun shows them, less its first and last calls.
// `histogram`, when given, is MagnitudeHistogram(x), shared by the searches of several targets.
double SearchStep(std::span<const double> x, int targetPsnr, ProgressSink& gauge,
    const CoefficientScan& scan, const MagnitudeHistogram* histogram = nullptr);

// The sums a sweep's cell is measured by. The error energy is formed over pieces of
// kMeasurePiece positions in double precision, the pieces' sums added in order in extended
// precision; the sample energies are integers, summed exactly.
inline constexpr std::size_t kMeasurePiece = std::size_t { 1 } << 16;
struct CellEnergies {
    long double error = 0; // sum of MeasuredError^2
    std::uint64_t signal = 0; // sum of the squared source samples
    std::uint64_t noise = 0; // sum (source - restored)^2
};

// x - q * step in double precision: the product is exact for the indices and integral steps of
// 16-bit audio, so only the difference is rounded. A measure, not a decision: the search
// decides with QuantizationError.
inline double MeasuredError(double x, std::int32_t q, double step)
{
    return x - static_cast<double>(q) * step;
}

// The error energy of x[0..count) with indices q, in double precision in a fixed order, as
// CellEnergies forms it for one piece.
double PieceErrorEnergy(const double* x, const std::int32_t* q, std::size_t count, double step);

// Adds sum s^2 and sum (s - r)^2 over [0, count) to `signal` and `noise`.
void SampleEnergies(const std::int32_t* source, const std::int16_t* restored, std::size_t count,
    std::uint64_t& signal, std::uint64_t& noise);

// A cell of a sweep in one pass over pieces of the signal, each piece's work done while it is
// in the cache: the indices of `step` (as QuantizeAll gives them, for coefficients whose scan
// is fast) narrowed into `stored` when it is given, their counts set into `histogram` (65536
// bins, by the 16-bit pattern), the inverse pass (as InversePass gives it) into `restored` when
// it is given, and the energies above. No array of 32-bit indices or dequantized coefficients
// is kept.
CellEnergies QuantizeRestoreAndMeasure(std::span<const double> x,
    std::span<const std::int32_t> samples, double step, int blockSize, int blockCount,
    D1SInt* stored, D1SInt* restored, std::vector<std::uint64_t>& histogram);

// stored[i] = the low 16 bits of indices[i], read as a signed value.
void NarrowIndices(const D1Int& indices, D1SInt& stored);

// Dequantizes every index (index * step) into `dequantized`, inverse-transforms `blockCount`
// blocks of it into `restored` (rounded, saturated to 16 bits, 0 after the last block) and sets
// the gauge's progress to 0, 1, ..., blockCount - 1.
void InversePass(const D1Int& indices, double step, int blockSize, int blockCount,
    D1dou& dequantized, D1SInt& restored, ProgressSink& gauge);

} // namespace dctlab::detail
