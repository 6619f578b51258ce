// The presets file mapped to networks: what is skipped, what defaults, what
// fails the whole file, and the file the application carries.
#include <PresetsConfigReader.h>
#include <PresetsRecords.h>

#include "Await.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <functional>

namespace quelt::kestrom {
namespace {

using walletcore::MultisigType;
namespace Member = walletcore::WalletTypeMember;

// A malformed text marks the test as failed but does not stop it; the caller then gets an empty
// object. So does a caller whose text is a list at the top level, which is why lists below are
// wrapped as {"l": [...]} and taken out by that key.
QJsonObject parse(const QByteArray &json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json.constData();
    return document.object();
}

// An entry with the texts the mapping needs and none of the optional fields, so their defaults
// show. The type is not checked here, which lets tests ask for one the mapping does not know. Two
// endpoints by default tell networks that take the first from those that keep the list.
QJsonObject network(const char *type, const char *id, QJsonArray endpoints = {QStringLiteral("https://a.example/x"),
                                                                                  QStringLiteral("https://b.example/x")})
{
    return QJsonObject{{QStringLiteral("type"), QLatin1String(type)},
                       {QStringLiteral("id"), QLatin1String(id)},
                       {QStringLiteral("name"), QStringLiteral("Net %1").arg(QLatin1String(id))},
                       {QStringLiteral("group"), QStringLiteral("mainnet")},
                       {QStringLiteral("networkType"), QStringLiteral("ever")},
                       {QStringLiteral("blockExplorerUrl"), QStringLiteral("https://explorer.example")},
                       {QStringLiteral("endpoints"), endpoints}};
}

// A settings entry that maps as it stands. Tests add or remove single fields, so a different
// outcome comes from that one change. The group becomes the key under which the mapped settings
// are found.
QJsonObject transport(const char *group = "mainnet")
{
    QJsonObject object = parse(R"({
        "networkType": "ever",
        "defaultWalletType": {"type": "everWallet"},
        "genericTokenType": "tip3",
        "accountExplorerLinkType": "accounts",
        "nativeTokenTickerOption": {"type": "byName", "name": "EVER"},
        "manifestOption": {"type": "fromConnection"}
    })");
    object.insert(QStringLiteral("networkGroup"), QLatin1String(group));
    return object;
}

ConnectionData builtIn()
{
    return ConnectionData::defaultPresetNetwork(DefaultNetworkSettings{
        QStringLiteral("https://built.in/proto"), QStringLiteral("https://built.in"), QStringLiteral("https://built.in/m.json")});
}

// Starts from the record itself and so passes by the checks of ConnectionNetworkDto::fromJson;
// what fails here fails in the mapping. The custom network options are left unset.
ConnectionNetwork map(QList<QJsonObject> networks, QList<QJsonObject> transports, QString defaultId = QStringLiteral("n1"))
{
    return mapConnectionNetwork(ConnectionNetworkDto{std::move(defaultId), std::move(networks), std::move(transports), {}},
                                builtIn());
}

TEST(PresetsMappingTest, NetworksTakeWhatTheyNeedAndSkipTheRest)
{
    QJsonObject sortedAsText = network("gql", "n3");
    // Numbers may come as text: "2.5" is read as 2.5 and "700" below as 700, while "many" is no
    // number and leaves its field unset.
    sortedAsText.insert(QStringLiteral("sortingOrder"), QStringLiteral("2.5"));
    sortedAsText.insert(QStringLiteral("maxLatency"), QStringLiteral("700"));
    sortedAsText.insert(QStringLiteral("latencyDetectionInterval"), 1500.9);
    sortedAsText.insert(QStringLiteral("endpointSelectionRetryCount"), QStringLiteral("many"));
    QJsonObject noName = network("proto", "n4");
    noName.remove(QStringLiteral("name"));
    QJsonObject numericId = network("proto", "n5");
    // Text fields are not as lenient as numbers: the id 5 is not turned into "5", and the entry is
    // dropped like the one without a name.
    numericId.insert(QStringLiteral("id"), 5);
    QJsonObject notOnStart = network("jrpc", "n6");
    notOnStart.insert(QStringLiteral("isUsedOnStart"), false);
    notOnStart.insert(QStringLiteral("manifestUrl"), QStringLiteral("https://m.example/manifest.json"));

    const ConnectionNetwork mapped =
        map({network("proto", "n1"), network("erc20", "n2"), sortedAsText, noName, numericId, notOnStart}, {});
    // Of the six entries n1, n3 and n6 remain. They stay in file order: n3 with order 2.5 comes
    // before n6 with the default 1.0, so whoever needs them sorted must sort them.
    ASSERT_EQ(mapped.networks.size(), 3) << "unknown types and entries without their texts leave no trace";

    // std::get throws if the entry was mapped to another kind of connection, so this line also
    // checks the type.
    const auto &proto = std::get<ConnectionDataProto>(mapped.networks[0].value());
    EXPECT_EQ(proto.endpoint, QStringLiteral("https://a.example/x")) << "the first of two endpoints";
    EXPECT_EQ(proto.common.sortingOrder, 1.0) << "absent order";
    EXPECT_TRUE(proto.common.isPreset);
    EXPECT_FALSE(proto.common.canBeEdited);
    EXPECT_TRUE(proto.common.nativeTokenTicker.isEmpty());
    EXPECT_EQ(proto.common.nativeTokenDecimals, 9);
    EXPECT_TRUE(proto.common.isUsedOnStart);

    const auto &gql = std::get<ConnectionDataGql>(mapped.networks[1].value());
    EXPECT_EQ(gql.common.sortingOrder, 2.5);
    // A gql network keeps both endpoints, where the proto one above took the first.
    EXPECT_EQ(gql.endpoints.size(), 2);
    EXPECT_FALSE(gql.isLocal);
    EXPECT_EQ(gql.maxLatency, 700);
    EXPECT_EQ(gql.latencyDetectionInterval, 1500) << "reals are truncated";
    EXPECT_EQ(gql.endpointSelectionRetryCount, std::nullopt);

    const auto &jrpc = std::get<ConnectionDataJrpc>(mapped.networks[2].value());
    EXPECT_FALSE(jrpc.common.isUsedOnStart);
    EXPECT_EQ(jrpc.common.manifestUrl, QStringLiteral("https://m.example/manifest.json"));
    EXPECT_EQ(mapped.defaultConnectionId, QStringLiteral("n1"));
}

TEST(PresetsMappingTest, TheDefaultNetworkFallsBackToTheFirstThenToTheBuiltInOne)
{
    EXPECT_EQ(map({network("proto", "a"), network("proto", "b")}, {}, QStringLiteral("b")).defaultConnectionId,
              QStringLiteral("b"));
    // No network has the id "gone", so the first in the list, "a", becomes the default.
    EXPECT_EQ(map({network("proto", "a"), network("proto", "b")}, {}, QStringLiteral("gone")).defaultConnectionId,
              QStringLiteral("a"));
    const ConnectionNetwork empty = map({}, {}, QStringLiteral("gone"));
    // With no networks to fall back to, both the id and the network are those of the built-in
    // connection passed to the mapping.
    EXPECT_EQ(empty.defaultConnectionId, QStringLiteral("preset_ever_mainnet_proto"));
    EXPECT_EQ(empty.defaultNetwork, builtIn());
}

TEST(PresetsMappingTest, TransportSettingsReadLenientlyWithDefaults)
{
    QJsonObject full = transport("full");
    // Six items, three of them usable. The unknown multisig, the unknown type walletV9 and the
    // bare text "everWallet" are left out one by one, and the others keep their order.
    full.insert(QStringLiteral("availableWalletTypes"), parse(R"({"l": [
        {"type": "walletV3"}, {"type": "multisig", "value": "setcodeMultisigWallet"},
        {"type": "multisig", "value": "noSuchMultisig"}, {"type": "walletV9"}, "everWallet", {"type": "walletV5R1"}]})")
                                                           .value(QStringLiteral("l")));
    // Names are laid over the defaults one at a time: the numbers 7 and 5 are no names, so
    // surfWallet and everWallet keep their default ones, while the texts beside them are taken.
    full.insert(QStringLiteral("walletDefaultAccountNames"),
                parse(R"({"multisig": {"multisig2": "Old one", "surfWallet": 7}, "walletV3": "My V3", "everWallet": 5})"));
    // Gives 12, 24 and 18: text holding a number is read, 18.7 loses its fraction, and "x" and
    // true are dropped.
    full.insert(QStringLiteral("seedPhraseWordsCount"), parse(R"({"l": [12, "24", 18.7, "x", true]})").value(QStringLiteral("l")));
    full.insert(QStringLiteral("defaultNativeCurrencyDecimal"), QStringLiteral("6"));
    full.insert(QStringLiteral("transactionExplorerLinkType"), QStringLiteral("transactionDetails"));
    // One of the three assets survives: an address that is a number and an item that is no object
    // are both skipped.
    full.insert(QStringLiteral("defaultActiveAssets"),
                parse(R"({"l": [{"address": "0:1111111111111111111111111111111111111111111111111111111111111111"}, {"address": 3}, "x"]})")
                    .value(QStringLiteral("l")));
    // The text "30" becomes 30 seconds and 1.9 becomes 1. The interval that is not named, for
    // token wallets, gets its default of 10.
    full.insert(QStringLiteral("pollingConfig"), parse(R"({"tonWalletRefreshInterval": "30", "intensivePollingInterval": 1.9})"));
    full.insert(QStringLiteral("nftInformation"), parse(R"({"marketplaceUrl": "https://nft.example", "defaultCollections": null})"));
    full.insert(QStringLiteral("tokenApiBaseUrl"), QStringLiteral("https://tokens.example"));
    // A number where a text belongs leaves this optional field unset instead of dropping the
    // entry.
    full.insert(QStringLiteral("gaslessApiBaseUrl"), 17);
    full.insert(QStringLiteral("icons"), parse(R"({"nativeToken": "ever.svg", "network": 1})"));

    QJsonObject minimal = transport("minimal");
    QJsonObject erc20 = transport("erc20");
    // A token type that makes the mapping skip this one entry, as do the missing group and the
    // unreadable default wallet type below. The other entries of the file still map.
    erc20.insert(QStringLiteral("genericTokenType"), QStringLiteral("erc20"));
    QJsonObject noGroup = transport("x");
    noGroup.remove(QStringLiteral("networkGroup"));
    QJsonObject badWallet = transport("badWallet");
    badWallet.insert(QStringLiteral("defaultWalletType"), parse(R"({"type": "multisig", "value": "nope"})"));
    // Has the same group as the minimal entry above and differs from it in the network name, by
    // which the test can tell which of the two was kept.
    QJsonObject replaced = transport("minimal");
    replaced.insert(QStringLiteral("networkName"), QStringLiteral("Second"));

    const ConnectionNetwork mapped = map({}, {full, minimal, erc20, noGroup, badWallet, replaced});
    EXPECT_EQ(mapped.transports.keys(), (QStringList{QStringLiteral("full"), QStringLiteral("minimal")}));
    EXPECT_EQ(mapped.transports.value(QStringLiteral("minimal")).networkName, QStringLiteral("Second"))
        << "a later entry of the same group replaces the earlier";

    const ConnectionTransportData data = mapped.transports.value(QStringLiteral("full"));
    EXPECT_EQ(data.availableWalletTypes,
              (QList<walletcore::WalletType>{walletcore::walletTypeOf(Member::walletV3),
                                             walletcore::multisigWalletType(MultisigType::setcodeMultisigWallet),
                                             walletcore::walletTypeOf(Member::walletV5R1)}));
    // The file names this one multisig; the next check finds that the others still have their
    // default names.
    EXPECT_EQ(data.walletDefaultAccountNames.multisig.value(MultisigType::multisig2), QStringLiteral("Old one"));
    EXPECT_EQ(data.walletDefaultAccountNames.multisig.value(MultisigType::surfWallet), QStringLiteral("Surf wallet"));
    EXPECT_EQ(data.walletDefaultAccountNames.walletV3, QStringLiteral("My V3"));
    EXPECT_EQ(data.walletDefaultAccountNames.everWallet, QStringLiteral("Ever Wallet"));
    EXPECT_EQ(data.walletDefaultAccountNames.highloadWalletV2, QStringLiteral("Highload WalletV2"));
    EXPECT_EQ(data.seedPhraseWordsCount, (QList<int>{12, 24, 18}));
    EXPECT_EQ(data.defaultNativeCurrencyDecimal, 6);
    EXPECT_EQ(data.transactionExplorerLinkType, TransactionExplorerLinkType::transactionDetails);
    // Stops the test if the count is wrong. The two ASSERT_TRUE checks below do the same for
    // optional values, which must not be dereferenced when empty.
    ASSERT_EQ(data.defaultActiveAssets.size(), 1);
    ASSERT_TRUE(data.pollingConfig);
    EXPECT_EQ(data.pollingConfig->tonWalletRefreshInterval, std::chrono::seconds(30));
    EXPECT_EQ(data.pollingConfig->tokenWalletRefreshInterval, std::chrono::seconds(10));
    EXPECT_EQ(data.pollingConfig->intensivePollingInterval, std::chrono::seconds(1));
    ASSERT_TRUE(data.nftInformation);
    EXPECT_EQ(data.nftInformation->marketplaceUrl, QStringLiteral("https://nft.example"));
    EXPECT_EQ(data.tokenApiBaseUrl, QStringLiteral("https://tokens.example"));
    EXPECT_EQ(data.gaslessApiBaseUrl, std::nullopt);
    EXPECT_EQ(data.icons.nativeToken, QStringLiteral("ever.svg"));
    EXPECT_EQ(data.icons.network, std::nullopt);
    EXPECT_EQ(data.nativeTokenTickerOption.name(), QStringLiteral("EVER"));

    // Mapped again on its own, because in the list above the later entry of the same group took
    // its place.
    const ConnectionTransportData plain = map({}, {minimal}).transports.value(QStringLiteral("minimal"));
    EXPECT_EQ(plain.networkName, QStringLiteral("Unknown"));
    EXPECT_FALSE(plain.nativeTokenAddress.isValid());
    EXPECT_TRUE(plain.seedPhraseWordsCount.isEmpty());
    // Compares with a default-constructed PollingConfig, so the settings hold a value even when
    // the file has no polling object.
    EXPECT_EQ(plain.pollingConfig, PollingConfig{}) << "a missing polling object gives the three defaults";
    EXPECT_EQ(plain.walletDefaultAccountNames.multisig, WalletDefaultAccountNames::defaultMultisigNames());
    EXPECT_EQ(plain.walletDefaultAccountNames.walletV3, QStringLiteral("WalletV3"))
        << "presets' default differs from the custom networks' \"Wallet V3\"";
    EXPECT_FALSE(plain.stakeInformation);
}

TEST(PresetsMappingTest, FaultsThatFailTheWholeFile)
{
    // Applies the change to a fresh entry each time, so every case below carries a single fault
    // and no case can affect another.
    const auto withTransport = [](std::function<void(QJsonObject &)> change) {
        QJsonObject object = transport();
        change(object);
        return object;
    };
    // The message is matched as a part of the error text, so the wording around it may change as
    // long as the part that names the fault stays.
    struct Case {
        const char *name;
        QList<QJsonObject> networks;
        QList<QJsonObject> transports;
        const char *message; // part of the error text
    };
    // A missing or numeric type fails the whole file, unlike an unknown type given as text, which
    // merely drops its entry.
    QJsonObject typeless = network("proto", "t");
    typeless.remove(QStringLiteral("type"));
    QJsonObject numericType = network("proto", "t");
    numericType.insert(QStringLiteral("type"), 1);
    const std::vector<Case> cases{
        {"no ticker option", {}, {withTransport([](QJsonObject &o) { o.remove(QStringLiteral("nativeTokenTickerOption")); })},
         "Unknown TransportNativeTokenTickerOption"},
        {"unknown ticker option", {}, {withTransport([](QJsonObject &o) {
             o.insert(QStringLiteral("nativeTokenTickerOption"), QJsonObject{{QStringLiteral("type"), QStringLiteral("byGuess")}});
         })},
         "Unknown TransportNativeTokenTickerOption"},
        {"byName without a name", {}, {withTransport([](QJsonObject &o) {
             o.insert(QStringLiteral("nativeTokenTickerOption"), QJsonObject{{QStringLiteral("type"), QStringLiteral("byName")}});
         })},
         "name"},
        {"no manifest option", {}, {withTransport([](QJsonObject &o) { o.remove(QStringLiteral("manifestOption")); })},
         "TransportManifestOption"},
        {"unknown multisig name", {}, {withTransport([](QJsonObject &o) {
             // An unknown multisig name used as a key here fails the file, while the same kind of
             // name in availableWalletTypes is just left out of the list.
             o.insert(QStringLiteral("walletDefaultAccountNames"),
                      QJsonObject{{QStringLiteral("multisig"), QJsonObject{{QStringLiteral("megaMultisig"), QStringLiteral("M")}}}});
         })},
         "megaMultisig"},
        {"nft settings that are no object", {}, {withTransport([](QJsonObject &o) {
             // A text in place of the settings object is refused, though a wrong value in a plain
             // optional field such as gaslessApiBaseUrl is ignored.
             o.insert(QStringLiteral("nftInformation"), QStringLiteral("https://nft.example"));
         })},
         "nftInformation"},
        {"proto without endpoints", {network("proto", "p", {})}, {}, "no endpoint"},
        {"jrpc with endpoints of other types", {network("jrpc", "j", {1, 2})}, {}, "no endpoint"},
        {"network without type", {typeless}, {}, "type"},
        {"network with a numeric type", {numericType}, {}, "type"},
    };
    for (const Case &c : cases) {
        // Adds the name of the case to each failure reported in this turn of the loop, since all
        // cases share the same lines.
        SCOPED_TRACE(c.name);
        try {
            map(c.networks, c.transports);
            // Reached if nothing was thrown. An exception of another type is not caught here, so
            // it fails the test as well.
            ADD_FAILURE() << "mapped";
        } catch (const PresetsMappingError &error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
    // A gql network keeps an empty endpoint list; the transport refuses it later.
    EXPECT_EQ(map({network("gql", "g", {})}, {}).networks.size(), 1);
    // The custom network options are looked at even when there are no networks or settings: a
    // networkType of 4 is refused.
    ConnectionNetworkDto options{QStringLiteral("x"), {}, {}, QList<QJsonObject>{QJsonObject{{QStringLiteral("networkType"), 4}}}};
    EXPECT_THROW(mapConnectionNetwork(options, builtIn()), PresetsMappingError);
    // A networkType given as text passes, and so does an option without one. The field may be
    // absent, but must not have the wrong type.
    options.customNetworkOtions = QList<QJsonObject>{QJsonObject{{QStringLiteral("networkType"), QStringLiteral("custom")}}, QJsonObject{}};
    EXPECT_NO_THROW(mapConnectionNetwork(options, builtIn()));
}

TEST(PresetsMappingTest, TheFileRecordReadsStrictlyAndWritesItselfBack)
{
    // The record checks its outer shape and leaves the entries alone: a network with nothing but a
    // type is accepted here, though the mapping would not make a connection of it.
    const ConnectionNetworkDto dto = ConnectionNetworkDto::fromJson(parse(R"({
        "defaultConnectionId": "a", "networks": [{"type": "proto"}], "transports": [], "customNetworkOtions": [{}]})"));
    EXPECT_EQ(ConnectionNetworkDto::fromJson(dto.toJson()), dto);
    // One fault each, in this order: no default id, a default id that is a number, networks that
    // are no list, a network that is no object, no transports, and custom options that are no
    // list. None of them is read leniently.
    for (const char *bad : {R"({"networks": [], "transports": []})", R"({"defaultConnectionId": 1, "networks": [], "transports": []})",
                            R"({"defaultConnectionId": "a", "networks": {}, "transports": []})",
                            R"({"defaultConnectionId": "a", "networks": [1], "transports": []})",
                            R"({"defaultConnectionId": "a", "networks": []})",
                            R"({"defaultConnectionId": "a", "networks": [], "transports": [], "customNetworkOtions": 3})"})
        EXPECT_THROW(ConnectionNetworkDto::fromJson(parse(bad)), PresetsMappingError) << bad;
    EXPECT_EQ(presetConfigFileName(PresetConfigType::connections), QStringLiteral("connections_prod.json"));
}

// The file the application carries is the last source: it must map, and
// every network it lists must have its group's settings.
TEST(PresetsMappingTest, TheBundledFileMaps)
{
    // The prefix ":/" makes Qt read the file from the resources built into the program, so the
    // test sees the file that is compiled in.
    QFile file(QStringLiteral(":/") + PresetsConfigReader::kAssetPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const ConnectionNetwork mapped =
        mapConnectionNetwork(ConnectionNetworkDto::fromJson(parse(file.readAll())), builtIn());
    ASSERT_GE(mapped.networks.size(), 3);
    EXPECT_EQ(mapped.defaultConnectionId, QStringLiteral("preset_ever_mainnet_proto"));
    // Default-constructed settings stand for the built-in network, not the addresses of builtIn()
    // above. A change to the default network in the file has to be made in those defaults too, or
    // this check fails.
    EXPECT_EQ(mapped.defaultNetwork, ConnectionData::defaultPresetNetwork(DefaultNetworkSettings{}))
        << "the bundled default network is the one used when no presets can be read";
    // The group is the link between the two lists: a network whose group has no key in transports
    // would have no settings.
    for (const ConnectionData &connection : mapped.networks)
        EXPECT_TRUE(mapped.transports.contains(connection.common().group)) << connection.common().id.toStdString();
    for (const ConnectionTransportData &settings : mapped.transports)
        EXPECT_FALSE(settings.nativeTokenTickerOption.isFromConnection()) << "presets carry no ticker of their own";
}

// Files of any shape: every value of a network entry and of a settings
// entry, nested ones included, replaced in turn by a value of each JSON
// type. Mapping either succeeds or fails with PresetsMappingError.
TEST(PresetsMappingTest, EveryValueOfEveryTypeMapsOrFailsCleanly)
{
    QFile file(QStringLiteral(":/") + PresetsConfigReader::kAssetPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonObject bundled = parse(file.readAll());
    // The optional objects too.
    QJsonArray transports = bundled[QStringLiteral("transports")].toArray();
    // Qt's JSON types are values, so this is a copy. The changed entry has to be put back into the
    // list and the list back into the file, as is done below, or the additions would be lost.
    QJsonObject first = transports[0].toObject();
    first.insert(QStringLiteral("stakeInformation"), parse(R"({"stakingAPYLink": "https://stake.example/apy",
        "stakingRootContractAddress": "0:2222222222222222222222222222222222222222222222222222222222222222",
        "stakingValutAddress": "0:3333333333333333333333333333333333333333333333333333333333333333",
        "stakeDepositAttachedFee": "2000000000", "stakeRemovePendingWithdrawAttachedFee": "1000000000",
        "stakeWithdrawAttachedFee": "1000000000"})"));
    first.insert(QStringLiteral("nftInformation"), parse(R"({"marketplaceUrl": "https://nft.example",
        "defaultCollections": ["0:4444444444444444444444444444444444444444444444444444444444444444"]})"));
    transports[0] = first;
    bundled.insert(QStringLiteral("transports"), transports);
    // Makes sure that the added stake settings were really read. If they were ignored, replacing
    // values inside them later would test nothing.
    ASSERT_TRUE(mapConnectionNetwork(ConnectionNetworkDto::fromJson(bundled), builtIn())
                    .transports.first()
                    .stakeInformation);
    // Null, a fraction, a negative number, plain text, text that holds a number, a list of mixed
    // types, an object that names a multisig without saying which, and a boolean. Together they
    // cover each JSON type, with some values close to valid ones.
    const QList<QJsonValue> replacements{QJsonValue(), QJsonValue(1.5), QJsonValue(-7), QJsonValue(QStringLiteral("x")),
                                         QJsonValue(QStringLiteral("12")), QJsonArray{1, QStringLiteral("a")},
                                         QJsonObject{{QStringLiteral("type"), QStringLiteral("multisig")}},
                                         QJsonValue(true)};
    // Replaces the value at `path` (keys, with list indexes as numbers).
    std::function<QJsonValue(const QJsonValue &, const QStringList &, qsizetype, const QJsonValue &)> replaced =
        [&](const QJsonValue &at, const QStringList &path, qsizetype depth, const QJsonValue &with) -> QJsonValue {
        // The end of the path: the new value takes the place of whatever was here. For
        // networks/0/id the calls pass the file, the list and the entry, and stop at depth 3.
        if (depth == path.size())
            return with;
        if (at.isArray()) {
            QJsonArray array = at.toArray();
            const int index = path[depth].toInt();
            // Each level changes its own copy and returns it, so the file is rebuilt on the way
            // back up and the original stays as it was.
            array[index] = replaced(array[index], path, depth + 1, with);
            return array;
        }
        QJsonObject object = at.toObject();
        object[path[depth]] = replaced(object[path[depth]], path, depth + 1, with);
        return object;
    };
    // Every path below networks[0] and transports[0].
    QList<QStringList> paths;
    // Notes a path before going below it, so that whole objects and lists are replaced as well as
    // the single values in them. An entry {"a": [1]} gives three paths: the entry, a, and a/0. It
    // is a std::function so that it can call itself.
    std::function<void(const QJsonValue &, QStringList)> collect = [&](const QJsonValue &value, QStringList path) {
        paths << path;
        if (value.isObject()) {
            const QJsonObject object = value.toObject();
            for (auto it = object.begin(); it != object.end(); ++it)
                collect(it.value(), path + QStringList{it.key()});
        } else if (value.isArray()) {
            const QJsonArray array = value.toArray();
            // List indexes are stored as text, which the replacing function turns back into
            // numbers when it meets a list.
            for (qsizetype i = 0; i < array.size(); ++i)
                collect(array[i], path + QStringList{QString::number(i)});
        }
    };
    // The starting path is given in full, because replacements begin at the root of the file and
    // not at the entry.
    collect(bundled[QStringLiteral("networks")].toArray()[0], {QStringLiteral("networks"), QStringLiteral("0")});
    collect(bundled[QStringLiteral("transports")].toArray()[0], {QStringLiteral("transports"), QStringLiteral("0")});
    // With no paths the loop below would have nothing to do and find no fault, so the test insists
    // on a fair number of them first.
    ASSERT_GT(paths.size(), 40);
    int mapped = 0;
    int refused = 0;
    for (const QStringList &path : std::as_const(paths)) {
        for (const QJsonValue &with : replacements) {
            // Starts from the unchanged file each time, so exactly one place differs. With eight
            // replacements, 41 paths already make 328 files.
            const QJsonObject file = replaced(bundled, path, 0, with).toObject();
            try {
                // Reading the record and mapping it are both inside the try, since either may
                // refuse: a network that became a number fails in fromJson, before any mapping.
                mapConnectionNetwork(ConnectionNetworkDto::fromJson(file), builtIn());
                ++mapped;
            } catch (const PresetsMappingError &) {
                // This handler has to stand before the general one, because the first that matches
                // is taken, and a refusal must be counted and not reported as a failure.
                ++refused;
            } catch (const std::exception &error) {
                // Reports the path and goes on, so one run lists all the places that raise some
                // other exception.
                ADD_FAILURE() << path.join(u'/').toStdString() << ": " << error.what();
            }
        }
    }
    // Guards the leniency itself: a mapping that refused nearly everything would raise just the
    // expected error and pass the loop above.
    EXPECT_GT(mapped, refused) << "most odd values are read leniently";
}

} // namespace
} // namespace quelt::kestrom
