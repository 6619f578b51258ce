#pragma once

#include "AmountParser.h"

#include <QString>
#include <QStringView>

#include <compare>
#include <optional>

namespace quelt {

// A decimal number with a fixed count of digits after the point, held as a
// whole number of its smallest step (value x 10^-scale). Money amounts,
// token thresholds and balances are never held in floating point.
class FixedDecimal {
public:
    FixedDecimal() = default;
    FixedDecimal(MinorUnits units, int scale);

    // "12", "-12.5", ".5", "12." read at `scale` digits after the point;
    // digits beyond the scale are rounded half away from zero. Anything else
    // (empty text, a lone point or sign, other characters, a negative scale)
    // does not read.
    static std::optional<FixedDecimal> parse(QStringView text, int scale);

    const MinorUnits &units() const { return m_units; }
    int scale() const { return m_scale; }
    bool isNegative() const { return m_units < 0; }

    // The same value at another scale; a smaller scale rounds half away
    // from zero.
    FixedDecimal rescaled(int scale) const;

    // Every digit of the scale: "1.500000000".
    QString toString() const;
    // Trailing zeros after the point and a bare point dropped: "1.5", "2".
    QString toShortString() const;

    // Compared by value, whatever the scales.
    friend bool operator==(const FixedDecimal &a, const FixedDecimal &b) { return compare(a, b) == 0; }
    friend std::strong_ordering operator<=>(const FixedDecimal &a, const FixedDecimal &b)
    {
        return compare(a, b) <=> 0;
    }

private:
    static int compare(const FixedDecimal &a, const FixedDecimal &b);

    MinorUnits m_units = 0;
    int m_scale = 0;
};

} // namespace quelt
