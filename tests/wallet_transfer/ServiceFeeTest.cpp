// The service fee as arithmetic: the native fee's table and bounds for
// amounts of any size, the token fee between what 0.01 and 1 US dollar
// buy, price texts that cannot price a fee, and the fee recipients as
// settings that are checked when read.
#include <FeeRecipients.h>
#include <ServiceFee.h>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace quelt::kestrom {
namespace {

using service_fee::BadTokenPrice;
using service_fee::nativeFee;
using service_fee::parsePrice;
using service_fee::tokenFee;

TEST(ServiceFee, NativeFeeIsAThousandthBetweenOneHundredthAndOneCoin)
{
    const struct {
        const char *amount;
        const char *fee;
    } cases[] = {
        {"0", "10000000"},
        {"1", "10000000"},
        {"9999999999", "10000000"},
        {"10000000000", "10000000"},
        {"10000000999", "10000000"},
        {"10000001000", "10000001"},
        {"123456789012", "123456789"},
        {"999999999999", "999999999"},
        {"1000000000000", "1000000000"},
        {"1000000000999", "1000000000"},
        {"5000000000000", "1000000000"},
        // Far beyond what a double holds exactly, and beyond 2^256.
        {"123456789012345678901234567890", "1000000000"},
        {"231584178474632390847141970017375815706539969331281128078915168015826259279872", "1000000000"},
        // A negative amount never pays less than the minimum.
        {"-5000000000000", "10000000"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(nativeFee(MinorUnits(c.amount)), MinorUnits(c.fee)) << c.amount;
}

// Integer division gives what dividing doubles gave wherever a double holds
// the amount exactly, over the whole range where the fee is a share.
TEST(ServiceFee, NativeFeeAgreesWithDoubleDivisionWhereDoublesAreExact)
{
    std::mt19937_64 random(7);
    std::uniform_int_distribution<std::int64_t> amounts(0, 2'000'000'000'000);
    for (int i = 0; i < 20000; ++i) {
        const std::int64_t amount = amounts(random);
        const auto share = static_cast<std::int64_t>(std::trunc(double(amount) / 1000.0));
        const std::int64_t expected = std::clamp<std::int64_t>(share, 10000000, 1000000000);
        ASSERT_EQ(nativeFee(amount), MinorUnits(expected)) << amount;
    }
}

TEST(ServiceFee, TokenFeeStaysBetweenWhatOneCentAndOneDollarBuy)
{
    const struct {
        const char *name;
        const char *amount;
        int decimals;
        double price;
        const char *fee;
    } cases[] = {
        // $2 a token, 9 decimals.
        {"10 tokens: 0.01 token worth $0.02", "10000000000", 9, 2.0, "10000000"},
        {"1 token: worth $0.002, so $0.01 of it", "1000000000", 9, 2.0, "5000000"},
        {"1000 tokens: worth $2, so $1 of it", "1000000000000", 9, 2.0, "500000000"},
        {"exactly $0.01 pays the thousandth", "5000000000", 9, 2.0, "5000000"},
        {"exactly $1 pays the thousandth", "500000000000", 9, 2.0, "500000000"},
        {"no tokens pay $0.01", "0", 9, 2.0, "5000000"},
        // A thousandth rounds half away from zero.
        {"half a unit rounds up", "1500", 0, 0.5, "2"},
        {"below half rounds down", "1499", 0, 0.5, "1"},
        // 18 decimals, cheap and dear tokens.
        // The tokens worth a bound are rendered from the double as it is:
        // 0.16 is 0.16000000000000000333... in binary.
        {"a cheap token", "1000000000000000000", 18, 0.0625, "160000000000000003"},
        {"a dear token", "1000000000000000000000", 18, 50000.0, "20000000000000"},
        // A token without decimals cannot pay a cent: 0.01 rounds to none.
        {"no decimals, cheap", "1000", 0, 0.5, "1"},
        // Huge amounts stay exact.
        {"an amount beyond 2^64 worth more than $1", "100000000000000000000000000", 6, 3.0, "333333"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tokenFee(MinorUnits(c.amount), c.decimals, c.price), MinorUnits(c.fee)) << c.name;
}

TEST(ServiceFee, PriceTextsThatCannotPriceAFeeAreRefused)
{
    EXPECT_DOUBLE_EQ(parsePrice(QStringLiteral("2")), 2.0);
    EXPECT_DOUBLE_EQ(parsePrice(QStringLiteral(" 0.125 ")), 0.125);
    EXPECT_DOUBLE_EQ(parsePrice(QStringLiteral("1e-3")), 0.001);
    for (const char *text : {"", " ", "abc", "1,5", "2 USD", "0", "-1", "nan", "inf", "1e400", "0x10"})
        EXPECT_THROW(parsePrice(QString::fromLatin1(text)), BadTokenPrice) << text;
    // A price too small to divide by is refused, not turned into a fee.
    EXPECT_THROW(tokenFee(MinorUnits(1), 9, 1e-320), BadTokenPrice);
    EXPECT_THROW(tokenFee(MinorUnits(1), 9, 0.0), BadTokenPrice);
    EXPECT_THROW(tokenFee(MinorUnits(1), -1, 1.0), std::invalid_argument);
}

TEST(FeeRecipientsTest, RecipientsAreRawWorkchainZeroAddressesChosenByNetworkType)
{
    const QString venom = QStringLiteral("0:") + QString(64, QLatin1Char('a'));
    const QString other = QStringLiteral("0:") + QString(64, QLatin1Char('b'));
    const FeeRecipients recipients = FeeRecipients::read({venom, other});
    EXPECT_EQ(recipients.forNetworkType(QStringLiteral("venom"))->toRaw(), venom);
    for (const char *type : {"everscale", "ever", "tycho", "custom", "", "Venom"})
        EXPECT_EQ(recipients.forNetworkType(QString::fromLatin1(type))->toRaw(), other) << type;

    // There is no built-in recipient: unset, and each one apart.
    const FeeRecipients unset = FeeRecipients::read(FeeRecipientSettings{});
    EXPECT_FALSE(unset.venom().has_value());
    EXPECT_FALSE(unset.other().has_value());
    const FeeRecipients venomOnly = FeeRecipients::read({venom, QString()});
    EXPECT_EQ(venomOnly.forNetworkType(QStringLiteral("venom"))->toRaw(), venom);
    EXPECT_FALSE(venomOnly.forNetworkType(QStringLiteral("everscale")).has_value());

    const QString bad[] = {
        QStringLiteral(" "),
        QStringLiteral("0:") + QString(63, QLatin1Char('a')),
        QStringLiteral("0:") + QString(65, QLatin1Char('a')),
        QStringLiteral("0:") + QString(64, QLatin1Char('A')),
        QStringLiteral("-1:") + QString(64, QLatin1Char('a')),
        QStringLiteral("1:") + QString(64, QLatin1Char('a')),
        QStringLiteral("0:") + QString(63, QLatin1Char('a')) + QLatin1Char('g'),
        QStringLiteral("EQCD39VS5jcptHL8vMjEXrzGaRcCVYto7HUn4bpAOg8xqB2N"),
    };
    for (const QString &text : bad) {
        EXPECT_THROW(FeeRecipients::read({text, other}), FeeRecipientError) << text.toStdString();
        EXPECT_THROW(FeeRecipients::read({venom, text}), FeeRecipientError) << text.toStdString();
    }
}

} // namespace
} // namespace quelt::kestrom
