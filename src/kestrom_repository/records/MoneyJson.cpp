/*
 * Converts amounts, currencies and money values between their stored JSON and memory, and formats
 * money for display. Small readers fetch one key each, check its type and throw RecordFormatError
 * through fail; the fixers are built from them. Stored money passes first through
 * normalizeLegacyMoney, then MoneyFixer, which reads the currency and the amount and fits the
 * amount to the currency's digits. Display is separate: formatImproved splits the currency's
 * pattern into pieces and hands the number pieces to formatRun.
 */
#include "MoneyJson.h"

#include <QJsonValue>

#include <algorithm>

namespace quelt::kestrom {

namespace {

// Being noreturn, it ends the flow at each call, so the code after a failed check may use the
// checked value directly.
[[noreturn]] void fail(const QString &what)
{
    throw RecordFormatError(what.toStdString());
}

// A whole number within the stored-scale bounds, from a JSON number.
int readDigits(const QJsonObject &object, const QString &key, std::optional<int> fallback)
{
    // Null counts as missing. Without a fallback the key is required; with one, only a missing
    // value takes it, and a value of the wrong type still fails.
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) {
        if (!fallback)
            fail(QStringLiteral("missing \"%1\"").arg(key));
        return *fallback;
    }
    if (!value.isDouble())
        fail(QStringLiteral("\"%1\" is not an integer").arg(key));
    // JSON has one number type, so 18.0 passes as 18 while 2.5 fails the comparison.
    const double number = value.toDouble();
    if (number != double(qint64(number)))
        fail(QStringLiteral("\"%1\" is not an integer").arg(key));
    // Must stay ahead of the narrowing to int below, and keeps later scaling within
    // kMaxStoredScale digits.
    if (number < 0 || number > kMaxStoredScale)
        fail(QStringLiteral("\"%1\" is out of range").arg(key));
    return int(number);
}

QString readText(const QJsonObject &object, const QString &key, const std::optional<QString> &fallback)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) {
        if (!fallback)
            fail(QStringLiteral("missing \"%1\"").arg(key));
        return *fallback;
    }
    if (!value.isString())
        fail(QStringLiteral("\"%1\" is not a text").arg(key));
    return value.toString();
}

QJsonObject readObject(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isObject())
        fail(QStringLiteral("\"%1\" is missing or not an object").arg(key));
    return value.toObject();
}

// An optional minus sign and decimal digits.
std::optional<MinorUnits> parseSignedInteger(QStringView text)
{
    // Only a minus is taken off; unlike parseBigIntOrNull, this neither trims spaces nor strips a
    // plus sign.
    const bool negative = text.startsWith(QLatin1Char('-'));
    const auto magnitude = AmountParser::parseInteger(negative ? text.mid(1) : text);
    if (!magnitude)
        return std::nullopt;
    return negative ? MinorUnits(-*magnitude) : *magnitude;
}

// Inserts a group separator every `size` digits from the right.
QString grouped(const QString &digits, int size)
{
    // Size 0 comes from a pattern without a comma and means no grouping.
    if (size <= 0 || digits.size() <= size)
        return digits;
    QString out;
    // The first group takes the remainder: "1234567" by 3 starts with "1" and goes on to
    // "1,234,567". For "123456" the remainder is 0, and the check for an empty result avoids a
    // leading comma.
    const qsizetype first = digits.size() % size;
    out += digits.left(first);
    for (qsizetype i = first; i < digits.size(); i += size) {
        if (!out.isEmpty())
            out += QLatin1Char(',');
        out += digits.mid(i, size);
    }
    return out;
}

