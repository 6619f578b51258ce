#pragma once

#include <QString>
#include <QStringView>

#include <boost/multiprecision/cpp_int.hpp>

#include <optional>

namespace quelt {

// Token amounts are whole numbers of the token's minor unit (nano, wei, sun,
// token units) and may exceed 64 bits, so they are never held in floating
// point.
using MinorUnits = boost::multiprecision::cpp_int;

// Reads the decimal amounts typed by the user and the balances handed over by
// the wallet layer.
class AmountParser {
public:
    // A non-negative decimal number with an optional point: "12", "12.5",
    // ".5" and "12." read; "", "." and anything with other characters do not.
    // The value is brought to `decimals` digits after the point, rounding half
    // away from zero when digits are dropped.
    static std::optional<MinorUnits> toMinorUnits(QStringView text, int decimals);

    // A non-negative integer in decimal digits only.
    static std::optional<MinorUnits> parseInteger(QStringView text);

    static QString toString(const MinorUnits &value);
};

} // namespace quelt
