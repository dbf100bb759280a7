/*
 * Turns sweep cells into rate–distortion charts with Qt Charts. Cells are grouped by block length
 * and target into rows of means (SweepMeans), and each block length becomes one curve; on request,
 * each file gets its own curves too. NewRdChart builds one chart with category axes fitted by
 * FitRdAxis. RenderRdChart lays out a figure with one panel per measure in a graphics scene, with
 * a shared title, legend, axis titles and axis fits, and encodes it in memory as SVG or PNG.
 * WriteRdChart checks the file name and the target, then writes the bytes whole. Every curve's
 * series carry the curve's index so a clicked series leads back to RdCurves' result, and
 * MarkRdChart finds the selection ring by its series name.
 */
#include "rd_chart.h"

#include "dctlab/atomic_output.h"
#include "dctlab/display_name.h"
#include "dctlab/error.h"
#include "dctlab/sweep_report.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGraphicsItemGroup>
#include <QGraphicsLayout>
#include <QGraphicsLineItem>
#include <QGraphicsPathItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtCharts/QScatterSeries>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <map>
#include <numbers>
#include <sys/stat.h>

namespace dctlab {

namespace {

// The chart's texts are written in English; a program that installs a translation of the
// context "RdChart" (the explorer, in Russian) shows them in its language. Each text is marked
// where it is written, so that lupdate finds it.
QString Tr(const char* text)
{
    // A text with no translation installed comes back as given.
    return QCoreApplication::translate("RdChart", text);
}

std::string TrText(const char* text)
{
    return Tr(text).toStdString();
}

// A translated message with its %1 and %2 replaced by `args` as bytes, in one pass: a path that
// is not UTF-8 stays exactly as given.
std::string TrMessage(const char* text, std::initializer_list<std::string_view> args)
{
    // The pattern is walked once, and a replacement is never scanned again, so a '%' inside a path
    // stays as it is. "%1" to "%9" pick args[0] to args[8] when present. A '%' at the end, or
    // followed by anything past the count of args, is copied literally.
    const std::string pattern = TrText(text);
    std::string message;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const std::size_t n
            = i + 1 < pattern.size() ? static_cast<std::size_t>(pattern[i + 1] - '1') : args.size();
        if (pattern[i] == '%' && n < args.size()) {
            message += *(args.begin() + n);
            ++i;
        } else {
            message += pattern[i];
        }
    }
    return message;
}

// How a block length's curve is drawn: a colour told apart by colour-blind readers (Okabe-Ito),
// and a line style and marker shape that tell the curves apart in greyscale too.
struct BlockStyle {
    int block;
    QColor colour;
    Qt::PenStyle line;
    QScatterSeries::MarkerShape marker;
};
// Five block lengths, 16 to 4096, each with a colour, a line style and a marker of its own.
const BlockStyle kBlockStyles[] = {
    { 16, QColor(0xE6, 0x9F, 0x00), Qt::DotLine, QScatterSeries::MarkerShapeTriangle },
    { 64, QColor(0x56, 0xB4, 0xE9), Qt::DashDotLine, QScatterSeries::MarkerShapeRotatedRectangle },
    { 256, QColor(0x00, 0x9E, 0x73), Qt::DashLine, QScatterSeries::MarkerShapeRectangle },
    { 1024, QColor(0xD5, 0x5E, 0x00), Qt::DashDotDotLine, QScatterSeries::MarkerShapePentagon },
    { 4096, QColor(0x00, 0x72, 0xB2), Qt::SolidLine, QScatterSeries::MarkerShapeCircle },
};

const BlockStyle& StyleOf(int block)
{
    const auto found = std::ranges::find(kBlockStyles, block, &BlockStyle::block);
    // A block length outside the table takes the last style, 4096's.
    return found != std::end(kBlockStyles) ? *found : kBlockStyles[std::size(kBlockStyles) - 1];
}

// Sizes of the drawing, in units of the font's pixel size.
constexpr double kMarkerEms = 0.6;
// The widths of a mean's line and a single file's line, and the ring's size, all in ems.
constexpr double kLineEms = 0.12;
constexpr double kFileLineEms = 0.07;
constexpr double kMarkRingEms = 1.6;
// Used when a chart gets no font.
constexpr double kDefaultFontPixels = 12;

// The property that carries a series' curve index, read back by RdCurveOfSeries.
const char* const kCurveProperty = "rdCurve";
// The series name by which MarkRdChart finds the ring; it is a plain string that is not
// translated.
const char* const kMarkName = "selected cell";

double FontPixels(const std::optional<QFont>& font)
{
    if (!font)
        return kDefaultFontPixels;
    // Points become pixels at 96 per inch, so a 9 pt font is 12 px.
    return font->pixelSize() > 0 ? font->pixelSize() : font->pointSizeF() * 96 / 72;
}

// The chart's y value of a rate: its logarithm on a log axis.
double PlottedRate(double rate, RdScale scale)
{
    // On a log axis the chart plots log10 of the rate, and the ticks are placed at the same
    // logarithms.
    return scale == RdScale::Log ? std::log10(rate) : rate;
}

// A tick's label: as short as it reads, with no exponent for the ratios a sweep gives.
QString TickLabel(double value)
{
    // A whole value gets no decimals (20 → "20") and any other gets one (0.5 → "0.5").
    return QString::number(value, 'f', value == std::round(value) ? 0 : 1);
}

// An axis with labels and grid lines at exactly the fit's ticks, added to `chart`.
QCategoryAxis* AddAxis(QChart* chart, const RdAxisFit& fit, RdScale scale, const QString& title,
    Qt::Alignment side, const std::optional<QFont>& font)
{
    // A category axis puts labels and grid lines at the fit's ticks instead of at even divisions.
    auto* axis = new QCategoryAxis;
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    const double low = PlottedRate(fit.low, scale), high = PlottedRate(fit.high, scale);
    // The lowest tick ends an empty first category, so that it gets its label too.
    axis->setStartValue(low - (high - low) * 1e-6);
    for (const double tick : fit.ticks)
        axis->append(TickLabel(tick), PlottedRate(tick, scale));
    axis->setRange(low, high);
    axis->setTitleText(title);
    axis->setGridLineColor(QColor(0xDD, 0xDD, 0xDD));
    axis->setLinePenColor(Qt::black);
    axis->setLabelsColor(Qt::black);
    axis->setTitleBrush(Qt::black);
    if (font) {
        axis->setLabelsFont(*font);
        axis->setTitleFont(*font);
    }
    chart->addAxis(axis, side);
    return axis;
}

// The lowest and highest x and y of some curves.
struct Extent {
    // Starts at infinities, so the first point sets all four bounds and a chart with no point
    // stays Empty.
    double xLow = INFINITY, xHigh = -INFINITY, yLow = INFINITY, yHigh = -INFINITY;

