/*
 * Keeps three constant tables (the measures, the distortion axes and the rate axes) and fits an
 * axis's limits and round ticks to a range of values. Looking a row up by its enum throws
 * std::invalid_argument when no row matches; looking it up by its command-line key gives nothing
 * instead. A rate is read by joining two rows: the rate row's pointer-to-member picks the measure
 * row's ratio or kbps reader pair. The archiver and size readers are templates made once per
 * archiver or per SweepSizeTable place, so every row holds plain function pointers. FitRdAxis
 * checks its input, then hands the range to the linear or the log fit.
 */
#include "rd_axes.h"

#include "dctlab/quality.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace dctlab {

namespace {

// The figure is stored in hundredths, so 1234 gives 12.34. The result always holds a value; the
// optional only matches the readers' signature.
std::optional<double> Hundredths(std::int64_t value)
{
    return static_cast<double>(value) / 100;
}

// Nothing when the archiver did not run for this cell, or ran and failed.
template <Archiver archiver> std::optional<double> ArchiverRatioOfCell(const SweepCell& cell)
{
    const auto& run = cell.archivers[ArchiverIndex(archiver)];
    return run && run->ok ? Hundredths(run->ratioHundredths) : std::nullopt;
}

// The row of means names the column "ratio_" followed by the archiver's name in kArchivers, so the
// two names must match.
template <Archiver archiver> std::optional<double> ArchiverRatioOfMeans(const SweepMeanRow& means)
{
    return means.Of("ratio_" + std::string(kArchivers[ArchiverIndex(archiver)].name));
}

// One constant pair per archiver, so that a table row can point at functions that capture nothing.
template <Archiver archiver>
constexpr RdRateReaders kArchiverRatio { &ArchiverRatioOfCell<archiver>,
    &ArchiverRatioOfMeans<archiver> };

// The rate of the size at `size` in SweepSizeTable, in kbit/s.
template <std::size_t size> std::optional<double> KbpsOfCell(const SweepCell& cell)
{
    // The size's place is a template argument, checked here against the table's length at run time
    // so that a place past the end gives nothing.
    const auto sizes = SweepSizeTable();
    const auto bytes = size < sizes.size() ? sizes[size].ofCell(cell) : std::nullopt;
    if (!bytes)
        return std::nullopt;
    const double kbps = KilobitsPerSecond(*bytes, cell.samples, cell.sampleRate);
    // A rate that is not finite is dropped, so the chart never gets a point it cannot place.
    return std::isfinite(kbps) ? std::optional(kbps) : std::nullopt;
}

template <std::size_t size> std::optional<double> KbpsOfMeans(const SweepMeanRow& means)
{
    // The row of means stores the rate under the size row's kbpsName.
    const auto sizes = SweepSizeTable();
    return size < sizes.size() ? means.Of(sizes[size].kbpsName) : std::nullopt;
}

template <std::size_t size> constexpr RdRateReaders kKbps { &KbpsOfCell<size>, &KbpsOfMeans<size> };

// SweepSizeTable's place of each size: the entropy's ideal file, the archives, the coder's file.
constexpr std::size_t kEntropySize = 0;
// The archives follow the entropy's place in kArchivers' order, and the coder's file comes one
// past the last archive.
template <Archiver archiver> constexpr std::size_t kArchiveSize = 1 + ArchiverIndex(archiver);
constexpr std::size_t kCoderSize = 1 + kArchivers.size();

// A dB figure that may not have been measured (NaN).
std::optional<double> Measured(std::optional<double> value)
{
    // A NaN becomes nothing, an absent value stays absent, and any other value passes through
    // unchanged.
    return value && std::isnan(*value) ? std::nullopt : value;
}

// The rows are in the choosers' order. The entropy and coder rows name no archiver and read their
// ratio with lambdas; each archiver row uses its template readers.
constexpr RdMeasureRow kMeasures[] = {
    { RdMeasure::MemorylessEntropy, "entropy",
        QT_TRANSLATE_NOOP("RdChart", "memoryless entropy H0"), std::nullopt,
        { [](const SweepCell& c) { return Hundredths(c.entropyRatioHundredths); },
            [](const SweepMeanRow& m) { return m.Of("ratio_entropy"); } },
        kKbps<kEntropySize> },
    { RdMeasure::Rar, "rar", "RAR", Archiver::Rar, kArchiverRatio<Archiver::Rar>,
        kKbps<kArchiveSize<Archiver::Rar>> },
    { RdMeasure::Rk, "rk", "RK", Archiver::Rk, kArchiverRatio<Archiver::Rk>,
        kKbps<kArchiveSize<Archiver::Rk>> },
    { RdMeasure::Bzip, "bzip", "BZIP", Archiver::Bzip, kArchiverRatio<Archiver::Bzip>,
        kKbps<kArchiveSize<Archiver::Bzip>> },
    { RdMeasure::Coder, "coder", QT_TRANSLATE_NOOP("RdChart", "dctlab coder"), std::nullopt,
        { [](const SweepCell& c) {
             // The coder's ratio counts only when the coder wrote some bytes.
             return c.coder.bytes > 0 ? Hundredths(c.coderRatioHundredths) : std::nullopt;
         },
            [](const SweepMeanRow& m) { return m.Of("ratio_coder"); } },
        kKbps<kCoderSize> },
};

// The least step between ticks on the two dB axes whose values can reach 50.
constexpr double kDbStep = 5;

// After the unit come lowerIsBetter, quality, tickStep, emptyLow and emptyHigh. PSNR and SNR are
// always present in a cell; segmental SNR and LSD pass through Measured, because a sweep without
// quality measures leaves them NaN.
constexpr RdDistortionRow kDistortions[] = {
    { RdDistortion::Psnr, "psnr",
        QT_TRANSLATE_NOOP("RdChart", "PSNR of the coefficients, dB (peak 10⁸)"), "PSNR",
        QT_TRANSLATE_NOOP("RdChart", "dB"), false, false, kDbStep, 15, 50,
        [](const SweepCell& c) { return std::optional(c.psnrDb); },
        [](const SweepMeanRow& m) { return m.Of("psnr_db"); } },
    { RdDistortion::Snr, "snr", QT_TRANSLATE_NOOP("RdChart", "SNR of the restored samples, dB"),
        "SNR", QT_TRANSLATE_NOOP("RdChart", "dB"), false, false, kDbStep, 0, 50,
        [](const SweepCell& c) { return std::optional(c.snrDb); },
        [](const SweepMeanRow& m) { return m.Of("snr_db"); } },
    { RdDistortion::SegSnr, "segsnr",
        QT_TRANSLATE_NOOP("RdChart", "segmental SNR of the restored samples, dB"),
        QT_TRANSLATE_NOOP("RdChart", "segmental SNR"), QT_TRANSLATE_NOOP("RdChart", "dB"), false,
        true, kDbStep, 0, 50, [](const SweepCell& c) { return Measured(c.segSnrDb); },
        [](const SweepMeanRow& m) { return Measured(m.Of("segsnr_db")); } },
    { RdDistortion::Lsd, "lsd",
        QT_TRANSLATE_NOOP("RdChart", "log-spectral distance, dB (lower is better)"), "LSD",
        QT_TRANSLATE_NOOP("RdChart", "dB"), true, true, 1, 0, 20,
        [](const SweepCell& c) { return Measured(c.lsdDb); },
        [](const SweepMeanRow& m) { return Measured(m.Of("lsd_db")); } },
};

// The ratio is plotted on a log scale, where the tick step of 0 is not used. The bit rate is
// linear and lower is better. The last field is the member that picks a measure row's reader pair.
constexpr RdRateRow kRates[] = {
    { RdRate::Ratio, "ratio", QT_TRANSLATE_NOOP("RdChart", "compression ratio"),
        QT_TRANSLATE_NOOP("RdChart", "ratio"), "", QT_TRANSLATE_NOOP("RdChart", "geometric mean"),
        RdScale::Log, false, 0, 1, 100, &RdMeasureRow::ratio },
    { RdRate::Kbps, "kbps", QT_TRANSLATE_NOOP("RdChart", "bit rate, kbit/s"),
        QT_TRANSLATE_NOOP("RdChart", "rate"), QT_TRANSLATE_NOOP("RdChart", "kbit/s"),
        QT_TRANSLATE_NOOP("RdChart", "mean"), RdScale::Linear, true, 0, 0, 100,
        &RdMeasureRow::kbps },
};

// A linear search with a projection. A missing row throws, so a caller never gets a reference to
// the end of the table.
template <typename Row, typename Key, typename Field>
const Row& Find(std::span<const Row> table, Field field, Key key)
{
    const auto found = std::ranges::find(table, key, field);
    if (found == table.end())
        throw std::invalid_argument("no such chart axis or measure");
    return *found;
}

// Gives the chosen field, usually the enum, of the first row whose key equals `key` exactly; the
// match is case-sensitive.
template <typename Row, typename Field>
auto Named(std::span<const Row> table, Field field, std::string_view key)
    -> std::optional<std::remove_cvref_t<decltype(table.front().*field)>>
{
    for (const Row& row : table)
        if (key == row.key)
            return row.*field;
    return std::nullopt;
}

// Joins the keys in table order, so the distortion table gives "psnr, snr, segsnr, lsd".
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
    // `value` must be above zero. For 37 the decade is 10: going up, the first of 10, 20, 50 and
    // 100 not below 37 is 50; going down, the last not above it is 20. The 1e-12 slack lets a
    // value a rounding error past 50 still count as 50.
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
    // The multiple count is rounded to six decimals before it is scaled back by the step.
    return std::round(value / step * 1e6) / 1e6 * step;
}