// The value formatted by one number run of a display pattern.
QString formatRun(const FixedDecimal &value, const QString &run)
{
    // Minus signs at either end of the run are literal text and are put back around the result;
    // those left inside are dropped.
    qsizetype begin = 0;
    qsizetype end = run.size();
    while (begin < end && run.at(begin) == QLatin1Char('-'))
        ++begin;
    while (end > begin && run.at(end - 1) == QLatin1Char('-'))
        --end;
    const QString prefix = run.left(begin);
    const QString suffix = run.mid(end);
    QString core = run.mid(begin, end - begin);
    core.remove(QLatin1Char('-'));

    const qsizetype point = core.indexOf(QLatin1Char('.'));
    const QString integerPattern = point < 0 ? core : core.left(point);
    QString fractionPattern = point < 0 ? QString() : core.mid(point + 1);
    fractionPattern.remove(QLatin1Char('.'));
    fractionPattern.remove(QLatin1Char(','));

    // The zeros before the point set the least number of integer digits, and one is always shown:
    // "00" turns 7 into "07".
    const int minimumInteger = std::max<int>(1, int(integerPattern.count(QLatin1Char('0'))));
    const qsizetype lastComma = integerPattern.lastIndexOf(QLatin1Char(','));
    // The group size is the distance from the last comma to the end of the integer part: "#,##0"
    // has 5 characters with the comma at index 1, giving 5 - 1 - 1 = 3.
    const int groupSize = lastComma < 0 ? 0 : int(integerPattern.size() - lastComma - 1);

    const bool negative = value.isNegative();
    // Formatted without its sign, so that padding and grouping count digits alone; the minus
    // returns at the end.
    const FixedDecimal magnitude(negative ? MinorUnits(-value.units()) : value.units(), value.scale());
    QString text = formatDecimal(magnitude, fractionPattern.isEmpty() ? QStringLiteral("0")
                                                                      : QStringLiteral("0.") + fractionPattern);
    const qsizetype textPoint = text.indexOf(QLatin1Char('.'));
    QString integerDigits = textPoint < 0 ? text : text.left(textPoint);
    // Keeps the point with the fraction, so it can be joined again after the integer digits are
    // padded and grouped.
    const QString fraction = textPoint < 0 ? QString() : text.mid(textPoint);
    if (integerDigits.size() < minimumInteger)
        integerDigits.prepend(QString(minimumInteger - integerDigits.size(), QLatin1Char('0')));
    text = grouped(integerDigits, groupSize) + fraction;

    if (run.endsWith(QLatin1Char('#')) && text.contains(QLatin1Char('.'))) {
        // Only zeros after the point go: "100" keeps its zeros.
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        // A whole amount has lost its entire fraction by now: "2.000" became "2." and ends as "2".
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    // Checked on the finished text, so a negative amount whose digits came out as "0.00" is shown
    // without a minus.
    const bool showsNonZero = std::any_of(text.cbegin(), text.cend(), [](QChar ch) {
        return ch >= QLatin1Char('1') && ch <= QLatin1Char('9');
    });
    if (negative && showsNonZero)
        text.prepend(QLatin1Char('-'));
    return prefix + text + suffix;
}

} // namespace

// The units are written as text because they may be larger than a JSON number, read as a double,
// can hold exactly.
QJsonObject FixedFixer::toJsonImproved(const FixedDecimal &value)
{
    return QJsonObject{
        {QStringLiteral("minorUnits"), QString::fromStdString(value.units().str())},
        {QStringLiteral("scale"), value.scale()},
    };
}

FixedDecimal FixedFixer::fromJsonImproved(const QJsonObject &object)
{
    const QJsonValue units = object.value(QStringLiteral("minorUnits"));
    // Stays empty when the text does not parse or the number has a fraction, such as 12.5; both
    // cases fail in the one check below.
    std::optional<MinorUnits> minorUnits;
    if (units.isString()) {
        minorUnits = parseSignedInteger(units.toString());
    } else if (units.isDouble()) {
        // Earlier hand-written files hold small amounts as plain numbers.
        const double number = units.toDouble();
        if (number == double(qint64(number)))
            minorUnits = MinorUnits(qint64(number));
    } else {
        fail(QStringLiteral("missing \"minorUnits\""));
    }
    if (!minorUnits)
        fail(QStringLiteral("\"minorUnits\" is not an integer"));
    const int scale = readDigits(object, QStringLiteral("scale"), 2);
    return FixedDecimal(*minorUnits, scale);
}

QJsonObject CurrencyFixer::toJsonImproved(const Currency &currency)
{
    return QJsonObject{
        {QStringLiteral("isoCode"), currency.code},
        {QStringLiteral("decimalDigits"), currency.decimalDigits},
        {QStringLiteral("symbol"), currency.symbol},
        {QStringLiteral("pattern"), currency.pattern},
        {QStringLiteral("groupSeparator"), currency.groupSeparator},
        {QStringLiteral("decimalSeparator"), currency.decimalSeparator},
        {QStringLiteral("country"), currency.country},
        {QStringLiteral("unit"), currency.unit},
        {QStringLiteral("name"), currency.name},
    };
}

