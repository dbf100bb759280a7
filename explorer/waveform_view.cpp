/*
 * Draws the source and restored 16-bit signals as one low-to-high line per pixel, taken from
 * dctlab::WaveformOverview, with their difference in a band below scaled by dctlab::ErrorScale.
 * first_ and count_ are the view: SetView alone clamps them and emits ViewChanged. The zoom, the
 * pan, the scroll bar and SetSignals all go through SetView. The scroll bar's value counts steps
 * of count_/100 samples, and UpdateScrollBar writes it back with its signals blocked. coded_ marks
 * where the uncoded tail begins: painting shades it and keeps the error curve inside its band.
 */
#include "waveform_view.h"

#include "dctlab/signal_overview.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Height of the scroll bar strip at the bottom, which BandsOf, SetPlayHead and painting all leave
// out of the plot.
constexpr int kScrollHeight = 14;
// The int16 full scale, so that a sample of ±32768 reaches the edge of the waveform band.
constexpr double kFullScale = 32768;
const QColor kSourceColour(0x00, 0x72, 0xB2);
const QColor kRestoredColour(0xE6, 0x9F, 0x00, 150);
const QColor kErrorColour(0xD5, 0x5E, 0x00);
const QColor kSelectionColour(0x56, 0xB4, 0xE9, 60);
const QColor kPlayHeadColour(0xCC, 0x00, 0x33);

// Where the curves go: the waveforms above, their difference below.
struct Bands {
    int waveHeight, errorTop, errorHeight;
};

// Example: height 160 gives a plot of 146, a waveform band of 97, the error band from 101 and 45
// high. The 4-pixel gap holds the separator drawn at waveHeight + 2.
Bands BandsOf(int height)
{
    const int plotHeight = height - kScrollHeight;
    const int waveHeight = plotHeight * 2 / 3;
    const int errorTop = waveHeight + 4;
    return { waveHeight, errorTop, plotHeight - errorTop };
}

// The zero lines of both bands and the line between them.
void DrawGuides(QPainter& painter, int width, const Bands& bands)
{
    painter.setPen(QColor(220, 220, 220));
    painter.drawLine(0, bands.waveHeight / 2, width, bands.waveHeight / 2);
    painter.drawLine(
        0, bands.errorTop + bands.errorHeight / 2, width, bands.errorTop + bands.errorHeight / 2);
    painter.drawLine(0, bands.waveHeight + 2, width, bands.waveHeight + 2);
}

// One vertical line per pixel from each column's low to its high, `full` reaching the band's edge.
void DrawColumns(QPainter& painter, const std::vector<dctlab::ValueRange>& columns,
    const QColor& colour, int top, int height, double full)
{
    // Centres the band and scales by half its height less one, so full scale stays inside it.
    // Height 97 gives half 48 and scale 47: +full maps to top + 1 and -full to top + 95.
    auto y = [&](int value) {
        return top + height / 2 - static_cast<int>(std::lround(value / full * (height / 2 - 1)));
    };
    painter.setPen(colour);
    // Column x is drawn at pixel x, so the columns are taken to be one per pixel from the left
    // edge.
    for (int x = 0; x < static_cast<int>(columns.size()); ++x) {
        const dctlab::ValueRange& column = columns[static_cast<std::size_t>(x)];
        painter.drawLine(x, y(column.low), x, y(column.high));
    }
}

// Fill behind the error band's uncoded tail.
const QColor kTailShade(0xEE, 0xEE, 0xEE);

} // namespace

WaveformView::WaveformView(QWidget* parent)
    : QWidget(parent)
    , scroll_(new QScrollBar(Qt::Horizontal, this))
{
    setMinimumHeight(160);
    connect(scroll_, &QScrollBar::valueChanged, this, [this](int value) {
        // The value counts steps of count_/100 samples, matching UpdateScrollBar. With count 48000
        // the step is 480, so value 10 gives first 4800 with the count unchanged.
        SetView(static_cast<std::size_t>(value) * std::max<std::size_t>(1, count_ / 100), count_);
    });
}

void WaveformView::SetSignals(
    std::span<const std::int16_t> source, std::span<const std::int16_t> restored)
{
    source_ = source;
    // A restored signal of another length is dropped. Painting then shows only the source, and
    // ErrorScale returns 1.
    restored_ = restored.size() == source.size() ? restored : std::span<const std::int16_t>();
    playHead_.reset();
    selection_ = { 0, 0 };
    // Until SetCodedLength says otherwise, the whole length counts as coded, so no tail is shaded.
    coded_ = source.size();
    const std::size_t oldFirst = first_, oldCount = count_;
    SetView(0, source.size());
    // New signals are a new view even where its numbers are the old ones.
    if (first_ == oldFirst && count_ == oldCount)
        emit ViewChanged(first_, count_);
}

