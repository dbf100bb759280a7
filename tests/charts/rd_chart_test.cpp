// The rate-distortion chart: its points are the table's means (and the points the axes cannot
// show are left out), missed targets and single files are told apart, the axes tick round values
// around the data, and a figure file has the size, resolution, fonts and panels asked for.
#include "rd_chart.h"

#include "dctlab/error.h"
#include "dctlab/sweep_report.h"

#include <QApplication>
#include <QImage>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace dctlab {
namespace {

// The figures are drawn by Qt, offscreen, for the whole program.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override { app_.reset(); }

private:
    int argc_ = 1;
    char name_[12] = "chart_tests";
    char* argv_[2] = { name_, nullptr };
    std::unique_ptr<QApplication> app_;
};
[[maybe_unused]] const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

SweepCell Cell(
    std::size_t file, int target, double psnrDb, std::optional<std::int64_t> rar, int block = 256)
{
    SweepCell c;
    c.key = { file, block, target };
    c.file = "f" + std::to_string(file) + ".wav";
    c.psnrDb = psnrDb;
    c.snrDb = psnrDb - 10;
    c.segSnrDb = psnrDb - 12;
    c.lsdDb = 3.5 + static_cast<double>(file);
    c.samples = 8000;
    c.sampleRate = 8000;
    c.entropyBits = 2;
    c.entropyRatioHundredths = 400 + 100 * static_cast<std::int64_t>(file);
    if (rar) {
        SweepArchiverResult run;
        run.ok = true;
        run.ratioHundredths = *rar;
        run.archiveBytes = 1000 + *rar;
        c.archivers[static_cast<std::size_t>(Archiver::Rar)] = run;
    }
    return c;
}

TEST(RdChart, PointsAreTheTablesMeansOnEveryAxis)
{
    const std::vector<SweepCell> cells = {
        Cell(0, 40, 39.5, 300), Cell(1, 40, INFINITY, 500), // coded without loss
        Cell(0, 30, 29.25, 800), Cell(1, 30, 28.75, std::nullopt), // rar failed here
        Cell(0, 20, INFINITY, 900),
        Cell(1, 20, INFINITY, 900), // both without loss: no PSNR to place it at
    };
    const auto means = SweepMeans(cells);
    ASSERT_EQ(means.size(), 3u);
    // Each axis's figure of a row of means, read here without the tables.
    const std::pair<RdDistortion, double (*)(const SweepMeanRow&)> distortions[] = {
        { RdDistortion::Psnr, [](const SweepMeanRow& m) { return *m.Of("psnr_db"); } },
        { RdDistortion::Snr, [](const SweepMeanRow& m) { return *m.Of("snr_db"); } },
        { RdDistortion::SegSnr, [](const SweepMeanRow& m) { return *m.Of("segsnr_db"); } },
        { RdDistortion::Lsd, [](const SweepMeanRow& m) { return *m.Of("lsd_db"); } },
    };
    for (const RdMeasure measure : { RdMeasure::MemorylessEntropy, RdMeasure::Rar })
        for (const auto& [x, distortionOf] : distortions)
            for (const RdRate y : { RdRate::Ratio, RdRate::Kbps }) {
                const auto curves = RdCurves(cells, measure, { x, y });
                ASSERT_EQ(curves.size(), 1u);
                const auto& points = curves[0].points;
                std::size_t drawn = 0;
                for (const SweepMeanRow& m : means) {
                    const bool isRar = measure == RdMeasure::Rar;
                    const auto rate = y == RdRate::Ratio
                        ? m.Of(isRar ? "ratio_rar" : "ratio_entropy")
                        : m.Of(isRar ? "kbps_rar" : "kbps_entropy");
                    const double distortion = distortionOf(m);
                    const auto point
                        = std::ranges::find(points, m.targetPsnr, &RdPoint::targetPsnr);
                    if (!rate || !std::isfinite(distortion)) {
                        EXPECT_EQ(point, points.end()) << m.targetPsnr;
                        continue;
                    }
                    ++drawn;
                    ASSERT_NE(point, points.end()) << m.targetPsnr;
                    EXPECT_EQ(point->x, distortion);
                    EXPECT_EQ(point->y, *rate);
                    EXPECT_EQ(point->cells.size(), 2u);
                }
                if (x != RdDistortion::Psnr)
                    continue;
                // The point of target 40 stands, at the PSNR of the file that lost something.
                EXPECT_EQ(drawn, measure == RdMeasure::Rar ? 1u : 2u);
                EXPECT_EQ(points.back().x, 39.5);
            }
}