    void Add(const std::vector<RdCurve>& curves)
    {
        for (const RdCurve& curve : curves)
            for (const RdPoint& p : curve.points) {
                xLow = std::min(xLow, p.x);
                xHigh = std::max(xHigh, p.x);
                yLow = std::min(yLow, p.y);
                yHigh = std::max(yHigh, p.y);
            }
    }
    // True until Add has seen a point.
    bool Empty() const { return !std::isfinite(xLow); }
};

// The axes' fits over `extent`, or the rows' ranges for an empty chart, with at most
// `mostIntervals` across, where the labels must not crowd.
std::pair<RdAxisFit, RdAxisFit> FitAxes(const Extent& extent, RdAxes axes, int mostIntervals = 10)
{
    const RdDistortionRow& x = RdDistortionRowOf(axes.x);
    const RdRateRow& y = RdRateRowOf(axes.y);
    // An empty chart uses the rows' empty ranges. Only the distortion axis gets `mostIntervals`;
    // the rate axis keeps the default of 10.
    if (extent.Empty())
        return { FitRdAxis(x.emptyLow, x.emptyHigh, RdScale::Linear, x.tickStep, mostIntervals),
            FitRdAxis(y.emptyLow, y.emptyHigh, y.scale, y.tickStep) };
    return { FitRdAxis(extent.xLow, extent.xHigh, RdScale::Linear, x.tickStep, mostIntervals),
        FitRdAxis(extent.yLow, extent.yHigh, y.scale, y.tickStep) };
}

// The series is added to the chart before its axes are attached.
QAbstractSeries* Attach(QChart* chart, QXYSeries* series, QAbstractAxis* x, QAbstractAxis* y)
{
    chart->addSeries(series);
    series->attachAxis(x);
    series->attachAxis(y);
    return series;
}

// One curve: its line, then its points filled and (target missed) hollow, on the chart's axes.
// A single file's curve is thinner, paler and has smaller markers than a mean's.
void AddCurve(QChart* chart, const RdCurve& curve, std::size_t index, RdScale yScale,
    double fontPixels, QAbstractAxis* x, QAbstractAxis* y)
{
    // A single file's curve is drawn at 55% opacity, with the thin pen and markers at 0.7 of the
    // size.
    const BlockStyle& style = StyleOf(curve.block);
    const bool single = curve.file.has_value();
    QColor colour = style.colour;
    if (single)
        colour.setAlphaF(0.55f);
    auto* line = new QLineSeries;
    line->setName(QStringLiteral("N = %1").arg(curve.block));
    QPen pen(colour, fontPixels * (single ? kFileLineEms : kLineEms), style.line);
    pen.setCapStyle(Qt::FlatCap);
    line->setPen(pen);
    auto* filled = new QScatterSeries;
    auto* hollow = new QScatterSeries;
    // Filled points have a white outline on the colour; hollow ones have a coloured outline on
    // white.
    for (QScatterSeries* points : { filled, hollow }) {
        points->setName(line->name());
        points->setMarkerShape(style.marker);
        points->setMarkerSize(fontPixels * kMarkerEms * (single ? 0.7 : 1));
        points->setPen(QPen(points == filled ? Qt::white : colour, fontPixels * 0.1));
        points->setBrush(points == filled ? QBrush(colour) : QBrush(Qt::white));
    }
    // Each point goes on the line and on exactly one of the two point series.
    for (const RdPoint& p : curve.points) {
        const QPointF at(p.x, PlottedRate(p.y, yScale));
        line->append(at);
        (p.targetMissed ? hollow : filled)->append(at);
    }
    // All three series carry the curve's index in RdCurves' result.
    for (QXYSeries* series : std::initializer_list<QXYSeries*> { line, filled, hollow }) {
        series->setProperty(kCurveProperty, static_cast<qulonglong>(index));
        Attach(chart, series, x, y);
    }
    // The legend names each block length once, by its mean curve's line.
    for (QLegendMarker* marker : chart->legend()->markers(filled))
        marker->setVisible(false);
    for (QLegendMarker* marker : chart->legend()->markers(hollow))
        marker->setVisible(false);
    if (single)
        for (QLegendMarker* marker : chart->legend()->markers(line))
            marker->setVisible(false);
}

// The ring around the selected cell's point; empty until one is marked.
void AddMark(QChart* chart, double fontPixels, QAbstractAxis* x, QAbstractAxis* y)
{
    // With no brush and a thick black pen, the circle draws as a ring around whatever point it
    // sits on.
    auto* mark = new QScatterSeries;
    mark->setName(QString::fromUtf8(kMarkName));
    mark->setMarkerShape(QScatterSeries::MarkerShapeCircle);
    mark->setMarkerSize(fontPixels * kMarkRingEms);
    mark->setBrush(Qt::NoBrush);
    mark->setPen(QPen(Qt::black, fontPixels * 0.15));
    Attach(chart, mark, x, y);
    for (QLegendMarker* marker : chart->legend()->markers(mark))
        marker->setVisible(false);
}

// A marker's outline, centred on `c`, as the chart draws it.
QPainterPath MarkerPath(QScatterSeries::MarkerShape shape, QPointF c, double size)
{
    // The rotated rectangle has its corners at angle 0 and every quarter turn, so it is a diamond.
    // The triangle and the pentagon start at −π/2, which points up in scene coordinates, where y
    // grows downward. Any other shape is drawn as a circle.
    QPainterPath path;
    const double r = size / 2;
    auto polygon = [&](int corners, double turn) {
        QPolygonF points;
        for (int i = 0; i < corners; ++i) {
            const double angle = turn + 2 * std::numbers::pi * i / corners;
            points << c + QPointF(r * std::cos(angle), r * std::sin(angle));
        }
        path.addPolygon(points);
        path.closeSubpath();
    };
    switch (shape) {
    case QScatterSeries::MarkerShapeRectangle:
        path.addRect(QRectF(c.x() - r, c.y() - r, size, size));
        break;
    case QScatterSeries::MarkerShapeRotatedRectangle:
        polygon(4, 0);
        break;
    case QScatterSeries::MarkerShapeTriangle:
        polygon(3, -std::numbers::pi / 2);
        break;
    case QScatterSeries::MarkerShapePentagon:
        polygon(5, -std::numbers::pi / 2);
        break;
    default:
        path.addEllipse(c, r, r);
        break;
    }
    return path;
}

// One legend entry in `group`: a sample of the line with its marker, then the text; returns its
// width.
double AddLegendEntry(QGraphicsItemGroup* group, QPointF at, const QFont& font, const QString& text,
    const QPen& line, std::optional<QScatterSeries::MarkerShape> marker, const QBrush& fill)
{
    // Uses the font's pixel size as the em, which FigureFont always sets.
    const double em = font.pixelSize();
    const double sample = 2.5 * em;
    // The sample line and the marker sit at 0.6 em below the entry's top, near the text's middle.
    const double middle = at.y() + em * 0.6;
    if (line.style() != Qt::NoPen) {
        auto* item = new QGraphicsLineItem(at.x(), middle, at.x() + sample, middle, group);
        item->setPen(line);
    }
    if (marker) {
        auto* item = new QGraphicsPathItem(
            MarkerPath(*marker, QPointF(at.x() + sample / 2, middle), em * kMarkerEms), group);
        // A white fill gets a black outline so the hollow marker stays visible; a coloured fill
        // gets a white one, as on the chart.
        item->setPen(QPen(fill == Qt::white ? QColor(Qt::black) : QColor(Qt::white), em * 0.1));
        item->setBrush(fill);
    }
    auto* label = new QGraphicsSimpleTextItem(text, group);
    label->setFont(font);
    label->setPos(at.x() + sample + em * 0.4, at.y());
    // The width includes a gap of 1.5 em before the next entry.
    return sample + em * 0.4 + label->boundingRect().width() + em * 1.5;
}

// The figure's one legend, centred on a line at `top`: each block length drawn, a hollow point
// when a target was missed, a thin line when single files' curves are drawn.
void AddLegend(QGraphicsScene& scene, const std::vector<std::vector<RdCurve>>& panels,
    const QFont& font, double top, double width)
{
    // Block lengths are collected across every panel without repeats, then sorted so the entries
    // run from short to long.
    std::vector<int> blocks;
    bool missed = false, files = false;
    for (const auto& curves : panels)
        for (const RdCurve& curve : curves) {
            if (std::ranges::find(blocks, curve.block) == blocks.end())
                blocks.push_back(curve.block);
            files = files || curve.file.has_value();
            missed = missed || std::ranges::any_of(curve.points, [](const RdPoint& p) {
                return p.targetMissed;
            });
        }
    std::ranges::sort(blocks);
    const double em = font.pixelSize();
    auto* group = new QGraphicsItemGroup; // laid out from 0, then centred
    scene.addItem(group);
    double x = 0;
    for (const int block : blocks) {
        const BlockStyle& style = StyleOf(block);
        QPen pen(style.colour, em * kLineEms, style.line);
        pen.setCapStyle(Qt::FlatCap);
        x += AddLegendEntry(group, { x, 0 }, font, QStringLiteral("N = %1").arg(block), pen,
            style.marker, style.colour);
    }
    if (missed)
        x += AddLegendEntry(group, { x, 0 }, font,
            Tr(QT_TRANSLATE_NOOP("RdChart", "target not reached")), QPen(Qt::NoPen),
            QScatterSeries::MarkerShapeCircle, Qt::white);
    if (files)
        x += AddLegendEntry(group, { x, 0 }, font, Tr(QT_TRANSLATE_NOOP("RdChart", "single files")),
            QPen(QColor(0x60, 0x60, 0x60), em * kFileLineEms), std::nullopt, Qt::NoBrush);
    // The gap after the last entry is taken off so that the entries themselves are centred.
    const double used = x - em * 1.5;
    group->setPos((width - used) / 2, top);
}

// Every text in the figure's family, at its size in pixels.
QFont FigureFont(const RdFigure& figure, double scale = 1, bool bold = false)
{
    // Ten points at 300 dpi come to 41.67 px, rounded to 42; the size is never below 1.
    QFont font(RdFontFamily());
    font.setPixelSize(
        std::max(1, static_cast<int>(std::lround(figure.fontPoints * figure.dpi / 72 * scale))));
    font.setBold(bold);
    return font;
}

// The figure's scene in an SVG or PNG file's bytes; empty when it could not be drawn.
QByteArray EncodeScene(
    QGraphicsScene& scene, RdChartFormat format, const RdFigure& figure, const QString& title)
{
    // Both formats draw the scene at the figure's full size in pixels.
    const QSize size = RdFigurePixels(figure);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    bool drawn = false;
    if (format == RdChartFormat::Svg) {
        QSvgGenerator svg;
        svg.setOutputDevice(&buffer);
        svg.setSize(size);
        svg.setResolution(static_cast<int>(std::lround(figure.dpi)));
        svg.setViewBox(QRect(QPoint(0, 0), size));
        svg.setTitle(title);
        QPainter painter;
        if (painter.begin(&svg)) {
            painter.setFont(FigureFont(figure)); // what the drawing's groups name
            scene.render(&painter);
            drawn = painter.end();
        }
    } else {
        QImage image(size, QImage::Format_ARGB32);
        // An image too large to allocate is null, and the empty result makes the caller report the
        // failure.
        if (image.isNull())
            return {};
        image.fill(Qt::white);
        // About 39.37 inches per metre, so 300 dpi is stored as 11811 dots per metre.
        constexpr double kInchesPerMetre = 1000 / 25.4;
        image.setDotsPerMeterX(static_cast<int>(std::lround(figure.dpi * kInchesPerMetre)));
        image.setDotsPerMeterY(static_cast<int>(std::lround(figure.dpi * kInchesPerMetre)));
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        scene.render(&painter);
        painter.end();
        drawn = image.save(&buffer, "PNG");
    }
    buffer.close();
    // A failed drawing or encoding gives no bytes at all, never part of a file.
    return drawn ? bytes : QByteArray();
}

// A file is replaced whole; a device or a named pipe cannot be, and must not be replaced by a
// file (root could lose /dev/null so).
void RefuseToReplaceAnythingButAFile(const std::filesystem::path& path)
{
    // A path that does not exist passes, as does a directory, which is left to WriteWholeFile to
    // reject.
    struct stat info { };
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
        throw Error(TrMessage(
            QT_TRANSLATE_NOOP("RdChart", "cannot write the chart to %1: not a regular file"),
            { path.native() }));
}

// The curves over `cells` (indices into `all` by `index`), one per block length.
std::vector<RdCurve> CurvesOf(const std::vector<SweepCell>& cells,
    const std::vector<std::size_t>& index, RdMeasure measure, RdAxes axes,
    std::optional<std::size_t> file)
{
    // Maps each (block, target) to the positions of its cells in the whole set, through `index`.
    std::map<std::pair<int, int>, std::vector<std::size_t>> cellsOf; // by (block, target)
    for (std::size_t i = 0; i < cells.size(); ++i)
        cellsOf[{ cells[i].key.block, cells[i].key.targetPsnr }].push_back(index[i]);
    const RdDistortionRow& x = RdDistortionRowOf(axes.x);
    const bool log = RdRateRowOf(axes.y).scale == RdScale::Log;
    std::map<int, RdCurve> byBlock;
    // Each row of means can become one point of its block's curve.
    for (const SweepMeanRow& means : SweepMeans(cells)) {
        const auto distortion = x.ofMeans(means);
        const auto rate = RdRateOfMeans(means, measure, axes.y);
        // Points the axes cannot show: a rate some file lacks, or zero on a log axis; a
        // distortion that is not finite (every file coded without loss).
        if (!rate || (log && *rate <= 0) || !std::isfinite(*rate) || !distortion
            || !std::isfinite(*distortion))
            continue;
        // A point holds its block, target, distortion, rate, whether any target was missed, and
        // its cells' positions.
        RdPoint point { means.block, means.targetPsnr, *distortion, *rate, false,
            cellsOf[{ means.block, means.targetPsnr }] };
        // The point is hollow when any of its cells missed the target.
        for (std::size_t i = 0; i < cells.size(); ++i)
            if (cells[i].key.block == means.block && cells[i].key.targetPsnr == means.targetPsnr)
                point.targetMissed = point.targetMissed || RdTargetMissed(cells[i]);
        RdCurve& curve = byBlock[means.block];
        curve.block = means.block;
        curve.file = file;
        curve.points.push_back(std::move(point));
    }
    std::vector<RdCurve> curves;
    for (auto& [block, curve] : byBlock) {
        // Sorted by distortion so the line joins neighbours from left to right. The map keeps the
        // curves in ascending block order.
        std::ranges::sort(curve.points, {}, &RdPoint::x);
        curves.push_back(std::move(curve));
    }
    return curves;
}

std::vector<std::size_t> FilesOf(const std::vector<SweepCell>& cells)
{
    std::vector<std::size_t> files;
    // The files in the order they first appear.
    for (const SweepCell& c : cells)
        if (std::ranges::find(files, c.key.file) == files.end())
            files.push_back(c.key.file);
    return files;
}

// The whole text must be one finite number above zero: "12.5" passes, while "12.5q", "0" and ""
// fail.
std::optional<double> ParseLength(std::string_view text)
{
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)
        || value <= 0)
        return std::nullopt;
    return value;
}

} // namespace

