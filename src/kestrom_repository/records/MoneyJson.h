#pragma once

#include <CurrencyRegistry.h>
#include <FixedDecimal.h>
#include <Money.h>

#include <QJsonObject>
#include <QString>

#include <stdexcept>

namespace quelt::kestrom {

// A stored record that cannot be read: a required key is missing, a value
// has the wrong type or is out of range. The message names the key.
class RecordFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The largest count of decimal digits a stored amount or currency may have.
// Hand-edited or corrupt files must not make a read compute powers of ten
// without bound.
inline constexpr int kMaxStoredScale = 255;

// The stored form of a fixed-point amount:
// {"minorUnits": "<integer text>", "scale": <digits after the point>}.
// "scale" reads as 2 when absent; a negative one does not read.
struct FixedFixer {
    static QJsonObject toJsonImproved(const FixedDecimal &value);
    static FixedDecimal fromJsonImproved(const QJsonObject &object);
};

// The stored form of a currency: "isoCode" and "decimalDigits" are
// required; the display fields fall back to a dollar-like currency.
struct CurrencyFixer {
    static QJsonObject toJsonImproved(const Currency &currency);
    static Currency fromJsonImproved(const QJsonObject &object);
};

// The stored form of a money value: {"amount": fixed, "currency": currency}.
// Reading brings the amount to the currency's decimal digits (rounding half
// away from zero when digits are dropped).
struct MoneyFixer {
    static QJsonObject toJsonImproved(const Money &money);
    static Money fromJsonImproved(const QJsonObject &object);
};

// Brings the currency of a money object written by earlier versions to the
// current keys: a missing "isoCode" is taken from "code", else "symbol"; a
// missing "decimalDigits" from "scale", else 0; "code" and "scale" are then
// dropped. Other objects pass unchanged.
QJsonObject normalizeLegacyMoney(QJsonObject money);

// Reads a stored money value of any version (legacy currency keys first
// normalised, then MoneyFixer).
Money readStoredMoney(const QJsonObject &object);

// The amount by its currency's display pattern: every run of "0#.-," in
// the pattern is replaced by the amount formatted with that run (a run
// ending in '#' also loses the trailing zeros after its point), then every
// 'S' by the currency's symbol. "0.#########" shows 1.500000000 as "1.5".
// The point and comma are the separators, whatever the currency stores.
QString formatImproved(const Money &money);

} // namespace quelt::kestrom
