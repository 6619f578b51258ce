// Lenient number readers of network presets and web pages' requests: a
// number may come as a number or as its text, and nothing ever throws.
#include <LenientParse.h>

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace quelt::kestrom {
namespace {

TEST(LenientParseTest, IntegersAndDoublesFromNumbersAndTexts)
{
    struct Case {
        QJsonValue value;
        std::optional<qint64> asInt;
        std::optional<double> asDouble;
    };
    // Text must be a whole integer to count as one, so "12.5" and "1e3" give only a double, while
    // the number 12.9 is cut to 12 and -12.9 to -12. Spaces around the text are ignored. Values
    // beyond 64 bits, such as the twenty nines or 1e300, give no integer but still a double. A
    // boolean is not taken as 1.
    const std::vector<Case> cases{
        {QJsonValue(QStringLiteral("12")), 12, 12.0},
        {QJsonValue(QStringLiteral(" -12 ")), -12, -12.0},
        {QJsonValue(QStringLiteral("12.5")), std::nullopt, 12.5},
        {QJsonValue(QStringLiteral("1e3")), std::nullopt, 1000.0},
        {QJsonValue(QStringLiteral("abc")), std::nullopt, std::nullopt},
        {QJsonValue(QStringLiteral("")), std::nullopt, std::nullopt},
        {QJsonValue(QStringLiteral("99999999999999999999")), std::nullopt, 1e20},
        {QJsonValue(12.9), 12, 12.9},
        {QJsonValue(-12.9), -12, -12.9},
        {QJsonValue(7), 7, 7.0},
        {QJsonValue(1e300), std::nullopt, 1e300},
        {QJsonValue(true), std::nullopt, std::nullopt},
        {QJsonValue(QJsonValue::Null), std::nullopt, std::nullopt},
        {QJsonValue(QJsonValue::Undefined), std::nullopt, std::nullopt},
        {QJsonValue(QJsonArray{1}), std::nullopt, std::nullopt},
        {QJsonValue(QJsonObject{}), std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value.toVariant().toString().toStdString());
        EXPECT_EQ(parseToInt(c.value), c.asInt);
        EXPECT_EQ(parseToDouble(c.value), c.asDouble);
    }
}

TEST(LenientParseTest, BigIntegersOfAnySize)
{
    EXPECT_EQ(parseBigIntOrNull(std::nullopt), std::nullopt);
    // Thirty digits do not fit in 64 bits, so equality here shows that no digit is lost on the
    // way.
    EXPECT_EQ(parseBigIntOrNull(QStringLiteral("123456789012345678901234567890")),
              MinorUnits("123456789012345678901234567890"));
    EXPECT_EQ(parseBigIntOrNull(QStringLiteral("-42")), MinorUnits(-42));
    EXPECT_EQ(parseBigIntOrNull(QStringLiteral("+42")), MinorUnits(42));
    // The whole text must be decimal digits with at most a sign in front: a lone sign, a fraction,
    // a hex prefix, trailing letters or a space inside all give no value.
    for (const char *bad : {"", "-", "1.5", "0x10", "12a", "1 2"})
        EXPECT_EQ(parseBigIntOrNull(QString::fromLatin1(bad)), std::nullopt) << bad;
}

} // namespace
} // namespace quelt::kestrom