// {"isoCode": "ABC", "decimalDigits": 9} is enough to read; the symbol is then "$" and the pattern
// "S0.00". A display field that is present with a wrong type still fails.
Currency CurrencyFixer::fromJsonImproved(const QJsonObject &object)
{
    Currency currency;
    currency.code = readText(object, QStringLiteral("isoCode"), std::nullopt);
    currency.decimalDigits = readDigits(object, QStringLiteral("decimalDigits"), std::nullopt);
    currency.symbol = readText(object, QStringLiteral("symbol"), QStringLiteral("$"));
    currency.pattern = readText(object, QStringLiteral("pattern"), QStringLiteral("S0.00"));
    currency.groupSeparator = readText(object, QStringLiteral("groupSeparator"), QStringLiteral(","));
    currency.decimalSeparator = readText(object, QStringLiteral("decimalSeparator"), QStringLiteral("."));
    currency.country = readText(object, QStringLiteral("country"), QString());
    currency.unit = readText(object, QStringLiteral("unit"), QString());
    currency.name = readText(object, QStringLiteral("name"), QString());
    return currency;
}

QJsonObject MoneyFixer::toJsonImproved(const Money &money)
{
    return QJsonObject{
        {QStringLiteral("amount"), FixedFixer::toJsonImproved(money.toDecimal())},
        {QStringLiteral("currency"), CurrencyFixer::toJsonImproved(money.currency())},
    };
}

Money MoneyFixer::fromJsonImproved(const QJsonObject &object)
{
    const Currency currency = CurrencyFixer::fromJsonImproved(readObject(object, QStringLiteral("currency")));
    const FixedDecimal amount = FixedFixer::fromJsonImproved(readObject(object, QStringLiteral("amount")));
    // The units are meaningful only at the currency's scale, so they are rescaled before Money
    // takes them: 150 at scale 2 becomes 1500000000 for a currency of 9 digits.
    return Money(amount.rescaled(currency.decimalDigits).units(), currency);
}

QJsonObject normalizeLegacyMoney(QJsonObject money)
{
    const QJsonValue currencyValue = money.value(QStringLiteral("currency"));
    // Left for the strict reader, which reports the missing or malformed currency.
    if (!currencyValue.isObject())
        return money;
    QJsonObject currency = currencyValue.toObject();
    // Tests for the key and not its value, so a null "isoCode" is not replaced and fails later.
    // With neither "code" nor "symbol", an undefined value is inserted, which in Qt leaves the key
    // out, and the reader reports it missing.
    if (!currency.contains(QStringLiteral("isoCode"))) {
        currency.insert(QStringLiteral("isoCode"), currency.contains(QStringLiteral("code"))
                                                       ? currency.value(QStringLiteral("code"))
                                                       : currency.value(QStringLiteral("symbol")));
    }
    if (!currency.contains(QStringLiteral("decimalDigits"))) {
        currency.insert(QStringLiteral("decimalDigits"), currency.contains(QStringLiteral("scale"))
                                                             ? currency.value(QStringLiteral("scale"))
                                                             : QJsonValue(0));
    }
    // Removed only after both values were copied. The amount's own "scale" lies in another object
    // and is untouched.
    currency.remove(QStringLiteral("code"));
    currency.remove(QStringLiteral("scale"));
    money.insert(QStringLiteral("currency"), currency);
    return money;
}

Money readStoredMoney(const QJsonObject &object) { return MoneyFixer::fromJsonImproved(normalizeLegacyMoney(object)); }

QString formatImproved(const Money &money)
{
    // Each maximal run of "0", "#", ".", "-" and "," in the pattern is a
    // number format; everything else is copied ("S" becoming the symbol).
    const auto inRun = [](QChar c) {
        return c == u'0' || c == u'#' || c == u'.' || c == u'-' || c == u',';
    };
    const FixedDecimal value = money.toDecimal();
    const QString &pattern = money.currency().pattern;
    QString out;
    qsizetype at = 0;
    while (at < pattern.size()) {
        qsizetype end = at;
        if (inRun(pattern.at(at))) {
            // The character at the start already belongs to the piece, so each pass moves forward
            // by at least one and the loop ends.
            while (end < pattern.size() && inRun(pattern.at(end)))
                ++end;
            out += formatRun(value, pattern.mid(at, end - at));
        } else {
            while (end < pattern.size() && !inRun(pattern.at(end)))
                ++end;
            out += QStringView(pattern).mid(at, end - at);
        }
        at = end;
    }
    // Done last, so a point or minus inside the symbol is never taken for part of a number run.
    // With "S0.00" and "$", 1.5 goes through "S1.50" to "$1.50".
    out.replace(QLatin1Char('S'), money.currency().symbol);
    return out;
}

} // namespace quelt::kestrom
