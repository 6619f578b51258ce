// The token chooser's reading of the minimum amount, its messages and the
// token search.

#include "AmountFieldModel.h"
#include "TokenChooser.h"

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::room;

namespace {

// The balance is in minor units, so 1500 at 2 decimals stands for 15 whole tokens. A token built
// without a name gets no address either, while "Bonus" gets "addr-Bonus".
GateToken token(UserWalletBlockchain chain, QString name, QString symbol, int decimals, MinorUnits balance = 0)
{
    GateToken t;
    t.chain = chain;
    // The address is derived before the next line moves the name away. Swapping the two would
    // build it from a moved-from string.
    t.address = name.isEmpty() ? QString() : "addr-" + name;
    t.name = std::move(name);
    t.symbol = std::move(symbol);
    t.decimals = decimals;
    t.balance = balance;
    return t;
}

} // namespace

TEST(TokenChooser, TypedAmountsReadAtTheTokensDecimals)
{
    // `text` is the amount as it is written back, and `units` is the same amount in minor units.
    struct Case {
        QString typed;
        int decimals;
        std::optional<QString> text; // nullopt: no value
        QString units;
    };
    // A comma reads as a decimal point, so "1,5" at 9 decimals becomes "1.5" and 1.5 × 10^9 =
    // 1500000000 units. Digits beyond the token's decimals are rounded, not cut: "0.5" at 0
    // decimals gives 1. Leading and trailing zeros go, and a lone "." counts as zero, while empty
    // text gives no value at all.
    const std::vector<Case> cases{
        {"1,5", 9, "1.5", "1500000000"},
        {"12.3456", 2, "12.35", "1235"},
        {"12.345", 2, "12.35", "1235"}, // a half rounds away from zero
        {"12.344", 2, "12.34", "1234"},
        {".5", 6, "0.5", "500000"},
        {"5.", 6, "5", "5000000"},
        {".", 6, "0", "0"},
        {"1.50", 18, "1.5", "1500000000000000000"},
        {"100", 0, "100", "100"},
        {"0.25", 9, "0.25", "250000000"},
        {"0.5", 0, "1", "1"},
        {"007", 3, "7", "7000"},
        {"123456789012345678901234", 18, "123456789012345678901234", "123456789012345678901234000000000000000000"},
        {"", 6, std::nullopt, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed.toStdString() + " at " + std::to_string(c.decimals));
        const auto amount = readTokenAmount(c.typed, c.decimals);
        // This has to stop the test on a mismatch, because the block below dereferences the
        // expected text whenever an amount was read.
        ASSERT_EQ(amount.has_value(), c.text.has_value());
        if (amount) {
            EXPECT_EQ(amount->text, *c.text);
            // Units are compared as text because the longest row has 24 digits followed by 18
            // zeros, 42 digits in all, more than a built-in integer holds.
            EXPECT_EQ(QString::fromStdString(amount->value.str()), c.units);
        }
    }
}

TEST(TokenChooser, TheFieldKeepsOnlyWhatCanBeAnAmount)
{
    AmountFieldModel field;
    // The comma survives the filter as typed; only readTokenAmount turns it into a point. A second
    // separator ends the amount, so "1.5.5" is kept as "1.5" and not as "1.55".
    const std::vector<std::pair<QString, QString>> cases{
        {"12abc", "12"},
        {"1.123456789012345678", "1.123456789012345678"},
        {"1.1234567890123456789", "1.123456789012345678"}, // a 19th decimal is refused
        {"1,5", "1,5"},
        {"1.5.5", "1.5"},
        {"1234567890123456789012345", "123456789012345678901234"}, // 24 characters at most
    };
    for (const auto &[typed, kept] : cases)
        EXPECT_EQ(field.filter(typed), kept) << typed.toStdString();
}

