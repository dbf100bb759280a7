#include "waveform_view.h"

#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <immintrin.h>
#include <thread>

namespace {

constexpr int kScrollHeight = 14;

template <typename Value> WaveformView::Column Extremes(const Value* from, const Value* to)
{
    int low = INT32_MAX, high = INT32_MIN;
    for (const Value* p = from; p < to; ++p) {
        low = std::min<int>(low, *p);
        high = std::max<int>(high, *p);
    }
    return { low, high };
}

// The pixel a sample position falls in, and the first sample of a pixel.
std::size_t FirstOfPixel(std::size_t first, std::size_t count, int width, int pixel)
{
    return first + count * static_cast<std::size_t>(pixel) / static_cast<std::size_t>(width);
}

// The extremes of s, r and s - r over [0, n), added to the running ones: 16 samples at a time
// where the processor has AVX2.
struct Extremes3 {
    WaveformView::Column s { INT32_MAX, INT32_MIN }, r { INT32_MAX, INT32_MIN },
        e { INT32_MAX, INT32_MIN };
};

void ScanPlain(const std::int16_t* s, const std::int16_t* r, std::size_t n, Extremes3& x)
{
    for (std::size_t i = 0; i < n; ++i) {
        x.s = { std::min<int>(x.s.low, s[i]), std::max<int>(x.s.high, s[i]) };
        x.r = { std::min<int>(x.r.low, r[i]), std::max<int>(x.r.high, r[i]) };
        const int e = s[i] - r[i];
        x.e = { std::min(x.e.low, e), std::max(x.e.high, e) };
    }
}

__attribute__((target("avx2"))) int Reduce(__m256i v, bool largest)
{
    alignas(32) std::int32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), v);
    return largest ? *std::max_element(lanes, lanes + 8) : *std::min_element(lanes, lanes + 8);
}

__attribute__((target("avx2"))) __m256i Widen(__m256i v, bool high)
{
    return _mm256_cvtepi16_epi32(high ? _mm256_extracti128_si256(v, 1) : _mm256_castsi256_si128(v));
}

__attribute__((target("avx2"))) void ScanAvx2(
    const std::int16_t* s, const std::int16_t* r, std::size_t n, Extremes3& x)
{
    __m256i sLow = _mm256_set1_epi16(INT16_MAX), sHigh = _mm256_set1_epi16(INT16_MIN);
    __m256i rLow = sLow, rHigh = sHigh;
    __m256i eLow = _mm256_set1_epi32(INT32_MAX), eHigh = _mm256_set1_epi32(INT32_MIN);
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r + i));
        sLow = _mm256_min_epi16(sLow, a);
        sHigh = _mm256_max_epi16(sHigh, a);
        rLow = _mm256_min_epi16(rLow, b);
        rHigh = _mm256_max_epi16(rHigh, b);
        // The difference needs 17 bits: in 32-bit lanes, eight at a time.
        for (int half = 0; half < 2; ++half) {
            const __m256i d
                = _mm256_sub_epi32(_mm256_cvtepi16_epi32(half ? _mm256_extracti128_si256(a, 1)
                                                              : _mm256_castsi256_si128(a)),
                    _mm256_cvtepi16_epi32(
                        half ? _mm256_extracti128_si256(b, 1) : _mm256_castsi256_si128(b)));
            eLow = _mm256_min_epi32(eLow, d);
            eHigh = _mm256_max_epi32(eHigh, d);
        }
    }
    x.s = { std::min(x.s.low,
                std::min(Reduce(Widen(sLow, false), false), Reduce(Widen(sLow, true), false))),
        std::max(x.s.high,
            std::max(Reduce(Widen(sHigh, false), true), Reduce(Widen(sHigh, true), true))) };
    x.r = { std::min(x.r.low,
                std::min(Reduce(Widen(rLow, false), false), Reduce(Widen(rLow, true), false))),
        std::max(x.r.high,
            std::max(Reduce(Widen(rHigh, false), true), Reduce(Widen(rHigh, true), true))) };
    x.e = { std::min(x.e.low, Reduce(eLow, false)), std::max(x.e.high, Reduce(eHigh, true)) };
    ScanPlain(s + i, r + i, n - i, x);
}

} // namespace

