// The rate-distortion chart of a sweep: compression ratio (log scale) against the PSNR reached,
// one curve per block length, one panel per measure.
#pragma once

#include "dctlab/sweep.h"

#include <QByteArray>
#include <QString>
#include <QtCharts/QChart>

#include <array>
#include <filesystem>
#include <optional>
#include <vector>

namespace dctlab {

// What a panel plots: the entropy bound or one archiver's ratio.
enum class RdMeasure { EntropyBound, Rar, Rk, Bzip };

// The measure that plots each archiver's ratio, in the order of kArchivers.
struct RdArchiverMeasure {
    RdMeasure measure;
    Archiver archiver;
};
inline constexpr std::array<RdArchiverMeasure, kArchivers.size()> kRdArchiverMeasures { {
    { RdMeasure::Rar, Archiver::Rar },
    { RdMeasure::Rk, Archiver::Rk },
    { RdMeasure::Bzip, Archiver::Bzip },
} };
static_assert(
    [] {
        for (std::size_t i = 0; i < kArchivers.size(); ++i)
            if (kRdArchiverMeasures[i].archiver != kArchivers[i].archiver)
                return false;
        return true;
    }(),
    "one measure per archiver, in the order of kArchivers");

// The archiver whose ratio `measure` plots; nothing for the entropy bound.
constexpr std::optional<Archiver> RdMeasureArchiver(RdMeasure measure)
{
    for (const auto& [m, archiver] : kRdArchiverMeasures)
        if (m == measure)
            return archiver;
    return std::nullopt;
}
QString RdMeasureName(RdMeasure measure);

// One point of a curve: the means of a (block, target) across files as SweepMeans takes them
// (the PSNR's over the files where it is finite, the measure's ratio geometric). `cells` are the
// indices of the cells it stands for.
struct RdPoint {
    int block = 0;
    int targetPsnr = 0;
    double psnrDb = 0;
    double ratio = 0;
    std::vector<std::size_t> cells;
};

// The points of `measure`, by block length, each curve ordered by PSNR. A (block, target) that
// lacks the measure in some file, or whose mean PSNR is infinite (every file coded without
// loss), is left out: the axes could not show it.
std::vector<std::vector<RdPoint>> RdCurves(const std::vector<SweepCell>& cells, RdMeasure measure);

// The measures the cells carry: the entropy bound, then each archiver run on them.
std::vector<RdMeasure> RdMeasures(const std::vector<SweepCell>& cells);

// The chart title: the file's name, or "geometric mean of N files".
QString RdTitle(const std::vector<SweepCell>& cells);

// A new chart (the caller owns it) with one panel's curves for `measure`; the axes are fixed
// to `psnrRange` and `ratioRange` when given, so that panels side by side share them.
QChart* NewRdChart(const std::vector<SweepCell>& cells, RdMeasure measure, const QString& title,
    std::optional<std::pair<double, double>> psnrRange = {},
    std::optional<std::pair<double, double>> ratioRange = {});

enum class RdChartFormat { Svg, Png };

// The format a chart file's name asks for: ".svg" or ".png"; nothing for another extension.
std::optional<RdChartFormat> RdChartFormatOf(const std::filesystem::path& path);

// Draws one panel per measure of RdMeasures(cells), side by side with shared axes, under the
// title, in memory, and returns the bytes of the SVG or PNG file. Needs a QApplication (the
// offscreen platform will do). The PNG is exactly `size` pixels. Throws Error for no cells.
QByteArray RenderRdChart(
    const std::vector<SweepCell>& cells, RdChartFormat format, QSize size = { 1600, 560 });

// Renders the chart in the format `path`'s extension names and writes it to `path` whole or not
// at all (a full disk or a signal leaves what was there). Names that are not UTF-8 are used as
// given. Throws Error for another extension, no cells, or a file that cannot be written (the
// text names the path and the cause).
void WriteRdChart(const std::vector<SweepCell>& cells, const std::filesystem::path& path,
    QSize size = { 1600, 560 });

} // namespace dctlab
