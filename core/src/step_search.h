// The fast path of the step search. The plain search evaluates every step with one pass over
// all coefficients in extended precision; this one reaches the same verdict for every step by
// cheaper means and proves it does:
// - a survey of the coefficients' magnitudes bounds every step's error energy from above and
//   below, which settles most steps without looking at the coefficients again;
// - the steps it leaves open are evaluated several at a time in one sweep, in double precision,
//   where the rounding error is bounded far below the margin the verdict is taken with;
// - a step whose estimate lands within that margin of the target is evaluated the plain way.
// The indices of the chosen step are computed in double precision wherever that provably gives
// the extended-precision index, and the plain way elsewhere.
#pragma once

#include "dctlab/arrays.h"

#include <cstdint>
#include <span>
#include <vector>

namespace dctlab::detail {

// One pass over the coefficients: their largest magnitude, whether the fast search covers them,
// and a histogram of magnitudes with the sum of squares in each bin.
class CoefficientSurvey {
public:
    explicit CoefficientSurvey(std::span<const double> x);

    // True when there is at least one coefficient, fewer than 2^31, and every |x| < 2^24
    // (16-bit audio gives at most 2^15 * 64). Only then do the other members hold.
    bool Fast() const { return fast_; }
    double Largest() const { return largest_; }

    // Bounds on the error energy sum (x[i] - q[i] * step)^2 of an integral step >= 1, with q[i]
    // the nearest index: lower <= energy <= upper, with room for every rounding of either side.
    struct Energy {
        long double lower;
        long double upper;
        long double likely; // a guess between them, for planning only
    };
    Energy ErrorEnergy(double step) const;

private:
    bool fast_ = false;
    double largest_ = 0;
    std::size_t count_ = 0;
    std::vector<std::uint64_t> binCount_;
    std::vector<double> binSquares_;
    std::vector<long double> squaresBelow_; // sum of squares of the bins before b
    std::vector<std::uint64_t> countBelow_;
};

// Whether the PSNR of each step is above the target, exactly as the plain search decides it.
// Steps are asked in the search's order (1, 1, 1 + d, 1 + 2d, ...), each answer settled once.
class StepOracle {
public:
    StepOracle(std::span<const double> x, const CoefficientSurvey& survey, int targetPsnr,
        double increment);
    bool operator()(double step);

private:
    void SettleFrom(double step);
    bool ByEstimate(double step, double estimate) const;

    std::span<const double> x_;
    const CoefficientSurvey& survey_;
    int target_;
    double increment_;
    double hopeless_;
    // Error energies that put the PSNR above target + margin, below target - margin, and at the
    // target.
    long double aboveUnder_;
    long double notAboveOver_;
    long double atTarget_;
    // Verdicts of the steps 1 + p * d so far, by p.
    std::vector<bool> settled_;
};

// q[i] = the nearest integer to x[i] / step (ties to even) as the plain quantizer forms it, for
// coefficients the survey found fast and an integral step >= 1.
void QuantizeAll(std::span<const double> x, double step, D1Int& q);

// The error energy of `steps` over x, each summed in double precision, several steps per sweep.
// For the benchmarks as well as the oracle.
std::vector<double> EstimateErrorEnergies(std::span<const double> x, std::span<const double> steps);

} // namespace dctlab::detail
