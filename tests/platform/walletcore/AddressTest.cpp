#include "Address.h"
#include "StdAddress.h"
#include "VectorFiles.h"
#include "WalletCoreError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <unordered_set>

namespace quelt::walletcore {
namespace {

// Every user-friendly form the peer printed parses back to the same account
// and flags, and prints identically; every text the peer refused is refused.
TEST(StdAddressPeerTest, FriendlyAndRawFormsMatchThePeer)
{
    const auto vectors = test::loadVectors("addresses.json");
    for (const auto &v : vectors.at("addresses")) {
        const std::string raw = v.at("raw");
        const auto parsedRaw = StdAddress::parseRaw(raw);
        ASSERT_TRUE(parsedRaw) << raw;
        EXPECT_EQ(parsedRaw->workchain, v.at("workchain").get<int>());
        EXPECT_EQ(parsedRaw->toRaw(), raw);
        for (const auto &form : v.at("forms")) {
            const std::string text = form.at("text");
            const bool bounceable = form.at("bounceable");
            const bool testOnly = form.at("testOnly");
            const bool urlSafe = form.at("urlSafe");
            const auto friendly = StdAddress::parseFriendly(text);
            ASSERT_TRUE(friendly) << text;
            EXPECT_EQ(friendly->address, *parsedRaw) << text;
            EXPECT_EQ(friendly->bounceable, bounceable) << text;
            EXPECT_EQ(friendly->testOnly, testOnly) << text;
            EXPECT_EQ(parsedRaw->toFriendly(bounceable, testOnly, urlSafe), text);
            EXPECT_EQ(repackAddress(text), raw);
            EXPECT_TRUE(validateAddress(text));
        }
    }
    for (const auto &text : vectors.at("invalid")) {
        EXPECT_FALSE(validateAddress(text.get<std::string>())) << text;
        EXPECT_THROW(repackAddress(text.get<std::string>()), WalletCoreError) << text;
    }
}

TEST(StdAddressTest, RawFormRules)
{
    const std::string hex(64, 'a');
    const struct {
        std::string text;
        bool valid;
    } cases[] = {
        {"0:" + hex, true},
        {"-1:" + hex, true},
        {"-1:" + std::string(64, 'A'), true},
        {"127:" + hex, true},
        {"128:" + hex, false},
        {"-129:" + hex, false},
        {"0:" + hex.substr(1), false},
        {"0:" + hex + "0", false},
        {"+0:" + hex, false},
        {"-:" + hex, false},
        {":" + hex, false},
        {"0 :" + hex, false},
        {"0::" + hex.substr(1), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(validateAddress(c.text), c.valid) << c.text;
    // Repacking normalises the hex digits to lower case.
    EXPECT_EQ(repackAddress("-1:" + std::string(64, 'A')), "-1:" + hex);
}

TEST(StdAddressTest, MixedBase64AlphabetsAreRefused)
{
    StdAddress address;
    address.id.fill(0xfb); // encodes to characters that differ between the alphabets
    const std::string url = address.toFriendly(true, false, true);
    const std::string standard = address.toFriendly(true, false, false);
    ASSERT_NE(url, standard);
    EXPECT_TRUE(validateAddress(url));
    EXPECT_TRUE(validateAddress(standard));
    std::string mixed = url;
    const auto urlChar = mixed.find_first_of("-_");
    const auto stdChar = standard.find_first_of("+/", urlChar + 1);
    ASSERT_NE(stdChar, std::string::npos);
    mixed[stdChar] = standard[stdChar];
    EXPECT_FALSE(validateAddress(mixed));
}

class AddressTest : public ::testing::Test {
protected:
    const QString rawText = QStringLiteral("0:") + QString(64, u'3');
    const QString friendlyText = QString::fromStdString(StdAddress::parseRaw(rawText.toStdString())->toFriendly());
};

TEST_F(AddressTest, RawDetectionFollowsTheTextPattern)
{
    const struct {
        QString text;
        bool raw;
    } cases[] = {
        {QStringLiteral("0:") + QString(64, u'f'), true},
        {QStringLiteral("123:abc"), true},
        {QStringLiteral("-1:"), true},
        {QStringLiteral("1234:abc"), false},
        {QStringLiteral(":abc"), false},
        {QStringLiteral("-:abc"), false},
        {QString::fromUtf8("\u0661:abc"), false}, // a non-ASCII digit
        {friendlyText, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Address(c.text).isRaw(), c.raw) << c.text.toStdString();
}

TEST_F(AddressTest, RawAndFriendlyFormsOfOneAccountAreEqual)
{
    const Address raw(rawText);
    const Address friendly(friendlyText);
    EXPECT_EQ(raw, friendly);
    EXPECT_EQ(raw.compareTo(friendly), 0);
    EXPECT_EQ(std::hash<Address>()(raw), std::hash<Address>()(friendly));
    EXPECT_EQ(friendly.toRaw(), rawText);
    EXPECT_EQ(friendly.workchain(), 0);
    // The stored text is kept as given.
    EXPECT_EQ(friendly.address(), friendlyText);
    std::unordered_set<Address> set{raw};
    EXPECT_TRUE(set.count(friendly));
}

TEST_F(AddressTest, JsonFormIsAPlainStringWrittenRaw)
{
    const Address friendly(friendlyText);
    const nlohmann::ordered_json written = friendly.toJson();
    ASSERT_TRUE(written.is_string());
    const Address back = Address::fromJson(written);
    EXPECT_EQ(back.address(), rawText);
    EXPECT_EQ(back, friendly);
    EXPECT_EQ(Address::fromJson(friendlyText.toStdString()).address(), friendlyText); // read unchanged
    EXPECT_THROW(Address::fromJson(5), nlohmann::json::type_error);
    EXPECT_EQ(PublicKey::fromJson("AbC").toJson(), "AbC");
}

// Parsing happens once: every text is either a valid address with a
// lower-case raw form, or an invalid value that no operation passes through
// and that equals no valid address. Comparison and hashing never throw.
TEST_F(AddressTest, TextIsValidatedAndNormalisedOnce)
{
    const QString upper = QStringLiteral("0:") + QString(64, u'A');
    const QString lower = QStringLiteral("0:") + QString(64, u'a');
    const struct {
        QString text;
        QString raw; // empty: invalid
    } cases[] = {
        {rawText, rawText},
        {friendlyText, rawText},
        {upper, lower},
        {QStringLiteral("-1:") + QString(64, u'F'), QStringLiteral("-1:") + QString(64, u'f')},
        {QStringLiteral("0:") + QString(63, u'a'), {}},
        {QStringLiteral("0:") + QString(65, u'a'), {}},
        {QStringLiteral("128:") + QString(64, u'a'), {}},
        {QStringLiteral("-129:") + QString(64, u'a'), {}},
        {QStringLiteral("0:") + QString(63, u'a') + u'g', {}},
        {QStringLiteral("123:abc"), {}},
        {QStringLiteral("-1:"), {}},
        {QStringLiteral("not an address"), {}},
        {QString(), {}},
        {friendlyText.left(47) + (friendlyText.endsWith(u'A') ? u'B' : u'A'), {}}, // checksum broken
    };
    const Address valid(rawText);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const Address address(c.text);
        EXPECT_EQ(address.address(), c.text); // shown as given
        EXPECT_EQ(address.isValid(), !c.raw.isEmpty());
        if (c.raw.isEmpty()) {
            EXPECT_THROW(address.toRaw(), WalletCoreError);
            EXPECT_THROW(address.workchain(), WalletCoreError);
            EXPECT_THROW(address.toJson(), WalletCoreError);
            EXPECT_FALSE(address.isZeroState());
        } else {
            EXPECT_EQ(address.toRaw(), c.raw);
            EXPECT_EQ(address.toJson(), c.raw.toStdString());
            EXPECT_EQ(address, Address(c.raw));
            EXPECT_EQ(address.hash(), Address(c.raw).hash());
        }
        EXPECT_NO_THROW((void)(address == valid));
        EXPECT_NO_THROW((void)std::hash<Address>()(address));
        EXPECT_NO_THROW((void)address.compareTo(valid));
        EXPECT_EQ(address == valid, c.raw == rawText);
        EXPECT_EQ(address, Address(c.text)); // a value equals a copy of itself
    }
}

TEST_F(AddressTest, InvalidAddressesEqualNoValidOneAndSortLast)
{
    const Address bad(QStringLiteral("0:") + QString(63, u'3'));
    const Address other(QStringLiteral("garbage"));
    const Address valid(rawText);
    EXPECT_NE(bad, valid);
    EXPECT_NE(bad, other);
    EXPECT_EQ(bad, Address(bad.address()));
    std::vector<Address> sorted{bad, valid, other};
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted[0], valid);
    std::unordered_set<Address> set{valid, bad};
    EXPECT_EQ(set.count(Address(friendlyText)), 1u);
    EXPECT_EQ(set.count(other), 0u);
    EXPECT_EQ(set.count(Address(bad.address())), 1u);
}

TEST_F(AddressTest, OrderingPutsMasterchainFirst)
{
    std::vector<Address> addresses{Address(rawText), Address(QStringLiteral("-1:") + QString(64, u'5')),
                                   Address(QStringLiteral("0:") + QString(64, u'1'))};
    std::sort(addresses.begin(), addresses.end());
    EXPECT_EQ(addresses[0].workchain(), -1);
    EXPECT_EQ(addresses[1].address(), QStringLiteral("0:") + QString(64, u'1'));
}

TEST_F(AddressTest, ZeroStateAddressesAreRepeatedDigitsInTheMasterchain)
{
    for (const char *digit : {"0", "9", "a", "f"})
        EXPECT_TRUE(Address(QStringLiteral("-1:") + QString(64, QLatin1Char(*digit))).isZeroState()) << digit;
    // The same account written in capitals, and its user-friendly form.
    EXPECT_TRUE(Address(QStringLiteral("-1:") + QString(64, u'A')).isZeroState());
    const auto zero = StdAddress::parseRaw("-1:" + std::string(64, 'b'));
    EXPECT_TRUE(Address(QString::fromStdString(zero->toFriendly())).isZeroState());
    EXPECT_FALSE(Address(QStringLiteral("0:") + QString(64, u'a')).isZeroState());
    EXPECT_FALSE(Address(QStringLiteral("-1:") + QString(63, u'a') + u'b').isZeroState());
    EXPECT_FALSE(Address(QStringLiteral("-1:") + QString(64, u'g')).isZeroState());
}

TEST(EllipseStringTest, ShortFormsOfAddressesAndKeys)
{
    const struct {
        QString text;
        QString address;
        QString key;
    } cases[] = {
        {QStringLiteral("abcd"), QStringLiteral("abcd"), QStringLiteral("abcd")},
        {QStringLiteral("abcde"), QStringLiteral("abcde"), QStringLiteral("abcd...bcde")},
        {QStringLiteral("abcdef"), QStringLiteral("abcdef"), QStringLiteral("abcd...cdef")},
        {QStringLiteral("abcdefg"), QStringLiteral("abcdef...defg"), QStringLiteral("abcd...defg")},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Address(c.text).toEllipseString(), c.address);
        EXPECT_EQ(PublicKey(c.text).toEllipseString(), c.key);
    }
}

TEST(PublicKeyTest, ComparedByExactText)
{
    EXPECT_EQ(PublicKey(QStringLiteral("ab")), PublicKey(QStringLiteral("ab")));
    EXPECT_NE(PublicKey(QStringLiteral("ab")), PublicKey(QStringLiteral("AB")));
    EXPECT_LT(PublicKey(QStringLiteral("AB")), PublicKey(QStringLiteral("ab")));
    EXPECT_EQ(std::hash<PublicKey>()(PublicKey(QStringLiteral("ab"))),
              std::hash<PublicKey>()(PublicKey(QStringLiteral("ab"))));
}

} // namespace
} // namespace quelt::walletcore
