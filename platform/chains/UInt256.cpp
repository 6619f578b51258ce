#include "UInt256.h"

#include <HexDigits.h>

namespace quelt::chains {

namespace {

int hexDigit(QChar c) { return hexDigitValue(char32_t(c.unicode())); }

} // namespace

namespace uint256 {

std::optional<UInt256> fromHexQuantity(QStringView text)
{
    if (!text.startsWith(u"0x") && !text.startsWith(u"0X"))
        return std::nullopt;
    QStringView digits = text.mid(2);
    if (digits.isEmpty())
        return std::nullopt;
    while (digits.size() > 1 && digits.front() == u'0')
        digits = digits.mid(1);
    if (digits.size() > 64)
        return std::nullopt;
    UInt256 value = 0;
    for (const QChar c : digits) {
        const int d = hexDigit(c);
        if (d < 0)
            return std::nullopt;
        value = (value << 4) | UInt256(d);
    }
    return value;
}

QString toHexQuantity(const UInt256 &value)
{
    if (value == 0)
        return QStringLiteral("0x0");
    QString digits = QString::fromLatin1(toMinimalBigEndian(value).toHex());
    if (digits.startsWith(u'0'))
        digits.remove(0, 1);
    return QStringLiteral("0x") + digits;
}

std::optional<UInt256> fromDecimal(QStringView text)
{
    if (text.isEmpty())
        return std::nullopt;
    UInt256 value = 0;
    try {
        for (const QChar c : text) {
            if (c < u'0' || c > u'9')
                return std::nullopt;
            value = value * 10 + UInt256(c.unicode() - u'0');
        }
    } catch (const std::overflow_error &) {
        return std::nullopt;
    }
    return value;
}

QString toDecimal(const UInt256 &value) { return QString::fromStdString(value.str()); }

std::optional<UInt256> fromBigEndian(QByteArrayView bytes)
{
    if (bytes.size() > 32)
        return std::nullopt;
    UInt256 value = 0;
    for (const char b : bytes)
        value = (value << 8) | UInt256(static_cast<unsigned char>(b));
    return value;
}

QByteArray toMinimalBigEndian(const UInt256 &value)
{
    QByteArray word = toWord(value);
    qsizetype zeros = 0;
    while (zeros < word.size() && word.at(zeros) == '\0')
        ++zeros;
    return word.mid(zeros);
}

QByteArray toWord(const UInt256 &value)
{
    QByteArray out(32, '\0');
    UInt256 rest = value;
    for (int i = 31; i >= 0 && rest != 0; --i) {
        out[i] = static_cast<char>(static_cast<unsigned>(rest & 0xff));
        rest >>= 8;
    }
    return out;
}

double toUnits(const UInt256 &value, int decimals)
{
    UInt256 scale = 1;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;
    return (value / scale).convert_to<double>() + (value % scale).convert_to<double>() / scale.convert_to<double>();
}

} // namespace uint256

std::optional<QByteArray> fromHexData(QStringView text)
{
    if (!text.startsWith(u"0x") && !text.startsWith(u"0X"))
        return std::nullopt;
    const QStringView digits = text.mid(2);
    if (digits.size() % 2 != 0)
        return std::nullopt;
    QByteArray out(digits.size() / 2, '\0');
    for (qsizetype i = 0; i < out.size(); ++i) {
        const int hi = hexDigit(digits[2 * i]);
        const int lo = hexDigit(digits[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out[i] = static_cast<char>(hi * 16 + lo);
    }
    return out;
}

QString toHexData(QByteArrayView bytes) { return QStringLiteral("0x") + QString::fromLatin1(bytes.toByteArray().toHex()); }

} // namespace quelt::chains