QString RdMeasureName(RdMeasure measure)
{
    // The title in the chart's language; for the distortion and rate rows, the name and title
    // readers below work the same way.
    return Tr(RdMeasureRowOf(measure).title);
}

QString RdDistortionTitle(RdDistortion axis)
{
    return Tr(RdDistortionRowOf(axis).title);
}

QString RdDistortionName(RdDistortion axis)
{
    return Tr(RdDistortionRowOf(axis).name);
}

QString RdRateTitle(RdRate axis)
{
    const RdRateRow& rate = RdRateRowOf(axis);
    // A rate on a log scale says so in its title.
    return Tr(rate.title)
        + (rate.scale == RdScale::Log ? Tr(QT_TRANSLATE_NOOP("RdChart", ", log scale"))
                                      : QString());
}

QString RdRateName(RdRate axis)
{
    return Tr(RdRateRowOf(axis).name);
}

std::vector<RdCurve> RdCurves(
    const std::vector<SweepCell>& cells, RdMeasure measure, RdAxes axes, bool perFile)
{
    // The mean curves come first, over every cell. Per-file curves are added only on request and
    // only when there are at least two files, since one file's curves would equal the means.
    std::vector<std::size_t> all(cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i)
        all[i] = i;
    std::vector<RdCurve> curves = CurvesOf(cells, all, measure, axes, std::nullopt);
    const auto files = FilesOf(cells);
    if (!perFile || files.size() < 2)
        return curves;
    for (const std::size_t file : files) {
        std::vector<SweepCell> ofFile;
        std::vector<std::size_t> index;
        for (std::size_t i = 0; i < cells.size(); ++i)
            if (cells[i].key.file == file) {
                ofFile.push_back(cells[i]);
                index.push_back(i);
            }
        // `index` maps each file's cells back to their positions in `cells`, so every point's cell
        // list refers to the caller's vector.
        std::ranges::move(CurvesOf(ofFile, index, measure, axes, file), std::back_inserter(curves));
    }
    return curves;
}

