// Durations measured on the monotonic clock, which no change of the time of day moves.
#pragma once

#include <chrono>
#include <cstdint>

namespace dctlab::detail {

using SteadyTime = std::chrono::steady_clock::time_point;

inline SteadyTime SteadyNow()
{
    return std::chrono::steady_clock::now();
}

// Whole milliseconds from `start` to now.
inline std::int64_t MillisecondsSince(SteadyTime start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyNow() - start).count();
}

} // namespace dctlab::detail
