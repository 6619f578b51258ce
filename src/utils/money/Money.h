#pragma once

#include "CurrencyRegistry.h"
#include "FixedDecimal.h"

#include <QString>

#include <optional>

namespace quelt {

// An amount of one currency: a whole number of the currency's minor unit
// (nano, wei, token units) and the currency it counts. Arithmetic and
// comparison stay within one currency; mixing two is a programming error
// and throws std::invalid_argument.
class Money {
public:
    Money(MinorUnits minorUnits, Currency currency);

    // From the decimal text a user typed or a service sent ("1.5"), at the
    // currency's decimal digits, rounding half away from zero.
    static std::optional<Money> parse(QStringView text, const Currency &currency);
    // From minor units and the currency registered under `key` (a code or a
    // token's key); a currency that is not registered counts whole units.
    static Money ofRegistered(MinorUnits minorUnits, const QString &key);

    const MinorUnits &minorUnits() const { return m_minorUnits; }
    const Currency &currency() const { return m_currency; }
    // The amount in major units, exact.
    FixedDecimal toDecimal() const { return FixedDecimal(m_minorUnits, m_currency.decimalDigits); }

    // The amount by the currency's display pattern ("0.#########" shows up
    // to nine digits after the point and drops trailing zeros; "0.00" always
    // two), rounded half away from zero to the digits the pattern shows.
    QString format() const;
    // format() followed by a space and the currency's symbol.
    QString formatWithSymbol() const;

    Money operator+(const Money &other) const;
    Money operator-(const Money &other) const;
    bool operator==(const Money &other) const;
    std::strong_ordering operator<=>(const Money &other) const;

private:
    void requireSameCurrency(const Money &other) const;

    MinorUnits m_minorUnits;
    Currency m_currency;
};

// Formats a decimal by a display pattern of the money library: "0", or "0."
// followed by digits that must show ('0') and then digits that may show
// ('#').
QString formatDecimal(const FixedDecimal &value, const QString &pattern);

} // namespace quelt