TEST(RdChart, MissedTargetsAreHollowAndSingleFilesGetCurvesOfTheirOwn)
{
    // File 1 is too quiet for 30 dB: every index zero, and the PSNR stays above the target.
    const std::vector<SweepCell> cells = {
        Cell(0, 40, 39.9, 300),
        Cell(1, 40, 39.7, 500),
        Cell(0, 30, 29.9, 800),
        Cell(1, 30, 33.0, 900),
    };
    EXPECT_FALSE(RdTargetMissed(cells[2]));
    EXPECT_TRUE(RdTargetMissed(cells[3]));

    const auto means = RdCurves(cells, RdMeasure::Rar);
    ASSERT_EQ(means.size(), 1u); // the files' curves only when asked for
    const auto curves = RdCurves(cells, RdMeasure::Rar, {}, true);
    ASSERT_EQ(curves.size(), 3u);
    EXPECT_FALSE(curves[0].file);
    const std::pair<std::optional<std::size_t>, std::vector<bool>> expected[] = {
        { std::nullopt, { true, false } }, // a mean is hollow when one of its cells missed
        { 0, { false, false } },
        { 1, { true, false } }, // by PSNR: 33 dB (30 missed) before 39.7 dB
    };
    for (std::size_t i = 0; i < curves.size(); ++i) {
        EXPECT_EQ(curves[i].file, expected[i].first) << i;
        ASSERT_EQ(curves[i].points.size(), 2u);
        for (std::size_t p = 0; p < 2; ++p)
            EXPECT_EQ(curves[i].points[p].targetMissed, expected[i].second[p]) << i << " " << p;
    }
    // A single file's point stands for its one cell, by its index in the whole list.
    EXPECT_EQ(curves[2].points[0].cells, std::vector<std::size_t> { 3 });
    EXPECT_EQ(curves[2].points[0].y, 9.0);
    // One file: nothing to add to the mean.
    EXPECT_EQ(RdCurves({ cells[0], cells[2] }, RdMeasure::Rar, {}, true).size(), 1u);
}

TEST(RdAxes, TicksAreRoundValuesAroundTheData)
{
    struct Case {
        double low, high;
        RdScale scale;
        double step;
        std::vector<double> ticks;
    };
    const Case cases[] = {
        // PSNR just under its targets: 5 dB ticks inside the room around the points.
        { 14.97, 49.98, RdScale::Linear, 5, { 15, 20, 25, 30, 35, 40, 45, 50 } },
        { 29.96, 29.96, RdScale::Linear, 5, { 25, 30, 35 } }, // one point: out to the ticks
        { -3.2, 12.4, RdScale::Linear, 5, { 0, 5, 10 } },
        { 0.5, 120, RdScale::Linear, 5, { 0, 20, 40, 60, 80, 100, 120 } }, // no room below 0
        // No least step: 1-2-5 of any size.
        { 12.3, 187, RdScale::Linear, 0, { 20, 40, 60, 80, 100, 120, 140, 160, 180 } },
        { 0.31, 0.74, RdScale::Linear, 0,
            { 0.3, 0.35, 0.4, 0.45, 0.5, 0.55, 0.6, 0.65, 0.7, 0.75 } },
        // Log: 1-2-5 within three decades, whole decades beyond.
        { 3.1, 17, RdScale::Log, 0, { 5, 10 } },
        { 7, 7, RdScale::Log, 0, { 5, 10 } },
        { 3.5, 370, RdScale::Log, 0, { 5, 10, 20, 50, 100, 200 } },
        { 1.3, 95, RdScale::Log, 0, { 2, 5, 10, 20, 50, 100 } },
        { 1.6, 2400, RdScale::Log, 0, { 10, 100, 1000 } },
        { 0.8, 1.9, RdScale::Log, 0, { 0.5, 1, 2 } },
    };
    for (const Case& c : cases) {
        const RdAxisFit fit = FitRdAxis(c.low, c.high, c.scale, c.step);
        ASSERT_EQ(fit.ticks.size(), c.ticks.size()) << c.low << ".." << c.high;
        for (std::size_t i = 0; i < c.ticks.size(); ++i)
            EXPECT_NEAR(fit.ticks[i], c.ticks[i], 1e-9 * c.ticks.back()) << c.low << " " << i;
        EXPECT_LE(fit.low, fit.ticks.front());
        EXPECT_GE(fit.high, fit.ticks.back());
        EXPECT_LT(fit.low, c.low);
        EXPECT_GT(fit.high, c.high);
    }
    // Fewer labels where they must not crowd: 20 dB steps in at most three intervals.
    EXPECT_EQ(
        FitRdAxis(14.97, 49.98, RdScale::Linear, 5, 3).ticks, (std::vector<double> { 20, 40 }));
    EXPECT_THROW(FitRdAxis(NAN, 1, RdScale::Linear), std::invalid_argument);
    EXPECT_THROW(FitRdAxis(2, 1, RdScale::Linear), std::invalid_argument);
    EXPECT_THROW(FitRdAxis(0, 10, RdScale::Log), std::invalid_argument);
    EXPECT_THROW(FitRdAxis(1, INFINITY, RdScale::Log), std::invalid_argument);
}