std::vector<RdMeasure> RdMeasures(const std::vector<SweepCell>& cells)
{
    std::vector<RdMeasure> measures;
    // A measure is offered when any cell has a rate for it on any rate axis.
    for (const RdMeasureRow& row : RdMeasureTable())
        if (std::ranges::any_of(cells, [&](const SweepCell& c) {
                return std::ranges::any_of(RdRateTable(), [&](const RdRateRow& rate) {
                    return (row.*rate.readers).ofCell(c).has_value();
                });
            }))
            measures.push_back(row.measure);
    return measures;
}

QStringList RdPointFigures(
    const std::vector<SweepCell>& cells, const RdPoint& point, RdMeasure measure)
{
    // Out-of-range positions are ignored. One cell shows its own figures; several show their
    // means, to two decimals, with the unit after a space unless the unit is empty.
    std::vector<SweepCell> own;
    for (const std::size_t i : point.cells)
        if (i < cells.size())
            own.push_back(cells[i]);
    if (own.empty())
        return {};
    const auto means = SweepMeans(own);
    const bool single = own.size() == 1;
    QStringList lines;
    auto line = [&](const char* name, std::optional<double> value, const char* unit) {
        if (value)
            lines << QStringLiteral("%1 %2%3")
                         .arg(Tr(name))
                         .arg(*value, 0, 'f', 2)
                         .arg(*unit ? QStringLiteral(" ") + Tr(unit) : QString());
    };
    for (const RdDistortionRow& row : RdDistortionTable())
        line(row.name, single ? row.ofCell(own.front()) : row.ofMeans(means.front()), row.unit);
    for (const RdRateRow& row : RdRateTable())
        line(row.name,
            single ? RdRateOfCell(own.front(), measure, row.axis)
                   : RdRateOfMeans(means.front(), measure, row.axis),
            row.unit);
    return lines;
}

