// The rate-distortion chart's points: the same means as the sweep's table, and the points the
// axes cannot show left out.
#include "rd_chart.h"

#include "dctlab/sweep_report.h"

#include <gtest/gtest.h>

#include <cmath>

namespace dctlab {
namespace {

SweepCell Cell(std::size_t file, int target, double psnrDb, std::optional<std::int64_t> rar)
{
    SweepCell c;
    c.key = { file, 256, target };
    c.file = "f" + std::to_string(file) + ".wav";
    c.psnrDb = psnrDb;
    c.snrDb = psnrDb - 10;
    c.entropyRatioHundredths = 400 + 100 * static_cast<std::int64_t>(file);
    if (rar) {
        SweepArchiverResult run;
        run.ok = true;
        run.ratioHundredths = *rar;
        c.archivers[static_cast<std::size_t>(Archiver::Rar)] = run;
    }
    return c;
}

TEST(RdChart, PointsAreTheTablesMeans)
{
    const std::vector<SweepCell> cells = {
        Cell(0, 40, 41.5, 300), Cell(1, 40, INFINITY, 500), // coded without loss
        Cell(0, 30, 31.25, 800), Cell(1, 30, 30.75, std::nullopt), // rar failed here
        Cell(0, 20, INFINITY, 900),
        Cell(1, 20, INFINITY, 900), // both without loss: no PSNR to place it at
    };
    const auto means = SweepMeans(cells);
    ASSERT_EQ(means.size(), 3u);
    for (const RdMeasure measure : { RdMeasure::EntropyBound, RdMeasure::Rar }) {
        const auto curves = RdCurves(cells, measure);
        ASSERT_EQ(curves.size(), 1u);
        std::size_t drawn = 0;
        for (const SweepMeanRow& m : means) {
            const auto ratio = measure == RdMeasure::Rar
                ? m.ratios[static_cast<std::size_t>(Archiver::Rar)]
                : m.entropyRatio;
            const auto point = std::ranges::find(curves[0], m.targetPsnr, &RdPoint::targetPsnr);
            if (!ratio || !std::isfinite(m.psnrDb)) {
                EXPECT_EQ(point, curves[0].end()) << m.targetPsnr;
                continue;
            }
            ++drawn;
            ASSERT_NE(point, curves[0].end()) << m.targetPsnr;
            EXPECT_EQ(point->psnrDb, m.psnrDb);
            EXPECT_EQ(point->ratio, *ratio);
            EXPECT_EQ(point->cells.size(), 2u);
        }
        // The point of target 40 stands, at the PSNR of the file that lost something.
        EXPECT_EQ(drawn, measure == RdMeasure::Rar ? 1u : 2u);
        EXPECT_EQ(curves[0].back().psnrDb, 41.5);
    }
}

} // namespace
} // namespace dctlab
