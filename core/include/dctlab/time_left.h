// How long work of unequal pieces has left, from how long its finished share took.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

namespace dctlab {

// The time left of work of `total` units of which `done` took `elapsed`: the whole seconds
// elapsed times the units left, over the units done, rounded down to whole seconds. None before
// any work is done and once all of it is.
std::optional<std::chrono::seconds> TimeLeft(
    std::chrono::milliseconds elapsed, double done, double total);

// The work of one sweep cell, in samples coded: the coding stage's passes over its `samples`,
// and for each of the `archivers` run on it a pass over its compressed file, whose size grows
// with the target (about one bit per sample per 6 dB). High targets, swept first, cost the
// most, so counting cells alone would start far above the truth.
double SweepCellWork(std::size_t samples, int targetPsnr, std::size_t archivers);

// A sweep's work as its cells finish: `samples` of each file of the request (an estimate from
// its size where it is not read yet), `archivers` run on every cell. Cells are planned and
// finish by file and target; cells skipped (a file that cannot be read, a block too long for
// it) count at their file's mean, since every block of a file has the same targets.
class SweepWorkTally {
public:
    SweepWorkTally() = default;
    SweepWorkTally(std::vector<std::size_t> samples, std::size_t archivers);
    void Plan(std::size_t file, int targetPsnr);
    void Finished(std::size_t file, int targetPsnr);
    void Skipped(std::size_t file, std::size_t cells);
    double Done() const { return done_; }
    double Total() const { return total_; }
    std::optional<std::chrono::seconds> Left(std::chrono::milliseconds elapsed) const
    {
        return TimeLeft(elapsed, done_, total_);
    }

private:
    double WorkOf(std::size_t file, int targetPsnr) const;

    struct FileWork {
        std::size_t samples = 0;
        double work = 0;
        std::size_t cells = 0;
    };
    std::vector<FileWork> files_;
    std::size_t archivers_ = 0;
    double done_ = 0;
    double total_ = 0;
};

} // namespace dctlab