WaveformView::Picture WaveformView::AllColumns(std::span<const std::int16_t> source,
    std::span<const std::int16_t> restored, std::size_t first, std::size_t count, int width)
{
    Picture picture;
    if (count == 0 || width <= 0)
        return picture;
    const auto columns = static_cast<std::size_t>(width);
    picture.source.resize(columns);
    picture.restored.resize(columns);
    picture.error.resize(columns);
    const bool avx2 = __builtin_cpu_supports("avx2");
    auto work = [&](std::size_t from, std::size_t to) {
        for (std::size_t x = from; x < to; ++x) {
            const std::size_t begin = FirstOfPixel(first, count, width, static_cast<int>(x));
            const std::size_t end = std::min(first + count,
                std::max(begin + 1, FirstOfPixel(first, count, width, static_cast<int>(x) + 1)));
            Extremes3 e;
            (avx2 ? ScanAvx2 : ScanPlain)(
                source.data() + begin, restored.data() + begin, end - begin, e);
            picture.source[x] = e.s;
            picture.restored[x] = e.r;
            picture.error[x] = e.e;
        }
    };
    // Worth threads only when each pixel covers many samples.
    const unsigned threads
        = count / columns > 4096 ? std::max(1u, std::thread::hardware_concurrency()) : 1;
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < threads; ++t)
        helpers.emplace_back(work, columns * t / threads, columns * (t + 1) / threads);
    work(0, columns / threads);
    for (auto& helper : helpers)
        helper.join();
    return picture;
}

WaveformView::WaveformView(QWidget* parent)
    : QWidget(parent)
    , scroll_(new QScrollBar(Qt::Horizontal, this))
{
    setMinimumHeight(160);
    connect(scroll_, &QScrollBar::valueChanged, this, [this](int value) {
        SetView(static_cast<std::size_t>(value) * std::max<std::size_t>(1, count_ / 100), count_);
    });
}

void WaveformView::SetSignals(
    std::span<const std::int16_t> source, std::span<const std::int16_t> restored)
{
    source_ = source;
    restored_ = restored.size() == source.size() ? restored : std::span<const std::int16_t>();
    SetView(0, source.size());
}

void WaveformView::SetView(std::size_t first, std::size_t count)
{
    const std::size_t total = source_.size();
    count_ = std::clamp<std::size_t>(count, std::min<std::size_t>(total, 16), total);
    first_ = std::min(first, total - count_);
    UpdateScrollBar();
    update();
}

std::vector<WaveformView::Column> WaveformView::Columns(
    std::span<const std::int16_t> values, std::size_t first, std::size_t count, int width)
{
    std::vector<Column> columns;
    for (int x = 0; x < width && count > 0; ++x) {
        const std::size_t from = FirstOfPixel(first, count, width, x);
        const std::size_t to = std::max(from + 1, FirstOfPixel(first, count, width, x + 1));
        columns.push_back(
            Extremes(values.data() + from, values.data() + std::min(to, first + count)));
    }
    return columns;
}

std::vector<WaveformView::Column> WaveformView::ErrorColumns(std::span<const std::int16_t> source,
    std::span<const std::int16_t> restored, std::size_t first, std::size_t count, int width)
{
    std::vector<Column> columns;
    for (int x = 0; x < width && count > 0; ++x) {
        const std::size_t from = FirstOfPixel(first, count, width, x);
        const std::size_t to
            = std::min(first + count, std::max(from + 1, FirstOfPixel(first, count, width, x + 1)));
        int low = INT32_MAX, high = INT32_MIN;
        for (std::size_t i = from; i < to; ++i) {
            const int e = source[i] - restored[i];
            low = std::min(low, e);
            high = std::max(high, e);
        }
        columns.push_back({ low, high });
    }
    return columns;
}

