#include "AmountParser.h"

namespace quelt {

namespace {

bool allDigits(QStringView text)
{
    for (const QChar ch : text) {
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            return false;
    }
    return true;
}

MinorUnits digitsValue(QStringView digits)
{
    MinorUnits value = 0;
    for (const QChar ch : digits) {
        value *= 10;
        value += ch.unicode() - u'0';
    }
    return value;
}

} // namespace

std::optional<MinorUnits> AmountParser::toMinorUnits(QStringView text, int decimals)
{
    if (decimals < 0)
        return std::nullopt;
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    const QStringView whole = point < 0 ? text : text.left(point);
    const QStringView fraction = point < 0 ? QStringView() : text.mid(point + 1);
    if (whole.isEmpty() && fraction.isEmpty())
        return std::nullopt;
    if (!allDigits(whole) || !allDigits(fraction))
        return std::nullopt;

    MinorUnits value = digitsValue(whole);
    for (int i = 0; i < decimals; ++i) {
        value *= 10;
        if (i < fraction.size())
            value += fraction[i].unicode() - u'0';
    }
    // Only the first dropped digit decides: the rest can never bring a
    // remainder below one half up to it, nor one at or above it down.
    if (fraction.size() > decimals && fraction[decimals] >= QLatin1Char('5'))
        value += 1;
    return value;
}

std::optional<MinorUnits> AmountParser::parseInteger(QStringView text)
{
    if (text.isEmpty() || !allDigits(text))
        return std::nullopt;
    return digitsValue(text);
}

QString AmountParser::toString(const MinorUnits &value)
{
    return QString::fromStdString(value.str());
}

} // namespace quelt
