#include "rd_chart.h"

#include "dctlab/atomic_output.h"
#include "dctlab/display_name.h"
#include "dctlab/error.h"
#include "dctlab/sweep_report.h"

#include <QBuffer>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtCharts/QLogValueAxis>
#include <QtCharts/QValueAxis>

#include <algorithm>
#include <cmath>
#include <map>
#include <sys/stat.h>

namespace dctlab {

namespace {

// One colour per block length, told apart in print and by colour-blind readers (Okabe-Ito).
QColor BlockColour(int block)
{
    switch (block) {
    case 16:
        return QColor(0xE6, 0x9F, 0x00);
    case 64:
        return QColor(0x56, 0xB4, 0xE9);
    case 256:
        return QColor(0x00, 0x9E, 0x73);
    case 1024:
        return QColor(0xD5, 0x5E, 0x00);
    default:
        return QColor(0x00, 0x72, 0xB2);
    }
}

// Each measure and its panel's name, in the panels' order; the archiver a measure reads is
// RdMeasureArchiver's.
struct MeasureEntry {
    RdMeasure measure;
    const char* name;
};
constexpr MeasureEntry kMeasureEntries[] = {
    { RdMeasure::EntropyBound, "memoryless entropy H0" },
    { RdMeasure::Rar, "RAR" },
    { RdMeasure::Rk, "RK" },
    { RdMeasure::Bzip, "BZIP" },
};

constexpr const MeasureEntry& EntryOf(RdMeasure measure)
{
    for (const MeasureEntry& entry : kMeasureEntries)
        if (entry.measure == measure)
            return entry;
    return kMeasureEntries[0];
}

// The mean ratio of `measure` in a row of means; nothing when some file lacks it.
std::optional<double> RatioOf(const SweepMeanRow& means, RdMeasure measure)
{
    const auto archiver = RdMeasureArchiver(measure);
    return archiver ? means.ratios[ArchiverIndex(*archiver)] : means.entropyRatio;
}

// The lowest and highest PSNR and ratio of some points.
struct PointRanges {
    double psnrLow = INFINITY, psnrHigh = -INFINITY, ratioLow = INFINITY, ratioHigh = -INFINITY;

