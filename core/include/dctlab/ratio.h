// Compression ratios as the reports write them: in hundredths, rounded half to even.
#pragma once

#include <cstdint>
#include <string>

namespace dctlab {

// round-half-even(sourceBytes / archiveBytes * 100), the quotient formed in extended precision:
// the ratio in hundredths. Throws Error("Floating point division by zero") for an empty archive.
std::int64_t RatioHundredths(std::int64_t sourceBytes, std::int64_t archiveBytes);

// The text of a compression ratio: K = round-half-even(sourceBytes / archiveBytes * 100) in
// extended precision, shown as K / 100 with at most two decimals, no trailing zeros and no
// separator for whole numbers (357 -> "3.57", 250 -> "2.5", 400 -> "4").
// Throws Error("Floating point division by zero") for an empty archive.
std::string RatioText(
    std::int64_t sourceBytes, std::int64_t archiveBytes, const std::string& decimalSeparator);

// K / 100 written as RatioText writes it (K >= 0).
std::string HundredthsText(std::int64_t k, const std::string& decimalSeparator);

// The decimal separator of the user's locale ("." when it gives none).
std::string LocaleDecimalSeparator();

} // namespace dctlab
