#include "dctlab/time_left.h"

#include <algorithm>
#include <cmath>

namespace dctlab {

namespace {

// What one archiver's pass costs per bit of compressed file, against coding one sample: the
// three archivers together take several times the coding stage.
constexpr double kArchiverWorkPerBit = 0.5;
// The compressed file's bits per sample grow by about one per 6.02 dB of target; the coder's
// headers and run lengths keep even the lowest targets near half a bit.
constexpr double kDbPerBit = 6.02;
constexpr double kLeastBits = 0.5;

} // namespace

std::optional<std::chrono::seconds> TimeLeft(
    std::chrono::milliseconds elapsed, double done, double total)
{
    // Work summed in another order may miss its total by a rounding.
    if (!(done > 0) || done >= total * (1 - 1e-12))
        return std::nullopt;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    return std::chrono::seconds(
        static_cast<long long>(std::floor(static_cast<double>(seconds) * (total - done) / done)));
}

double SweepCellWork(std::size_t samples, int targetPsnr, std::size_t archivers)
{
    const double bits = std::max(kLeastBits, targetPsnr / kDbPerBit);
    return static_cast<double>(samples)
        * (1 + static_cast<double>(archivers) * kArchiverWorkPerBit * bits);
}

SweepWorkTally::SweepWorkTally(std::vector<std::size_t> samples, std::size_t archivers)
    : archivers_(archivers)
{
    for (const std::size_t n : samples)
        files_.push_back({ n, 0, 0 });
}

double SweepWorkTally::WorkOf(std::size_t file, int targetPsnr) const
{
    return file < files_.size() ? SweepCellWork(files_[file].samples, targetPsnr, archivers_) : 0;
}

void SweepWorkTally::Plan(std::size_t file, int targetPsnr)
{
    if (file >= files_.size())
        return;
    const double work = WorkOf(file, targetPsnr);
    files_[file].work += work;
    ++files_[file].cells;
    total_ += work;
}

void SweepWorkTally::Finished(std::size_t file, int targetPsnr)
{
    done_ += WorkOf(file, targetPsnr);
}

void SweepWorkTally::Skipped(std::size_t file, std::size_t cells)
{
    if (file >= files_.size() || files_[file].cells == 0)
        return;
    const FileWork& f = files_[file];
    done_ += f.work / static_cast<double>(f.cells) * static_cast<double>(cells);
}

} // namespace dctlab