TEST(RdAxes, EveryRowIsFoundByItsNameAndReadsTheCell)
{
    const SweepCell cell = Cell(0, 30, 29.5, 750);
    for (const RdDistortionRow& row : RdDistortionTable()) {
        EXPECT_EQ(RdDistortionNamed(row.key), row.axis);
        EXPECT_TRUE(row.ofCell(cell));
        EXPECT_NE(std::string(row.title).find(row.lowerIsBetter ? "lower is better" : "dB"),
            std::string::npos)
            << row.key;
    }
    for (const RdRateRow& row : RdRateTable())
        EXPECT_EQ(RdRateNamed(row.key), row.axis);
    for (const RdMeasureRow& row : RdMeasureTable())
        EXPECT_EQ(RdMeasureNamed(row.key), row.measure);
    EXPECT_FALSE(RdDistortionNamed("PSNR"));
    EXPECT_EQ(RdDistortionTable()[0].axis, RdDistortion::Psnr); // the defaults
    EXPECT_EQ(RdRateTable()[0].axis, RdRate::Ratio);
    EXPECT_EQ(RdDistortionRowOf(RdDistortion::Snr).ofCell(cell), 19.5);
    EXPECT_EQ(RdRateOfCell(cell, RdMeasure::Rar, RdRate::Ratio), 7.5);
    EXPECT_EQ(RdRateOfCell(cell, RdMeasure::Bzip, RdRate::Ratio), std::nullopt);
    EXPECT_EQ(RdRateOfCell(cell, RdMeasure::MemorylessEntropy, RdRate::Ratio), 4.0);
    EXPECT_EQ(RdRateOfCell(cell, RdMeasure::Rar, RdRate::Kbps), 1750 * 8 / 1000.0); // in 1 s
    EXPECT_EQ(RdDistortionRowOf(RdDistortion::Lsd).ofCell(cell), 3.5);
    SweepCell unmeasured = cell;
    unmeasured.lsdDb = NAN;
    EXPECT_EQ(RdDistortionRowOf(RdDistortion::Lsd).ofCell(unmeasured), std::nullopt);
}

TEST(RdFigureSize, ParsesPixelsAndMillimetresAndRefusesTheRest)
{
    const std::pair<const char*, std::optional<std::pair<double, RdLengthUnit>>> cases[] = {
        { "1600x560", std::pair { 1600.0, RdLengthUnit::Pixels } },
        { "800x600px", std::pair { 800.0, RdLengthUnit::Pixels } },
        { "160x70mm", std::pair { 160.0, RdLengthUnit::Millimetres } },
        { "80.5x50mm", std::pair { 80.5, RdLengthUnit::Millimetres } },
        { "80.5x50", std::nullopt }, // a fraction of a pixel
        { "x50", std::nullopt },
        { "0x50", std::nullopt },
        { "-5x50mm", std::nullopt },
        { "16x9cm", std::nullopt },
        { "1600", std::nullopt },
        { "1600x560x2", std::nullopt },
    };
    for (const auto& [text, expected] : cases) {
        RdFigure figure;
        EXPECT_EQ(ParseRdFigureSize(text, figure), expected.has_value()) << text;
        if (expected) {
            EXPECT_EQ(figure.width, expected->first) << text;
            EXPECT_EQ(figure.unit, expected->second) << text;
        }
    }
    RdFigure figure;
    ASSERT_TRUE(ParseRdFigureSize("160x70mm", figure));
    figure.dpi = 300;
    EXPECT_EQ(RdFigurePixels(figure), QSize(1890, 827));
    EXPECT_EQ(RdFigureProblem(figure), "");
    figure.dpi = 2400; // 15118 x 6614 pixels: allowed
    EXPECT_EQ(RdFigureProblem(figure), "");
    figure.width = 200; // 18898 pixels wide
    EXPECT_NE(RdFigureProblem(figure).find("18898x6614 pixels"), std::string::npos);
    figure = {};
    figure.fontPoints = 100;
    EXPECT_NE(RdFigureProblem(figure).find("font size"), std::string::npos);
    figure = {};
    figure.dpi = 0;
    EXPECT_NE(RdFigureProblem(figure).find("resolution"), std::string::npos);
}

// The figure of a two-file sweep with RAR and BZIP ratios.
std::vector<SweepCell> TwoFiles()
{
    std::vector<SweepCell> cells;
    for (const std::size_t file : { 0u, 1u })
        for (const int block : { 64, 1024 })
            for (const auto& [target, psnr] :
                { std::pair { 45, 44.9 }, { 30, 29.8 }, { 15, 16.0 } }) {
                SweepCell c = Cell(file, target, psnr, 150 * (50 - target), block);
                SweepArchiverResult bzip;
                bzip.ok = true;
                bzip.ratioHundredths = 120 * (50 - target);
                c.archivers[static_cast<std::size_t>(Archiver::Bzip)] = bzip;
                cells.push_back(c);
            }
    return cells;
}

