/*
 * Multiplies decimals without rounding and rounds only where a value becomes fiat money.
 */
#include "CurrencyConvertService.h"

namespace quelt::kestrom {

FixedDecimal exactProduct(const FixedDecimal &a, const FixedDecimal &b)
{
    // 1.50 × 0.25 gives 150 × 25 = 3750 units at scale 4, which reads 0.3750.
    return FixedDecimal(a.units() * b.units(), a.scale() + b.scale());
}

const QList<Currency> &CurrencyConvertService::fiatSupportedMoney()
{
    static const QList<Currency> fiat{Currency::withDecimals(QStringLiteral("USD"), 5)};
    return fiat;
}

CurrencyConvertService::CurrencyConvertService()
{
    for (const Currency &currency : fiatSupportedMoney())
        CurrencyRegistry::instance().registerCurrency(currency);
}

Money CurrencyConvertService::convert(const FixedDecimal &amount) const
{
    const Currency &fiat = fiatSupportedMoney().front();
    // At 5 digits, 1.5 becomes 150000 units.
    return Money(amount.rescaled(fiat.decimalDigits).units(), fiat);
}

} // namespace quelt::kestrom
