/*
 * Measures stage durations from local wall-clock readings, each a fraction of a day, and formats
 * them as minutes, seconds and milliseconds.
 */
#include "dctlab/time_of_day.h"

#include "dctlab/rounding.h"

#include <chrono>
#include <ctime>

namespace dctlab {

namespace {
constexpr long double kMillisecondsPerDay = 86400000.0L;
}

double TimeOfDayReading()
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    std::tm local {};
    localtime_r(&seconds, &local);
    // The sub-second part comes from the epoch count, since std::tm holds only whole seconds.
    const auto millisecond = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    const long long ms
        = local.tm_hour * 3600000LL + local.tm_min * 60000LL + local.tm_sec * 1000LL + millisecond;
    // Noon, 43,200,000 ms after midnight, reads as 0.5.
    return static_cast<double>(static_cast<long double>(ms) / kMillisecondsPerDay);
}

std::int64_t ElapsedMilliseconds(double startReading, double endReading)
{
    double difference = endReading - startReading;
    if (difference < 0)
        difference += 1.0; // the interval spans midnight
    // The difference is rounded half to even to whole milliseconds.
    return RoundHalfEven(static_cast<long double>(difference) * kMillisecondsPerDay);
}

std::string ElapsedText(double startReading, double endReading)
{
    const std::int64_t count = ElapsedMilliseconds(startReading, endReading);
    // Hours are dropped: 3,723,456 ms gives 62 minutes, shown as "2m 3s 456ms".
    const std::int64_t minutes = (count / 60000) % 60;
    const std::int64_t seconds = (count % 60000) / 1000;
    const std::int64_t milliseconds = count % 1000;
    return std::to_string(minutes) + "m " + std::to_string(seconds) + "s "
        + std::to_string(milliseconds) + "ms";
}

} // namespace dctlab