    void Add(const RdPoint& p)
    {
        psnrLow = std::min(psnrLow, p.psnrDb);
        psnrHigh = std::max(psnrHigh, p.psnrDb);
        ratioLow = std::min(ratioLow, p.ratio);
        ratioHigh = std::max(ratioHigh, p.ratio);
    }
    bool Empty() const { return !std::isfinite(psnrLow); }
};

// Nice log-axis limits: powers of ten around the values.
std::pair<double, double> LogRange(double low, double high)
{
    return { std::pow(10.0, std::floor(std::log10(low))),
        std::pow(10.0, std::ceil(std::log10(high))) };
}

// PSNR-axis limits on whole steps of 5 dB around the values.
std::pair<double, double> PsnrRange(double low, double high)
{
    constexpr double kStepDb = 5;
    return { kStepDb * std::floor(low / kStepDb), kStepDb * std::ceil(high / kStepDb) };
}

// The two axes of a panel, added to `chart`: PSNR in dB across, the ratio on a log scale up.
std::pair<QValueAxis*, QLogValueAxis*> AddAxes(QChart* chart)
{
    auto* x = new QValueAxis;
    x->setTitleText(QStringLiteral("PSNR, dB"));
    x->setLabelFormat(QStringLiteral("%g"));
    auto* y = new QLogValueAxis;
    y->setTitleText(QStringLiteral("compression ratio"));
    y->setBase(10);
    y->setLabelFormat(QStringLiteral("%g"));
    constexpr int kTicksBetweenPowersOfTen = 8; // 2, 3, ..., 9
    y->setMinorTickCount(kTicksBetweenPowersOfTen);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    return { x, y };
}

// One block length's curve, in its colour, on the chart's axes.
void AddCurve(QChart* chart, const std::vector<RdPoint>& curve, QAbstractAxis* x, QAbstractAxis* y)
{
    auto* series = new QLineSeries;
    series->setName(QStringLiteral("N = %1").arg(curve.front().block));
    QPen pen(BlockColour(curve.front().block));
    pen.setWidthF(2);
    series->setPen(pen);
    series->setPointsVisible(true);
    for (const RdPoint& p : curve)
        series->append(p.psnrDb, p.ratio);
    chart->addSeries(series);
    series->attachAxis(x);
    series->attachAxis(y);
}

constexpr int kTitleHeight = 40; // above the panels, for the chart's title

// The chart's title, centred above the panels; the scene owns it.
QGraphicsSimpleTextItem* AddTitle(QGraphicsScene& scene, const QString& text, QSize size)
{
    auto* title = scene.addSimpleText(text, QFont(QString(), 14, QFont::Bold));
    title->setPos((size.width() - title->boundingRect().width()) / 2, 8);
    return title;
}

// One panel per measure, side by side under the title, all on the same axes.
void AddPanels(QGraphicsScene& scene, const std::vector<SweepCell>& cells,
    const std::vector<RdMeasure>& measures, QSize size)
{
    PointRanges ranges;
    for (const RdMeasure m : measures)
        for (const auto& curve : RdCurves(cells, m))
            std::ranges::for_each(curve, [&](const RdPoint& p) { ranges.Add(p); });
    std::optional<std::pair<double, double>> psnrRange, ratioRange;
    if (!ranges.Empty()) {
        psnrRange = PsnrRange(ranges.psnrLow, ranges.psnrHigh);
        ratioRange = LogRange(ranges.ratioLow, ranges.ratioHigh);
    }
    const double panelWidth
        = static_cast<double>(size.width()) / static_cast<double>(measures.size());
    for (std::size_t i = 0; i < measures.size(); ++i) {
        QChart* chart
            = NewRdChart(cells, measures[i], RdMeasureName(measures[i]), psnrRange, ratioRange);
        chart->setGeometry(QRectF(panelWidth * static_cast<double>(i), kTitleHeight, panelWidth,
            size.height() - kTitleHeight));
        scene.addItem(chart); // the scene owns it from here
    }
}

// The scene drawn into an SVG or PNG file's bytes; empty when it could not be drawn.
QByteArray EncodeScene(
    QGraphicsScene& scene, RdChartFormat format, QSize size, const QString& title)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    bool drawn = false;
    if (format == RdChartFormat::Svg) {
        QSvgGenerator svg;
        svg.setOutputDevice(&buffer);
        svg.setSize(size);
        svg.setViewBox(QRect(QPoint(0, 0), size));
        svg.setTitle(title);
        QPainter painter;
        if (painter.begin(&svg)) {
            scene.render(&painter);
            drawn = painter.end();
        }
    } else {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        scene.render(&painter);
        painter.end();
        drawn = image.save(&buffer, "PNG");
    }
    buffer.close();
    return drawn ? bytes : QByteArray();
}

// A file is replaced whole; a device or a named pipe cannot be, and must not be replaced by a
// file (root could lose /dev/null so).
void RefuseToReplaceAnythingButAFile(const std::filesystem::path& path)
{
    struct stat info { };
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
        throw Error("cannot write the chart to " + path.string() + ": not a regular file");
}

} // namespace

QString RdMeasureName(RdMeasure measure)
{
    return QString::fromUtf8(EntryOf(measure).name);
}

std::vector<std::vector<RdPoint>> RdCurves(const std::vector<SweepCell>& cells, RdMeasure measure)
{
    std::map<std::pair<int, int>, std::vector<std::size_t>> cellsOf; // by (block, target)
    for (std::size_t i = 0; i < cells.size(); ++i)
        cellsOf[{ cells[i].key.block, cells[i].key.targetPsnr }].push_back(i);
    std::map<int, std::vector<RdPoint>> byBlock;
    for (const SweepMeanRow& means : SweepMeans(cells)) {
        const auto ratio = RatioOf(means, measure);
        // Points the axes cannot show: a ratio some file lacks or of zero (a log axis), an
        // infinite PSNR (every file coded without loss).
        if (!ratio || *ratio <= 0 || !std::isfinite(means.psnrDb))
            continue;
        byBlock[means.block].push_back({ means.block, means.targetPsnr, means.psnrDb, *ratio,
            cellsOf[{ means.block, means.targetPsnr }] });
    }
    std::vector<std::vector<RdPoint>> curves;
    for (auto& [block, curve] : byBlock) {
        std::ranges::sort(curve, {}, &RdPoint::psnrDb);
        curves.push_back(std::move(curve));
    }
    return curves;
}

