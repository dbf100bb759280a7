/*
 * Draws the axes and readouts around the waveform, spectrogram and quality views: a time ruler,
 * side scales, a decibel colour bar, a per-frame segmental SNR plot and a hover readout. TimeTicks
 * picks a round time step for the view's span and width, and PixelOf maps samples to pixels. The
 * amplitude, frequency and quality tick builders read the positions of the views' bands, so labels
 * line up with what the views draw. SideScale calls its tick function on each paint, so its ticks
 * follow the views' current geometry. CompareReadout filters mouse moves on the three views and
 * writes into one label what lies under the pointer.
 */
#include "view_axes.h"

#include "spectrogram_view.h"
#include "waveform_view.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kTickLength = 5;
constexpr int kLeastLabelGap = 100; // pixels from one time label to the next

// The y of `value` in a band drawn as the waveform draws it: full scale at the band's edges.
int BandY(const QRect& band, double value, double full)
{
    // Full scale lands one pixel inside the centre-to-edge span: in a band at top 0 and 200 high,
    // 32768 of 32768 gives y 1 and -32768 gives y 199.
    return band.top() + band.height() / 2
        - static_cast<int>(std::lround(value / full * (band.height() / 2 - 1)));
}

QString Signed(long long value)
{
    // Negative numbers get a typographic minus sign rather than a hyphen.
    return value < 0 ? QString::fromUtf8("−%1").arg(-value) : QString::number(value);
}

} // namespace

QString TimeText(double seconds)
{
    // Negative times read as zero; 75.4567 s rounds to 75457 ms and reads as 01:15.457. Minutes
    // are not wrapped, so an hour reads as 60:00.000.
    const auto ms = static_cast<long long>(std::llround(std::max(0.0, seconds) * 1000));
    return QString("%1:%2.%3")
        .arg(ms / 60000, 2, 10, QChar('0'))
        .arg(ms / 1000 % 60, 2, 10, QChar('0'))
        .arg(ms % 1000, 3, 10, QChar('0'));
}

double PixelOf(double position, std::size_t first, std::size_t count, int width)
{
    if (count == 0)
        return 0;
    return (position - static_cast<double>(first)) * width / static_cast<double>(count);
}

std::vector<AxisTick> TimeTicks(std::size_t first, std::size_t count, int sampleRate, int width)
{
    std::vector<AxisTick> ticks;
    if (count == 0 || sampleRate <= 0 || width <= 0)
        return ticks;
    // The step is the smallest 1, 2 or 5 times a power of ten milliseconds that spans at least
    // kLeastLabelGap pixels. With 48000 samples at 48000 Hz across 1000 pixels, a pixel is 1 ms,
    // the least step is 100 ms, and the loop picks 100.
    const double msPerPixel = static_cast<double>(count) * 1000 / sampleRate / width;
    const double least = msPerPixel * kLeastLabelGap;
    long long step = 1;
    for (long long decade = 1;; decade *= 10) {
        const long long candidates[] = { decade, 2 * decade, 5 * decade };
        const auto fit = std::ranges::find_if(
            candidates, [&](long long s) { return static_cast<double>(s) >= least; });
        if (fit != std::end(candidates)) {
            step = *fit;
            break;
        }
    }
    // Past a few seconds, steps land on what a clock reads: 10 s, 15 s, 30 s, whole minutes.
    if (step > 5000) {
        // If least is 12000 ms the decade loop picks 20000, which this replaces by 15000, the
        // first clock step at least as long; past an hour the decade step stays.
        const long long clock[]
            = { 10000, 15000, 30000, 60000, 120000, 300000, 600000, 900000, 1800000, 3600000 };
        const auto fit = std::ranges::find_if(
            clock, [&](long long s) { return static_cast<double>(s) >= least; });
        step = fit != std::end(clock) ? *fit : step;
    }
    const double startMs = static_cast<double>(first) * 1000 / sampleRate;
    const double endMs = static_cast<double>(first + count) * 1000 / sampleRate;
    // The first tick is the first multiple of the step at or after the view's start; ticks whose
    // rounded x falls outside the width are dropped.
    for (auto ms = static_cast<long long>(std::ceil(startMs / static_cast<double>(step))) * step;
         static_cast<double>(ms) <= endMs; ms += step) {
        const double position = static_cast<double>(ms) * sampleRate / 1000;
        const auto x = static_cast<int>(std::lround(PixelOf(position, first, count, width)));
        if (x >= 0 && x < width)
            ticks.push_back({ x, TimeText(static_cast<double>(ms) / 1000) });
    }
    return ticks;
}

