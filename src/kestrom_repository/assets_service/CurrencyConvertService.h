#pragma once

// Fiat values: exact products of amounts and prices, and their display in
// the program's one fiat currency.

#include <FixedDecimal.h>
#include <Money.h>

#include <QList>
#include <QString>

namespace quelt::kestrom {

// a × b with no digit lost: the scale is the sum of the two scales.
FixedDecimal exactProduct(const FixedDecimal &a, const FixedDecimal &b);

class CurrencyConvertService {
public:
    // Registers the fiat currencies in the process-wide registry.
    CurrencyConvertService();

    // "USD", 5 decimal digits, symbol "USD", pattern "0.#####".
    static const QList<Currency> &fiatSupportedMoney();
    QString currentFiatCode() const { return fiatSupportedMoney().front().code; }

    // The amount rescaled to the fiat currency's digits (half away from
    // zero) as money of that currency.
    Money convert(const FixedDecimal &amount) const;
};

} // namespace quelt::kestrom