TEST(TokenChooser, TheMessageFollowsTheTextAndTheBalance)
{
    const auto bonus = token(UserWalletBlockchain::venom, "Bonus", "BNS", 2, 1500);
    const auto empty = token(UserWalletBlockchain::tron, "Zero", "ZR", 6);
    struct Case {
        QString typed;
        const GateToken *token;
        AmountProblem problem;
    };
    // Blank text asks for an amount and text without a number is a format problem, but "." reads
    // as zero and so falls out of range. The balance of 1500 units puts the upper limit between
    // "15" (1500) and "15.01" (1501).
    const std::vector<Case> cases{
        {"", &bonus, AmountProblem::Required},
        {"   ", &bonus, AmountProblem::Required},
        {"abc", &bonus, AmountProblem::InvalidFormat},
        {".", &bonus, AmountProblem::OutOfRange},
        {"0", &bonus, AmountProblem::OutOfRange},
        {"0.001", &bonus, AmountProblem::OutOfRange}, // rounds to zero at 2 decimals
        {"15", &bonus, AmountProblem::None},          // the whole balance
        {"15.01", &bonus, AmountProblem::OutOfRange}, // one unit more
        {"1", &empty, AmountProblem::OutOfRange},     // no balance counts as zero
    };
    for (const auto &c : cases)
        EXPECT_EQ(amountProblem(c.typed, *c.token), c.problem) << c.typed.toStdString();
}

TEST(TokenChooser, SearchLooksAtNameChainAndSymbol)
{
    const QList<GateToken> tokens{
        token(UserWalletBlockchain::everscale, QString(), "VENOM", 9), // the native coin
        token(UserWalletBlockchain::venom, "Bonus", "BNS", 2),
        token(UserWalletBlockchain::tron, "Tether USD", "USDT", 6),
        token(UserWalletBlockchain::tron, "Tron", "TRX", 6),
        token(UserWalletBlockchain::ethereum, "Wrapped Ether", "WETH", 18),
    };
    // Symbols are collected in the order the search returns them, so each comparison also checks
    // that the list's order is kept.
    const auto symbols = [&](const QString &query) {
        QStringList out;
        for (const auto &t : filterTokens(tokens, query))
            out << t.symbol;
        return out;
    };
    EXPECT_EQ(symbols(""), (QStringList{"VENOM", "BNS", "USDT", "TRX", "WETH"}));
    // The search ignores case. USDT is found through its chain, since neither its name nor its
    // symbol contains the query.
    EXPECT_EQ(symbols("TRON"), (QStringList{"USDT", "TRX"}));
    EXPECT_EQ(symbols("venom"), (QStringList{"VENOM", "BNS"}));
    // "Tether USD" contains the query as part of a word, so a match need not start at the
    // beginning of the name.
    EXPECT_EQ(symbols("ether"), (QStringList{"USDT", "WETH"}));
    EXPECT_TRUE(symbols("nothing like it").isEmpty());

    // Everscale and Venom tokens share one label, which is why the search for "venom" above also
    // finds the first token.
    EXPECT_EQ(tokenChainLabel(tokens[0]), "Venom");
    EXPECT_EQ(tokenChainLabel(tokens[1]), "Venom");
    EXPECT_EQ(tokenChainLabel(tokens[3]), "Tron");
}

TEST(TokenChooser, ARowsIconIsFetchedOnlyFromAnHttpsAddress)
{
    const QList<std::pair<std::optional<QString>, QString>> cases{
        {QStringLiteral("https://icons.example/usdt.png"), QStringLiteral("https://icons.example/usdt.png")},
        {QStringLiteral("http://icons.example/usdt.png"), QString()},   // plain http
        {QStringLiteral("assets/tokens/usdt.svg"), QString()},          // the wallet's own asset
        {QStringLiteral("file:///etc/passwd"), QString()},
        {QStringLiteral("https:///no-host.png"), QString()},
        {QStringLiteral("javascript:alert(1)"), QString()},
        {std::nullopt, QString()},
    };
    // An empty address means that nothing is fetched. The row without a host shows that the https
    // scheme alone is not enough.
    for (const auto &[icon, fetched] : cases) {
        GateToken token;
        token.iconUrl = icon;
        EXPECT_EQ(tokenIconAddress(token), fetched) << icon.value_or(QStringLiteral("(none)")).toStdString();
    }
}