QString RdTitle(const std::vector<SweepCell>& cells, RdRate rate)
{
    // One file is named; for several, the title names the rate's mean and counts the files, for
    // example "geometric mean of 3 files".
    const auto files = FilesOf(cells);
    if (files.size() == 1)
        return QString::fromStdString(DisplayName(cells.front().file.filename()));
    return Tr(QT_TRANSLATE_NOOP("RdChart", "%1 of %2 files"))
        .arg(Tr(RdRateRowOf(rate).mean))
        .arg(files.size());
}

QChart* NewRdChart(const std::vector<SweepCell>& cells, const RdView& view, const QString& title,
    const std::optional<QFont>& font, const std::optional<RdAxisFit>& xFit,
    const std::optional<RdAxisFit>& yFit)
{
    // Without animation, the chart is drawn in full at once, including when it is rendered to a
    // file.
    auto* chart = new QChart;
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setTitle(title);
    chart->setTitleBrush(Qt::black);
    chart->setBackgroundRoundness(0);
    chart->setDropShadowEnabled(false);
    chart->legend()->setAlignment(Qt::AlignRight);
    const double fontPixels = FontPixels(font);
    if (font) {
        QFont bold = *font;
        bold.setBold(true);
        chart->setTitleFont(bold);
        chart->legend()->setFont(*font);
    }
    const auto curves = RdCurves(cells, view.measure, view.axes, view.perFile);
    Extent extent;
    extent.Add(curves);
    // A given fit replaces the chart's own, so every panel of a figure shares the same limits and
    // ticks.
    auto [x, y] = FitAxes(extent, view.axes);
    if (xFit)
        x = *xFit;
    if (yFit)
        y = *yFit;
    const RdRateRow& rate = RdRateRowOf(view.axes.y);
    auto* xAxis
        = AddAxis(chart, x, RdScale::Linear, RdDistortionTitle(view.axes.x), Qt::AlignBottom, font);
    auto* yAxis = AddAxis(chart, y, rate.scale, RdRateTitle(view.axes.y), Qt::AlignLeft, font);
    // Single files first, under the means.
    for (std::size_t i = 0; i < curves.size(); ++i)
        if (curves[i].file)
            AddCurve(chart, curves[i], i, rate.scale, fontPixels, xAxis, yAxis);
    for (std::size_t i = 0; i < curves.size(); ++i)
        if (!curves[i].file)
            AddCurve(chart, curves[i], i, rate.scale, fontPixels, xAxis, yAxis);
    // Added last so the ring draws above every curve.
    AddMark(chart, fontPixels, xAxis, yAxis);
    return chart;
}

