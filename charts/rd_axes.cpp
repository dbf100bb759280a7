#include "rd_axes.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace dctlab {

namespace {

std::optional<double> Hundredths(std::int64_t value)
{
    return static_cast<double>(value) / 100;
}

template <Archiver archiver> std::optional<double> ArchiverRatioOfCell(const SweepCell& cell)
{
    const auto& run = cell.archivers[ArchiverIndex(archiver)];
    return run && run->ok ? Hundredths(run->ratioHundredths) : std::nullopt;
}

template <Archiver archiver> std::optional<double> ArchiverRatioOfMeans(const SweepMeanRow& means)
{
    return means.ratios[ArchiverIndex(archiver)];
}

template <Archiver archiver>
constexpr RdRateReaders kArchiverRatio { &ArchiverRatioOfCell<archiver>,
    &ArchiverRatioOfMeans<archiver> };

constexpr RdMeasureRow kMeasures[] = {
    { RdMeasure::EntropyBound, "entropy", "entropy bound", std::nullopt,
        { [](const SweepCell& c) { return Hundredths(c.entropyRatioHundredths); },
            [](const SweepMeanRow& m) { return m.entropyRatio; } } },
    { RdMeasure::Rar, "rar", "RAR", Archiver::Rar, kArchiverRatio<Archiver::Rar> },
    { RdMeasure::Rk, "rk", "RK", Archiver::Rk, kArchiverRatio<Archiver::Rk> },
    { RdMeasure::Bzip, "bzip", "BZIP", Archiver::Bzip, kArchiverRatio<Archiver::Bzip> },
};

constexpr double kDbStep = 5;

constexpr RdDistortionRow kDistortions[] = {
    { RdDistortion::Psnr, "psnr", "PSNR of the coefficients, dB (peak 10⁸)", "PSNR", "dB", false,
        kDbStep, 15, 50, [](const SweepCell& c) { return std::optional(c.psnrDb); },
        [](const SweepMeanRow& m) { return std::optional(m.psnrDb); } },
    { RdDistortion::Snr, "snr", "SNR of the restored samples, dB", "SNR", "dB", false, kDbStep, 0,
        50, [](const SweepCell& c) { return std::optional(c.snrDb); },
        [](const SweepMeanRow& m) { return std::optional(m.snrDb); } },
};

constexpr RdRateRow kRates[] = {
    { RdRate::Ratio, "ratio", "compression ratio", "ratio", "", RdScale::Log, false, 0, 1, 100,
        &RdMeasureRow::ratio },
};

template <typename Row, typename Key, typename Field>
const Row& Find(std::span<const Row> table, Field field, Key key)
{
    const auto found = std::ranges::find(table, key, field);
    if (found == table.end())
        throw std::invalid_argument("no such chart axis or measure");
    return *found;
}

template <typename Row, typename Field>
auto Named(std::span<const Row> table, Field field, std::string_view key)
    -> std::optional<std::remove_cvref_t<decltype(table.front().*field)>>
{
    for (const Row& row : table)
        if (key == row.key)
            return row.*field;
    return std::nullopt;
}

template <typename Row> std::string Keys(std::span<const Row> table)
{
    std::string keys;
    for (const Row& row : table)
        keys += (keys.empty() ? "" : ", ") + std::string(row.key);
    return keys;
}

// The largest value 1, 2 or 5 times a power of ten not above `value` (or, going up, the
// smallest not below it).
double OneTwoFive(double value, bool up)
{
    const double decade = std::pow(10.0, std::floor(std::log10(value)));
    constexpr double kMantissas[] = { 1, 2, 5, 10 };
    if (up) {
        for (const double m : kMantissas)
            if (m * decade >= value * (1 - 1e-12))
                return m * decade;
        return 10 * decade;
    }
    for (auto m = std::rbegin(kMantissas); m != std::rend(kMantissas); ++m)
        if (*m * decade <= value * (1 + 1e-12))
            return *m * decade;
    return decade;
}

// Keeps a tick computed as a sum of steps free of rounding dust: 0.30000000000000004 -> 0.3.
double Clean(double value, double step)
{
    return std::round(value / step * 1e6) / 1e6 * step;
}

constexpr int kMostIntervals = 10;
constexpr double kRoom = 0.01; // of the span, around the values

RdAxisFit FitLinear(double low, double high, double least)
{
    double span = high - low;
    if (span == 0)
        span = std::max({ least, std::abs(low) * 0.1, 1.0 });
    // The room does not cross zero: no negative tick for positive data.
    const double lowSide = low >= 0 ? std::max(low - span * kRoom, 0.0) : low - span * kRoom;
    const double highSide = high <= 0 ? std::min(high + span * kRoom, 0.0) : high + span * kRoom;
    double step = OneTwoFive(std::max((highSide - lowSide) / kMostIntervals, least), true);
    // Rounding the limits out can add an interval: then the next step.
    while (std::ceil(highSide / step) - std::floor(lowSide / step) > kMostIntervals)
        step = OneTwoFive(step * 1.5, true);
    RdAxisFit fit;
    const double first = std::floor(lowSide / step), last = std::ceil(highSide / step);
    for (double i = first; i <= last; ++i)
        fit.ticks.push_back(Clean(i * step, step));
    fit.low = fit.ticks.front();
    fit.high = fit.ticks.back();
    return fit;
}

RdAxisFit FitLog(double low, double high)
{
    double logLow = std::log10(low), logHigh = std::log10(high);
    const double room = std::max((logHigh - logLow) * kRoom, 0.004);
    logLow -= room;
    logHigh += room;
    RdAxisFit fit;
    const double firstDecade = std::floor(logLow), lastDecade = std::ceil(logHigh);
    constexpr double kMostDecadesFor125 = 2;
    if (lastDecade - firstDecade > kMostDecadesFor125) {
        for (double d = firstDecade; d <= lastDecade; ++d)
            fit.ticks.push_back(std::pow(10.0, d));
    } else {
        fit.low = OneTwoFive(std::pow(10.0, logLow), false);
        fit.high = OneTwoFive(std::pow(10.0, logHigh), true);
        for (double d = firstDecade; d <= lastDecade; ++d)
            for (const double m : { 1.0, 2.0, 5.0 }) {
                const double tick = Clean(m * std::pow(10.0, d), std::pow(10.0, d));
                if (tick >= fit.low * (1 - 1e-9) && tick <= fit.high * (1 + 1e-9))
                    fit.ticks.push_back(tick);
            }
    }
    fit.low = fit.ticks.front();
    fit.high = fit.ticks.back();
    return fit;
}

} // namespace

