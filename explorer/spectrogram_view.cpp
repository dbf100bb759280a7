#include "spectrogram_view.h"

#include "dctlab/spectrogram.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr int kFrame = 512;
constexpr double kFloorDb = -100;

// A perceptually even ramp from black through purple and orange to pale yellow (after the
// "magma" map), 256 entries.
const std::array<QRgb, 256>& ColourMap()
{
    static const std::array<QRgb, 256> map = [] {
        const std::array<std::array<double, 3>, 6> anchors { { { 0, 0, 4 }, { 59, 15, 112 },
            { 140, 41, 129 }, { 222, 73, 104 }, { 254, 159, 109 }, { 252, 253, 191 } } };
        std::array<QRgb, 256> table {};
        for (int i = 0; i < 256; ++i) {
            const double at = i / 255.0 * (anchors.size() - 1);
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

} // namespace

SpectrogramView::SpectrogramView(QWidget* parent)
    : QWidget(parent)
{
    setMinimumHeight(160);
}

QImage SpectrogramView::Picture(std::span<const std::int16_t> samples, int columns)
{
    const int bins = kFrame / 2;
    const std::vector<float> db = dctlab::SpectrogramDb(samples, columns, kFrame);
    QImage image(std::max(columns, 1), bins, QImage::Format_RGB32);
    image.fill(Qt::black);
    if (db.empty())
        return image;
    const auto& map = ColourMap();
    for (int c = 0; c < columns; ++c)
        for (int b = 0; b < bins; ++b) {
            const float value = db[static_cast<std::size_t>(c * bins + b)];
            const double level = std::clamp((value - kFloorDb) / -kFloorDb, 0.0, 1.0);
            image.setPixel(c, bins - 1 - b, map[static_cast<std::size_t>(level * 255)]);
        }
    return image;
}

void SpectrogramView::SetSignals(
    std::span<const std::int16_t> source, std::span<const std::int16_t> restored, int sampleRate)
{
    source_ = source;
    restored_ = restored;
    sampleRate_ = sampleRate;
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

void SpectrogramView::Recompute()
{
    const int columns = std::max(1, width() / 2 - 8);
    sourceImage_ = source_.empty() ? QImage() : Picture(source_, columns);
    restoredImage_ = restored_.empty() ? QImage() : Picture(restored_, columns);
    update();
}

void SpectrogramView::resizeEvent(QResizeEvent*)
{
    if (!source_.empty() && sourceImage_.width() != std::max(1, width() / 2 - 8))
        Recompute();
}

void SpectrogramView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    const int half = width() / 2;
    const QRect left(0, 18, half - 8, height() - 18), right(half + 8, 18, half - 8, height() - 18);
    painter.drawText(0, 13, tr("исходный"));
    painter.drawText(half + 8, 13, tr("восстановленный (0–%1 Гц, −100…0 дБ)").arg(sampleRate_ / 2));
    if (!sourceImage_.isNull())
        painter.drawImage(left, sourceImage_);
    if (!restoredImage_.isNull())
        painter.drawImage(right, restoredImage_);
    if (playHead_ && !source_.empty()) {
        const double fraction
            = static_cast<double>(*playHead_) / static_cast<double>(source_.size());
        // Bright green stands out against every colour of the map.
        painter.setPen(QPen(QColor(0x00, 0xE6, 0x76), 2));
        for (const QRect& panel : { left, right }) {
            const int x = panel.left() + static_cast<int>(fraction * panel.width());
            painter.drawLine(x, panel.top(), x, panel.bottom());
        }
    }
}
