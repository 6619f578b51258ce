#include "Money.h"

#include <stdexcept>

namespace quelt {

QString formatDecimal(const FixedDecimal &value, const QString &pattern)
{
    const qsizetype point = pattern.indexOf(QLatin1Char('.'));
    int required = 0;
    int shown = 0;
    if (point >= 0) {
        for (const QChar ch : QStringView(pattern).mid(point + 1)) {
            if (ch == QLatin1Char('0')) {
                ++required;
                ++shown;
            } else if (ch == QLatin1Char('#')) {
                ++shown;
            }
        }
    }
    const FixedDecimal rounded = value.rescaled(shown);
    QString text = rounded.toString();
    if (shown == 0)
        return text;
    // Drop optional trailing zeros, keeping the required digits.
    int fraction = shown;
    while (fraction > required && text.endsWith(QLatin1Char('0'))) {
        text.chop(1);
        --fraction;
    }
    if (fraction == 0)
        text.chop(1); // the bare point
    return text;
}

Money::Money(MinorUnits minorUnits, Currency currency)
    : m_minorUnits(std::move(minorUnits)), m_currency(std::move(currency))
{
}

std::optional<Money> Money::parse(QStringView text, const Currency &currency)
{
    const auto decimal = FixedDecimal::parse(text, currency.decimalDigits);
    if (!decimal)
        return std::nullopt;
    return Money(decimal->units(), currency);
}

Money Money::ofRegistered(MinorUnits minorUnits, const QString &key)
{
    return Money(std::move(minorUnits), CurrencyRegistry::instance().findOrWhole(key));
}

QString Money::format() const { return formatDecimal(toDecimal(), m_currency.pattern); }

QString Money::formatWithSymbol() const
{
    return m_currency.symbol.isEmpty() ? format() : format() + QLatin1Char(' ') + m_currency.symbol;
}

void Money::requireSameCurrency(const Money &other) const
{
    if (m_currency.code != other.m_currency.code || m_currency.decimalDigits != other.m_currency.decimalDigits)
        throw std::invalid_argument("amounts of two currencies: " + m_currency.code.toStdString() + " and "
                                    + other.m_currency.code.toStdString());
}

Money Money::operator+(const Money &other) const
{
    requireSameCurrency(other);
    return Money(m_minorUnits + other.m_minorUnits, m_currency);
}

Money Money::operator-(const Money &other) const
{
    requireSameCurrency(other);
    return Money(m_minorUnits - other.m_minorUnits, m_currency);
}

bool Money::operator==(const Money &other) const
{
    return m_currency == other.m_currency && m_minorUnits == other.m_minorUnits;
}

std::strong_ordering Money::operator<=>(const Money &other) const
{
    requireSameCurrency(other);
    return m_minorUnits < other.m_minorUnits ? std::strong_ordering::less
           : m_minorUnits == other.m_minorUnits ? std::strong_ordering::equal
                                                : std::strong_ordering::greater;
}

} // namespace quelt
