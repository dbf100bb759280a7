// What reads the comparison's views: a time ruler shared by them, the scales beside them, a
// colour bar for the spectrogram's levels, the timeline of the segmental SNR under the
// waveform, and a readout of what lies under the pointer. Each is a widget of its own beside
// the views, which it only watches.
#pragma once

#include "dctlab/quality.h"

#include <QLabel>
#include <QObject>
#include <QWidget>

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

class SpectrogramView;
class WaveformView;

// A time as minutes, seconds and milliseconds, the minutes unbounded: "75:03.250".
QString TimeText(double seconds);

// A position of a view [first, first + count) shown `width` pixels wide, and back.
double PixelOf(double position, std::size_t first, std::size_t count, int width);

// A mark on an axis: where (a pixel along it) and what it says.
struct AxisTick {
    int at;
    QString text;
};

// Ticks of mm:ss.mmm along a view of `count` samples from `first` at `sampleRate`, `width`
// pixels wide: a round step (1, 2 or 5 times a power of ten milliseconds, or whole minutes)
// that leaves room for each label.
std::vector<AxisTick> TimeTicks(std::size_t first, std::size_t count, int sampleRate, int width);

class TimeRuler : public QWidget {
    Q_OBJECT

public:
    explicit TimeRuler(QWidget* parent = nullptr);
    void SetRate(int sampleRate);
    void SetView(std::size_t first, std::size_t count);
    std::vector<AxisTick> Ticks() const { return TimeTicks(first_, count_, rate_, width()); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int rate_ = 0;
    std::size_t first_ = 0, count_ = 0;
};

// A vertical scale beside a view, its ticks given by the view's geometry at paint time (y in
// the view's own coordinates; the scale sits in the same row, so they match).
class SideScale : public QWidget {
    Q_OBJECT

public:
    using Ticks = std::function<std::vector<AxisTick>()>;
    SideScale(Ticks ticks, Qt::Alignment side, QWidget* parent = nullptr);
    std::vector<AxisTick> CurrentTicks() const { return ticks_(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Ticks ticks_;
    Qt::Alignment side_;
};

// The amplitude ticks of the waveform's bands and the frequency ticks of the spectrogram's.
std::vector<AxisTick> AmplitudeTicks(const WaveformView& view);
std::vector<AxisTick> FrequencyTicks(const SpectrogramView& view);

// The spectrogram's colours from its floor to 0 dB, with their levels.
class ColourBar : public QWidget {
    Q_OBJECT

public:
    explicit ColourBar(const SpectrogramView* view, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const SpectrogramView* view_;
};

// The segmental SNR frame by frame on the waveform's time axis: per pixel the range of the
// frames centred in it, so that a bad passage shows however long the view.
class QualityTimeline : public QWidget {
    Q_OBJECT

public:
    static constexpr double kLowDb = -10;
    static constexpr double kHighDb = 35;

    explicit QualityTimeline(QWidget* parent = nullptr);
    void SetQuality(std::shared_ptr<const dctlab::SegmentalSnr> quality);
    void SetView(std::size_t first, std::size_t count);
    const dctlab::SegmentalSnr* Quality() const { return quality_.get(); }
    std::size_t First() const { return first_; }
    std::size_t Count() const { return count_; }
    // The plot's rectangle and the y of a level in it.
    QRect Plot() const;
    int YOf(double db) const;
    // The lowest level of the frames centred in pixel column x (zoomed in past the hop, the
    // nearest frame's); none without frames.
    std::optional<double> LowestAt(int x) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The frames whose centres lie in pixel column x: [begin, end).
    std::pair<std::size_t, std::size_t> FramesAt(int x) const;

    std::shared_ptr<const dctlab::SegmentalSnr> quality_;
    std::size_t first_ = 0, count_ = 0;
};

std::vector<AxisTick> QualityTicks(const QualityTimeline& timeline);

// Says in `label` what lies under the pointer over the waveform (time and the three signals'
// values), the spectrogram (time, frequency and level) or the timeline (time and the frame's
// level), watching their mouse moves without taking them.
class CompareReadout : public QObject {
    Q_OBJECT

public:
    CompareReadout(WaveformView* waveform, SpectrogramView* spectrogram, QualityTimeline* timeline,
        QLabel* label, QObject* parent = nullptr);
    void SetRate(int sampleRate) { rate_ = sampleRate; }
    // The text for a point of one of the views.
    QString TextAt(QObject* view, QPoint point) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WaveformView* waveform_;
    SpectrogramView* spectrogram_;
    QualityTimeline* timeline_;
    QLabel* label_;
    int rate_ = 0;
};
