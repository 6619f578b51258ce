#include "ServiceFee.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

namespace quelt::kestrom::service_fee {

namespace {

// The money library multiplies by a floating-point factor through a
// fixed-point decimal of 16 fraction digits.
constexpr int kFactorDigits = 16;

MinorUnits pow10(int digits)
{
    MinorUnits value = 1;
    for (int i = 0; i < digits; ++i)
        value *= 10;
    return value;
}

// numerator / denominator rounded half away from zero (denominator > 0).
MinorUnits divideRounded(const MinorUnits &numerator, const MinorUnits &denominator)
{
    MinorUnits quotient = numerator / denominator;
    const MinorUnits remainder = numerator % denominator;
    const MinorUnits twice = (remainder < 0 ? MinorUnits(-remainder) : remainder) * 2;
    if (twice >= denominator)
        quotient += numerator < 0 ? -1 : 1;
    return quotient;
}

// A finite double as decimal text with exactly `digits` fraction digits,
// correctly rounded from its binary value.
std::string fixedText(double value, int digits)
{
    std::vector<char> buffer(400 + std::size_t(digits));
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed,
                                      digits);
    if (result.ec != std::errc())
        throw BadTokenPrice("The fee does not fit a number");
    return std::string(buffer.data(), result.ptr);
}

// The text of fixedText read as a whole number of 10^-digits.
MinorUnits unitsOf(const std::string &text)
{
    std::string digits;
    digits.reserve(text.size());
    for (const char c : text)
        if (c != '.')
            digits.push_back(c);
    // A leading zero would read as octal.
    const auto first = digits.find_first_not_of('0');
    return first == std::string::npos ? MinorUnits(0) : MinorUnits(digits.substr(first));
}

// The factor as the money library holds it: a whole number of 10^-16.
MinorUnits factorUnits(double factor) { return unitsOf(fixedText(factor, kFactorDigits)); }

} // namespace

MinorUnits nativeFee(const MinorUnits &amount)
{
    const MinorUnits share = amount / kNativeDivisor;
    if (share < kNativeMin)
        return kNativeMin;
    if (share > kNativeMax)
        return kNativeMax;
    return share;
}

double parsePrice(const QString &text)
{
    bool ok = false;
    const double price = text.trimmed().toDouble(&ok);
    if (!ok)
        throw BadTokenPrice("The token's price is no number: \"" + text.left(40).toStdString() + "\"");
    if (!std::isfinite(price) || price <= 0)
        throw BadTokenPrice("The token's price is not a positive number");
    return price;
}

MinorUnits tokenFee(const MinorUnits &amount, int decimals, double price)
{
    if (decimals < 0)
        throw std::invalid_argument("A token has no negative decimals");
    if (!std::isfinite(price) || price <= 0)
        throw BadTokenPrice("The token's price is not a positive number");
    const MinorUnits base = divideRounded(amount, kNativeDivisor);
    const MinorUnits scale = pow10(kFactorDigits);
    const MinorUnits worth = divideRounded(base * factorUnits(price), scale);
    // 0.01 and 1 dollar at the token's decimals, rounded half away from zero.
    const MinorUnits min = divideRounded(MinorUnits(kMinFiatCents) * pow10(decimals), 100);
    const MinorUnits max = divideRounded(MinorUnits(kMaxFiatCents) * pow10(decimals), 100);
    if (worth >= min && worth <= max)
        return base;
    const double tokens = worth < min ? (1 / price) * 0.01 : 1 / price;
    if (!std::isfinite(tokens))
        throw BadTokenPrice("The token's price is too small to price a fee");
    return unitsOf(fixedText(tokens, decimals));
}

} // namespace quelt::kestrom::service_fee
