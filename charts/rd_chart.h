// The rate-distortion chart of a sweep: compression ratio (log scale) against the PSNR reached,
// one curve per block length, one panel per measure.
#pragma once

#include "dctlab/sweep.h"

#include <QString>
#include <QtCharts/QChart>

#include <filesystem>
#include <vector>

namespace dctlab {

// What a panel plots: the entropy bound or one archiver's ratio.
enum class RdMeasure { EntropyBound, Rar, Rk, Bzip };
QString RdMeasureName(RdMeasure measure);

// One point of a curve: the mean PSNR reached across the files of a (block, target) and the
// geometric mean of the measure's ratio. `cells` are the indices of the cells it stands for.
struct RdPoint {
    int block = 0;
    int targetPsnr = 0;
    double psnrDb = 0;
    double ratio = 0;
    std::vector<std::size_t> cells;
};

// The points of `measure`, by block length, each curve ordered by PSNR. A (block, target) that
// lacks the measure in some file, or whose PSNR is not finite, is left out.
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

// Draws one panel per measure of RdMeasures(cells), side by side with shared axes, under the
// title, and writes it to `path`: SVG for a name ending in ".svg", PNG for ".png". Needs a
// QApplication (the offscreen platform will do). The PNG is exactly `size` pixels.
// Throws Error for another extension, no cells, or a file that cannot be written.
void WriteRdChart(const std::vector<SweepCell>& cells, const std::filesystem::path& path,
    QSize size = { 1600, 560 });

} // namespace dctlab