// The SVG's text elements: each one's font family and size, and its text.
struct SvgText {
    QString family;
    QString size;
    QString text;
};
std::vector<SvgText> SvgTexts(const QByteArray& svg)
{
    std::vector<SvgText> texts;
    std::vector<std::pair<QString, QString>> fonts { {} }; // inherited down the elements
    QXmlStreamReader xml(svg);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            auto font = fonts.back();
            if (xml.attributes().hasAttribute("font-family"))
                font.first = xml.attributes().value("font-family").toString();
            if (xml.attributes().hasAttribute("font-size"))
                font.second = xml.attributes().value("font-size").toString();
            fonts.push_back(font);
            if (xml.name() == QStringLiteral("text")) {
                const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                texts.push_back({ font.first, font.second, text.simplified() });
                fonts.pop_back();
            }
        } else if (xml.isEndElement()) {
            fonts.pop_back();
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return texts;
}

TEST(RdFigureFile, HasTheSizeResolutionFontAndPanelsAskedFor)
{
    const auto cells = TwoFiles();
    RdFigure figure;
    EXPECT_TRUE(ParseRdFigureSize("160x70mm", figure));
    figure.dpi = 200;
    figure.fontPoints = 8;
    const QImage png = QImage::fromData(RenderRdChart(cells, RdChartFormat::Png, figure), "PNG");
    EXPECT_EQ(png.size(), QSize(1260, 551));
    EXPECT_EQ(png.dotsPerMeterX(), 7874); // 200 dpi

    const QString family = RdFontFamily();
    ASSERT_FALSE(family.isEmpty());
    std::map<QString, int> sizes; // how many texts at each font size
    auto textsOf = [&](const RdFigure& f) {
        const auto texts = SvgTexts(RenderRdChart(cells, RdChartFormat::Svg, f));
        QStringList all;
        sizes.clear();
        for (const SvgText& t : texts) {
            if (t.text.isEmpty())
                continue;
            EXPECT_EQ(QString(t.family).remove(QChar(0x27)).remove(QChar(0x22)), family)
                << t.text.toStdString();
            ++sizes[t.size];
            all << t.text;
        }
        return all;
    };
    QStringList all = textsOf(figure);
    // One panel per measure, one legend and one distortion title for the figure, the PSNR said
    // for what it is.
    EXPECT_TRUE(
        all.contains("memoryless entropy H0") && all.contains("RAR") && all.contains("BZIP"));
    EXPECT_EQ(all.count("N = 64"), 1);
    EXPECT_EQ(all.count("N = 1024"), 1);
    EXPECT_EQ(all.count("target not reached"), 1); // 15 dB reached 16 dB
    EXPECT_EQ(all.count("PSNR of the coefficients, dB (peak 10⁸)"), 1)
        << all.join("|").toStdString();
    ASSERT_FALSE(sizes.empty());
    const auto [bodySize, bodyCount]
        = *std::ranges::max_element(sizes, {}, [](auto& s) { return s.second; });

    // One measure, SNR across, the files' curves, and a larger font.
    figure.measure = RdMeasure::Bzip;
    figure.axes.x = RdDistortion::Snr;
    figure.perFile = true;
    figure.fontPoints = 16;
    all = textsOf(figure);
    EXPECT_FALSE(all.contains("RAR"));
    EXPECT_TRUE(all.contains("Rate–distortion: geometric mean of 2 files, BZIP"))
        << all.join('|').toStdString();
    EXPECT_TRUE(all.contains("single files"));
    EXPECT_EQ(all.count("SNR of the restored samples, dB"), 1);
    figure.axes.y = RdRate::Kbps; // an arithmetic mean
    EXPECT_TRUE(textsOf(figure).contains("Rate–distortion: mean of 2 files, BZIP"));
    const auto [bigSize, bigCount]
        = *std::ranges::max_element(sizes, {}, [](auto& s) { return s.second; });
    EXPECT_GT(bigSize.toDouble(), bodySize.toDouble() * 1.5) << bigSize.toStdString();

    figure.measure = RdMeasure::Rk; // not run
    EXPECT_THROW(RenderRdChart(cells, RdChartFormat::Svg, figure), Error);
    figure = {};
    figure.width = 20000;
    EXPECT_THROW(RenderRdChart(cells, RdChartFormat::Png, figure), Error);
    EXPECT_THROW(RenderRdChart({}, RdChartFormat::Png), Error);
}

} // namespace
} // namespace dctlab
