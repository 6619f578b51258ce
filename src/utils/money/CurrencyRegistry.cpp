#include "CurrencyRegistry.h"

namespace quelt {

QString Currency::patternFor(int decimalDigits)
{
    if (decimalDigits < 1)
        return QStringLiteral("0");
    return QStringLiteral("0.") + QString(decimalDigits, QLatin1Char('#'));
}

Currency Currency::withDecimals(const QString &code, int decimalDigits, const QString &name)
{
    Currency currency;
    currency.code = code;
    currency.decimalDigits = decimalDigits;
    currency.symbol = code;
    currency.pattern = patternFor(decimalDigits);
    currency.name = name;
    return currency;
}

CurrencyRegistry &CurrencyRegistry::instance()
{
    static CurrencyRegistry registry;
    return registry;
}

void CurrencyRegistry::registerCurrency(const Currency &currency) { registerCurrency(currency.code, currency); }

void CurrencyRegistry::registerCurrency(const QString &key, const Currency &currency)
{
    std::lock_guard lock(m_mutex);
    m_currencies.insert(key, currency);
}

void CurrencyRegistry::unregisterCurrency(const QString &key)
{
    std::lock_guard lock(m_mutex);
    m_currencies.remove(key);
}

std::optional<Currency> CurrencyRegistry::find(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_currencies.constFind(key);
    if (it == m_currencies.cend())
        return std::nullopt;
    return *it;
}

void CurrencyRegistry::registerNativeCoin(const QString &ticker, int decimalDigits)
{
    instance().registerCurrency(Currency::withDecimals(ticker, decimalDigits));
}

Currency CurrencyRegistry::findOrWhole(const QString &key) const
{
    if (auto found = find(key))
        return *found;
    Currency whole;
    whole.code = key;
    whole.symbol = key;
    return whole;
}

} // namespace quelt