std::optional<std::size_t> RdCurveOfSeries(const QAbstractSeries* series)
{
    // A null series, or one without the property such as the ring, gives nothing.
    const QVariant curve = series ? series->property(kCurveProperty) : QVariant();
    if (!curve.isValid())
        return std::nullopt;
    return static_cast<std::size_t>(curve.toULongLong());
}

QPointF RdChartPosition(const RdPoint& point, RdRate axis)
{
    return { point.x, PlottedRate(point.y, RdRateRowOf(axis).scale) };
}

void MarkRdChart(QChart* chart, std::optional<QPointF> position)
{
    // With no position, the ring is only cleared.
    for (QAbstractSeries* series : chart->series())
        if (series->name() == QString::fromUtf8(kMarkName))
            if (auto* mark = qobject_cast<QScatterSeries*>(series)) {
                mark->clear();
                if (position)
                    mark->append(*position);
            }
}

std::optional<RdChartFormat> RdChartFormatOf(const std::filesystem::path& path)
{
    const auto extension = path.extension();
    // The extension must match exactly, so ".SVG" gives nothing.
    if (extension == ".svg")
        return RdChartFormat::Svg;
    if (extension == ".png")
        return RdChartFormat::Png;
    return std::nullopt;
}

bool ParseRdFigureSize(std::string_view text, RdFigure& figure)
{
    // Takes "800x600", "800x600px" or "80x60mm". A size in pixels must be whole, and on failure
    // `figure` is left as it was.
    RdLengthUnit unit = RdLengthUnit::Pixels;
    if (text.ends_with("mm")) {
        unit = RdLengthUnit::Millimetres;
        text.remove_suffix(2);
    } else if (text.ends_with("px")) {
        text.remove_suffix(2);
    }
    const auto cross = text.find('x');
    if (cross == std::string_view::npos)
        return false;
    const auto width = ParseLength(text.substr(0, cross));
    const auto height = ParseLength(text.substr(cross + 1));
    if (!width || !height)
        return false;
    if (unit == RdLengthUnit::Pixels
        && (*width != std::round(*width) || *height != std::round(*height)))
        return false;
    figure.width = *width;
    figure.height = *height;
    figure.unit = unit;
    return true;
}

