// What a run reports while it works, without knowing what displays it.
#pragma once

#include "dctlab/progress.h"

#include <string>

namespace dctlab {

// The three archivers of the comparison (defined with it, in archiver_comparison.h).
enum class Archiver;

// The gauge part is a ProgressSink; everything has a no-op default, so a front end overrides only
// what it shows.
class RunObserver : public ProgressSink {
public:
    void SetMaxValue(int value) override { maxValue_ = value; }
    int MaxValue() const override { return maxValue_; }
    void SetProgress(int) override { }
    virtual void SetMinValue(int) { }
    virtual void ShowGauge() { }
    // The text of the status line.
    virtual void StatusLine(const std::string&) { }
    // Called right after the stage's start reading, before the parameters are read.
    virtual void StageStarted() { }
    // The stage time, as soon as the compressed file is written.
    virtual void StageTimed(const std::string&) { }
    // An archiver's elapsed time, as soon as it has ended (or failed to start).
    virtual void ArchiverTimed(Archiver, const std::string&) { }
    // An archiver's compression ratio, as soon as its archive is measured.
    virtual void RatioMeasured(Archiver, const std::string&) { }
    // Called every few tens of milliseconds while an archiver runs: a window repaints here.
    virtual void Waiting() { }

private:
    int maxValue_ = 100;
};

} // namespace dctlab
