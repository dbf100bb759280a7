// Spectrograms of the source above the restored signal, on the waveform's time axis: time
// across, frequency up, level in decibels through a perceptual colour map (dark = quiet,
// yellow = loud). Every sample in view is analysed, however long the view, off the window's
// thread; the picture follows SetView. A play-head crosses both pictures.
#pragma once

#include "background_work.h"

#include <QImage>
#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

class SpectrogramView : public QWidget {
    Q_OBJECT

public:
    static constexpr double kFloorDb = -100;
    static constexpr double kTopDb = 0;

    explicit SpectrogramView(QWidget* parent = nullptr);

    // Shows `source` and `restored` (empty, or of the source's length), the whole of them.
    // `owner` keeps the signals alive while a picture of them is being computed.
    void SetSignals(std::span<const std::int16_t> source, std::span<const std::int16_t> restored,
        int sampleRate, std::shared_ptr<const void> owner = {});
    // The samples in view, [first, first + count), as the waveform's.
    void SetView(std::size_t first, std::size_t count);
    std::size_t First() const { return first_; }
    std::size_t Count() const { return count_; }
    int SampleRate() const { return sampleRate_; }
    // A picture of the view is being computed.
    bool Computing() const { return worker_.Busy(); }
    // The play-head's sample, or none; drawn only while it lies in the view.
    void SetPlayHead(std::optional<std::size_t> sample);
    std::optional<std::size_t> PlayHead() const { return playHead_; }

    // Where the two pictures lie.
    QRect SourceRect() const;
    QRect RestoredRect() const;

    // What lies under a point of a picture: its position, frequency and level.
    struct Level {
        std::size_t position;
        double hertz;
        double db;
        bool restored;
    };
    std::optional<Level> LevelAt(QPoint point) const;

    // The colour of a level from kFloorDb to kTopDb.
    static QRgb ColourOf(double db);

signals:
    // A picture of the view has arrived.
    void Shown();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Recompute();
    void OnComputed(std::shared_ptr<const SpectrogramLevels> levels);

    std::span<const std::int16_t> source_;
    std::span<const std::int16_t> restored_;
    std::shared_ptr<const void> owner_;
    int sampleRate_ = 0;
    std::size_t first_ = 0;
    std::size_t count_ = 0;
    std::shared_ptr<const SpectrogramLevels> levels_; // the picture shown
    QImage sourceImage_;
    QImage restoredImage_;
    SpectrogramWorker worker_;
    std::optional<std::size_t> playHead_;
};
