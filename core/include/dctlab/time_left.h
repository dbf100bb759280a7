// How long work of equal pieces has left, from how long its finished pieces took.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

namespace dctlab {

// The time left of work of `total` pieces of which `finished` took `elapsed`: the whole seconds
// elapsed times the pieces left, over the pieces finished, rounded down to whole seconds. None
// before the first piece has finished and once the last has.
std::optional<std::chrono::seconds> TimeLeft(
    std::chrono::milliseconds elapsed, std::size_t finished, std::size_t total);

} // namespace dctlab
