// Token and price records: their JSON forms, the network group derived for
// records that name only a network type, and what a stored list loses.
#include <TokenRecords.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <limits>

namespace quelt::kestrom {
namespace {

// Checks that token and price records survive the trip to JSON and back, and that malformed ones
// are refused with RecordFormatError. The tests start from one fully filled token, lookedUpToken,
// and change a field of the token or a key of its JSON, so a different result can be put down to
// that change. toJson and fromJson handle single records, while tokensToJson writes a whole list
// and is held to the same output as toJson. Network types are mapped to groups by one rule that
// tokens and prices must both follow.
const QString kRaw = QStringLiteral("0:a519f99bb5d6d51ef958ed24d337ad75a1c770885dcd42d51d6663f9fcdacfb2");

QJsonObject parseObject(const char *json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(json), &error);
    // Only records the test after it, so a syntax error still returns an empty object.
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
    return document.object();
}

// Every optional field is filled, so tests can clear the ones they need empty, and a field lost in
// conversion cannot pass as one that was never set.
TokenContractAsset lookedUpToken()
{
    TokenContractAsset token;
    token.name = QStringLiteral("Wrapped EVER");
    token.symbol = QStringLiteral("WEVER");
    token.decimals = 9;
    token.address = walletcore::Address(kRaw);
    token.networkType = QStringLiteral("ever");
    token.networkGroup = QStringLiteral("mainnet");
    token.isCustom = true;
    token.version = TokenWalletVersion::tip3;
    token.chainId = 42;
    token.ownerAddress = walletcore::Address(kRaw);
    token.totalSupply = QStringLiteral("1000000000000000000");
    token.logoURI = QStringLiteral("https://example.invalid/wever.svg");
    return token;
}

// The owner address and total supply are left out of the JSON, so the token read back equals the
// original with those two cleared. The other fields must return unchanged.
TEST(TokenRecordsTest, TokenRoundTripLosesOnlyTheLookupFields)
{
    const TokenContractAsset token = lookedUpToken();
    const QJsonObject json = token.toJson();
    EXPECT_EQ(json[QStringLiteral("address")].toString(), kRaw);
    // The stored word is capitalized and is matched exactly: "tip3" is among the values refused
    // further down.
    EXPECT_EQ(json[QStringLiteral("version")].toString(), QStringLiteral("Tip3"));
    EXPECT_FALSE(json.contains(QStringLiteral("ownerAddress")));
    EXPECT_FALSE(json.contains(QStringLiteral("totalSupply")));

    TokenContractAsset expected = token;
    expected.ownerAddress.reset();
    expected.totalSupply.reset();
    EXPECT_EQ(TokenContractAsset::fromJson(json), expected);

    // A jetton without version, chain or logo round-trips with nulls.
    TokenContractAsset jetton = expected;
    jetton.version.reset();
    jetton.chainId.reset();
    jetton.logoURI.reset();
    EXPECT_EQ(TokenContractAsset::fromJson(jetton.toJson()), jetton);

    TokenContractAsset old = expected;
    old.version = TokenWalletVersion::oldTip3v4;
    EXPECT_EQ(old.toJson()[QStringLiteral("version")].toString(), QStringLiteral("OldTip3v4"));
    EXPECT_EQ(TokenContractAsset::fromJson(old.toJson()), old);
}

// The list form is written as text and parsed once; every token must come
// out as its own toJson() would, whatever characters its texts hold.
TEST(TokenRecordsTest, ListFormEqualsEachTokensOwnForm)
{
    const TokenContractAsset base = lookedUpToken();
    // Each call changes a fresh copy of the base token, so no change carries over to the next
    // entry.
    const auto with = [&](auto change) {
        TokenContractAsset token = base;
        change(token);
        return token;
    };
    // The texts hold what a hand-written JSON string can get wrong: quotes, backslashes, control
    // characters that must be escaped, characters outside the basic plane, and a null string.
    const QList<TokenContractAsset> tokens{
        base,
        with([](TokenContractAsset &t) { t.name = QStringLiteral("Quote \" and back\\slash"); }),
        with([](TokenContractAsset &t) { t.symbol = QStringLiteral("tab\tnew\nline\x01\x1f"); }),
        with([](TokenContractAsset &t) { t.name = QStringLiteral("Ünïcødé токен 代币 🚀"); }),
        with([](TokenContractAsset &t) { t.name = QString(); t.symbol = QStringLiteral("/</script>"); }),
        with([](TokenContractAsset &t) {
            // With these cleared, the list form must treat absent values just as toJson does.
            t.version.reset();
            t.chainId.reset();
            t.logoURI.reset();
            t.isCustom = false;
        }),
        with([](TokenContractAsset &t) { t.version = TokenWalletVersion::oldTip3v4; t.decimals = 0; }),
        with([](TokenContractAsset &t) { t.chainId = -7; }),
        with([](TokenContractAsset &t) { t.chainId = (qint64(1) << 53) + 1; }),
        with([](TokenContractAsset &t) { t.chainId = std::numeric_limits<qint64>::max(); }),
        with([](TokenContractAsset &t) { t.address = walletcore::Address(QStringLiteral("-1:") + QString(64, u'f')); }),
    };
    // The chain ids include 2^53 + 1, or 9007199254740993, the first whole number a double cannot
    // hold, and the largest 64-bit value. A path through doubles would change both.
    const QJsonArray array = tokensToJson(tokens);
    ASSERT_EQ(array.size(), tokens.size());
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        EXPECT_EQ(array.at(i).toObject(), tokens.at(i).toJson()) << "token " << i;
        // The compact text is compared as well as the object, so a number written in another form
        // would show. Key order plays no part, since QJsonObject keeps its keys sorted.
        EXPECT_EQ(QJsonDocument(array.at(i).toObject()).toJson(QJsonDocument::Compact),
                  QJsonDocument(tokens.at(i).toJson()).toJson(QJsonDocument::Compact))
            << "token " << i << " is stored as the same text";
    }
    EXPECT_TRUE(tokensToJson({}).isEmpty());
}

