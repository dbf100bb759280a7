// The source and restored waveforms overlaid, with their difference below, drawn from the
// smallest and largest sample under each pixel, so that any length draws at once. The wheel
// zooms around the pointer, Shift+wheel and the scroll bar move along. A click picks a point,
// a drag selects a range; a play-head shows where playing has got to.
#pragma once

#include <QScrollBar>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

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
    // The play-head's sample, or none.
    void SetPlayHead(std::optional<std::size_t> sample);
    std::optional<std::size_t> PlayHead() const { return playHead_; }
    // The selected samples [first, second); empty (equal) when nothing is selected.
    std::pair<std::size_t, std::size_t> Selection() const { return selection_; }
    void SetSelection(std::size_t begin, std::size_t end);
    // The sample under x, and the x of a sample (either may lie outside the view).
    std::size_t SampleAt(int x) const;
    int XOf(std::size_t sample) const;
    // Positions from `coded` on are the uncoded tail after the last whole block, which the
    // restored signal holds as zeros: the error band's scale leaves them out and marks them.
    // SetSignals resets it to the whole length.
    void SetCodedLength(std::size_t coded);
    std::size_t CodedLength() const { return coded_; }
    // The error band's full scale in the view, as drawn; 1 with no restored signal.
    int ErrorScale() const;
    std::span<const std::int16_t> Source() const { return source_; }
    std::span<const std::int16_t> Restored() const { return restored_; }
    // Where the bands lie, for the scales drawn beside the view: the waveforms' (full scale
    // ±32768) and the error's (full scale ±ErrorScale()).
    QRect WaveBand() const;
    QRect ErrorBand() const;

signals:
    // The samples in view changed (zoom, scroll or new signals).
    void ViewChanged(std::size_t first, std::size_t count);
    // A click without a drag, at `sample`; the selection is then empty.
    void Clicked(std::size_t sample);
    // A drag ended, selecting [begin, end).
    void Selected(std::size_t begin, std::size_t end);

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void UpdateScrollBar();
    // Shades the uncoded tail's part of the error band and says what it is.
    void DrawTail(QPainter& painter, const QRect& band) const;

    std::span<const std::int16_t> source_;
    std::span<const std::int16_t> restored_;
    std::size_t first_ = 0;
    std::size_t count_ = 0;
    std::size_t coded_ = 0;
    QScrollBar* scroll_;
    std::optional<std::size_t> playHead_;
    std::pair<std::size_t, std::size_t> selection_ { 0, 0 };
    std::optional<int> pressX_; // where a press started, while the button is down
};
