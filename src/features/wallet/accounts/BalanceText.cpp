#include "BalanceText.h"

#include <charconv>
#include <cmath>
#include <string>

namespace quelt::balance_text {

using chains::UInt256;

QString ofDouble(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    if (value == 0)
        return std::signbit(value) ? QStringLiteral("-0.0") : QStringLiteral("0.0");

    // The shortest digits that read back as the same double, with their
    // decimal exponent: value = d.ddd × 10^exponent.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string text(buffer, result.ptr);
    const auto e = text.find('e');
    std::string mantissa = text.substr(0, e);
    const int exponent = std::stoi(text.substr(e + 1));
    const bool negative = mantissa.front() == '-';
    if (negative)
        mantissa.erase(0, 1);
    std::string digits;
    for (char c : mantissa)
        if (c != '.')
            digits.push_back(c);

    std::string out;
    const double magnitude = std::fabs(value);
    if (magnitude < 1e-6 || magnitude >= 1e21) {
        out = digits.substr(0, 1);
        if (digits.size() > 1)
            out += '.' + digits.substr(1);
        out += 'e';
        out += exponent < 0 ? '-' : '+';
        out += std::to_string(std::abs(exponent));
    } else if (exponent < 0) {
        out = "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
    } else if (static_cast<size_t>(exponent) + 1 >= digits.size()) {
        out = digits + std::string(static_cast<size_t>(exponent) + 1 - digits.size(), '0') + ".0";
    } else {
        out = digits.substr(0, static_cast<size_t>(exponent) + 1) + '.' + digits.substr(static_cast<size_t>(exponent) + 1);
    }
    return QString::fromLatin1((negative ? "-" : "") + out);
}

QString ofToken(const UInt256 &raw, const UInt256 &decimals)
{
    // 10^77 is the largest power of ten in 256 bits.
    if (decimals <= 77)
        return ofDouble(chains::uint256::toUnits(raw, decimals.convert_to<int>()));
    // Any 256-bit amount scaled down by more than 10^77 is below 10^1.2;
    // past about 10^400 it is zero as a double.
    const double scale = decimals > 1000 ? 1000.0 : decimals.convert_to<double>();
    return ofDouble(raw.convert_to<double>() * std::pow(10.0, -scale));
}

QString ofSun(const UInt256 &sun)
{
    const UInt256 million = 1'000'000;
    const QString whole = chains::uint256::toDecimal(sun / million);
    const UInt256 rest = sun % million;
    if (rest == 0)
        return whole;
    QString fraction = chains::uint256::toDecimal(rest).rightJustified(6, u'0');
    while (fraction.endsWith(u'0'))
        fraction.chop(1);
    return whole + u'.' + fraction;
}

} // namespace quelt::balance_text
