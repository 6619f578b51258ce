#pragma once

#include "UInt256.h"

#include <QString>

namespace quelt {

// The amount texts of the Ethereum and Tron accounts.
namespace balance_text {

// A raw amount in a token's smallest unit as a number of whole tokens: the
// double (raw ÷ 10^decimals) + (raw mod 10^decimals) ÷ 10^decimals in the
// shortest text that reads back as the same double, whole values with ".0",
// exponent form below 10^-6 and from 10^21 ("0.0", "12.5", "1e-7", "1e+21").
// Decimals beyond what 256 bits can scale by still give a text.
QString ofToken(const chains::UInt256 &raw, const chains::UInt256 &decimals);
// The shortest round-trip text of a double by the same rules.
QString ofDouble(double value);
// Sun as TRX, exact: the whole part, then "." and at most six fraction
// digits with trailing zeros dropped ("0", "1.5", "0.000001").
QString ofSun(const chains::UInt256 &sun);

} // namespace balance_text
} // namespace quelt
