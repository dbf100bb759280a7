/*
 * Keeps a range and a progress held inside it, and draws a bar filled to the truncated whole
 * percentage. Each setter keeps min ≤ progress ≤ max: moving a bound pulls the progress along, and
 * SetProgress clamps.
 */
#include "gauge.h"

#include "dctlab/error.h"

#include <QPainter>

#include <algorithm>
#include <climits>
#include <string>

TGauge::TGauge(QWidget* parent)
    : QWidget(parent)
{
}

void TGauge::SetMaxValue(int value)
{
    // Setting the current value returns before the range check, so it never throws.
    if (value == maxValue_)
        return;
    if (value < minValue_)
        throw dctlab::Error(dctlab::GaugeRangeErrorText(minValue_));
    maxValue_ = value;
    if (progress_ > value)
        progress_ = value;
    repaint();
}

void TGauge::SetMinValue(int value)
{
    if (value == minValue_)
        return;
    if (value > maxValue_) {
        throw dctlab::Error("Value must be between " + std::to_string(-INT_MAX) + " and "
            + std::to_string(maxValue_ - 1));
    }
    minValue_ = value;
    if (progress_ < value)
        progress_ = value;
    repaint();
}

void TGauge::SetProgress(int value)
{
    // Repaints only when the whole percent changes. In a range of 0..1000, moving from 5 to 6
    // stays at 0%, so nothing is painted.
    const int before = PercentDone();
    value = std::clamp(value, minValue_, maxValue_);
    if (value == progress_)
        return;
    progress_ = value;
    if (PercentDone() != before)
        repaint();
}

int TGauge::PercentDone() const
{
    // 64-bit: the range may span the whole int.
    const long long span = static_cast<long long>(maxValue_) - minValue_;
    if (span == 0)
        return 0;
    // For example, with min −50, max 150 and progress 0: (0 + 50) · 100 / 200 = 25.
    return static_cast<int>((static_cast<long long>(progress_) - minValue_) * 100 / span);
}

void TGauge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect inner = rect().adjusted(1, 1, -1, -1);
    painter.setPen(Qt::black);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.fillRect(inner, Qt::white);

    const int percent = PercentDone();
    QRect filled = inner;
    // At the 409-pixel width hint the inner width is 407, so 25% fills 407 · 25 / 100 = 101
    // pixels, truncated.
    filled.setWidth(inner.width() * percent / 100);
    painter.fillRect(filled, Qt::blue);

    // The text is white where it lies on the fill and black on the rest, so it reads on both.
    const QString text = QString::number(percent) + "%";
    painter.setPen(Qt::black);
    painter.drawText(inner, Qt::AlignCenter, text);
    painter.setClipRect(filled);
    painter.setPen(Qt::white);
    painter.drawText(inner, Qt::AlignCenter, text);
}