TimeRuler::TimeRuler(QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(fontMetrics().height() + kTickLength + 4);
}

void TimeRuler::SetRate(int sampleRate)
{
    rate_ = sampleRate;
    update();
}

void TimeRuler::SetView(std::size_t first, std::size_t count)
{
    first_ = first;
    count_ = count;
    update();
}

void TimeRuler::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().windowText().color());
    painter.drawLine(0, height() - 1, width(), height() - 1);
    // Labels are centred on their tick using the width of the widest time text, then clamped so
    // they stay inside the ruler.
    const int textWidth = fontMetrics().horizontalAdvance("00:00.000");
    for (const AxisTick& tick : Ticks()) {
        painter.drawLine(tick.at, height() - 1 - kTickLength, tick.at, height() - 1);
        const int x = std::clamp(tick.at - textWidth / 2, 0, std::max(0, width() - textWidth));
        painter.drawText(x, fontMetrics().ascent() + 1, tick.text);
    }
}

SideScale::SideScale(Ticks ticks, Qt::Alignment side, QWidget* parent)
    : QWidget(parent)
    , ticks_(std::move(ticks))
    , side_(side)
{
    // Wide enough for the widest amplitude label, the tick and a small margin.
    setFixedWidth(fontMetrics().horizontalAdvance("−32768") + kTickLength + 6);
}

void SideScale::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().windowText().color());
    // With AlignLeft the ticks start at x 0 and the labels follow them; otherwise both are
    // mirrored against the right edge.
    const bool left = side_ & Qt::AlignLeft; // the view lies to the left
    const int edge = left ? 0 : width() - 1;
    const int tickEnd = left ? kTickLength : width() - 1 - kTickLength;
    for (const AxisTick& tick : ticks_()) {
        painter.drawLine(edge, tick.at, tickEnd, tick.at);
        const int textWidth = fontMetrics().horizontalAdvance(tick.text);
        const int x = left ? kTickLength + 2 : tickEnd - 2 - textWidth;
        // The label is centred vertically on its tick but kept between the first baseline and the
        // bottom, so ticks at either end stay readable.
        const int y = std::clamp(
            tick.at + fontMetrics().ascent() / 2 - 1, fontMetrics().ascent(), height() - 1);
        painter.drawText(x, y, tick.text);
    }
}

std::vector<AxisTick> AmplitudeTicks(const WaveformView& view)
{
    std::vector<AxisTick> ticks;
    if (view.Source().empty())
        return ticks;
    const QRect wave = view.WaveBand();
    // The band's bottom edge is left unlabelled: the error band's top label sits there.
    for (const int value : { 32768, 16384, 0, -16384 })
        ticks.push_back({ BandY(wave, value, 32768), Signed(value) });
    // The error band is labelled only when a restored signal exists, at zero and at plus and minus
    // the view's error scale.
    if (!view.Restored().empty()) {
        const QRect error = view.ErrorBand();
        const int scale = view.ErrorScale();
        for (const int value : { scale, 0, -scale })
            ticks.push_back({ BandY(error, value, scale), Signed(value) });
    }
    return ticks;
}

std::vector<AxisTick> FrequencyTicks(const SpectrogramView& view)
{
    std::vector<AxisTick> ticks;
    const int rate = view.SampleRate();
    if (rate <= 0)
        return ticks;
    for (const QRect& rect : { view.SourceRect(), view.RestoredRect() })
        for (int k = 0; k <= 4; ++k) {
            // Each panel gets five ticks from 0 Hz up to half the sample rate, bottom to top. At
            // 44100 Hz the first step is 5512.5 Hz, labelled 5.5; from 10 kHz on the decimal is
            // dropped, so 22050 Hz reads 22.
            const double hertz = rate / 2.0 * k / 4;
            const int y
                = rect.bottom() - static_cast<int>(std::lround((rect.height() - 1) * k / 4.0));
            ticks.push_back({ y, QString::number(hertz / 1000, 'f', hertz < 10000 ? 1 : 0) });
        }
    return ticks;
}

ColourBar::ColourBar(const SpectrogramView* view, QWidget* parent)
    : QWidget(parent)
    , view_(view)
{
    setFixedWidth(fontMetrics().horizontalAdvance("−100 дБ") + 20);
}

void ColourBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().windowText().color());
    const QRect source = view_->SourceRect();
    // The bar spans from the top of the source panel to the bottom of the restored one and is
    // painted a line at a time, from kTopDb at the top to kFloorDb at the bottom.
    const QRect bar(2, source.top(), 10, view_->RestoredRect().bottom() - source.top());
    const double floor = SpectrogramView::kFloorDb, top = SpectrogramView::kTopDb;
    for (int y = 0; y < bar.height(); ++y) {
        const double db = top - (top - floor) * y / std::max(1, bar.height() - 1);
        painter.setPen(QColor::fromRgb(SpectrogramView::ColourOf(db)));
        painter.drawLine(bar.left(), bar.top() + y, bar.right(), bar.top() + y);
    }
    painter.setPen(palette().windowText().color());
    // Labels fall every 20 dB from the top down to the floor, six of them for 0 to -100.
    for (double db = top; db >= floor; db -= 20) {
        const int y = bar.top()
            + static_cast<int>(std::lround((top - db) / (top - floor) * (bar.height() - 1)));
        painter.drawLine(bar.right(), y, bar.right() + 3, y);
        painter.drawText(bar.right() + 5, y + fontMetrics().ascent() / 2 - 1,
            Signed(static_cast<long long>(db)));
    }
    painter.drawText(bar.left(), source.top() - 3, tr("дБ"));
}

QualityTimeline::QualityTimeline(QWidget* parent)
    : QWidget(parent)
{
    setMinimumHeight(70);
}

void QualityTimeline::SetQuality(std::shared_ptr<const dctlab::SegmentalSnr> quality)
{
    quality_ = std::move(quality);
    update();
}

void QualityTimeline::SetView(std::size_t first, std::size_t count)
{
    first_ = first;
    count_ = count;
    update();
}

QRect QualityTimeline::Plot() const
{
    return { 0, 4, width(), height() - 8 };
}

int QualityTimeline::YOf(double db) const
{
    const QRect plot = Plot();
    // Levels outside kLowDb..kHighDb are clamped to the plot's edges.
    const double f = (std::clamp(db, kLowDb, kHighDb) - kLowDb) / (kHighDb - kLowDb);
    return plot.bottom() - static_cast<int>(std::lround(f * (plot.height() - 1)));
}

std::pair<std::size_t, std::size_t> QualityTimeline::FramesAt(int x) const
{
    if (!quality_ || quality_->frameDb.empty() || count_ == 0 || width() <= 0)
        return { 0, 0 };
    // [begin, end) are the frames whose centres fall in the pixel's span of samples [low, high).
    // With hop 256, frame length 512, first 0 and 256000 samples across 1000 pixels, x 10 covers
    // samples 2560 to 2816, so begin = ceil(2304 / 256) = 9 and end = ceil(2560 / 256) = 10. Only
    // frame 9, centred at 2560, is included. Both ends are capped at the frame count.
    const auto hop = static_cast<double>(std::max(1, quality_->hop));
    const double half = quality_->frameLength / 2.0;
    const double perPixel = static_cast<double>(count_) / width();
    const double low = static_cast<double>(first_) + perPixel * x;
    const double high = low + perPixel;
    // Frame i is centred at i * hop + L / 2.
    const double begin = std::max(0.0, std::ceil((low - half) / hop));
    const double end = std::max(begin, std::ceil((high - half) / hop));
    const std::size_t frames = quality_->frameDb.size();
    return { std::min(frames, static_cast<std::size_t>(begin)),
        std::min(frames, static_cast<std::size_t>(end)) };
}

std::optional<double> QualityTimeline::LowestAt(int x) const
{
    const auto [begin, end] = FramesAt(x);
    if (begin >= end) {
        // Zoomed in past the hop: the frame centred nearest the pixel.
        if (!quality_ || quality_->frameDb.empty() || count_ == 0 || width() <= 0)
            return std::nullopt;
        // The pixel's middle sample is mapped to the nearest frame centre, clamped to the first
        // and last frame.
        const double middle
            = static_cast<double>(first_) + static_cast<double>(count_) * (x + 0.5) / width();
        const double nearest
            = std::round((middle - quality_->frameLength / 2.0) / std::max(1, quality_->hop));
        const double last = static_cast<double>(quality_->frameDb.size() - 1);
        return quality_->frameDb[static_cast<std::size_t>(std::clamp(nearest, 0.0, last))];
    }
    return *std::min_element(quality_->frameDb.begin() + static_cast<std::ptrdiff_t>(begin),
        quality_->frameDb.begin() + static_cast<std::ptrdiff_t>(end));
}

