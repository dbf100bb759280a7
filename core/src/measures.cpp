/*
 * Computes quality and size figures for a run. It gives the SNR of restored 16-bit samples against
 * 32-bit source samples and the Shannon entropy of 16-bit index values. It also gives a
 * compression-ratio bound from that entropy. The entropy histogram is counted in parallel ranges
 * and merged under a mutex, so the result does not depend on thread count.
 */
#include "dctlab/measures.h"

#include "dctlab/archiver_comparison.h"
#include "dctlab/wav_reader.h"
#include "parallel.h"

#include <array>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace dctlab {

double RestoredSnrDb(std::span<const std::int32_t> source, std::span<const std::int16_t> restored)
{
    if (source.size() != restored.size())
        throw std::invalid_argument("source and restored samples differ in length");
    // Sums are kept in long double for precision over long signals; an exact restoration makes the
    // noise zero, so the ratio and the returned value are infinite under IEEE arithmetic.
    long double signal = 0, noise = 0;
    for (std::size_t i = 0; i < source.size(); ++i) {
        const long double s = source[i];
        const long double difference = s - restored[i];
        signal += s * s;
        noise += difference * difference;
    }
    return static_cast<double>(10.0L * std::log10(signal / noise));
}

double IndexEntropyBits(std::span<const std::int16_t> values)
{
    if (values.empty())
        return 0;
    // Per-range counts, added together: integer sums do not depend on the order.
    std::vector<std::uint64_t> counts(65536, 0);
    std::mutex merge;
    detail::ForEachRange(values.size(), [&](std::size_t first, std::size_t last) {
        // A range holds at most a million positions, so 32-bit local counts cannot overflow before
        // they are merged into the 64-bit totals.
        std::vector<std::uint32_t> local(65536, 0);
        // Casting to uint16 gives each of the 65536 int16 values its own slot, with -1 counted at
        // 65535.
        for (std::size_t i = first; i < last; ++i)
            ++local[static_cast<std::uint16_t>(values[i])];
        const std::lock_guard lock(merge);
        for (std::size_t v = 0; v < local.size(); ++v)
            counts[v] += local[v];
    });
    const long double total = static_cast<long double>(values.size());
    long double bits = 0;
    for (const std::uint64_t count : counts) {
        if (count == 0)
            continue;
        const long double p = static_cast<long double>(count) / total;
        // The entropy is minus the sum of p·log2(p); for example, {1,1,2,2} gives p = 0.5 twice
        // and 1 bit per value.
        bits -= p * std::log2(p);
    }
    return static_cast<double>(bits);
}

std::int64_t EntropyBoundHundredths(
    std::int64_t sourceBytes, double entropyBits, std::size_t valueCount)
{
    // The payload is the entropy-coded size rounded up to whole bytes; for example, 1.5 bits ×
    // 1000 values = 1500 bits gives 187.5, rounded up to 188 bytes, before kHeaderSize is added.
    const long double payload
        = std::ceil(static_cast<long double>(entropyBits) * static_cast<long double>(valueCount) / 8);
    return RatioHundredths(
        sourceBytes, static_cast<std::int64_t>(kHeaderSize) + static_cast<std::int64_t>(payload));
}

} // namespace dctlab