QSize RdFigurePixels(const RdFigure& figure)
{
    // Millimetres scale by dpi/25.4: 80 mm at 300 dpi is 944.88, which rounds to 945 px. The clamp
    // keeps the int conversion within range.
    const double scale = figure.unit == RdLengthUnit::Millimetres ? figure.dpi / 25.4 : 1;
    auto pixels = [&](double length) {
        return static_cast<int>(std::clamp(std::round(length * scale), 0.0, 1e9));
    };
    return { pixels(figure.width), pixels(figure.height) };
}

std::string RdFigureProblem(const RdFigure& figure)
{
    // The range is tested in negated form so that a NaN fails as well.
    if (!(figure.dpi >= kRdLeastDpi && figure.dpi <= kRdMostDpi))
        return Tr(QT_TRANSLATE_NOOP("RdChart", "the resolution must be %1 to %2 dpi"))
            .arg(kRdLeastDpi)
            .arg(kRdMostDpi)
            .toStdString();
    if (!(figure.fontPoints >= kRdLeastFontPoints && figure.fontPoints <= kRdMostFontPoints))
        return Tr(QT_TRANSLATE_NOOP("RdChart", "the font size must be %1 to %2 points"))
            .arg(kRdLeastFontPoints)
            .arg(kRdMostFontPoints)
            .toStdString();
    constexpr int kLeastPixels = 32;
    const QSize pixels = RdFigurePixels(figure);
    if (pixels.width() > kRdMostPixels || pixels.height() > kRdMostPixels
        || pixels.width() < kLeastPixels || pixels.height() < kLeastPixels)
        return Tr(QT_TRANSLATE_NOOP(
                      "RdChart", "the chart would be %1x%2 pixels: each side must be %3 to %4"))
            .arg(pixels.width())
            .arg(pixels.height())
            .arg(kLeastPixels)
            .arg(kRdMostPixels)
            .toStdString();
    return {};
}

