#include "dctlab/time_left.h"

namespace dctlab {

std::optional<std::chrono::seconds> TimeLeft(
    std::chrono::milliseconds elapsed, std::size_t finished, std::size_t total)
{
    if (finished == 0 || finished >= total)
        return std::nullopt;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    return std::chrono::seconds(
        seconds * static_cast<long long>(total - finished) / static_cast<long long>(finished));
}

} // namespace dctlab