void WaveformView::SetView(std::size_t first, std::size_t count)
{
    const std::size_t total = source_.size();
    const std::size_t oldFirst = first_, oldCount = count_;
    // The count is at least 16 samples (or the whole signal if shorter) and at most the whole
    // signal. first_ is then pulled back so the view ends inside the signal. An empty signal gives
    // 0 and 0.
    count_ = std::clamp<std::size_t>(count, std::min<std::size_t>(total, 16), total);
    first_ = std::min(first, total - count_);
    UpdateScrollBar();
    update();
    if (first_ != oldFirst || count_ != oldCount)
        emit ViewChanged(first_, count_);
}

std::size_t WaveformView::SampleAt(int x) const
{
    // Dividing by at least 1 avoids zero width. Clamping maps a pointer left of the view to first_
    // and one right of it to first_ + count_.
    const double fraction = std::clamp(static_cast<double>(x) / std::max(1, width()), 0.0, 1.0);
    const auto sample = first_ + static_cast<std::size_t>(fraction * static_cast<double>(count_));
    // Capped at the last sample, and 0 for an empty signal.
    return std::min(sample, source_.empty() ? 0 : source_.size() - 1);
}

int WaveformView::XOf(std::size_t sample) const
{
    const double offset = static_cast<double>(sample) - static_cast<double>(first_);
    // Not clamped: a sample before first_ gives a negative x. With count 1000 and width 500,
    // first_ + 250 gives x 125.
    return static_cast<int>(
        std::lround(offset / static_cast<double>(std::max<std::size_t>(count_, 1)) * width()));
}

void WaveformView::SetPlayHead(std::optional<std::size_t> sample)
{
    // The same position (or none twice) repaints nothing.
    if (sample == playHead_)
        return;
    // Only the columns the line leaves and reaches are drawn again.
    const int bottom = height() - kScrollHeight;
    if (playHead_)
        update(XOf(*playHead_) - 1, 0, 3, bottom);
    playHead_ = sample;
    if (playHead_)
        update(XOf(*playHead_) - 1, 0, 3, bottom);
}

void WaveformView::SetSelection(std::size_t begin, std::size_t end)
{
    // The ends are ordered and the end is capped at the signal's length, so a drag leftward
    // selects the same range as one rightward.
    selection_ = { std::min(begin, end), std::min(std::max(begin, end), source_.size()) };
    update();
}

void WaveformView::mousePressEvent(QMouseEvent* event)
{
    // Without a left press on a signal, pressX_ stays empty, so the move and release handlers pass
    // their events on as well.
    if (event->button() != Qt::LeftButton || source_.empty())
        return QWidget::mousePressEvent(event);
    pressX_ = static_cast<int>(event->position().x());
    event->accept();
}

void WaveformView::mouseMoveEvent(QMouseEvent* event)
{
    if (!pressX_)
        return QWidget::mouseMoveEvent(event);
    // The selection follows the drag live, from the pressed sample to the one under the pointer.
    SetSelection(SampleAt(*pressX_), SampleAt(static_cast<int>(event->position().x())));
}

void WaveformView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!pressX_ || event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    const int x = static_cast<int>(event->position().x());
    const int from = *pressX_;
    pressX_.reset();
    // A few pixels of wobble are still a click.
    if (std::abs(x - from) < 4) {
        // A click clears the selection before Clicked is emitted, so listeners see it empty.
        SetSelection(0, 0);
        emit Clicked(SampleAt(from));
        return;
    }
    SetSelection(SampleAt(from), SampleAt(x));
    // Emits the ordered and capped range SetSelection stored, not the raw press and release
    // samples.
    emit Selected(selection_.first, selection_.second);
}

void WaveformView::SetCodedLength(std::size_t coded)
{
    // Capped at the signal's length, so the tail never starts past the end.
    coded_ = std::min(coded, source_.size());
    update();
}

int WaveformView::ErrorScale() const
{
    // Matches painting, which draws no error band without a restored signal or width.
    if (restored_.empty() || width() <= 0)
        return 1;
    // The overview is computed the same way painting does it, so for the same size and view the
    // scale equals the one drawn.
    const dctlab::WaveformColumns columns
        = dctlab::WaveformOverview(source_, restored_, first_, count_, width());
    return dctlab::ErrorScale(columns, source_, restored_, first_, count_, width(), coded_);
}

QRect WaveformView::WaveBand() const
{
    return { 0, 0, width(), BandsOf(height()).waveHeight };
}

QRect WaveformView::ErrorBand() const
{
    const Bands bands = BandsOf(height());
    return { 0, bands.errorTop, width(), bands.errorHeight };
}