// Four percent of the span on each side.
constexpr double kRoom = 0.04; // of the span, around the values

// The multiples of `step` in [low, high], free of rounding dust.
std::vector<double> MultiplesIn(double low, double high, double step)
{
    std::vector<double> ticks;
    // The 1e-9 slack keeps a bound that is a multiple, give or take rounding, among the ticks. For
    // [3, 22] with step 5, i runs 1 to 4 and gives 5, 10, 15 and 20.
    for (double i = std::ceil(low / step - 1e-9); i * step <= high + step * 1e-9; ++i)
        ticks.push_back(Clean(i * step, step));
    return ticks;
}

RdAxisFit FitLinear(double low, double high, double least, int mostIntervals)
{
    // A single value has no span, so it takes the largest of the least step, a tenth of its size
    // and 1. For 40 with least 5 that is max(5, 4, 1) = 5.
    const double span = high > low ? high - low : std::max({ least, std::abs(low) * 0.1, 1.0 });
    // The room does not cross zero: no negative figure for positive data.
    RdAxisFit fit;
    // For low 0.5 and span 40, 0.5 − 1.6 would go below zero, so the limit clamps to 0.
    fit.low = low >= 0 ? std::max(low - span * kRoom, 0.0) : low - span * kRoom;
    fit.high = high <= 0 ? std::min(high + span * kRoom, 0.0) : high + span * kRoom;
    // For data 14 to 52 the limits are 12.48 to 53.52; 41.04/10 = 4.1 is raised to the least step
    // 5, and 15 to 50 give eight ticks, within 11.
    double step = OneTwoFive(std::max((fit.high - fit.low) / mostIntervals, least), true);
    // Each step grows by half and then up to the next 1-2-5 value (5→10, 10→20, 20→50) until the
    // ticks fit in mostIntervals + 1.
    while (
        MultiplesIn(fit.low, fit.high, step).size() > static_cast<std::size_t>(mostIntervals) + 1)
        step = OneTwoFive(step * 1.5, true);
    fit.ticks = MultiplesIn(fit.low, fit.high, step);
    // For 40 alone the limits are 39.8 to 40.2 and only 40 falls inside; the limits widen to 35
    // and 45, which gives 35, 40 and 45.
    if (fit.ticks.size() < 2) { // too narrow to hold two: out to the multiples around
        fit.low = std::floor(fit.low / step) * step;
        fit.high = std::ceil(fit.high / step) * step;
        fit.ticks = MultiplesIn(fit.low, fit.high, step);
    }
    return fit;
}

