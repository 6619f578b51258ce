/*
 * Turns loosely typed input into numbers and reports failure as an empty optional. Texts are
 * trimmed before conversion and must convert as a whole. Big integers go through AmountParser, the
 * others through Qt's conversions.
 */
#include "LenientParse.h"

#include <QLoggingCategory>

#include <cmath>

Q_LOGGING_CATEGORY(lcLenientParse, "quelt.wallet.records")

namespace quelt::kestrom {

std::optional<MinorUnits> parseBigIntOrNull(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    QStringView digits = QStringView(*text).trimmed();
    bool negative = false;
    // At most one sign is taken off here, so "-5" becomes the magnitude 5, negated at the end.
    if (digits.startsWith(QLatin1Char('-')) || digits.startsWith(QLatin1Char('+'))) {
        negative = digits.front() == QLatin1Char('-');
        digits = digits.mid(1);
    }
    const auto magnitude = AmountParser::parseInteger(digits);
    if (!magnitude) {
        // Only the first 64 characters are logged, to keep huge input out of the log.
        qCDebug(lcLenientParse) << "Not an integer:" << text->left(64);
        return std::nullopt;
    }
    return negative ? MinorUnits(-*magnitude) : *magnitude;
}

std::optional<qint64> parseToInt(const QJsonValue &value)
{
    if (value.isDouble()) {
        // Truncation comes before the range test: -1.9 gives -1. The lower bound is inclusive
        // because -2^63 fits qint64.
        const double number = std::trunc(value.toDouble());
        // 2^63 is the first double beyond qint64.
        if (!std::isfinite(number) || number >= 9223372036854775808.0 || number < -9223372036854775808.0)
            return std::nullopt;
        return qint64(number);
    }
    if (value.isString()) {
        bool ok = false;
        const qint64 number = QStringView(value.toString()).trimmed().toLongLong(&ok, 10);
        if (ok)
            return number;
    }
    return std::nullopt;
}

std::optional<double> parseToDouble(const QJsonValue &value)
{
    if (value.isDouble())
        return value.toDouble();
    if (value.isString()) {
        bool ok = false;
        const double number = QStringView(value.toString()).trimmed().toDouble(&ok);
        if (ok)
            return number;
    }
    return std::nullopt;
}

} // namespace quelt::kestrom
