// What a rate-distortion chart can plot: the measures (one panel each), the distortion axes
// across, the rate axes up, each one table whose rows say how to read a cell and a row of means,
// and the choice of round ticks and fitted limits for an axis.
#pragma once

#include "dctlab/sweep.h"
#include "dctlab/sweep_report.h"

#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace dctlab {

// What a panel plots: the memoryless entropy H0, one archiver's ratio or dctlab's coder's.
enum class RdMeasure { MemorylessEntropy, Rar, Rk, Bzip, Coder };
// The distortion across.
enum class RdDistortion { Psnr, Snr, SegSnr, Lsd };
// The rate up.
enum class RdRate { Ratio, Kbps };

enum class RdScale { Linear, Log };

// How a measure's rate is read, for each rate axis: from one cell, and from a row of means
// (nothing: the cell or some file of the row lacks it).
struct RdRateReaders {
    std::optional<double> (*ofCell)(const SweepCell&);
    std::optional<double> (*ofMeans)(const SweepMeanRow&);
};

// The tables' texts are English; the chart's functions that show them (rd_chart.h) translate
// them in the context "RdChart".
//
// One measure: its name on the command line, its panel's title, the archiver that must run for
// it (nothing: every cell has it), and its rate for each rate axis (RdRateRow::readers picks).
struct RdMeasureRow {
    RdMeasure measure;
    const char* key;
    const char* title;
    std::optional<Archiver> archiver;
    RdRateReaders ratio;
    RdRateReaders kbps;
};

// One distortion axis: its name on the command line, its title, a short name and unit (which says
// what is measured and, where lower is better, says so), the finite step its ticks are multiples
// of, the range shown before there is a point, and how to read it.
struct RdDistortionRow {
    RdDistortion axis;
    const char* key;
    const char* title;
    const char* name; // short, with `unit`, for a point's figures
    const char* unit;
    bool lowerIsBetter;
    bool quality; // measured only with SweepRequest::measureQuality
    double tickStep; // the least step between ticks (FitRdAxis); 0: any
    double emptyLow, emptyHigh;
    std::optional<double> (*ofCell)(const SweepCell&);
    std::optional<double> (*ofMeans)(const SweepMeanRow&);
};

// One rate axis: its name on the command line, its title, a short name and unit, its scale, the
// range shown before there is a point, and which of a measure's readers it uses.
struct RdRateRow {
    RdRate axis;
    const char* key;
    const char* title;
    const char* name;
    const char* unit;
    const char* mean; // what SweepMeans takes of it across files: "geometric mean" or "mean"
    RdScale scale;
    bool lowerIsBetter;
    double tickStep; // linear scale only, as RdDistortionRow's
    double emptyLow, emptyHigh;
    RdRateReaders RdMeasureRow::*readers;
};

// The tables, each in the order the choosers offer them (the first is the default).
std::span<const RdMeasureRow> RdMeasureTable();
std::span<const RdDistortionRow> RdDistortionTable();
std::span<const RdRateRow> RdRateTable();

const RdMeasureRow& RdMeasureRowOf(RdMeasure measure);
const RdDistortionRow& RdDistortionRowOf(RdDistortion axis);
const RdRateRow& RdRateRowOf(RdRate axis);

// The row whose key is `key`; nothing for an unknown name.
std::optional<RdMeasure> RdMeasureNamed(std::string_view key);
std::optional<RdDistortion> RdDistortionNamed(std::string_view key);
std::optional<RdRate> RdRateNamed(std::string_view key);

// The keys of a table joined with ", ", for messages and help.
std::string RdMeasureKeys();
std::string RdDistortionKeys();
std::string RdRateKeys();

// The axes a chart plots.
struct RdAxes {
    RdDistortion x = RdDistortion::Psnr;
    RdRate y = RdRate::Ratio;
};

// The rate of `measure` on `axes.y` read from a cell or a row of means.
std::optional<double> RdRateOfCell(const SweepCell& cell, RdMeasure measure, RdRate axis);
std::optional<double> RdRateOfMeans(const SweepMeanRow& means, RdMeasure measure, RdRate axis);

// A cell whose target could not be reached: the signal is so quiet that even a step that makes
// every index zero leaves the PSNR above the target (or coded it without loss). The step search
// otherwise always stops at a PSNR not above the target.
bool RdTargetMissed(const SweepCell& cell);

// An axis's limits and the round values ticked on it, in the data's units.
struct RdAxisFit {
    double low = 0;
    double high = 0;
    std::vector<double> ticks; // ascending, in [low, high]
};

// Limits a little wider than [low, high] (4% of the span each side, not across zero, so that no
// point sits on the frame), and the round values in them to tick, at least two. Linear: the
// multiples of the smallest step of 1, 2 or 5 times a power of ten, and at least `step`, that
// gives at most `mostIntervals` intervals (5 dB: 5, 10, 20, 50 dB). Log: the values 1, 2 and 5
// times a power of ten when the limits reach into at most three decades, the powers of ten
// beyond. Where fewer than two ticks would fall inside (a single value), the limits widen to
// the round values around. Throws std::invalid_argument for values that are not finite,
// low > high, (log) not above zero, or mostIntervals below 1.
RdAxisFit FitRdAxis(
    double low, double high, RdScale scale, double step = 0, int mostIntervals = 10);

} // namespace dctlab
