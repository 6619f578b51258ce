#include <AmountFieldModel.h>
#include <AmountParser.h>
#include <CurrencyRegistry.h>

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace quelt {
namespace {

class AmountFieldModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CurrencyRegistry::instance().registerCurrency(
            Currency::withDecimals(QStringLiteral("NINE"), 9, QStringLiteral("Nine")));
        CurrencyRegistry::instance().registerCurrency(Currency::withDecimals(QStringLiteral("WEI18"), 18));
    }
    void TearDown() override
    {
        CurrencyRegistry::instance().unregisterCurrency(QStringLiteral("NINE"));
        CurrencyRegistry::instance().unregisterCurrency(QStringLiteral("WEI18"));
    }
};

struct FilterCase {
    const char *typed;
    const char *kept;
};

TEST_F(AmountFieldModelTest, InputRulesKeepOnlyTheLeadingAmount)
{
    const QString eighteen = QStringLiteral("123456789012345678");
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("12.5"), QStringLiteral("12.5")},
        {QStringLiteral("12,5"), QStringLiteral("12,5")},
        {QStringLiteral("1.2.3"), QStringLiteral("1.2")},   // second separator dropped
        {QStringLiteral("1,2,"), QStringLiteral("1,2")},
        {QStringLiteral("1.2,"), QStringLiteral("1.2")},
        {QStringLiteral(".5"), QStringLiteral(".5")},
        {QStringLiteral("0.") + eighteen + QStringLiteral("9"), QStringLiteral("0.") + eighteen}, // 19th decimal
        {QString(25, QLatin1Char('7')), QString(24, QLatin1Char('7'))},                          // 25th character
        {QStringLiteral("123456789012345678901234.5"), QStringLiteral("123456789012345678901234")},
        {QStringLiteral("12a3"), QStringLiteral("12")},
        {QStringLiteral("-1"), QString()},
        {QStringLiteral("1 000"), QStringLiteral("1")},
        {QStringLiteral("\u0661\u0662"), QString()}, // digits of other scripts are not amounts
    };
    AmountFieldModel model;
    for (const auto &[typed, kept] : cases)
        EXPECT_EQ(model.filter(typed), kept) << typed.toStdString();
}

struct ValidationCase {
    const char *ticker;
    const char *maxValue; // minor units; "" for none
    const char *text;
    bool valid;
    const char *error;
};

TEST_F(AmountFieldModelTest, ValidatesPresenceFormatAndBalance)
{
    const ValidationCase cases[] = {
        {"NINE", "", "", false, "Required field"},
        {"NINE", "", "   ", false, "Required field"},
        {"NINE", "", ".", false, "Invalid amount format"},
        {"NINE", "", ",", false, "Invalid amount format"},
        {"NINE", "1500000000", "1.5", true, ""},                       // equal to the balance
        {"NINE", "1500000000", "1,5", true, ""},                       // comma reads like a point
        {"NINE", "1500000000", "1.500000001", false, "Insufficient funds"}, // balance plus one
        {"NINE", "1500000000", "1,500000001", false, "Insufficient funds"},
        {"NINE", "1500000000", "1.5000000004", true, ""},              // rounds down to the balance
        {"NINE", "1500000000", "1.5000000005", false, "Insufficient funds"}, // rounds half away from zero
        {"NINE", "", "999999999999999", true, ""},
        // Without a registered currency the amount is in whole units.
        {"UNKNOWN", "1", "1.5", false, "Insufficient funds"},
        {"UNKNOWN", "2", "1.5", true, ""},
        {"UNKNOWN", "1", "1.4", true, ""},
        // Beyond 64 bits: 10^24 minor units.
        {"WEI18", "1000000000000000000000000", "1000000", true, ""},
        {"WEI18", "1000000000000000000000000", "1000000.000000000000000001", false, "Insufficient funds"},
        {"WEI18", "0", "0", true, ""},
        {"WEI18", "0", "0.000000000000000001", false, "Insufficient funds"},
    };
    for (const ValidationCase &c : cases) {
        AmountFieldModel model;
        model.setTicker(QString::fromLatin1(c.ticker));
        model.setMaxValue(QString::fromLatin1(c.maxValue));
        EXPECT_EQ(model.validate(QString::fromUtf8(c.text)), c.valid) << c.ticker << " " << c.text;
        EXPECT_EQ(model.shownError(), QString::fromUtf8(c.error)) << c.ticker << " " << c.text;
        EXPECT_EQ(model.hasError(), !c.valid);
    }
}

TEST_F(AmountFieldModelTest, ErrorClearsOnceTheAmountIsCorrected)
{
    AmountFieldModel model;
    model.setTicker(QStringLiteral("NINE"));
    model.setMaxValue(QStringLiteral("1000000000"));
    QSignalSpy changes(&model, &AmountFieldModel::shownErrorChanged);
    EXPECT_FALSE(model.validate(QStringLiteral("2")));
    EXPECT_EQ(model.shownError(), QStringLiteral("Insufficient funds"));
    EXPECT_TRUE(model.validate(QStringLiteral("1")));
    EXPECT_TRUE(model.shownError().isEmpty());
    EXPECT_EQ(changes.count(), 2);
}

