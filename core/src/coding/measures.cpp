/*
 * Computes quality and size measures for a coding run: the SNR of restored samples against their
 * source, the PSNR that a chosen step gives, the entropy of 16-bit indices, and a byte count and
 * ratio bounded by that entropy. Each measure splits its input into ranges or pieces for the
 * parallel helpers. It adds up exact integers or per-piece values, then passes the totals to the
 * formulas in detail.
 */
#include "dctlab/measures.h"

#include "coding/coding_stage.h"
#include "coding/measure_formulas.h"
#include "coding/quantizer_rules.h"
#include "common/parallel.h"
#include "dctlab/ratio.h"
#include "dctlab/wav_reader.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace dctlab {

double RestoredSnrDb(std::span<const std::int32_t> source, std::span<const std::int16_t> restored)
{
    if (source.size() != restored.size())
        throw std::invalid_argument("source and restored samples differ in length");
    // Atomic totals let every range add its exact partial sums without a lock, and integer
    // addition makes the result the same in any range order.
    std::atomic<std::uint64_t> signal { 0 }, noise { 0 };
    detail::ForEachRange(source.size(), [&](std::size_t first, std::size_t last) {
        // Squares of 16-bit values and differences fit in 32 bits, their sums in 64: exact.
        std::uint64_t s2 = 0, n2 = 0;
        detail::SampleEnergies(
            source.data() + first, restored.data() + first, last - first, s2, n2);
        signal += s2;
        noise += n2;
    });
    return detail::SnrOfEnergies(signal.load(), noise.load());
}

double ChosenStepPsnrDb(std::span<const double> x, std::span<const std::int32_t> q, double step)
{
    if (q.size() < x.size())
        throw std::invalid_argument("fewer indices than coefficients");
    constexpr std::size_t kPiece = detail::kMeasurePiece;
    // Holds one error energy per piece of kPiece coefficients, with the count rounded up so that a
    // short last piece is included. The pieces are then added in index order, so the total is the
    // same however the work was scheduled.
    std::vector<double> pieces((x.size() + kPiece - 1) / kPiece);
    detail::ForEachChunk(pieces.size(), [&](std::size_t piece) {
        const std::size_t begin = piece * kPiece;
        pieces[piece] = detail::PieceErrorEnergy(
            x.data() + begin, q.data() + begin, std::min(x.size(), begin + kPiece) - begin, step);
    });
    long double energy = 0;
    for (const double e : pieces)
        energy += e;
    return detail::PsnrOfErrorEnergy(energy, x.size());
}

double IndexEntropyBits(std::span<const std::int16_t> values)
{
    if (values.empty())
        return 0;
    // Per-range counts, added together: integer sums do not depend on the order.
    std::vector<std::uint64_t> counts(65536, 0);
    std::mutex merge;
    detail::ForEachRange(values.size(), [&](std::size_t first, std::size_t last) {
        // Each range counts into its own 32-bit table, then adds it to the shared 64-bit totals
        // under the mutex.
        std::vector<std::uint32_t> local(65536, 0);
        for (std::size_t i = first; i < last; ++i)
            ++local[static_cast<std::uint16_t>(values[i])];
        const std::lock_guard lock(merge);
        for (std::size_t v = 0; v < local.size(); ++v)
            counts[v] += local[v];
    });
    return detail::EntropyOfCounts(counts, values.size());
}

namespace detail {

double EntropyOfCounts(std::span<const std::uint64_t> counts, std::size_t total)
{
    if (total == 0)
        return 0;
    long double bits = 0;
    for (const std::uint64_t count : counts) {
        if (count == 0)
            continue;
        const long double p = static_cast<long double>(count) / static_cast<long double>(total);
        // p log2 p is negative for 0 < p < 1, so subtracting it adds bits. For example, two values
        // each counted twice out of 4 give p = 1/2 each and 1 bit in total.
        bits -= p * std::log2(p);
    }
    return static_cast<double>(bits);
}

double SnrOfEnergies(long double signal, long double noise)
{
    return static_cast<double>(10.0L * std::log10(signal / noise));
}

} // namespace detail

std::int64_t EntropyBoundBytes(double entropyBits, std::size_t valueCount)
{
    // Rounds up to whole bytes. For example, 1.5 bits over 11 values is 16.5 bits, which is 2.0625
    // bytes and becomes 3, before kHeaderSize is added.
    const long double payload = std::ceil(
        static_cast<long double>(entropyBits) * static_cast<long double>(valueCount) / 8);
    return static_cast<std::int64_t>(kHeaderSize) + static_cast<std::int64_t>(payload);
}

std::int64_t EntropyBoundHundredths(
    std::int64_t sourceBytes, double entropyBits, std::size_t valueCount)
{
    return RatioHundredths(sourceBytes, EntropyBoundBytes(entropyBits, valueCount));
}

} // namespace dctlab