void WaveformView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    const int width = this->width();
    const int plotHeight = height() - kScrollHeight;
    const int waveHeight = plotHeight * 2 / 3;
    const int errorTop = waveHeight + 4;
    const int errorHeight = plotHeight - errorTop;
    painter.setPen(QColor(220, 220, 220));
    painter.drawLine(0, waveHeight / 2, width, waveHeight / 2);
    painter.drawLine(0, errorTop + errorHeight / 2, width, errorTop + errorHeight / 2);
    painter.drawLine(0, waveHeight + 2, width, waveHeight + 2);
    if (source_.empty() || width <= 0)
        return;

    auto y = [](int value, int top, int height, double full) {
        return top + height / 2 - static_cast<int>(std::lround(value / full * (height / 2 - 1)));
    };
    auto draw = [&](const std::vector<Column>& columns, const QColor& colour, int top, int height,
                    double full) {
        painter.setPen(colour);
        for (int x = 0; x < static_cast<int>(columns.size()); ++x)
            painter.drawLine(x, y(columns[static_cast<std::size_t>(x)].low, top, height, full), x,
                y(columns[static_cast<std::size_t>(x)].high, top, height, full));
    };
    if (restored_.empty()) {
        draw(Columns(source_, first_, count_, width), QColor(0x00, 0x72, 0xB2), 0, waveHeight,
            32768);
    } else {
        const Picture picture = AllColumns(source_, restored_, first_, count_, width);
        draw(picture.source, QColor(0x00, 0x72, 0xB2), 0, waveHeight, 32768);
        draw(picture.restored, QColor(0xE6, 0x9F, 0x00, 150), 0, waveHeight, 32768);
        const auto& error = picture.error;
        int largest = 1;
        for (const Column& c : error)
            largest = std::max({ largest, std::abs(c.low), std::abs(c.high) });
        draw(error, QColor(0xD5, 0x5E, 0x00), errorTop, errorHeight, largest);
        painter.setPen(Qt::darkGray);
        painter.drawText(4, errorTop + 12, tr("ошибка, ±%1").arg(largest));
    }
    painter.setPen(Qt::darkGray);
    painter.drawText(4, 12, tr("исходный (синий) и восстановленный (оранжевый)"));
}

void WaveformView::wheelEvent(QWheelEvent* event)
{
    if (source_.empty())
        return;
    const double steps = event->angleDelta().y() / 120.0;
    if (event->modifiers() & Qt::ShiftModifier) {
        const auto shift = static_cast<long long>(static_cast<double>(count_) * 0.1 * steps);
        SetView(static_cast<std::size_t>(
                    std::max<long long>(0, static_cast<long long>(first_) - shift)),
            count_);
    } else {
        // Zoom around the sample under the pointer.
        const double fraction = std::clamp(event->position().x() / std::max(1, width()), 0.0, 1.0);
        const auto anchor
            = first_ + static_cast<std::size_t>(fraction * static_cast<double>(count_));
        const auto count
            = static_cast<std::size_t>(static_cast<double>(count_) * std::pow(0.8, steps));
        const auto before = static_cast<std::size_t>(fraction * static_cast<double>(count));
        SetView(anchor > before ? anchor - before : 0, std::max<std::size_t>(count, 16));
    }
    event->accept();
}

void WaveformView::resizeEvent(QResizeEvent*)
{
    scroll_->setGeometry(0, height() - kScrollHeight, width(), kScrollHeight);
}

void WaveformView::UpdateScrollBar()
{
    const std::size_t step = std::max<std::size_t>(1, count_ / 100);
    const QSignalBlocker block(scroll_);
    scroll_->setRange(0, static_cast<int>((source_.size() - count_) / step));
    scroll_->setPageStep(100);
    scroll_->setValue(static_cast<int>(first_ / step));
}
