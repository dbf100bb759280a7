// The growable, 0-based arrays the numeric routines exchange.
#pragma once

#include <cstdint>
#include <vector>

namespace dctlab {

using D1dou = std::vector<double>;
using D1SInt = std::vector<std::int16_t>;
using D1Int = std::vector<std::int32_t>;

} // namespace dctlab
