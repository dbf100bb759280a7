#include "dctlab/quantizer.h"

#include "coding/coding_stage.h"
#include "coding/quantizer_rules.h"
#include "coding/step_search.h"
#include "common/parallel.h"
#include "common/platform_checks.h"
#include "dctlab/error.h"
#include "dctlab/rounding.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace dctlab {

namespace {

using detail::Index;
using detail::PsnrOfErrorEnergy;
using detail::QuantizationError;

constexpr std::array<QuantTarget, 8> kTargets { {
    { 50, 20, 201 },
    { 45, 40, 401 },
    { 40, 60, 841 },
    { 35, 80, 1761 },
    { 30, 120, 3961 },
    { 25, 180, 10441 },
    { 20, 280, 34161 },
    { 15, 320, 202241 },
} };

// Sets q for `step` and returns the PSNR it gives.
double QuantizeAndMeasure(std::span<const double> x, D1Int& q, double step)
{
    long double sumOfSquares = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (i % detail::kStopPollInterval == 0)
            detail::ThrowIfStopped();
        q[i] = Index(x[i], step);
        const long double e = QuantizationError(x[i], q[i], step);
        sumOfSquares += e * e;
    }
    return PsnrOfErrorEnergy(sumOfSquares, x.size());
}

const QuantTarget& TargetRow(int targetPsnr)
{
    const QuantTarget* row = FindQuantTarget(targetPsnr);
    if (!row)
        throw std::invalid_argument(
            "no quantizer table row for a target of " + std::to_string(targetPsnr) + " dB");
    return *row;
}

// The search one pass per step, for coefficients outside the range the fast search covers
// (huge, infinite or NaN values, or none at all).
void PlainSearch(std::span<const double> x, D1Int& q, int targetPsnr, double increment,
    double& step, ProgressSink& gauge)
{
    q.assign(x.size(), 0);
    // Once the step exceeds twice the largest magnitude every index is 0 and the PSNR can fall
    // no further; a signal too quiet for the target would otherwise be searched forever.
    double largest = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (i % detail::kStopPollInterval == 0)
            detail::ThrowIfStopped();
        largest = std::max(largest, std::fabs(x[i]));
    }
    const double hopeless = 2 * largest;

    double psnr = QuantizeAndMeasure(x, q, step);
    while (targetPsnr < psnr) {
        const double evaluated = step;
        psnr = QuantizeAndMeasure(x, q, step);
        step += increment;
        gauge.SetProgress(static_cast<int>(RoundHalfEven(step)));
        if (targetPsnr < psnr && evaluated > hopeless)
            break;
    }
    step -= increment;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (i % detail::kStopPollInterval == 0)
            detail::ThrowIfStopped();
        q[i] = Index(x[i], step);
    }
}

} // namespace

std::span<const QuantTarget> QuantTargets()
{
    return kTargets;
}

const QuantTarget* FindQuantTarget(int targetPsnr)
{
    const auto it = std::ranges::find(kTargets, targetPsnr, &QuantTarget::targetPsnr);
    return it == kTargets.end() ? nullptr : &*it;
}

double Psnr(std::span<const double> x, std::span<const std::int32_t> q, double step)
{
    if (q.size() < x.size())
        throw std::invalid_argument("fewer indices than coefficients");
    long double sumOfSquares = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const long double e = QuantizationError(x[i], q[i], step);
        sumOfSquares += e * e;
    }
    return PsnrOfErrorEnergy(sumOfSquares, x.size());
}

void QuantizeToPsnr(
    std::span<const double> x, D1Int& q, int targetPsnr, double& step, ProgressSink& gauge)
{
    TargetRow(targetPsnr); // an unknown target is refused before anything else
    detail::QuantizeForRun(x, q, nullptr, targetPsnr, step, gauge, detail::ScanCoefficients(x));
}

namespace detail {

void QuantizeForRun(std::span<const double> x, D1Int& q, D1SInt* stored, int targetPsnr,
    double& step, ProgressSink& gauge, const CoefficientScan& scan)
{
    const QuantTarget& row = TargetRow(targetPsnr);
    const double increment = row.increment;

    step = 1.0;
    gauge.SetProgress(0);
    gauge.SetMaxValue(row.gaugeMaximum);

    if (!scan.fast) {
        PlainSearch(x, q, targetPsnr, increment, step, gauge);
        if (stored)
            NarrowIndices(q, *stored);
        gauge.SetProgress(gauge.MaxValue());
        return;
    }

    step = SearchStep(x, targetPsnr, gauge, scan);
    QuantizeAll(x, step, q, stored);
    gauge.SetProgress(gauge.MaxValue());
}

double SearchStep(std::span<const double> x, int targetPsnr, ProgressSink& gauge,
    const CoefficientScan& scan, const MagnitudeHistogram* histogram)
{
    // The same loop as the plain search, with each step's verdict "PSNR above the target" from
    // the oracle, which settles it by bounds where it can and otherwise evaluates many steps in
    // one sweep; the gauge sees every pass all the same.
    const double increment = TargetRow(targetPsnr).increment;
    double step = 1.0;
    StepOracle above(x, scan.largest, targetPsnr, increment, histogram);
    const double hopeless = 2 * scan.largest;
    bool stillAbove = above(step);
    while (stillAbove) {
        const double evaluated = step;
        stillAbove = above(step);
        step += increment;
        gauge.SetProgress(static_cast<int>(RoundHalfEven(step)));
        if (stillAbove && evaluated > hopeless)
            break;
    }
    return step - increment;
}

} // namespace detail

int QuantizerPasses(int targetPsnr, double step)
{
    const QuantTarget& row = TargetRow(targetPsnr);
    return static_cast<int>(RoundHalfEven((step - 1.0) / row.increment)) + 1;
}

} // namespace dctlab
