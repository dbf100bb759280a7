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

std::optional<double> MeasureOf(const SweepCell& cell, RdMeasure measure)
{
    if (measure == RdMeasure::EntropyBound)
        return static_cast<double>(cell.entropyRatioHundredths) / 100;
    const auto& run = cell.archivers[static_cast<std::size_t>(measure) - 1];
    if (!run || !run->ok || run->ratioHundredths <= 0)
        return std::nullopt;
    return static_cast<double>(run->ratioHundredths) / 100;
}

// Nice log-axis limits: powers of ten around the values.
std::pair<double, double> LogRange(double low, double high)
{
    return { std::pow(10.0, std::floor(std::log10(low))),
        std::pow(10.0, std::ceil(std::log10(high))) };
}

std::pair<double, double> PsnrRange(double low, double high)
{
    return { 5 * std::floor(low / 5), 5 * std::ceil(high / 5) };
}

} // namespace

QString RdMeasureName(RdMeasure measure)
{
    switch (measure) {
    case RdMeasure::EntropyBound:
        return QStringLiteral("entropy bound");
    case RdMeasure::Rar:
        return QStringLiteral("RAR");
    case RdMeasure::Rk:
        return QStringLiteral("RK");
    case RdMeasure::Bzip:
        break;
    }
    return QStringLiteral("BZIP");
}

std::vector<std::vector<RdPoint>> RdCurves(const std::vector<SweepCell>& cells, RdMeasure measure)
{
    struct Gathered {
        std::size_t files = 0;
        double psnr = 0;
        long double logs = 0;
        std::vector<std::size_t> cells;
        bool complete = true;
    };
    std::map<int, std::map<int, Gathered>> byBlock;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const SweepCell& c = cells[i];
        Gathered& g = byBlock[c.key.block][c.key.targetPsnr];
        const auto value = MeasureOf(c, measure);
        g.cells.push_back(i);
        if (!value || !std::isfinite(c.psnrDb)) {
            g.complete = false;
            continue;
        }
        ++g.files;
        g.psnr += c.psnrDb;
        g.logs += std::log(static_cast<long double>(*value));
    }
    std::vector<std::vector<RdPoint>> curves;
    for (const auto& [block, targets] : byBlock) {
        std::vector<RdPoint> curve;
        for (const auto& [target, g] : targets) {
            if (!g.complete || g.files == 0)
                continue;
            const auto n = static_cast<double>(g.files);
            curve.push_back({ block, target, g.psnr / n,
                static_cast<double>(std::exp(g.logs / static_cast<long double>(n))), g.cells });
        }
        std::ranges::sort(curve, {}, &RdPoint::psnrDb);
        if (!curve.empty())
            curves.push_back(std::move(curve));
    }
    return curves;
}

std::vector<RdMeasure> RdMeasures(const std::vector<SweepCell>& cells)
{
    std::vector<RdMeasure> measures { RdMeasure::EntropyBound };
    for (const RdMeasure m : { RdMeasure::Rar, RdMeasure::Rk, RdMeasure::Bzip })
        if (std::ranges::any_of(cells, [&](const SweepCell& c) {
                return c.archivers[static_cast<std::size_t>(m) - 1].has_value();
            }))
            measures.push_back(m);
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

    auto* x = new QValueAxis;
    x->setTitleText(QStringLiteral("PSNR, dB"));
    x->setLabelFormat(QStringLiteral("%g"));
    auto* y = new QLogValueAxis;
    y->setTitleText(QStringLiteral("compression ratio"));
    y->setBase(10);
    y->setLabelFormat(QStringLiteral("%g"));
    y->setMinorTickCount(8);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);

    double psnrLow = INFINITY, psnrHigh = -INFINITY, ratioLow = INFINITY, ratioHigh = -INFINITY;
    for (const auto& curve : RdCurves(cells, measure)) {
        auto* series = new QLineSeries;
        series->setName(QStringLiteral("N = %1").arg(curve.front().block));
        QPen pen(BlockColour(curve.front().block));
        pen.setWidthF(2);
        series->setPen(pen);
        series->setPointsVisible(true);
        for (const RdPoint& p : curve) {
            series->append(p.psnrDb, p.ratio);
            psnrLow = std::min(psnrLow, p.psnrDb);
            psnrHigh = std::max(psnrHigh, p.psnrDb);
            ratioLow = std::min(ratioLow, p.ratio);
            ratioHigh = std::max(ratioHigh, p.ratio);
        }
        chart->addSeries(series);
        series->attachAxis(x);
        series->attachAxis(y);
    }
    if (!psnrRange && std::isfinite(psnrLow))
        psnrRange = PsnrRange(psnrLow, psnrHigh);
    if (!ratioRange && std::isfinite(ratioLow))
        ratioRange = LogRange(ratioLow, ratioHigh);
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

    // Shared axes: the ranges of every panel's points together.
    const auto measures = RdMeasures(cells);
    double psnrLow = INFINITY, psnrHigh = -INFINITY, ratioLow = INFINITY, ratioHigh = -INFINITY;
    for (const RdMeasure m : measures)
        for (const auto& curve : RdCurves(cells, m))
            for (const RdPoint& p : curve) {
                psnrLow = std::min(psnrLow, p.psnrDb);
                psnrHigh = std::max(psnrHigh, p.psnrDb);
                ratioLow = std::min(ratioLow, p.ratio);
                ratioHigh = std::max(ratioHigh, p.ratio);
            }
    std::optional<std::pair<double, double>> psnrRange, ratioRange;
    if (std::isfinite(psnrLow)) {
        psnrRange = PsnrRange(psnrLow, psnrHigh);
        ratioRange = LogRange(ratioLow, ratioHigh);
    }

    QGraphicsScene scene(0, 0, size.width(), size.height());
    scene.setBackgroundBrush(Qt::white);
    constexpr int kTitleHeight = 40;
    auto* title = scene.addSimpleText(QStringLiteral("Rate–distortion: %1").arg(RdTitle(cells)),
        QFont(QString(), 14, QFont::Bold));
    title->setPos((size.width() - title->boundingRect().width()) / 2, 8);
    const double panelWidth
        = static_cast<double>(size.width()) / static_cast<double>(measures.size());
    for (std::size_t i = 0; i < measures.size(); ++i) {
        QChart* chart
            = NewRdChart(cells, measures[i], RdMeasureName(measures[i]), psnrRange, ratioRange);
        chart->setGeometry(QRectF(panelWidth * static_cast<double>(i), kTitleHeight, panelWidth,
            size.height() - kTitleHeight));
        scene.addItem(chart); // the scene owns it from here
    }

    // Drawn in memory: the file is written whole, by the caller, or not at all.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    bool drawn = false;
    if (format == RdChartFormat::Svg) {
        QSvgGenerator svg;
        svg.setOutputDevice(&buffer);
        svg.setSize(size);
        svg.setViewBox(QRect(QPoint(0, 0), size));
        svg.setTitle(title->text());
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
    if (!drawn || bytes.isEmpty())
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
    // A file is replaced whole; a device or a named pipe cannot be, and must not be replaced by
    // a file (root could lose /dev/null so).
    struct stat info { };
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
        throw Error("cannot write the chart to " + path.string() + ": not a regular file");
    try {
        WriteWholeFile(path,
            { reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                static_cast<std::size_t>(bytes.size()) });
    } catch (const Error& error) {
        throw Error("cannot write the chart to " + path.string() + ": " + error.what());
    }
}

} // namespace dctlab
