// Spectrograms of the source and the restored signal side by side: time across, frequency up,
// level in decibels through a perceptual colour map (dark = quiet, yellow = loud); a play-head
// across both.
#pragma once

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <span>

class SpectrogramView : public QWidget {
    Q_OBJECT

public:
    explicit SpectrogramView(QWidget* parent = nullptr);

    void SetSignals(std::span<const std::int16_t> source, std::span<const std::int16_t> restored,
        int sampleRate);
    // The play-head's sample, or none.
    void SetPlayHead(std::optional<std::size_t> sample);
    std::optional<std::size_t> PlayHead() const { return playHead_; }

    // A picture `columns` wide of `samples`: frames of 512 points, -100..0 dB.
    static QImage Picture(std::span<const std::int16_t> samples, int columns);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Recompute();

    std::span<const std::int16_t> source_;
    std::span<const std::int16_t> restored_;
    int sampleRate_ = 0;
    QImage sourceImage_;
    QImage restoredImage_;
    std::optional<std::size_t> playHead_;
};