// The values 1, 2 and 5 times a power of ten in [low, high], or the powers of ten alone.
std::vector<double> LogTicksIn(double low, double high, bool decadesOnly)
{
    std::vector<double> ticks;
    // The loop spans every decade the limits touch. Each tick is cleaned against its own decade;
    // with decadesOnly only the mantissa 1 is kept.
    for (double d = std::floor(std::log10(low)); d <= std::ceil(std::log10(high)); ++d)
        for (const double m : { 1.0, 2.0, 5.0 }) {
            const double tick = Clean(m * std::pow(10.0, d), std::pow(10.0, d));
            if ((m == 1 || !decadesOnly) && tick >= low * (1 - 1e-9) && tick <= high * (1 + 1e-9))
                ticks.push_back(tick);
        }
    return ticks;
}

RdAxisFit FitLog(double low, double high)
{
    // The room is in decades: 4% of the log span, and at least 0.02 decades (a factor of about
    // 1.047).
    const double logLow = std::log10(low), logHigh = std::log10(high);
    const double room = std::max((logHigh - logLow) * kRoom, 0.02);
    RdAxisFit fit;
    fit.low = std::pow(10.0, logLow - room);
    fit.high = std::pow(10.0, logHigh + room);
    constexpr double kMostDecadesFor125 = 3;
    // For ratios 1.5 to 40 the limits run from 10^0.119 to 10^1.659, which touch decades 0 to 2
    // (two decades), so the ticks are 2, 5, 10 and 20.
    const bool decadesOnly
        = std::ceil(logHigh + room) - std::floor(logLow - room) > kMostDecadesFor125;
    fit.ticks = LogTicksIn(fit.low, fit.high, decadesOnly);
    // For 3 alone the limits are about 2.86 to 3.14, with no tick inside; they widen to 2 and 5,
    // and both are ticked.
    if (fit.ticks.size() < 2) { // too narrow to hold two: out to the 1-2-5 values around
        fit.low = OneTwoFive(fit.low, false);
        fit.high = OneTwoFive(fit.high, true);
        fit.ticks = LogTicksIn(fit.low, fit.high, false);
    }
    return fit;
}

} // namespace

