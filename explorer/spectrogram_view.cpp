/*
 * Draws the source and restored spectrograms from levels that a background worker computes. Each
 * change of signals, view or width starts the worker, and its result arrives in OnComputed, which
 * turns each level vector into an image that paintEvent stretches into its panel. levels_
 * describes the picture on screen, so LevelAt reads positions from it rather than from the
 * requested view, which may already be newer. ColourOf maps decibels onto a 256-entry table built
 * once, on first use.
 */
#include "spectrogram_view.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr int kBins = 256; // of the 512-point frames
constexpr int kLabelHeight = 16;

// A perceptually even ramp from black through purple and orange to pale yellow (after the
// "magma" map), 256 entries.
const std::array<QRgb, 256>& ColourMap()
{
    // Built on the first call and kept; each entry interpolates linearly between its two
    // neighbouring anchors, so entry 0 is the first anchor and entry 255 the last.
    static const std::array<QRgb, 256> map = [] {
        const std::array<std::array<double, 3>, 6> anchors { { { 0, 0, 4 }, { 59, 15, 112 },
            { 140, 41, 129 }, { 222, 73, 104 }, { 254, 159, 109 }, { 252, 253, 191 } } };
        std::array<QRgb, 256> table {};
        for (int i = 0; i < 256; ++i) {
            const double at = i / 255.0 * (anchors.size() - 1);
            // At i = 255, at is exactly 5, so k is clamped to 4 and f becomes 1, which picks the
            // last anchor instead of reading past it.
            const auto k = std::min<std::size_t>(static_cast<std::size_t>(at), anchors.size() - 2);
            const double f = at - static_cast<double>(k);
            auto mix = [&](int c) {
                return static_cast<int>(
                    std::lround(anchors[k][c] * (1 - f) + anchors[k + 1][c] * f));
            };
            table[static_cast<std::size_t>(i)] = qRgb(mix(0), mix(1), mix(2));
        }
        return table;
    }();
    return map;
}

// Levels are laid out column by column, kBins per column. A vector of the wrong size yields a
// black image, and zero columns still give an image one pixel wide.
QImage PictureOf(const std::vector<float>& db, int columns)
{
    QImage image(std::max(columns, 1), kBins, QImage::Format_RGB32);
    image.fill(Qt::black);
    if (db.size() != static_cast<std::size_t>(columns) * kBins)
        return image;
    // Bin b goes to row kBins - 1 - b, so low frequencies sit at the bottom.
    for (int c = 0; c < columns; ++c)
        for (int b = 0; b < kBins; ++b)
            image.setPixel(c, kBins - 1 - b,
                SpectrogramView::ColourOf(db[static_cast<std::size_t>(c) * kBins + b]));
    return image;
}

} // namespace

SpectrogramView::SpectrogramView(QWidget* parent)
    : QWidget(parent)
{
    setMinimumHeight(200);
    connect(&worker_, &SpectrogramWorker::Computed, this, &SpectrogramView::OnComputed);
}

QRgb SpectrogramView::ColourOf(double db)
{
    // Levels are scaled into 0..1 across kFloorDb..kTopDb and truncated to an index: -50 dB gives
    // 0.5 and entry 127, and anything at or above kTopDb gives entry 255.
    const double level = std::clamp((db - kFloorDb) / (kTopDb - kFloorDb), 0.0, 1.0);
    return ColourMap()[static_cast<std::size_t>(level * 255)];
}

void SpectrogramView::SetSignals(std::span<const std::int16_t> source,
    std::span<const std::int16_t> restored, int sampleRate, std::shared_ptr<const void> owner)
{
    // The running computation is cancelled before the spans are replaced. A restored signal whose
    // length differs from the source is dropped, and the view resets to the whole source.
    worker_.Cancel();
    source_ = source;
    restored_ = restored.size() == source.size() ? restored : std::span<const std::int16_t>();
    owner_ = std::move(owner);
    sampleRate_ = sampleRate;
    levels_.reset();
    sourceImage_ = restoredImage_ = QImage();
    first_ = 0;
    count_ = source.size();
    playHead_.reset();
    Recompute();
}

void SpectrogramView::SetPlayHead(std::optional<std::size_t> sample)
{
    if (sample == playHead_)
        return;
    playHead_ = sample;
    update();
}