std::span<const RdMeasureRow> RdMeasureTable()
{
    return kMeasures;
}

std::span<const RdDistortionRow> RdDistortionTable()
{
    return kDistortions;
}

std::span<const RdRateRow> RdRateTable()
{
    return kRates;
}

const RdMeasureRow& RdMeasureRowOf(RdMeasure measure)
{
    return Find(RdMeasureTable(), &RdMeasureRow::measure, measure);
}

const RdDistortionRow& RdDistortionRowOf(RdDistortion axis)
{
    return Find(RdDistortionTable(), &RdDistortionRow::axis, axis);
}

const RdRateRow& RdRateRowOf(RdRate axis)
{
    return Find(RdRateTable(), &RdRateRow::axis, axis);
}

std::optional<RdMeasure> RdMeasureNamed(std::string_view key)
{
    return Named(RdMeasureTable(), &RdMeasureRow::measure, key);
}

std::optional<RdDistortion> RdDistortionNamed(std::string_view key)
{
    return Named(RdDistortionTable(), &RdDistortionRow::axis, key);
}

std::optional<RdRate> RdRateNamed(std::string_view key)
{
    return Named(RdRateTable(), &RdRateRow::axis, key);
}

std::string RdMeasureKeys()
{
    return Keys(RdMeasureTable());
}

std::string RdDistortionKeys()
{
    return Keys(RdDistortionTable());
}

std::string RdRateKeys()
{
    return Keys(RdRateTable());
}

std::optional<double> RdRateOfCell(const SweepCell& cell, RdMeasure measure, RdRate axis)
{
    return (RdMeasureRowOf(measure).*RdRateRowOf(axis).readers).ofCell(cell);
}

std::optional<double> RdRateOfMeans(const SweepMeanRow& means, RdMeasure measure, RdRate axis)
{
    return (RdMeasureRowOf(measure).*RdRateRowOf(axis).readers).ofMeans(means);
}

bool RdTargetMissed(const SweepCell& cell)
{
    return cell.psnrDb > cell.key.targetPsnr;
}

RdAxisFit FitRdAxis(double low, double high, RdScale scale, double step)
{
    if (!std::isfinite(low) || !std::isfinite(high) || low > high
        || (scale == RdScale::Log && low <= 0))
        throw std::invalid_argument("FitRdAxis: no finite range to fit");
    return scale == RdScale::Log ? FitLog(low, high) : FitLinear(low, high, step);
}

} // namespace dctlab
