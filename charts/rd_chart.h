// The rate-distortion chart of a sweep: a rate (the compression ratio on a log scale, by default)
// against a distortion (the PSNR reached, by default), one curve per block length, one panel per
// measure, drawn for a window or as a figure file of a chosen size, resolution and font size.
#pragma once

#include "dctlab/sweep.h"
#include "rd_axes.h"

#include <QByteArray>
#include <QFont>
#include <QPointF>
#include <QString>
#include <QtCharts/QChart>

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace dctlab {

// The names and titles the chart shows, in the language of the installed translation of the
// context "RdChart" (English without one): a measure's name, an axis's title (a log axis says so)
// and its short name.
QString RdMeasureName(RdMeasure measure);
QString RdDistortionTitle(RdDistortion axis);
QString RdDistortionName(RdDistortion axis);
QString RdRateTitle(RdRate axis);
QString RdRateName(RdRate axis);

// One point of a curve: the means of a (block, target) across the curve's files as SweepMeans
// takes them (the dB figures over the files where they are finite, the ratios geometric).
// `cells` are the indices of the cells it stands for; `targetMissed` is set when one of them
// missed its target (RdTargetMissed).
struct RdPoint {
    int block = 0;
    int targetPsnr = 0;
    double x = 0; // the distortion
    double y = 0; // the rate
    bool targetMissed = false;
    std::vector<std::size_t> cells;
};

// One block length's points ordered by distortion: over every file (`file` empty), or over one.
struct RdCurve {
    int block = 0;
    std::optional<std::size_t> file; // a SweepCellKey::file
    std::vector<RdPoint> points;
};

// The curves of `measure` on `axes`: one per block length over every file, then, when `perFile`
// is set and the cells come from more than one file, one per file and block length. A (block,
// target) whose rate some file lacks, whose rate a log axis cannot show (zero), or whose
// distortion is not finite (every file coded without loss) is left out.
std::vector<RdCurve> RdCurves(
    const std::vector<SweepCell>& cells, RdMeasure measure, RdAxes axes = {}, bool perFile = false);

// The measures the cells carry, in RdMeasureTable's order: those some cell has a rate for.
std::vector<RdMeasure> RdMeasures(const std::vector<SweepCell>& cells);

// A point's figures, one line each: every distortion, then every rate of `measure` it has
// ("PSNR 29.96 dB", "ratio 7.50"): a single cell's own, or the means of the point's cells.
QStringList RdPointFigures(
    const std::vector<SweepCell>& cells, const RdPoint& point, RdMeasure measure);

// The chart title: the file's name, or "geometric mean of N files" (as the rate's means are
// taken: "mean of N files" for kbit/s).
QString RdTitle(const std::vector<SweepCell>& cells, RdRate rate = RdRate::Ratio);

// What one panel shows.
struct RdView {
    RdMeasure measure = RdMeasure::MemorylessEntropy;
    RdAxes axes;
    bool perFile = false;
};

// A new chart (the caller owns it) with one panel's curves: each block length its own colour,
// line style and marker shape (told apart in greyscale), points whose target was missed
// hollow; each curve is a line series and two scatter series (filled and hollow points) named
// "N = <block>", then a last scatter series, the mark (MarkRdChart). The axes are fitted to the
// points unless `x` and `y` are given (panels side by side share them); `font` sets every text's
// font when given, the title's bold and larger. The chart's own legend names the block lengths.
QChart* NewRdChart(const std::vector<SweepCell>& cells, const RdView& view, const QString& title,
    const std::optional<QFont>& font = {}, const std::optional<RdAxisFit>& x = {},
    const std::optional<RdAxisFit>& y = {});

// The curve of `view`'s RdCurves a series of NewRdChart's chart draws; nothing for a series that
// draws no curve's points (the mark).
std::optional<std::size_t> RdCurveOfSeries(const QAbstractSeries* series);
// Where a point lies in the chart's coordinates (a log axis plots the logarithm).
QPointF RdChartPosition(const RdPoint& point, RdRate axis);
// Rings the point at `position` (chart coordinates), or none.
void MarkRdChart(QChart* chart, std::optional<QPointF> position);

enum class RdChartFormat { Svg, Png };

// The format a chart file's name asks for: ".svg" or ".png"; nothing for another extension.
std::optional<RdChartFormat> RdChartFormatOf(const std::filesystem::path& path);

enum class RdLengthUnit { Pixels, Millimetres };

// A figure's size and what it shows. A size in millimetres prints at that size; one in pixels
// is that many pixels. Fonts are `fontPoints` at `dpi` (9 pt at 96 dpi is 12 pixels).
struct RdFigure {
    double width = 1600;
    double height = 560;
    RdLengthUnit unit = RdLengthUnit::Pixels;
    double dpi = 96;
    double fontPoints = 9;
    std::optional<RdMeasure> measure; // nothing: a panel for each of RdMeasures(cells)
    RdAxes axes;
    bool perFile = false;
};

inline constexpr int kRdMostPixels = 16384; // a side
inline constexpr double kRdLeastDpi = 30, kRdMostDpi = 2400;
inline constexpr double kRdLeastFontPoints = 4, kRdMostFontPoints = 72;

// "WxH" in pixels, "WxHpx" or "WxHmm" (a decimal point allowed in millimetres) into `figure`;
// false for anything else, or a side not above zero.
bool ParseRdFigureSize(std::string_view text, RdFigure& figure);
// The figure's size in pixels at its resolution.
QSize RdFigurePixels(const RdFigure& figure);
// Why the figure cannot be drawn (a side of more than kRdMostPixels or under 32 pixels, a
// resolution or font size outside their limits); empty when it can.
std::string RdFigureProblem(const RdFigure& figure);

// The family every text of a figure is set in: the first installed of a few common sans-serif
// families, else the system's general font's family. Needs a QGuiApplication.
QString RdFontFamily();

// Draws the figure in memory and returns the SVG or PNG file's bytes: the title, one legend for
// the whole figure (block lengths, the missed targets' hollow points, the single files' thin
// curves when drawn), and one panel per measure side by side with shared axes. The PNG is
// exactly RdFigurePixels(figure) and records the resolution; the SVG's size is in millimetres
// when asked so. Needs a QApplication (the offscreen platform will do). Throws Error for no
// cells, a measure the cells lack, or a figure RdFigureProblem refuses.
QByteArray RenderRdChart(
    const std::vector<SweepCell>& cells, RdChartFormat format, const RdFigure& figure = {});

// Renders the chart in the format `path`'s extension names and writes it to `path` whole or not
// at all (a full disk or a signal leaves what was there). Names that are not UTF-8 are used as
// given. Throws Error for another extension, what RenderRdChart refuses, or a file that cannot be
// written (the text names the path and the cause).
void WriteRdChart(const std::vector<SweepCell>& cells, const std::filesystem::path& path,
    const RdFigure& figure = {});

} // namespace dctlab
