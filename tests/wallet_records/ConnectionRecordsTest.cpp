// Network connection records: the stored JSON of the three protocols, the
// presets' and users' connections, and web pages' requests to add one.
#include <ConnectionRecords.h>
#include <ConnectionTransportData.h>

#include <FakeClock.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

#include <gtest/gtest.h>

namespace quelt::kestrom {
namespace {

// A malformed literal is recorded as a non-fatal failure, so the test goes on with an empty
// object. A literal whose root is not an object also comes back empty, but without a failure here.
QJsonObject parseObject(const char *json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(json), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
    return document.object();
}

class ConnectionRecordsTest : public ::testing::Test {
protected:
    // Must stay declared above ntp: members are initialised in declaration order, and ntp is built
    // from this clock.
    FakeClock clock;
    NtpTime ntp{clock};
};

TEST_F(ConnectionRecordsTest, EveryProtocolRoundTripsEqual)
{
    // Two endpoints, one of them on the local host, let the round trip show that the list keeps
    // both its contents and its order.
    ConnectionData gql = ConnectionData::gqlCustom(
        ntp, QStringLiteral("Local"), QStringLiteral("custom-Local"),
        {QStringLiteral("http://127.0.0.1:18940/graphql"), QStringLiteral("https://b.example.invalid/graphql")},
        QStringLiteral("https://explorer.example.invalid"), QString(), QStringLiteral("EVER"), true, 1000, 2000);
    // The retry count is not an argument of the factory call above, so it is set through the
    // variant. Otherwise the round trip would not cover a value chosen here.
    std::get<ConnectionDataGql>(gql.value()).endpointSelectionRetryCount = 3;
    const ConnectionData proto = ConnectionData::protoPreset(
        QStringLiteral("p"), QStringLiteral("Net"), QStringLiteral("mainnet"), QStringLiteral("https://rpc.invalid"),
        QStringLiteral("ever"), QStringLiteral("https://x.invalid"), 2.5, QStringLiteral("https://m.invalid"), false);
    const ConnectionData jrpc = ConnectionData::jrpcCustom(ntp, QStringLiteral("J"), QStringLiteral("custom-J"),
                                                           QStringLiteral("https://j.invalid"), {}, {}, {});
    // The braces copy the three records, so nothing in the loop can affect gql, which is copied
    // again further down.
    for (const ConnectionData &connection : {gql, proto, jrpc}) {
        SCOPED_TRACE(connection.runtimeType().toStdString());
        const QJsonObject json = connection.toJson();
        EXPECT_EQ(json[QStringLiteral("runtimeType")].toString(), connection.runtimeType());
        // Through text, as the container stores it.
        const QJsonObject stored = QJsonDocument::fromJson(QJsonDocument(json).toJson()).object();
        EXPECT_EQ(ConnectionData::fromJson(stored), connection);
    }
    EXPECT_FALSE(proto == jrpc) << "different protocols never compare equal";

    // Absent optional integers are written as null and read back absent.
    ConnectionData bare = gql;
    // This reference points into bare, which is a copy, so the resets below leave gql as it was.
    auto &variant = std::get<ConnectionDataGql>(bare.value());
    variant.latencyDetectionInterval.reset();
    variant.maxLatency.reset();
    variant.endpointSelectionRetryCount.reset();
    // isNull() is false for a missing key, which reads as Undefined, so this passes only if the
    // key is really written with a null value.
    EXPECT_TRUE(bare.toJson()[QStringLiteral("maxLatency")].isNull());
    EXPECT_EQ(ConnectionData::fromJson(bare.toJson()), bare);
    const auto settings = std::get<walletcore::transport::GqlNetworkSettings>(bare.transportSettings());
    // An unset latency must leave the transport's own default in place, not turn into zero. The
    // expected value is taken from a default-constructed settings object, so the test follows that
    // default if it changes.
    EXPECT_EQ(settings.maxLatency, walletcore::transport::GqlNetworkSettings{}.maxLatency);
    EXPECT_TRUE(settings.local);
    EXPECT_EQ(settings.endpoints.size(), 2u);
}

TEST_F(ConnectionRecordsTest, ReadingAppliesDefaultsAndRefusesBadRecords)
{
    // The record leaves out nativeTokenDecimals, isUsedOnStart and manifestUrl. The checks below
    // show what each becomes when absent: 9, true and an empty string.
    const ConnectionData minimal = ConnectionData::fromJson(parseObject(
        R"({"runtimeType": "proto", "id": "a", "name": "A", "group": "g", "networkType": "ever",
            "blockExplorerUrl": "", "nativeTokenTicker": "", "isPreset": true, "canBeEdited": false,
            "sortingOrder": 3, "endpoint": "https://rpc.invalid"})"));
    EXPECT_EQ(minimal.common().nativeTokenDecimals, 9);
    EXPECT_TRUE(minimal.common().isUsedOnStart);
    EXPECT_EQ(minimal.common().manifestUrl, QString());
    EXPECT_EQ(minimal.common().sortingOrder, 3.0);

    QJsonObject truncating = minimal.toJson();
    // The fraction is cut off, not rounded: 6.9 must read as 6, where rounding would give 7.
    truncating[QStringLiteral("nativeTokenDecimals")] = 6.9;
    EXPECT_EQ(ConnectionData::fromJson(truncating).common().nativeTokenDecimals, 6);

    using K = walletcore::JsonReadError::Kind;
    // Each row spoils one key of an otherwise valid record. An Undefined value stands for removing
    // the key, and a null message means that only the kind, record and key are checked. A missing
    // runtimeType is reported with the text "null", the same way as an unknown name such as
    // "grpc".
    const std::vector<std::tuple<const char *, QJsonValue, K, const char *>> cases{
        {"runtimeType", QJsonValue(QJsonValue::Undefined), K::UnionType, "Invalid union type \"null\"!"},
        {"runtimeType", QStringLiteral("grpc"), K::UnionType, "Invalid union type \"grpc\"!"},
        {"id", QJsonValue(QJsonValue::Undefined), K::Type, nullptr},
        {"isPreset", QStringLiteral("true"), K::Type, nullptr},
        {"sortingOrder", QStringLiteral("1"), K::Type, nullptr},
        {"endpoint", 5, K::Type, nullptr},
        {"nativeTokenDecimals", -1, K::Range, nullptr},
    };
    for (const auto &[key, value, kind, message] : cases) {
        SCOPED_TRACE(key);
        // Every row starts again from the valid record, so the error can come only from the key of
        // that row.
        QJsonObject json = minimal.toJson();
        if (value.isUndefined())
            json.remove(QString::fromLatin1(key));
        else
            json[QString::fromLatin1(key)] = value;
        try {
            // A read that succeeds falls through to ADD_FAILURE. An exception of another type is
            // not caught here and ends the whole test as failed, so the rows after it would not
            // run.
            ConnectionData::fromJson(json);
            ADD_FAILURE() << "read";
        } catch (const walletcore::JsonReadError &error) {
            EXPECT_EQ(error.kind(), kind);
            // The error names the common record even when the bad key, such as endpoint, belongs
            // to one protocol's data.
            EXPECT_EQ(error.record(), "ConnectionData");
            EXPECT_EQ(error.key(), key);
            if (message) {
                EXPECT_EQ(error.detail(), message);
            }
        }
    }
}

TEST_F(ConnectionRecordsTest, CustomConnectionsGetFreshIdsInCreationOrder)
{
    // The first two connections get identical arguments while the clock stands still, so only the
    // generated id can tell them apart.
    const ConnectionData first = ConnectionData::protoCustom(ntp, QStringLiteral("A"), QStringLiteral("custom-A"),
                                                             QStringLiteral("https://a.invalid"), {}, {}, {});
    const ConnectionData second = ConnectionData::protoCustom(ntp, QStringLiteral("A"), QStringLiteral("custom-A"),
                                                              QStringLiteral("https://a.invalid"), {}, {}, {});
    // Both time sources move: the local clock by 5 ms and the network offset by 1000 ms. The third
    // connection must therefore sort 1005 after the second, which shows that sortingOrder is
    // offset-corrected time in milliseconds.
    clock.advance(std::chrono::milliseconds(5));
    ntp.setOffset(std::chrono::milliseconds(1000));
    const ConnectionData third = ConnectionData::protoCustom(ntp, QStringLiteral("A"), QStringLiteral("custom-A"),
                                                             QStringLiteral("https://a.invalid"), {}, {}, {});
    EXPECT_NE(first.common().id, second.common().id);
    EXPECT_EQ(QUuid::fromString(first.common().id).version(), QUuid::Random);
    EXPECT_LE(first.common().sortingOrder, second.common().sortingOrder);
    EXPECT_EQ(third.common().sortingOrder, second.common().sortingOrder + 1005);
    // The clock has moved 5 ms since the first connection was made, so 5 is taken off again. The
    // later offset of 1000 plays no part, because it was set after that connection had its order
    // and clock.now() does not include it.
    EXPECT_EQ(first.common().sortingOrder, double(clock.now().toMSecsSinceEpoch() - 5));
    // The third is checked along with the first to show that a clock offset changes only the
    // order, not the fixed fields of a custom connection.
    for (const ConnectionData &c : {first, third}) {
        EXPECT_EQ(c.common().networkType, QStringLiteral("custom"));
        EXPECT_FALSE(c.common().isPreset);
        EXPECT_TRUE(c.common().canBeEdited);
        EXPECT_FALSE(c.common().isUsedOnStart);
        EXPECT_EQ(c.common().nativeTokenDecimals, 9);
    }

    const ConnectionData builtIn = ConnectionData::defaultPresetNetwork(
        {QStringLiteral("https://proto.invalid"), QStringLiteral("https://explorer.invalid"),
         QStringLiteral("https://manifest.invalid")});
    // The id is a fixed text, unlike the random ids of custom connections, so the same preset can
    // be recognised from one run to the next.
    EXPECT_EQ(builtIn.common().id, QStringLiteral("preset_ever_mainnet_proto"));
    EXPECT_EQ(builtIn.common().group, QStringLiteral("mainnet"));
    EXPECT_EQ(builtIn.common().manifestUrl, QStringLiteral("https://manifest.invalid"));
    EXPECT_TRUE(builtIn.common().isPreset);
    EXPECT_FALSE(builtIn.common().canBeEdited);
    EXPECT_EQ(builtIn.common().nativeTokenTicker, QString());
    EXPECT_TRUE(isVenom(QStringLiteral("venom")));
    // The comparison is case-sensitive: only the lower-case spelling counts.
    EXPECT_FALSE(isVenom(QStringLiteral("Venom")));
}

TEST_F(ConnectionRecordsTest, WebPageRequestsBecomeCustomConnectionsOrFail)
{
    // The request consists of a name, a connection object and a settings object. The values are
    // chosen to differ from what is stored: 1500.7 is fractional and decimals is 18.
    const ConnectionData gql = connectionForAddNetwork(
        ntp, {QStringLiteral("Local"),
              parseObject(R"({"type": "graphql", "data": {"endpoints": ["http://127.0.0.1:18941/graphql"],
                              "latencyDetectionInterval": 1500.7, "maxLatency": 900, "local": true}})"),
              parseObject(R"({"symbol": "LOC", "decimals": 18, "explorerBaseUrl": "https://e.invalid"})")});
    const auto &variant = std::get<ConnectionDataGql>(gql.value());
    // The group is built from the requested name, so "Local" becomes "custom-Local".
    EXPECT_EQ(gql.common().group, QStringLiteral("custom-Local"));
    EXPECT_EQ(gql.common().nativeTokenTicker, QStringLiteral("LOC"));
    // The page's 18 is not taken over: the record keeps the 9 that other custom connections have,
    // although symbol and explorerBaseUrl from the same object are used.
    EXPECT_EQ(gql.common().nativeTokenDecimals, 9);
    EXPECT_EQ(gql.common().blockExplorerUrl, QStringLiteral("https://e.invalid"));
    EXPECT_EQ(gql.common().manifestUrl, QString());
    // The requested 1500.7 loses its fraction, as with the truncation of decimals in stored
    // records.
    EXPECT_EQ(variant.latencyDetectionInterval, 1500);
    EXPECT_EQ(variant.maxLatency, 900);
    EXPECT_TRUE(variant.isLocal);

    // An empty settings object is enough; only the connection part is needed to choose the
    // protocol and endpoint.
    const ConnectionData jrpc = connectionForAddNetwork(
        ntp, {QStringLiteral("J"), parseObject(R"({"type": "jrpc", "data": {"endpoint": "https://j.invalid/rpc"}})"), {}});
    EXPECT_EQ(jrpc.runtimeType(), QStringLiteral("jrpc"));

    // The refused requests cover an unknown type, a missing type, two schemes other than http and
    // https, a relative address, a missing endpoint, and two bad lists. One entry that is not text
    // refuses the whole list, even next to a good address, and an empty list is refused too.
    for (const char *connection : {
             R"({"type": "websocket", "data": {"endpoint": "https://x.invalid"}})",
             R"({"data": {"endpoint": "https://x.invalid"}})",
             R"({"type": "proto", "data": {"endpoint": "file:///etc/passwd"}})",
             R"({"type": "proto", "data": {"endpoint": "javascript:alert"}})",
             R"({"type": "proto", "data": {"endpoint": "/relative"}})",
             R"({"type": "proto", "data": {}})",
             R"({"type": "graphql", "data": {"endpoints": ["https://ok.invalid", 5]}})",
             R"({"type": "graphql", "data": {"endpoints": []}})",
         }) {
        SCOPED_TRACE(connection);
        try {
            connectionForAddNetwork(ntp, {QStringLiteral("N"), parseObject(connection), {}});
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument &error) {
            // The message has the same opening for every refusal, including those where the type
            // is known and the endpoint is at fault. Only this opening is checked, as the rest
            // varies.
            EXPECT_TRUE(std::string(error.what()).starts_with("Invalid connection type: ")) << error.what();
        }
    }
}

TEST(ConnectionTransportDataTest, CustomNetworksGetEverWalletMultisigAndDefaultPolling)
{
    using walletcore::MultisigType;
    const ConnectionTransportData data =
        ConnectionTransportData::custom(QStringLiteral("Local"), QStringLiteral("custom"));
    // Lists compare in order, so EverWallet must come first and the 2.1 multisig second.
    EXPECT_EQ(data.availableWalletTypes,
              (QList<walletcore::WalletType>{walletcore::walletTypeOf(walletcore::WalletTypeMember::everWallet),
                                             walletcore::multisigWalletType(MultisigType::multisig2_1)}));
    EXPECT_EQ(data.defaultWalletType, walletcore::walletTypeOf(walletcore::WalletTypeMember::everWallet));
    EXPECT_EQ(data.seedPhraseWordsCount, (QList<int>{12, 24}));
    EXPECT_TRUE(data.nativeTokenTickerOption.isFromConnection());
    EXPECT_EQ(data.transactionExplorerLinkType, TransactionExplorerLinkType::transactions);
    EXPECT_FALSE(data.pollingConfig) << "the transport's default intervals";
    EXPECT_FALSE(data.stakeInformation);
    EXPECT_FALSE(data.nativeTokenAddress.isValid());
    EXPECT_TRUE(data.defaultActiveAssets.isEmpty());
    EXPECT_EQ(data.walletDefaultAccountNames.walletV3, QStringLiteral("Wallet V3"));
    EXPECT_EQ(data.walletDefaultAccountNames.multisig.value(MultisigType::multisig2), QStringLiteral("Legacy Multisig"));
    EXPECT_EQ(data.walletDefaultAccountNames.multisig.value(MultisigType::surfWallet), QStringLiteral("Surf wallet"));
    // Names exist for eight multisig kinds, although a custom network offers only one of them for
    // new wallets.
    EXPECT_EQ(data.walletDefaultAccountNames.multisig.size(), 8);
}

TEST(ConnectionTransportDataTest, NftInformationReadsNullsAndAddressesAndRefusesOtherShapes)
{
    // Must match the address in the literal below: workchain 0, a colon and 64 hex digits.
    const QString raw = QStringLiteral("0:") + QString(64, u'a');
    // Read in any address form, written raw.
    const NftInformation full = NftInformation::fromJson(parseObject(
        "{\"marketplaceUrl\": \"https://market.example.org\","
        " \"defaultCollections\": [\"0:aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\"]}"));
    EXPECT_EQ(full.marketplaceUrl, QStringLiteral("https://market.example.org"));
    // Stops the test when the list is absent, because the next line dereferences the optional.
    ASSERT_TRUE(full.defaultCollections);
    EXPECT_EQ(full.defaultCollections->size(), 1);
    EXPECT_EQ(full.toJson()[QStringLiteral("defaultCollections")].toArray().at(0).toString(), raw);
    EXPECT_EQ(NftInformation::fromJson(full.toJson()), full);

    // A null address and a missing collection list both read as unset, so the result equals a
    // default-constructed record.
    const NftInformation empty = NftInformation::fromJson(parseObject("{\"marketplaceUrl\": null}"));
    EXPECT_EQ(empty, NftInformation{});
    EXPECT_EQ(NftInformation::fromJson(empty.toJson()), empty);
    // An unset list is written as an explicit null, which the line above shows can be read back.
    EXPECT_TRUE(empty.toJson()[QStringLiteral("defaultCollections")].isNull());

    // Null is accepted, but a value of the wrong shape is not: a number for the address, text in
    // place of a list, text that is no address, and a number inside the list.
    for (const char *bad : {"{\"marketplaceUrl\": 5}", "{\"defaultCollections\": \"0:00\"}",
                            "{\"defaultCollections\": [\"not an address\"]}", "{\"defaultCollections\": [7]}"})
        EXPECT_THROW(NftInformation::fromJson(parseObject(bad)), RecordFormatError) << bad;
}

} // namespace
} // namespace quelt::kestrom
