// How long work reports its progress, without knowing what displays it.
#pragma once

namespace dctlab {

// The part of a progress gauge that the quantizer drives: it sets the range's maximum and the
// progress, and reads the maximum back. Implementations clamp the progress to their range.
class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    virtual void SetMaxValue(int value) = 0;
    virtual int MaxValue() const = 0;
    virtual void SetProgress(int value) = 0;
};

// A sink that only remembers its maximum, for callers that show no progress.
class NullProgress : public ProgressSink {
public:
    void SetMaxValue(int value) override { maxValue_ = value; }
    int MaxValue() const override { return maxValue_; }
    void SetProgress(int) override { }

private:
    int maxValue_ = 100;
};

} // namespace dctlab