void WaveformView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    const Bands bands = BandsOf(height());
    // The guides are drawn even with no signal, so an empty view still shows its bands.
    DrawGuides(painter, width(), bands);
    if (source_.empty() || width() <= 0)
        return;
    const dctlab::WaveformColumns columns
        = dctlab::WaveformOverview(source_, restored_, first_, count_, width());
    DrawColumns(painter, columns.source, kSourceColour, 0, bands.waveHeight, kFullScale);
    if (!restored_.empty()) {
        DrawColumns(painter, columns.restored, kRestoredColour, 0, bands.waveHeight, kFullScale);
        const int largest
            = dctlab::ErrorScale(columns, source_, restored_, first_, count_, width(), coded_);
        const QRect errorBand(0, bands.errorTop, width(), bands.errorHeight);
        // The shade goes first so the error curve lies on top of it.
        DrawTail(painter, errorBand);
        painter.save();
        painter.setClipRect(errorBand); // the tail's "error" is the source, far off the scale
        DrawColumns(
            painter, columns.error, kErrorColour, bands.errorTop, bands.errorHeight, largest);
        // Lifts the clip so the labels and the selection can draw over the whole widget.
        painter.restore();
        painter.setPen(Qt::darkGray);
        painter.drawText(4, bands.errorTop + 12, tr("ошибка, ±%1").arg(largest));
    }
    painter.setPen(Qt::darkGray);
    painter.drawText(4, 12, tr("исходный (синий) и восстановленный (оранжевый)"));
    const int bottom = height() - kScrollHeight;
    if (selection_.second > selection_.first) {
        const int left = XOf(selection_.first), right = XOf(selection_.second);
        // At least one pixel wide, so a selection narrower than a pixel still shows.
        painter.fillRect(QRect(left, 0, std::max(1, right - left), bottom), kSelectionColour);
    }
    // The play-head is drawn only while its sample is in view.
    if (playHead_ && *playHead_ >= first_ && *playHead_ < first_ + count_) {
        painter.setPen(QPen(kPlayHeadColour, 1));
        painter.drawLine(XOf(*playHead_), 0, XOf(*playHead_), bottom);
    }
}

void WaveformView::DrawTail(QPainter& painter, const QRect& band) const
{
    const std::size_t end = first_ + count_;
    // No tail when the coded part reaches the view's end, or when the view is empty.
    if (coded_ >= end || count_ == 0)
        return;
    // The tail starts at coded_, or at the view's left edge if it began earlier.
    const std::size_t from = std::max(coded_, first_);
    // At least two pixels, so that a tail of a few samples in a long view still shows.
    const auto x = std::min(width() - 2,
        static_cast<int>((from - first_) * static_cast<std::size_t>(width()) / count_));
    painter.fillRect(QRect(x, band.top(), width() - x, band.height()), kTailShade);
    painter.setPen(Qt::gray);
    painter.drawLine(x, band.top(), x, band.bottom());
    const QString inside = tr("хвост без кодирования");
    // The label goes inside the tail if it fits with 8 pixels to spare. Otherwise it is drawn left
    // of the line with an arrow, kept from running off the left edge.
    if (painter.fontMetrics().horizontalAdvance(inside) + 8 <= width() - x) {
        painter.drawText(x + 4, band.bottom() - 4, inside);
    } else {
        const QString beside = tr("хвост без кодирования →");
        painter.drawText(std::max(0, x - painter.fontMetrics().horizontalAdvance(beside) - 4),
            band.bottom() - 4, beside);
    }
}

void WaveformView::wheelEvent(QWheelEvent* event)
{
    if (source_.empty())
        return;
    // One notch of a common wheel is an angleDelta of 120, so steps counts notches and may be
    // fractional.
    const double steps = event->angleDelta().y() / 120.0;
    if (event->modifiers() & Qt::ShiftModifier) {
        // Panning moves a tenth of the view per notch, toward the start for positive steps. It
        // stops at sample 0, and SetView stops it at the end.
        const auto shift = static_cast<long long>(static_cast<double>(count_) * 0.1 * steps);
        SetView(static_cast<std::size_t>(
                    std::max<long long>(0, static_cast<long long>(first_) - shift)),
            count_);
    } else {
        // Zoom around the sample under the pointer.
        const double fraction = std::clamp(event->position().x() / std::max(1, width()), 0.0, 1.0);
        const auto anchor
            = first_ + static_cast<std::size_t>(fraction * static_cast<double>(count_));
        // Each notch shrinks the view to 0.8 of itself: 1000 becomes 800.
        const auto count
            = static_cast<std::size_t>(static_cast<double>(count_) * std::pow(0.8, steps));
        const auto before = static_cast<std::size_t>(fraction * static_cast<double>(count));
        // Keeps the anchor at the same fraction. First 0, count 1000 and fraction 0.25 give anchor
        // 250; the new count of 800 puts 200 before it, so first is 50.
        SetView(anchor > before ? anchor - before : 0, std::max<std::size_t>(count, 16));
    }
    event->accept();
}

void WaveformView::resizeEvent(QResizeEvent*)
{
    // The scroll bar takes the bottom strip across the whole width.
    scroll_->setGeometry(0, height() - kScrollHeight, width(), kScrollHeight);
}

void WaveformView::UpdateScrollBar()
{
    // The same step as the constructor's handler, so the range stays small enough for int on long
    // signals. 480000 samples viewed 48000 at a time gives step 480 and range 900; a page of 100
    // steps is one view.
    const std::size_t step = std::max<std::size_t>(1, count_ / 100);
    // Without the blocker, setValue would call the handler back and snap first_ to a multiple of
    // the step.
    const QSignalBlocker block(scroll_);
    scroll_->setRange(0, static_cast<int>((source_.size() - count_) / step));
    scroll_->setPageStep(100);
    scroll_->setValue(static_cast<int>(first_ / step));
}