void QualityTimeline::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.setPen(QColor(220, 220, 220));
    for (const double db : { 0.0, 10.0, 20.0, 30.0 })
        painter.drawLine(0, YOf(db), width(), YOf(db));
    painter.setPen(Qt::darkGray);
    painter.drawText(4, Plot().top() + fontMetrics().ascent(), tr("сегментный SNR по кадрам, дБ"));
    if (!quality_ || quality_->frameDb.empty())
        return;
    // Per pixel the range of its frames; a pixel between two frames (zoomed in) joins them.
    const QColor colour(0x00, 0x9E, 0x73);
    painter.setPen(colour);
    std::optional<QPoint> previous;
    // Pixels with no frame are skipped but previous is kept, so the next drawn pixel joins from
    // the last high across the gap.
    for (int x = 0; x < width(); ++x) {
        auto [begin, end] = FramesAt(x);
        if (begin >= end)
            continue;
        const auto [low, high]
            = std::minmax_element(quality_->frameDb.begin() + static_cast<std::ptrdiff_t>(begin),
                quality_->frameDb.begin() + static_cast<std::ptrdiff_t>(end));
        // Each pixel draws its frames' range as a vertical line and joins the previous pixel's top
        // to its own bottom, so the trace stays continuous.
        painter.drawLine(x, YOf(*low), x, YOf(*high));
        if (previous)
            painter.drawLine(*previous, QPoint(x, YOf(*low)));
        previous = QPoint(x, YOf(*high));
    }
}

std::vector<AxisTick> QualityTicks(const QualityTimeline& timeline)
{
    std::vector<AxisTick> ticks;
    for (const int db : { 30, 20, 10, 0, -10 })
        ticks.push_back({ timeline.YOf(db), Signed(db) });
    return ticks;
}

CompareReadout::CompareReadout(WaveformView* waveform, SpectrogramView* spectrogram,
    QualityTimeline* timeline, QLabel* label, QObject* parent)
    : QObject(parent)
    , waveform_(waveform)
    , spectrogram_(spectrogram)
    , timeline_(timeline)
    , label_(label)
{
    // Mouse tracking makes the views send moves without a pressed button; the filter sees them
    // before the views do.
    for (QWidget* view : std::initializer_list<QWidget*> { waveform, spectrogram, timeline }) {
        view->setMouseTracking(true);
        view->installEventFilter(this);
    }
}

QString CompareReadout::TextAt(QObject* view, QPoint point) const
{
    // Nothing is shown until rate_ is positive, since every readout starts with a time.
    if (rate_ <= 0)
        return {};
    auto time
        = [this](std::size_t position) { return TimeText(static_cast<double>(position) / rate_); };
    if (view == waveform_) {
        if (waveform_->Source().empty() || !waveform_->rect().contains(point))
            return {};
        // The readout gives time and source sample, and with a restored signal also its sample and
        // the difference; samples at or past CodedLength are marked.
        const std::size_t at = waveform_->SampleAt(point.x());
        QString text = tr("%1  исходный %2").arg(time(at)).arg(Signed(waveform_->Source()[at]));
        if (!waveform_->Restored().empty()) {
            const int restored = waveform_->Restored()[at];
            text += tr(", восстановленный %1, ошибка %2")
                        .arg(Signed(restored))
                        .arg(Signed(waveform_->Source()[at] - restored));
            if (at >= waveform_->CodedLength())
                text += tr(" (хвост без кодирования)");
        }
        return text;
    }
    if (view == spectrogram_) {
        const auto level = spectrogram_->LevelAt(point);
        if (!level)
            return {};
        return tr("%1  %2 Гц, %3 дБ (%4)")
            .arg(time(level->position))
            .arg(std::lround(level->hertz))
            .arg(level->db, 0, 'f', 1)
            .arg(level->restored ? tr("восстановленный") : tr("исходный"));
    }
    if (view == timeline_) {
        if (timeline_->Count() == 0 || !timeline_->rect().contains(point))
            return {};
        // The time is the sample under the pixel's left edge, while the level is the lowest frame
        // in the pixel, as LowestAt finds it.
        const std::size_t at = timeline_->First()
            + timeline_->Count() * static_cast<std::size_t>(std::max(0, point.x()))
                / static_cast<std::size_t>(std::max(1, timeline_->width()));
        const auto lowest = timeline_->LowestAt(point.x());
        if (!lowest)
            return time(at);
        return tr("%1  сегментный SNR %2 дБ").arg(time(at)).arg(*lowest, 0, 'f', 1);
    }
    return {};
}

bool CompareReadout::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseMove) {
        const auto* move = static_cast<QMouseEvent*>(event);
        label_->setText(TextAt(watched, move->position().toPoint()));
    } else if (event->type() == QEvent::Leave) {
        label_->clear();
    }
    return false; // the views still get their mouse
}
