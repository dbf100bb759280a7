// The measures from sums and counts that a pass has already formed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace dctlab::detail {

// -sum p log2 p over the counts, p = count / total; 0 for total 0.
double EntropyOfCounts(std::span<const std::uint64_t> counts, std::size_t total);

// 10 log10(signal / noise).
double SnrOfEnergies(long double signal, long double noise);

} // namespace dctlab::detail
