// Time-of-day readings and the elapsed-time text shown in the time boxes.
#pragma once

#include <cstdint>
#include <string>

namespace dctlab {

// The local time of day to the millisecond, as a fraction of a day:
// (hour * 3600000 + minute * 60000 + second * 1000 + millisecond) / 86400000.
double TimeOfDayReading();

// Whole milliseconds between two readings, rounded ties to even. An end reading below the
// start reading is taken to lie on the next day (the interval spans midnight).
std::int64_t ElapsedMilliseconds(double startReading, double endReading);

// "<minutes>m <seconds>s <milliseconds>ms" for the interval between two readings; hours are
// not shown (4.073 s -> "0m 4s 73ms", 1 h 2 min 3.004 s -> "2m 3s 4ms").
std::string ElapsedText(double startReading, double endReading);

} // namespace dctlab
