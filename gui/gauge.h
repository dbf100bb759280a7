// The progress gauge: a range, a progress clamped to it, and a bar that shows the whole
// percentage done.
#pragma once

#include <QWidget>

// A run blocks the event loop while it drives the gauge, so the gauge paints itself at once
// whenever its whole percentage changes instead of waiting for the loop to come back.
class TGauge : public QWidget {
    Q_OBJECT

public:
    explicit TGauge(QWidget* parent = nullptr);

    int MinValue() const { return minValue_; }
    int MaxValue() const { return maxValue_; }
    int Progress() const { return progress_; }

    // Throws dctlab::Error "Value must be between <MinValue + 1> and 2147483647" when `value`
    // is below the minimum; otherwise pulls the progress down into the new range.
    void SetMaxValue(int value);
    // Throws dctlab::Error "Value must be between -2147483647 and <MaxValue - 1>" when `value`
    // is above the maximum; otherwise pulls the progress up into the new range.
    void SetMinValue(int value);
    // Clamps `value` to the range.
    void SetProgress(int value);

    // Whole percent done, truncated; 0 for an empty range.
    int PercentDone() const;

    QSize sizeHint() const override { return { 409, 17 }; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int minValue_ = 0;
    int maxValue_ = 100;
    int progress_ = 0;
};