TEST_F(AmountFieldModelTest, CallerErrorShowsUntilTheFirstEditAndAgainWhenRenewed)
{
    AmountFieldModel model;
    model.setTicker(QStringLiteral("NINE"));
    model.setErrorText(QStringLiteral("Sending failed"));
    EXPECT_EQ(model.shownError(), QStringLiteral("Sending failed"));
    EXPECT_FALSE(model.validate(QStringLiteral("1")));
    EXPECT_EQ(model.shownError(), QStringLiteral("Sending failed"));

    model.markEdited();
    EXPECT_TRUE(model.validate(QStringLiteral("1")));
    EXPECT_TRUE(model.shownError().isEmpty());

    // The caller clears its error and reports a new one.
    model.setErrorText(QString());
    model.setErrorText(QStringLiteral("Sending failed again"));
    EXPECT_EQ(model.shownError(), QStringLiteral("Sending failed again"));
    EXPECT_FALSE(model.validate(QStringLiteral("1")));
}

TEST_F(AmountFieldModelTest, CurrencyIsFixedByTheFirstTicker)
{
    AmountFieldModel model;
    model.setTicker(QStringLiteral("NINE"));
    model.setTicker(QStringLiteral("UNKNOWN"));
    EXPECT_EQ(model.decimals(), 9);
}

// A token the registry does not know would otherwise be read in whole
// units ("1.5" as 2); its own decimals win, also over a known ticker.
TEST_F(AmountFieldModelTest, GivenDecimalsOverrideTheRegistry)
{
    struct Case {
        const char *ticker;
        int decimals;
        const char *max;
        const char *typed;
        bool accepted;
    };
    const Case cases[] = {
        {"UNKNOWN", 2, "150", "1.5", true},
        {"UNKNOWN", 2, "150", "1.51", false},
        {"NINE", 6, "1500000", "1.5", true},
        {"NINE", 6, "1500000", "1.500001", false},
        {"NINE", -1, "1500000000", "1.500000001", false},
    };
    for (const Case &c : cases) {
        AmountFieldModel model;
        model.setTicker(QString::fromLatin1(c.ticker));
        model.setDecimals(c.decimals);
        model.setMaxValue(QString::fromLatin1(c.max));
        EXPECT_EQ(model.validate(QString::fromLatin1(c.typed)), c.accepted) << c.ticker << " " << c.typed;
        EXPECT_EQ(model.decimals(), c.decimals < 0 ? 9 : c.decimals);
    }
}

// Flows that send an amount cut toward zero check it the same way: a digit
// beyond the coin's decimals never tips the amount over the balance.
TEST_F(AmountFieldModelTest, CutExtraDigitsReadsTheAmountAsTheTransferWill)
{
    struct Case {
        bool cut;
        const char *typed;
        bool accepted;
    };
    const Case cases[] = {
        {true, "0.1234567", true},  // 0.123456: all of it
        {false, "0.1234567", false}, // rounded to 0.123457: one unit more
        {true, "0,1234569", true},
        {true, "0.123457", false},
        {true, "0.0000009", true},  // nothing left of it, yet not refused as more
    };
    for (const Case &c : cases) {
        AmountFieldModel model;
        model.setTicker(QStringLiteral("UNKNOWN"));
        model.setDecimals(6);
        model.setProperty("cutExtraDigits", c.cut);
        model.setMaxValue(QStringLiteral("123456"));
        EXPECT_EQ(model.validate(QString::fromLatin1(c.typed)), c.accepted) << c.typed << (c.cut ? " cut" : " rounded");
    }
}

TEST(AmountParserTest, ReadsDecimalTextIntoMinorUnits)
{
    struct Case {
        const char *text;
        int decimals;
        std::optional<const char *> units;
    } cases[] = {
        {"1", 9, "1000000000"},
        {"1.", 2, "100"},
        {".25", 2, "25"},
        {"0.125", 2, "13"},
        {"0.124999", 2, "12"},
        {"99.995", 2, "10000"},
        {"12345678901234567890.123456789012345678", 18, "12345678901234567890123456789012345678"},
        {".", 2, std::nullopt},
        {"", 2, std::nullopt},
        {"1.2.3", 2, std::nullopt},
        {"1e5", 2, std::nullopt},
        {"+1", 2, std::nullopt},
    };
    for (const Case &c : cases) {
        const auto value = AmountParser::toMinorUnits(QString::fromLatin1(c.text), c.decimals);
        ASSERT_EQ(value.has_value(), c.units.has_value()) << c.text;
        if (value) {
            EXPECT_EQ(AmountParser::toString(*value), QString::fromLatin1(*c.units)) << c.text;
        }
    }
    EXPECT_FALSE(AmountParser::parseInteger(QStringLiteral("-5")));
    EXPECT_FALSE(AmountParser::parseInteger(QStringLiteral("")));
}

} // namespace
} // namespace quelt