std::vector<RdMeasure> RdMeasures(const std::vector<SweepCell>& cells)
{
    std::vector<RdMeasure> measures;
    for (const MeasureEntry& entry : kMeasureEntries)
        if (const auto archiver = RdMeasureArchiver(entry.measure);
            !archiver || std::ranges::any_of(cells, [&](const SweepCell& c) {
                return c.archivers[ArchiverIndex(*archiver)].has_value();
            }))
            measures.push_back(entry.measure);
    return measures;
}

QString RdTitle(const std::vector<SweepCell>& cells)
{
    std::vector<std::size_t> files;
    for (const SweepCell& c : cells)
        if (std::ranges::find(files, c.key.file) == files.end())
            files.push_back(c.key.file);
    if (files.size() == 1)
        return QString::fromStdString(DisplayName(cells.front().file.filename()));
    return QStringLiteral("geometric mean of %1 files").arg(files.size());
}

QChart* NewRdChart(const std::vector<SweepCell>& cells, RdMeasure measure, const QString& title,
    std::optional<std::pair<double, double>> psnrRange,
    std::optional<std::pair<double, double>> ratioRange)
{
    auto* chart = new QChart;
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setTitle(title);
    chart->legend()->setAlignment(Qt::AlignRight);
    const auto [x, y] = AddAxes(chart);
    PointRanges ranges;
    for (const auto& curve : RdCurves(cells, measure)) {
        AddCurve(chart, curve, x, y);
        std::ranges::for_each(curve, [&](const RdPoint& p) { ranges.Add(p); });
    }
    if (!psnrRange && !ranges.Empty())
        psnrRange = PsnrRange(ranges.psnrLow, ranges.psnrHigh);
    if (!ratioRange && !ranges.Empty())
        ratioRange = LogRange(ranges.ratioLow, ranges.ratioHigh);
    if (psnrRange)
        x->setRange(psnrRange->first, psnrRange->second);
    if (ratioRange)
        y->setRange(ratioRange->first, ratioRange->second);
    return chart;
}

std::optional<RdChartFormat> RdChartFormatOf(const std::filesystem::path& path)
{
    const auto extension = path.extension();
    if (extension == ".svg")
        return RdChartFormat::Svg;
    if (extension == ".png")
        return RdChartFormat::Png;
    return std::nullopt;
}

QByteArray RenderRdChart(const std::vector<SweepCell>& cells, RdChartFormat format, QSize size)
{
    if (cells.empty())
        throw Error("no cells to chart");
    QGraphicsScene scene(0, 0, size.width(), size.height());
    scene.setBackgroundBrush(Qt::white);
    const auto* title
        = AddTitle(scene, QStringLiteral("Rate–distortion: %1").arg(RdTitle(cells)), size);
    AddPanels(scene, cells, RdMeasures(cells), size);
    // Drawn in memory: the file is written whole, by the caller, or not at all.
    const QByteArray bytes = EncodeScene(scene, format, size, title->text());
    if (bytes.isEmpty())
        throw Error("the chart could not be drawn");
    return bytes;
}

void WriteRdChart(
    const std::vector<SweepCell>& cells, const std::filesystem::path& path, QSize size)
{
    const auto format = RdChartFormatOf(path);
    if (!format)
        throw Error("the chart's file name must end in .svg or .png: " + path.string());
    const QByteArray bytes = RenderRdChart(cells, *format, size);
    RefuseToReplaceAnythingButAFile(path);
    try {
        WriteWholeFile(path,
            { reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                static_cast<std::size_t>(bytes.size()) });
    } catch (const Error& error) {
        throw Error("cannot write the chart to " + path.string() + ": " + error.what());
    }
}

} // namespace dctlab
