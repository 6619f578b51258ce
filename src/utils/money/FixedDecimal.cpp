#include "FixedDecimal.h"

#include <algorithm>

namespace quelt {

namespace {

MinorUnits powerOfTen(int exponent)
{
    MinorUnits value = 1;
    for (int i = 0; i < exponent; ++i)
        value *= 10;
    return value;
}

} // namespace

FixedDecimal::FixedDecimal(MinorUnits units, int scale) : m_units(std::move(units)), m_scale(std::max(scale, 0)) {}

std::optional<FixedDecimal> FixedDecimal::parse(QStringView text, int scale)
{
    if (scale < 0)
        return std::nullopt;
    const bool negative = text.startsWith(QLatin1Char('-'));
    const auto magnitude = AmountParser::toMinorUnits(negative ? text.mid(1) : text, scale);
    if (!magnitude)
        return std::nullopt;
    return FixedDecimal(negative ? MinorUnits(-*magnitude) : *magnitude, scale);
}

FixedDecimal FixedDecimal::rescaled(int scale) const
{
    scale = std::max(scale, 0);
    if (scale >= m_scale)
        return FixedDecimal(m_units * powerOfTen(scale - m_scale), scale);
    const MinorUnits divisor = powerOfTen(m_scale - scale);
    const MinorUnits magnitude = m_units < 0 ? MinorUnits(-m_units) : m_units;
    MinorUnits quotient = magnitude / divisor;
    if ((magnitude % divisor) * 2 >= divisor)
        quotient += 1;
    return FixedDecimal(m_units < 0 ? MinorUnits(-quotient) : quotient, scale);
}

QString FixedDecimal::toString() const
{
    const MinorUnits magnitude = m_units < 0 ? MinorUnits(-m_units) : m_units;
    QString digits = QString::fromStdString(magnitude.str());
    if (digits.size() <= m_scale)
        digits.prepend(QString(m_scale - digits.size() + 1, QLatin1Char('0')));
    if (m_scale > 0)
        digits.insert(digits.size() - m_scale, QLatin1Char('.'));
    if (m_units < 0)
        digits.prepend(QLatin1Char('-'));
    return digits;
}

QString FixedDecimal::toShortString() const
{
    QString text = toString();
    if (m_scale == 0)
        return text;
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

int FixedDecimal::compare(const FixedDecimal &a, const FixedDecimal &b)
{
    const int scale = std::max(a.m_scale, b.m_scale);
    const MinorUnits left = a.m_units * powerOfTen(scale - a.m_scale);
    const MinorUnits right = b.m_units * powerOfTen(scale - b.m_scale);
    return left < right ? -1 : (left == right ? 0 : 1);
}

} // namespace quelt
