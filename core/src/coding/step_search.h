// The fast path of the step search. The plain search evaluates every step with one pass over
// all coefficients in extended precision; this one reaches the same verdict for every step by
// cheaper means and proves it does:
// - the largest possible error energy of a step (each error at most half the step, or at most
//   the coefficient, from a histogram of magnitudes when many steps are in question) settles
//   the steps whose PSNR is certainly above the target without looking at the coefficients;
// - the steps left open are evaluated several at a time in one sweep, in double precision,
//   whose rounding error is bounded far below the margin the verdict is taken with;
// - a step whose estimate lands within that margin of the target is evaluated the plain way.
// The indices of the chosen step are computed in double precision wherever that provably gives
// the extended-precision index, and the plain way elsewhere.
#pragma once

#include "dctlab/arrays.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace dctlab::detail {

// What one pass over the coefficients tells first.
struct CoefficientScan {
    // At least one coefficient, fewer than 2^31, every |x| < 2^24 (16-bit audio gives at most
    // 2^15 * 64): the fast search covers them.
    bool fast = false;
    double largest = 0; // the largest |x| when fast
};
CoefficientScan ScanCoefficients(std::span<const double> x);

// The same from the bits of the largest magnitude among `count` coefficients, which a pass that
// writes them can collect on the way (LargestMagnitudeBits over each piece it writes).
CoefficientScan ScanFromLargest(std::size_t count, std::uint64_t largestBits);
std::uint64_t LargestMagnitudeBits(std::span<const double> x);

// Counts of |x| in 256 bins per octave, which bound the error energy of any step.
class MagnitudeHistogram {
public:
    explicit MagnitudeHistogram(std::span<const double> x);

    // Bounds on sum (x[i] - q[i] * step)^2 for an integral step >= 1, q[i] the nearest index,
    // with room for every rounding of either side: lower <= energy <= upper.
    struct Energy {
        long double lower;
        long double upper;
    };
    Energy ErrorEnergy(double step) const;

private:
    std::size_t count_;
    std::vector<std::uint64_t> binCount_;
    std::vector<long double> lowSquaresBelow_; // sum of count * low edge^2 over the bins before b
    std::vector<long double> highSquaresBelow_; // the same with the high edges
    std::vector<std::uint64_t> countBelow_;
};

// Whether the PSNR of each step is above the target, exactly as the plain search decides it.
// Steps are asked in the search's order (1, 1, 1 + d, 1 + 2d, ...), each answer settled once.
// The coefficients must be ones ScanCoefficients found fast.
class StepOracle {
public:
    // `histogram`, when given, is MagnitudeHistogram(x) made once for several targets; the
    // verdicts are the same with or without it, only how many steps need a sweep changes.
    StepOracle(std::span<const double> x, double largest, int targetPsnr, double increment,
        const MagnitudeHistogram* histogram = nullptr);
    bool operator()(double step);

private:
    void SettleFrom(double step);
    MagnitudeHistogram::Energy Bounds(double step) const;
    double LikelyStop(double from) const;
    bool ByEstimate(double step, double estimate) const;

    std::span<const double> x_;
    int target_;
    double increment_;
    double hopeless_;
    // Error energies that put the PSNR above target + margin, below target - margin, and at the
    // target.
    long double aboveUnder_;
    long double notAboveOver_;
    long double atTarget_;
    // A 256th of the coefficients in evenly spread pieces, to foresee where the search stops
    // and size the sweeps; no verdict rests on it.
    std::vector<double> sample_;
    std::optional<MagnitudeHistogram> histogram_;
    const MagnitudeHistogram* shared_ = nullptr;
    const MagnitudeHistogram* Histogram() const { return histogram_ ? &*histogram_ : shared_; }
    // Verdicts of the steps 1 + p * d so far, by p.
    std::vector<bool> settled_;
    std::size_t shortSweeps_ = 0;
};

// q[i] = the nearest integer to x[i] / step (ties to even) as the plain quantizer forms it, for
// coefficients ScanCoefficients found fast and an integral step >= 1; and, when `stored` is
// given, stored[i] = the low 16 bits of q[i] read as a signed value.
void QuantizeAll(std::span<const double> x, double step, D1Int& q, D1SInt* stored = nullptr);

// q[0..n) = the indices QuantizeAll gives for x[0..n), computed on the calling thread.
void QuantizeRange(const double* x, std::size_t n, double step, std::int32_t* q);

// The error energy of `steps` over x, each summed in double precision, several steps per sweep.
std::vector<double> EstimateErrorEnergies(std::span<const double> x, std::span<const double> steps);

} // namespace dctlab::detail
