// The source and restored waveforms overlaid, with their difference below, drawn from the
// smallest and largest sample under each pixel, so that any length draws at once. The wheel
// zooms around the pointer, Shift+wheel and the scroll bar move along.
#pragma once

#include <QScrollBar>
#include <QWidget>

#include <cstdint>
#include <span>

class WaveformView : public QWidget {
    Q_OBJECT

public:
    explicit WaveformView(QWidget* parent = nullptr);

    // Shows `source` and `restored` (of one length), the whole of them.
    void SetSignals(std::span<const std::int16_t> source, std::span<const std::int16_t> restored);
    // The samples in view, [first, first + count).
    std::size_t First() const { return first_; }
    std::size_t Count() const { return count_; }
    void SetView(std::size_t first, std::size_t count);

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void UpdateScrollBar();

    std::span<const std::int16_t> source_;
    std::span<const std::int16_t> restored_;
    std::size_t first_ = 0;
    std::size_t count_ = 0;
    QScrollBar* scroll_;
};
