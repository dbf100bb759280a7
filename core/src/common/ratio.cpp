/*
 * Computes a compression ratio in hundredths from two byte counts and writes hundredths as text
 * with a given decimal separator.
 */
#include "dctlab/ratio.h"

#include "dctlab/error.h"
#include "dctlab/rounding.h"

#include <QLocale>
#include <QString>

namespace dctlab {

std::int64_t RatioHundredths(std::int64_t sourceBytes, std::int64_t archiveBytes)
{
    // A zero archive size throws instead of dividing.
    if (archiveBytes == 0)
        throw Error(kFloatingPointDivisionByZero);
    const long double quotient
        = static_cast<long double>(sourceBytes) / static_cast<long double>(archiveBytes);
    return RoundHalfEven(quotient * 100);
}

std::string RatioText(
    std::int64_t sourceBytes, std::int64_t archiveBytes, const std::string& decimalSeparator)
{
    return HundredthsText(RatioHundredths(sourceBytes, archiveBytes), decimalSeparator);
}

std::string HundredthsText(std::int64_t k, const std::string& decimalSeparator)
{
    // K / 100 written exactly: the whole part, then up to two decimals without trailing zeros.
    std::string text = std::to_string(k / 100);
    // For k = 1250 the text is 12, the separator and 5; k = 1207 gives 12, the separator and 07; k
    // = 1200 gives just 12.
    const std::int64_t hundredths = k % 100;
    if (hundredths != 0) {
        text += decimalSeparator;
        text += static_cast<char>('0' + hundredths / 10);
        if (hundredths % 10 != 0)
            text += static_cast<char>('0' + hundredths % 10);
    }
    return text;
}

std::string LocaleDecimalSeparator()
{
    const QString separator = QLocale::system().decimalPoint();
    // An empty separator from the locale falls back to a period.
    return separator.isEmpty() ? "." : separator.toStdString();
}

} // namespace dctlab
