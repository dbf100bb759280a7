/*
 * Builds the sweep's planned work: a sample count per file, the number of distinct archivers, and
 * one Plan call per sweep cell.
 */
#include "dctlab/sweep.h"

#include <algorithm>
#include <iterator>
#include <system_error>

namespace dctlab {

SweepWorkTally PlannedSweepWork(const SweepRequest& request)
{
    std::vector<std::size_t> samples(request.files.size());
    for (std::size_t f = 0; f < request.files.size(); ++f) {
        // A loaded store gives its count directly; other files are sized from disk.
        if (f < request.stores.size() && request.stores[f]) {
            samples[f] = request.stores[f]->SourceWords.size();
            continue;
        }
        std::error_code error;
        const std::uintmax_t bytes = std::filesystem::file_size(request.files[f], error);
        // Two bytes per sample after the header: kHeaderSize + 2000 bytes gives 1000; unreadable
        // or header-only files stay 0.
        if (!error && bytes > kHeaderSize)
            samples[f] = static_cast<std::size_t>((bytes - kHeaderSize) / 2);
    }
    std::vector<Archiver> archivers = request.archivers;
    // Sorting lets unique drop every duplicate, not only adjacent ones.
    std::sort(archivers.begin(), archivers.end());
    // std::unique rather than the ranges form, which clang 14 cannot compile against libstdc++ 12.
    const auto distinct = static_cast<std::size_t>(
        std::distance(archivers.begin(), std::unique(archivers.begin(), archivers.end())));
    SweepWorkTally tally(std::move(samples), distinct);
    for (const SweepCellKey& key : SweepCells(request))
        tally.Plan(key.file, key.targetPsnr);
    return tally;
}

} // namespace dctlab