void SpectrogramView::SetView(std::size_t first, std::size_t count)
{
    // The second test subtracts rather than adds so it cannot overflow, since first is already
    // known to be at most the source's size.
    if (first > source_.size() || count > source_.size() - first)
        return; // not of these signals
    if (first == first_ && count == count_)
        return;
    first_ = first;
    count_ = count;
    Recompute();
}

void SpectrogramView::Recompute()
{
    if (source_.empty() || count_ == 0) {
        update();
        return;
    }
    // The widget's width, at least 1, is the number of columns asked for, one per pixel;
    // resizeEvent asks again when the width no longer matches.
    worker_.Start({ owner_, source_, restored_, first_, count_, std::max(1, width()) });
}

void SpectrogramView::OnComputed(std::shared_ptr<const SpectrogramLevels> levels)
{
    levels_ = std::move(levels);
    sourceImage_ = PictureOf(levels_->source, levels_->columns);
    restoredImage_
        = levels_->restored.empty() ? QImage() : PictureOf(levels_->restored, levels_->columns);
    update();
    emit Shown();
}

void SpectrogramView::resizeEvent(QResizeEvent*)
{
    if (!source_.empty() && (!levels_ || levels_->columns != std::max(1, width())))
        Recompute();
}

QRect SpectrogramView::SourceRect() const
{
    // The height minus two label strips is split evenly: at 232 pixels each panel is 100 high, the
    // source at y 16 and the restored at y 132.
    const int half = (height() - 2 * kLabelHeight) / 2;
    return { 0, kLabelHeight, width(), half };
}

QRect SpectrogramView::RestoredRect() const
{
    const int half = (height() - 2 * kLabelHeight) / 2;
    return { 0, 2 * kLabelHeight + half, width(), half };
}

std::optional<SpectrogramView::Level> SpectrogramView::LevelAt(QPoint point) const
{
    if (!levels_ || levels_->source.empty() || levels_->count == 0)
        return std::nullopt;
    const bool inRestored = RestoredRect().contains(point);
    if (!inRestored && !SourceRect().contains(point))
        return std::nullopt;
    if (inRestored && levels_->restored.empty())
        return std::nullopt;
    const QRect rect = inRestored ? RestoredRect() : SourceRect();
    const auto columns = static_cast<std::size_t>(levels_->columns);
    // At a 48000 Hz rate, bin 128 reads as 128 * 48000 / 512 = 12000 Hz. Column c stands for
    // sample first + count * c / columns of the shown levels, not of the current view.
    const auto column = std::min(columns - 1,
        static_cast<std::size_t>(point.x() - rect.left()) * columns
            / static_cast<std::size_t>(std::max(1, rect.width())));
    // Bin 0 at the bottom row, as drawn.
    const int bin = std::clamp(
        (rect.bottom() - point.y()) * kBins / std::max(1, rect.height()), 0, kBins - 1);
    const std::vector<float>& db = inRestored ? levels_->restored : levels_->source;
    return Level { levels_->first + levels_->count * column / columns,
        static_cast<double>(bin) * sampleRate_ / (2.0 * kBins),
        db[column * kBins + static_cast<std::size_t>(bin)], inRestored };
}

void SpectrogramView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    painter.setPen(palette().windowText().color());
    painter.drawText(0, kLabelHeight - 3, tr("исходный"));
    painter.drawText(0, SourceRect().bottom() + kLabelHeight - 2, tr("восстановленный"));
    if (!sourceImage_.isNull())
        painter.drawImage(SourceRect(), sourceImage_);
    if (!restoredImage_.isNull())
        painter.drawImage(RestoredRect(), restoredImage_);
    // The pictures share the waveform's time axis, so the play-head's x is its place in the view.
    if (playHead_ && count_ > 0 && *playHead_ >= first_ && *playHead_ - first_ < count_) {
        // Its x is its share of count_ times each panel's width, measured from the panel's left
        // edge.
        const auto offset = static_cast<double>(*playHead_ - first_);
        // Bright green stands out against every colour of the map.
        painter.setPen(QPen(QColor(0x00, 0xE6, 0x76), 2));
        for (const QRect& panel : { SourceRect(), RestoredRect() }) {
            const int x = panel.left()
                + static_cast<int>(offset * panel.width() / static_cast<double>(count_));
            painter.drawLine(x, panel.top(), x, panel.bottom());
        }
    }
}