// Short type names lead to their network's group, as "venom" to "venom_mainnet", and names that
// are already groups map to themselves. An unknown or empty type falls back to "custom" and is not
// an error.
TEST(TokenRecordsTest, MissingNetworkGroupFollowsTheNetworkType)
{
    struct Case {
        const char *type;
        const char *group;
    };
    for (const Case &c : {Case{"ever", "mainnet"}, Case{"venom", "venom_mainnet"}, Case{"tycho", "tycho_testnet"},
                          Case{"mainnet", "mainnet"}, Case{"venom_mainnet", "venom_mainnet"},
                          Case{"tycho_testnet", "tycho_testnet"}, Case{"ton", "ton"}, Case{"ethereum", "custom"},
                          Case{"", "custom"}}) {
        SCOPED_TRACE(c.type);
        QJsonObject token = lookedUpToken().toJson();
        // The group must be removed first, because a stored one would be used and the type never
        // looked at.
        token.remove(QStringLiteral("networkGroup"));
        token[QStringLiteral("networkType")] = QString::fromLatin1(c.type);
        EXPECT_EQ(TokenContractAsset::fromJson(token).networkGroup, QString::fromLatin1(c.group));

        // The price record names no group either, so it has to arrive at the same answer as the
        // token.
        const QJsonObject price{{QStringLiteral("address"), kRaw},
                                {QStringLiteral("price"), QStringLiteral("0.0123")},
                                {QStringLiteral("networkType"), QString::fromLatin1(c.type)}};
        EXPECT_EQ(CustomCurrency::fromJson(price).networkGroup, QString::fromLatin1(c.group));
    }
    // A stored group is kept whatever the type says.
    QJsonObject token = lookedUpToken().toJson();
    // The token's type is "ever", which alone would give "mainnet". The stored text also keeps its
    // capital letter.
    token[QStringLiteral("networkGroup")] = QStringLiteral("custom-Local");
    EXPECT_EQ(TokenContractAsset::fromJson(token).networkGroup, QStringLiteral("custom-Local"));
}

// Values are not converted to fit: the text "9" is no number of decimals, "true" is no boolean,
// and 9.5 is not cut to 9.
TEST(TokenRecordsTest, UnreadableTokensAndPricesFail)
{
    struct Case {
        const char *key;
        QJsonValue value; // Undefined removes the key
    };
    // A null address and a removed name are different cases: QJsonValue() is a null that is
    // present, while Undefined stands for a key that is not there.
    for (const Case &c : {Case{"version", QStringLiteral("Tip3v5")}, Case{"version", QStringLiteral("tip3")},
                          Case{"address", QStringLiteral("not an address")}, Case{"address", QJsonValue()},
                          Case{"decimals", QStringLiteral("9")}, Case{"decimals", -1}, Case{"decimals", 9.5},
                          Case{"name", QJsonValue(QJsonValue::Undefined)}, Case{"chainId", QStringLiteral("1")},
                          Case{"isCustom", QStringLiteral("true")}, Case{"logoURI", 5}}) {
        SCOPED_TRACE(std::string(c.key) + " " + QJsonDocument(QJsonArray{c.value}).toJson().toStdString());
        // A new valid record for each row leaves the changed key as the only possible cause of the
        // failure.
        QJsonObject token = lookedUpToken().toJson();
        if (c.value.isUndefined())
            token.remove(QString::fromLatin1(c.key));
        else
            token[QString::fromLatin1(c.key)] = c.value;
        EXPECT_THROW(TokenContractAsset::fromJson(token), RecordFormatError);
    }
    // A manifest token leaves "isCustom" out: it is not custom.
    QJsonObject manifest = lookedUpToken().toJson();
    manifest.remove(QStringLiteral("isCustom"));
    EXPECT_FALSE(TokenContractAsset::fromJson(manifest).isCustom);

    EXPECT_THROW(CustomCurrency::fromJson(parseObject(R"({"address": "0:00", "networkType": "ever"})")),
                 RecordFormatError);
    // The price is held as text, so 1.25 comes back digit for digit.
    const CustomCurrency price{walletcore::Address(kRaw), QStringLiteral("1.25"), QStringLiteral("venom"),
                               QStringLiteral("venom_mainnet")};
    EXPECT_EQ(CustomCurrency::fromJson(price.toJson()), price);
}

} // namespace
} // namespace quelt::kestrom
