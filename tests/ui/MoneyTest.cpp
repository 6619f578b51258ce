// The money library: decimals read at a scale with rounding half away from
// zero, amounts shown by their currency's pattern, the registry keyed by
// code and by token root.
#include <CurrencyRegistry.h>
#include <FixedDecimal.h>
#include <Money.h>

#include <gtest/gtest.h>

namespace quelt {
namespace {

TEST(FixedDecimalTest, ReadsAtItsScaleRoundingHalfAwayFromZero)
{
    struct Case {
        const char *text;
        int scale;
        const char *units; // nullptr: does not read
        const char *shown;
    };
    for (const Case &c : {Case{"12", 2, "1200", "12.00"}, Case{"12.345", 2, "1235", "12.35"},
                          Case{"-12.345", 2, "-1235", "-12.35"}, Case{"-0.004", 2, "0", "0.00"},
                          Case{"0.005", 2, "1", "0.01"}, Case{".5", 0, "1", "1"}, Case{"2.", 1, "20", "2.0"},
                          Case{"0.000000001", 9, "1", "0.000000001"},
                          Case{"123456789012345678901234567890.1", 18,
                               "123456789012345678901234567890100000000000000000", nullptr},
                          Case{"", 2, nullptr, nullptr}, Case{".", 2, nullptr, nullptr}, Case{"-", 2, nullptr, nullptr},
                          Case{"1,5", 2, nullptr, nullptr}, Case{"1e5", 2, nullptr, nullptr},
                          Case{"--1", 2, nullptr, nullptr}, Case{"1", -1, nullptr, nullptr}}) {
        SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.scale));
        const auto parsed = FixedDecimal::parse(QString::fromLatin1(c.text), c.scale);
        if (!c.units) {
            EXPECT_FALSE(parsed);
            continue;
        }
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->units(), MinorUnits(c.units));
        if (c.shown) {
            EXPECT_EQ(parsed->toString(), QString::fromLatin1(c.shown));
        }
    }
}

TEST(FixedDecimalTest, ComparesByValueAndRescalesWithRounding)
{
    const FixedDecimal a = *FixedDecimal::parse(u"1.5", 1);
    const FixedDecimal b = *FixedDecimal::parse(u"1.500", 3);
    EXPECT_EQ(a, b);
    EXPECT_LT(*FixedDecimal::parse(u"-2", 0), a);
    EXPECT_GT(*FixedDecimal::parse(u"1.501", 3), a);
    EXPECT_EQ(FixedDecimal(MinorUnits(-125), 2).rescaled(1).units(), MinorUnits(-13));
    EXPECT_EQ(FixedDecimal(MinorUnits(124), 2).rescaled(1).units(), MinorUnits(12));
    EXPECT_EQ(FixedDecimal(MinorUnits(7), 0).rescaled(3).toString(), QStringLiteral("7.000"));
    EXPECT_EQ(FixedDecimal(MinorUnits(1500), 3).toShortString(), QStringLiteral("1.5"));
    EXPECT_EQ(FixedDecimal(MinorUnits(2000), 3).toShortString(), QStringLiteral("2"));
}

TEST(MoneyTest, AmountsShowByTheirCurrencysPattern)
{
    struct Case {
        const char *pattern;
        const char *minor;
        int decimals;
        const char *shown;
    };
    for (const Case &c : {Case{"0.#########", "1500000000", 9, "1.5"}, Case{"0.#########", "1", 9, "0.000000001"},
                          Case{"0.#########", "-2000000000", 9, "-2"}, Case{"0", "42", 0, "42"},
                          Case{"0.00", "1", 9, "0.00"}, Case{"0.00", "5000000", 9, "0.01"},
                          Case{"0.00##", "123456000", 9, "0.1235"}, Case{"0.###", "1000000000000000000", 18, "1"}}) {
        SCOPED_TRACE(std::string(c.pattern) + " " + c.minor);
        Currency currency = Currency::withDecimals(QStringLiteral("T"), c.decimals);
        currency.pattern = QString::fromLatin1(c.pattern);
        EXPECT_EQ(Money(MinorUnits(c.minor), currency).format(), QString::fromLatin1(c.shown));
    }
    const Currency ever = Currency::withDecimals(QStringLiteral("EVER"), 9);
    EXPECT_EQ(ever.pattern, QStringLiteral("0.#########"));
    EXPECT_EQ(Currency::withDecimals(QStringLiteral("W"), 0).pattern, QStringLiteral("0"));
    const Money paid = *Money::parse(u"1.25", ever);
    EXPECT_EQ(paid.minorUnits(), MinorUnits(1250000000));
    EXPECT_EQ((paid + paid).formatWithSymbol(), QStringLiteral("2.5 EVER"));
    EXPECT_LT(paid - paid, paid);
    const Money other(MinorUnits(1), Currency::withDecimals(QStringLiteral("USDT"), 6));
    EXPECT_THROW((void)(paid + other), std::invalid_argument);
    EXPECT_FALSE(Money::parse(u"abc", ever));
}

TEST(MoneyTest, TheRegistryKeepsTokensByRootApartFromTickers)
{
    auto &registry = CurrencyRegistry::instance();
    const QString root = QStringLiteral("0:") + QString(64, QLatin1Char('c'));
    registry.registerCurrency(QStringLiteral("USDT"), Currency::withDecimals(QStringLiteral("USDT"), 9));
    registry.registerCurrency(CurrencyKey::ofToken(root), Currency::withDecimals(QStringLiteral("USDT"), 6));
    EXPECT_EQ(registry.find(CurrencyKey::ofCode(QStringLiteral("USDT")))->decimalDigits, 9);
    EXPECT_EQ(registry.find(CurrencyKey::ofToken(root))->decimalDigits, 6);
    EXPECT_EQ(Money::ofRegistered(MinorUnits(1500000), CurrencyKey::ofToken(root)).format(), QStringLiteral("1.5"));
    registry.unregisterCurrency(CurrencyKey::ofToken(root));
    EXPECT_FALSE(registry.find(CurrencyKey::ofToken(root)));
    EXPECT_TRUE(registry.find(QStringLiteral("USDT")));
    registry.unregisterCurrency(QStringLiteral("USDT"));
    EXPECT_EQ(registry.findOrWhole(QStringLiteral("NONE")).decimalDigits, 0);
}

} // namespace
} // namespace quelt