// A view of a constant array, valid for the whole program.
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

// Throws std::invalid_argument for a value that has no row.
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

// Nothing for an unknown key; RdDistortionNamed and RdRateNamed work the same way.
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

// For the help text and for messages that list the accepted keys.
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

// The rate row's member pointer picks the measure row's reader pair: Rar on Kbps reads through
// kKbps of the RAR archive's size place.
std::optional<double> RdRateOfCell(const SweepCell& cell, RdMeasure measure, RdRate axis)
{
    return (RdMeasureRowOf(measure).*RdRateRowOf(axis).readers).ofCell(cell);
}

std::optional<double> RdRateOfMeans(const SweepMeanRow& means, RdMeasure measure, RdRate axis)
{
    return (RdMeasureRowOf(measure).*RdRateRowOf(axis).readers).ofMeans(means);
}

// A PSNR equal to the target counts as reached.
bool RdTargetMissed(const SweepCell& cell)
{
    return cell.psnrDb > cell.key.targetPsnr;
}

// A NaN fails isfinite. The step matters only on a linear scale, and a log range must lie wholly
// above zero.
RdAxisFit FitRdAxis(double low, double high, RdScale scale, double step, int mostIntervals)
{
    if (!std::isfinite(low) || !std::isfinite(high) || low > high
        || (scale == RdScale::Log && low <= 0) || mostIntervals < 1)
        throw std::invalid_argument("FitRdAxis: no finite range to fit");
    return scale == RdScale::Log ? FitLog(low, high) : FitLinear(low, high, step, mostIntervals);
}

} // namespace dctlab