QString RdFontFamily()
{
    const QStringList installed = QFontDatabase::families();
    // The first installed family in a fixed order of preference, and otherwise the system's
    // general font.
    for (const char* family :
        { "DejaVu Sans", "Liberation Sans", "Noto Sans", "Arial", "Helvetica" })
        if (installed.contains(QString::fromUtf8(family)))
            return QString::fromUtf8(family);
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

QByteArray RenderRdChart(
    const std::vector<SweepCell>& cells, RdChartFormat format, const RdFigure& figure)
{
    if (cells.empty())
        throw Error(TrText(QT_TRANSLATE_NOOP("RdChart", "no cells to chart")));
    if (const std::string problem = RdFigureProblem(figure); !problem.empty())
        throw Error(problem);
    // A requested measure must be among those the cells carry; with none requested, every carried
    // measure gets a panel.
    const auto carried = RdMeasures(cells);
    if (figure.measure && std::ranges::find(carried, *figure.measure) == carried.end())
        throw Error(Tr(QT_TRANSLATE_NOOP("RdChart", "the cells have no %1 ratios to chart"))
                        .arg(RdMeasureName(*figure.measure))
                        .toStdString());
    const std::vector<RdMeasure> measures
        = figure.measure ? std::vector { *figure.measure } : carried;

    const QSize size = RdFigurePixels(figure);
    const QFont font = FigureFont(figure);
    const double em = font.pixelSize();
    QGraphicsScene scene(0, 0, size.width(), size.height());
    scene.setBackgroundBrush(Qt::white);
    QString titleText = Tr(QT_TRANSLATE_NOOP("RdChart", "Rate–distortion: %1"))
                            .arg(RdTitle(cells, figure.axes.y));
    if (measures.size() == 1)
        titleText += QStringLiteral(", ") + RdMeasureName(measures.front());
    auto* title = scene.addSimpleText(titleText, FigureFont(figure, 1.2, true));
    title->setPos((size.width() - title->boundingRect().width()) / 2, em * 0.5);
    // The legend's line starts 0.4 em below the title.
    const double legendTop = title->pos().y() + title->boundingRect().height() + em * 0.4;

    std::vector<std::vector<RdCurve>> panels;
    Extent extent;
    for (const RdMeasure m : measures) {
        panels.push_back(RdCurves(cells, m, figure.axes, figure.perFile));
        extent.Add(panels.back());
    }
    AddLegend(scene, panels, font, legendTop, size.width());

    // The panels start 1.8 em below the legend's top.
    const double top = legendTop + em * 1.8;
    // The axes' titles once for the figure, where the whole width and height are free: the
    // distortion's under the panels, the rate's up their left side.
    auto* caption = scene.addSimpleText(RdDistortionTitle(figure.axes.x), font);
    const double bottom = size.height() - caption->boundingRect().height() - em * 0.4;
    caption->setPos((size.width() - caption->boundingRect().width()) / 2, bottom);
    auto* side = scene.addSimpleText(RdRateTitle(figure.axes.y), font);
    side->setRotation(-90);
    // Turned a quarter to the left, the text's width runs upward, so adding that width centres it
    // between the panels' top and bottom.
    side->setPos(em * 0.3, (top + bottom + side->boundingRect().width()) / 2);
    const double left = em * 0.3 + side->boundingRect().height();

    // The panels share the width left of the rate's title equally.
    const double panelWidth = (size.width() - left) / static_cast<double>(measures.size());
    // A tick label across needs about two of its ems of room to itself, beside the rate's labels.
    const int mostIntervals
        = std::clamp(static_cast<int>((panelWidth - em * 3) / (em * 2.2)), 2, 10);
    // One fit over every panel's points, so that the panels can be compared by eye.
    const auto [x, y] = FitAxes(extent, figure.axes, mostIntervals);
    for (std::size_t i = 0; i < measures.size(); ++i) {
        const RdView view { measures[i], figure.axes, figure.perFile };
        QChart* chart = NewRdChart(
            cells, view, measures.size() > 1 ? RdMeasureName(measures[i]) : QString(), font, x, y);
        chart->legend()->hide();
        chart->setBackgroundVisible(false);
        chart->setMargins(QMargins(0, 0, static_cast<int>(em * 0.5), 0));
        chart->layout()->setContentsMargins(0, 0, 0, 0);
        for (QAbstractAxis* axis : chart->axes())
            axis->setTitleVisible(false);
        chart->setGeometry(
            QRectF(left + panelWidth * static_cast<double>(i), top, panelWidth, bottom - top));
        // From here the scene deletes the chart along with the scene itself.
        scene.addItem(chart); // the scene owns it from here
    }
    // Drawn in memory: the file is written whole, by the caller, or not at all.
    const QByteArray bytes = EncodeScene(scene, format, figure, titleText);
    if (bytes.isEmpty())
        throw Error(TrText(QT_TRANSLATE_NOOP("RdChart", "the chart could not be drawn")));
    return bytes;
}

void WriteRdChart(
    const std::vector<SweepCell>& cells, const std::filesystem::path& path, const RdFigure& figure)
{
    // The figure is drawn before the target is checked or written, so a drawing error leaves any
    // existing file untouched. A write error is reported again with the path.
    const auto format = RdChartFormatOf(path);
    if (!format)
        throw Error(TrMessage(
            QT_TRANSLATE_NOOP("RdChart", "the chart's file name must end in .svg or .png: %1"),
            { path.native() }));
    const QByteArray bytes = RenderRdChart(cells, *format, figure);
    RefuseToReplaceAnythingButAFile(path);
    try {
        WriteWholeFile(path,
            { reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                static_cast<std::size_t>(bytes.size()) });
    } catch (const Error& error) {
        throw Error(TrMessage(QT_TRANSLATE_NOOP("RdChart", "cannot write the chart to %1: %2"),
            { path.native(), error.what() }));
    }
}

} // namespace dctlab
