#include "dctlab/quantizer.h"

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

constexpr long double kPeakPower = 1e8L;

// The index nearest to x / step (ties to even), with the quotient kept in extended precision.
std::int32_t Index(double x, double step)
{
    const long double quotient = static_cast<long double>(x) / static_cast<long double>(step);
    const std::int64_t nearest = RoundHalfEven(quotient);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(nearest, INT32_MIN, INT32_MAX));
}

// x - q * step, formed in extended precision and rounded to double once.
double QuantizationError(double x, std::int32_t q, double step)
{
    return static_cast<double>(
        static_cast<long double>(x) - static_cast<long double>(q) * static_cast<long double>(step));
}

// The PSNR of a sum of squared errors over `count` coefficients.
double PsnrOfErrorEnergy(long double sumOfSquares, std::size_t count)
{
    if (count == 0)
        throw Error(kInvalidFloatingPointOperation);
    const auto sum = static_cast<double>(sumOfSquares);
    const auto meanSquare
        = static_cast<double>(static_cast<long double>(sum) / static_cast<long double>(count));
    if (meanSquare == 0)
        return std::numeric_limits<double>::infinity(); // nothing was lost
    return static_cast<double>(
        10.0L * std::log10(kPeakPower / static_cast<long double>(meanSquare)));
}

// Sets q for `step` and returns the PSNR it gives.
double QuantizeAndMeasure(std::span<const double> x, D1Int& q, double step)
{
    long double sumOfSquares = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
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
    const QuantTarget& row = TargetRow(targetPsnr);
    const double increment = row.increment;

    step = 1.0;
    q.assign(x.size(), 0);
    gauge.SetProgress(0);
    gauge.SetMaxValue(row.gaugeMaximum);

    // Once the step exceeds twice the largest magnitude every index is 0 and the PSNR can fall
    // no further; a signal too quiet for the target would otherwise be searched forever.
    double largest = 0;
    for (double v : x)
        largest = std::max(largest, std::fabs(v));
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
    for (std::size_t i = 0; i < x.size(); ++i)
        q[i] = Index(x[i], step);
    gauge.SetProgress(gauge.MaxValue());
}

int QuantizerPasses(int targetPsnr, double step)
{
    const QuantTarget& row = TargetRow(targetPsnr);
    return static_cast<int>(RoundHalfEven((step - 1.0) / row.increment)) + 1;
}

} // namespace dctlab
