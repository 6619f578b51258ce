/*
 * Turns the presets JSON into the records the wallet works with, in two stages.
 * ConnectionNetworkDto::fromJson() checks the outer shape and keeps networks and transports as raw
 * objects; mapConnectionNetwork() then maps each of them and picks the default network. Faults
 * have two grades throughout: a helper that returns nothing drops one entry or leaves one field
 * unset, while fail() throws and rejects the whole record. Which grade applies is decided field by
 * field, so moving a check from one to the other changes whether a file is accepted.
 */
#include "PresetsRecords.h"

#include <JsonCasts.h>
#include <LenientParse.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <array>
#include <utility>

namespace quelt::kestrom {

using walletcore::MultisigType;
using walletcore::WalletType;
namespace Member = walletcore::WalletTypeMember;

QString presetConfigTypeName(PresetConfigType type)
{
    switch (type) {
    case PresetConfigType::connections: return QStringLiteral("connections");
    }
    return {};
}

// The type name plus a fixed suffix: `connections` gives "connections_prod.json". The reader asks
// the remote source for this name.
QString presetConfigFileName(PresetConfigType type)
{
    return presetConfigTypeName(type) + QStringLiteral("_prod.json");
}

namespace {

// Throwing here gives up the whole record; during a read, PresetsConfigReader then moves on to its
// next source. Being [[noreturn]], it may also end a function that has to return a value.
[[noreturn]] void fail(const QString &what) { throw PresetsMappingError(what.toStdString()); }

// Strict on purpose of the outer shape: a missing list, or a single entry that is not an object,
// rejects the record. An empty list passes.
QList<QJsonObject> objectList(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isArray())
        fail(QStringLiteral("\"%1\" is missing or not a list").arg(key));
    QList<QJsonObject> out;
    for (const QJsonValue &entry : value.toArray()) {
        if (!entry.isObject())
            fail(QStringLiteral("\"%1\" holds something that is not an object").arg(key));
        out.append(entry.toObject());
    }
    return out;
}

QJsonArray toArray(const QList<QJsonObject> &objects)
{
    QJsonArray out;
    for (const QJsonObject &object : objects)
        out.append(object);
    return out;
}

// The members of MultisigType as the presets name them.
constexpr std::array<std::pair<const char *, MultisigType>, 8> kMultisigNames{{
    {"safeMultisigWallet", MultisigType::safeMultisigWallet},
    {"safeMultisigWallet24h", MultisigType::safeMultisigWallet24h},
    {"setcodeMultisigWallet", MultisigType::setcodeMultisigWallet},
    {"setcodeMultisigWallet24h", MultisigType::setcodeMultisigWallet24h},
    {"bridgeMultisigWallet", MultisigType::bridgeMultisigWallet},
    {"surfWallet", MultisigType::surfWallet},
    {"multisig2", MultisigType::multisig2},
    {"multisig2_1", MultisigType::multisig2_1},
}};

// The match is exact and case-sensitive. Callers treat an unknown name differently: walletTypeOf()
// returns nothing, mapAccountNames() rejects the record.
std::optional<MultisigType> multisigByName(const QString &name)
{
    for (const auto &[text, type] : kMultisigNames)
        if (name == QLatin1String(text))
            return type;
    return std::nullopt;
}

// Wallet types named by "type" alone. Multisig is not among them because it needs a second member,
// "value", to say which kind.
constexpr std::array<std::pair<const char *, std::size_t>, 8> kPlainWalletTypes{{
    {"walletV3", Member::walletV3},
    {"highloadWalletV2", Member::highloadWalletV2},
    {"everWallet", Member::everWallet},
    {"walletV3R1", Member::walletV3R1},
    {"walletV3R2", Member::walletV3R2},
    {"walletV4R1", Member::walletV4R1},
    {"walletV4R2", Member::walletV4R2},
    {"walletV5R1", Member::walletV5R1},
}};

// Reads {"type": "walletV5R1"} or {"type": "multisig", "value": "multisig2_1"}. An unknown type or
// multisig kind gives nothing: as a transport's default type that drops the transport, in its list
// of available types just the one entry.
std::optional<WalletType> walletTypeOf(const QJsonValue &value)
{
    const QJsonObject object = castJsonMap(value);
    const std::optional<QString> type = castToString(object.value(QStringLiteral("type")));
    if (!type)
        return std::nullopt;
    if (*type == QLatin1String("multisig")) {
        const std::optional<QString> name = castToString(object.value(QStringLiteral("value")));
        if (const auto kind = name ? multisigByName(*name) : std::nullopt)
            return walletcore::multisigWalletType(*kind);
        return std::nullopt;
    }
    for (const auto &[text, member] : kPlainWalletTypes)
        if (*type == QLatin1String(text))
            return walletcore::walletTypeOf(member);
    return std::nullopt;
}

// The table's length is deduced, so a new name needs only a new row and the matching array size. A
// value that is not in the table gives nothing, and the caller decides how much that costs.
template <typename Enum, std::size_t N>
std::optional<Enum> enumByName(const QJsonValue &value, const std::array<std::pair<const char *, Enum>, N> &names)
{
    const std::optional<QString> text = castToString(value);
    if (!text)
        return std::nullopt;
    for (const auto &[name, member] : names)
        if (*text == QLatin1String(name))
            return member;
    return std::nullopt;
}

// mapTransport() requires a match in this table and in the account links below; a name found in
// neither row drops the transport.
constexpr std::array<std::pair<const char *, walletcore::GenericTokenType>, 2> kTokenTypes{{
    {"tip3", walletcore::GenericTokenType::tip3},
    {"jetton", walletcore::GenericTokenType::jetton},
}};
constexpr std::array<std::pair<const char *, AccountExplorerLinkType>, 3> kAccountLinks{{
    {"accounts", AccountExplorerLinkType::accounts},
    {"accountDetails", AccountExplorerLinkType::accountDetails},
    {"packAddress", AccountExplorerLinkType::packAddress},
}};
// Optional, unlike the two tables above: an unknown name leaves the link type unset and the
// transport stays.
constexpr std::array<std::pair<const char *, TransactionExplorerLinkType>, 3> kTransactionLinks{{
    {"transaction", TransactionExplorerLinkType::transaction},
    {"transactions", TransactionExplorerLinkType::transactions},
    {"transactionDetails", TransactionExplorerLinkType::transactionDetails},
}};

// Has three outcomes. It throws when "type" is not a text, or when a proto or jrpc network has no
// endpoint; it returns nothing for an unknown type or a missing required text, which drops this
// network alone; otherwise it returns the connection.
std::optional<ConnectionData> mapNetwork(const QJsonObject &object)
{
    const QJsonValue typeValue = object.value(QStringLiteral("type"));
    if (!typeValue.isString())
        fail(QStringLiteral("a network's \"type\" is missing or not a text"));
    const QString type = typeValue.toString();
    // Checked before the other members are read, so an entry of a kind unknown here is skipped
    // whatever else it contains.
    if (type != QLatin1String("proto") && type != QLatin1String("gql") && type != QLatin1String("jrpc"))
        return std::nullopt;

    ConnectionCommon common;
    const auto id = castToString(object.value(QStringLiteral("id")));
    const auto name = castToString(object.value(QStringLiteral("name")));
    const auto group = castToString(object.value(QStringLiteral("group")));
    const auto networkType = castToString(object.value(QStringLiteral("networkType")));
    const auto explorer = castToString(object.value(QStringLiteral("blockExplorerUrl")));
    if (!id || !name || !group || !networkType || !explorer)
        return std::nullopt;
    common.id = *id;
    common.name = *name;
    common.group = *group;
    common.networkType = *networkType;
    common.blockExplorerUrl = *explorer;
    common.isUsedOnStart = castTo<bool>(object.value(QStringLiteral("isUsedOnStart"))).value_or(true);
    common.manifestUrl = castToString(object.value(QStringLiteral("manifestUrl"))).value_or(QString());
    // An order that cannot be read becomes 1.0, which places the network among the others with
    // that value when the connection list is sorted.
    common.sortingOrder = parseToDouble(object.value(QStringLiteral("sortingOrder"))).value_or(1.0);
    common.nativeTokenTicker = QString();
    // ConnectionsStorageService::readConnections() relies on this pair of flags to recognise fixed
    // presets and to replace their stored copies with the current ones.
    common.isPreset = true;
    common.canBeEdited = false;
    common.nativeTokenDecimals = 9;

    // Entries that are not strings are dropped, so ["a", 5] leaves one endpoint and [5] leaves
    // none, which counts as empty in the check further down.
    QStringList endpoints;
    for (const QJsonValue &endpoint : castJsonList(object.value(QStringLiteral("endpoints"))))
        if (endpoint.isString())
            endpoints.append(endpoint.toString());

    // A gql network keeps its whole endpoint list and returns before the emptiness check, so it
    // may have none. The other two kinds take the first endpoint and therefore need at least one.
    if (type == QLatin1String("gql")) {
        ConnectionDataGql gql;
        gql.common = std::move(common);
        gql.endpoints = std::move(endpoints);
        gql.isLocal = false;
        gql.latencyDetectionInterval = parseToInt(object.value(QStringLiteral("latencyDetectionInterval")));
        gql.maxLatency = parseToInt(object.value(QStringLiteral("maxLatency")));
        gql.endpointSelectionRetryCount = parseToInt(object.value(QStringLiteral("endpointSelectionRetryCount")));
        return ConnectionData(std::move(gql));
    }
    if (endpoints.isEmpty())
        fail(QStringLiteral("the %1 network \"%2\" has no endpoint").arg(type, *id));
    if (type == QLatin1String("proto"))
        return ConnectionData(ConnectionDataProto{std::move(common), endpoints.first()});
    return ConnectionData(ConnectionDataJrpc{std::move(common), endpoints.first()});
}

// Starts from the default multisig names and overwrites them one by one, so a file may list just
// the names it wants to change.
WalletDefaultAccountNames mapAccountNames(const QJsonValue &value)
{
    const QJsonObject object = castJsonMap(value);
    WalletDefaultAccountNames names;
    names.multisig = WalletDefaultAccountNames::defaultMultisigNames();
    const QJsonObject multisig = castJsonMap(object.value(QStringLiteral("multisig")));
    for (auto it = multisig.begin(); it != multisig.end(); ++it) {
        // The value is checked before the key: a value that is not a text is skipped and the
        // default stays, even under an unknown key. An unknown key with a text value rejects the
        // record.
        if (!it.value().isString())
            continue;
        const std::optional<MultisigType> kind = multisigByName(it.key());
        if (!kind)
            fail(QStringLiteral("unknown multisig type \"%1\" among the default account names").arg(it.key()));
        names.multisig.insert(*kind, it.value().toString());
    }
    const auto text = [&](const char *key, const char *fallback) {
        return castToString(object.value(QLatin1String(key))).value_or(QString::fromLatin1(fallback));
    };
    names.walletV3 = text("walletV3", "WalletV3");
    names.highloadWalletV2 = text("highloadWalletV2", "Highload WalletV2");
    names.everWallet = text("everWallet", "Ever Wallet");
    names.walletV3R1 = text("walletV3R1", "WalletV3R1");
    names.walletV3R2 = text("walletV3R2", "WalletV3R2");
    names.walletV4R1 = text("walletV4R1", "WalletV4R1");
    names.walletV4R2 = text("walletV4R2", "WalletV4R2");
    names.walletV5R1 = text("walletV5R1", "WalletV5R1");
    return names;
}

walletcore::transport::TransportNativeTokenTickerOption mapTickerOption(const QJsonValue &value)
{
    using walletcore::transport::TransportNativeTokenTickerOption;
    const QJsonObject object = castJsonMap(value);
    const std::optional<QString> type = castToString(object.value(QStringLiteral("type")));
    // An absent type equals neither name and so reaches the fail() at the end, as an unknown one
    // does. There is no default option to fall back to, hence the strictness.
    if (type == QStringLiteral("fromConnection"))
        return TransportNativeTokenTickerOption::fromConnection();
    if (type == QStringLiteral("byName")) {
        const std::optional<QString> name = castToString(object.value(QStringLiteral("name")));
        if (!name)
            fail(QStringLiteral("a \"byName\" ticker option without a text \"name\""));
        return TransportNativeTokenTickerOption::byName(*name);
    }
    fail(QStringLiteral("Unknown TransportNativeTokenTickerOption"));
}

// The range is checked before narrowing: 3000000000 exceeds the largest 32-bit int, 2147483647,
// and gives nothing instead of a wrapped number.
std::optional<int> optionalInt(const QJsonValue &value)
{
    const std::optional<qint64> number = parseToInt(value);
    if (!number || *number < std::numeric_limits<int>::min() || *number > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(*number);
}

PollingConfig mapPolling(const QJsonValue &value)
{
    const QJsonObject object = castJsonMap(value);
    // A value out of range is replaced by the fallback, not clamped to the nearest limit. For
    // `intensivePollingInterval`, 15 gives 15000 ms and 86400 is still accepted, while 0, -5 and
    // 86401 all give 2000 ms.
    const auto seconds = [&](const char *key, int fallback) {
        const std::optional<qint64> number = parseToInt(object.value(QLatin1String(key)));
        // Nothing polls faster than once a second or less often than daily.
        const qint64 chosen = number && *number > 0 && *number <= 86400 ? *number : fallback;
        return std::chrono::milliseconds(chosen * 1000);
    };
    PollingConfig config;
    config.tonWalletRefreshInterval = seconds("tonWalletRefreshInterval", 10);
    config.tokenWalletRefreshInterval = seconds("tokenWalletRefreshInterval", 10);
    config.intensivePollingInterval = seconds("intensivePollingInterval", 2);
    return config;
}

// Returns the transport with the group it is stored under. Missing one of the five required
// members drops this transport alone. That check comes first, so the stricter ones further down,
// which reject the whole record, do not run for a transport that is dropped anyway.
std::optional<std::pair<QString, ConnectionTransportData>> mapTransport(const QJsonObject &object)
{
    const auto group = castToString(object.value(QStringLiteral("networkGroup")));
    const auto defaultWalletType = walletTypeOf(object.value(QStringLiteral("defaultWalletType")));
    const auto tokenType = enumByName(object.value(QStringLiteral("genericTokenType")), kTokenTypes);
    const auto accountLinks = enumByName(object.value(QStringLiteral("accountExplorerLinkType")), kAccountLinks);
    const auto networkType = castToString(object.value(QStringLiteral("networkType")));
    if (!group || !defaultWalletType || !tokenType || !accountLinks || !networkType)
        return std::nullopt;

    ConnectionTransportData data;
    data.defaultWalletType = *defaultWalletType;
    data.genericTokenType = *tokenType;
    data.accountExplorerLinkType = *accountLinks;
    data.networkType = *networkType;

    // Entries without a text address are passed over; they do not affect the transport.
    for (const QJsonValue &entry : castJsonList(object.value(QStringLiteral("defaultActiveAssets")))) {
        if (!entry.isObject())
            continue;
        const QJsonValue address = entry.toObject().value(QStringLiteral("address"));
        if (address.isString())
            data.defaultActiveAssets.append(DefaultActiveAsset{walletcore::Address(address.toString())});
    }
    const QJsonObject icons = castJsonMap(object.value(QStringLiteral("icons")));
    data.icons.nativeToken = castToString(icons.value(QStringLiteral("nativeToken")));
    data.icons.network = castToString(icons.value(QStringLiteral("network")));
    data.icons.vector = castToString(icons.value(QStringLiteral("vector")));
    // Types that walletTypeOf() does not know are left out, so the list can be shorter than in the
    // file, or empty.
    for (const QJsonValue &entry : castJsonList(object.value(QStringLiteral("availableWalletTypes"))))
        if (const auto type = walletTypeOf(entry))
            data.availableWalletTypes.append(*type);
    data.walletDefaultAccountNames = mapAccountNames(object.value(QStringLiteral("walletDefaultAccountNames")));
    data.nativeTokenTickerOption = mapTickerOption(object.value(QStringLiteral("nativeTokenTickerOption")));
    const QJsonObject manifest = castJsonMap(object.value(QStringLiteral("manifestOption")));
    // Only "fromConnection" is accepted. A missing type compares unequal as well and rejects the
    // record.
    if (castToString(manifest.value(QStringLiteral("type"))) != QStringLiteral("fromConnection"))
        fail(QStringLiteral("Unknown TransportManifestOption"));
    data.manifestOption = TransportManifestOption::fromConnection();
    data.nativeTokenAddress =
        walletcore::Address(castToString(object.value(QStringLiteral("nativeTokenAddress"))).value_or(QString()));
    data.networkName = castToString(object.value(QStringLiteral("networkName"))).value_or(QStringLiteral("Unknown"));
    for (const QJsonValue &entry : castJsonList(object.value(QStringLiteral("seedPhraseWordsCount"))))
        if (const auto count = optionalInt(entry))
            data.seedPhraseWordsCount.append(*count);
    data.defaultNativeCurrencyDecimal = optionalInt(object.value(QStringLiteral("defaultNativeCurrencyDecimal")));
    data.transactionExplorerLinkType =
        enumByName(object.value(QStringLiteral("transactionExplorerLinkType")), kTransactionLinks);
    const QJsonValue stake = object.value(QStringLiteral("stakeInformation"));
    // fromPreset() takes the wallet core's JSON type, not Qt's, so the object is converted by way
    // of compact text. A value that is not an object is ignored here, whereas the same mistake in
    // "nftInformation" is an error.
    if (stake.isObject()) {
        const QByteArray text = QJsonDocument(stake.toObject()).toJson(QJsonDocument::Compact);
        data.stakeInformation = StakingInformation::fromPreset(walletcore::Json::parse(text.toStdString()));
    }
    data.tokenApiBaseUrl = castToString(object.value(QStringLiteral("tokenApiBaseUrl")));
    data.currencyApiBaseUrl = castToString(object.value(QStringLiteral("currencyApiBaseUrl")));
    data.gaslessApiBaseUrl = castToString(object.value(QStringLiteral("gaslessApiBaseUrl")));
    const QJsonValue nft = object.value(QStringLiteral("nftInformation"));
    // Absent or null means no NFT information. An object that does not read has its
    // RecordFormatError turned into a mapping error that names the member; a value of another type
    // is rejected too.
    if (nft.isObject()) {
        try {
            data.nftInformation = NftInformation::fromJson(nft.toObject());
        } catch (const RecordFormatError &error) {
            fail(QStringLiteral("\"nftInformation\": %1").arg(QString::fromUtf8(error.what())));
        }
    } else if (!nft.isNull() && !nft.isUndefined()) {
        fail(QStringLiteral("\"nftInformation\" is not an object"));
    }
    data.pollingConfig = mapPolling(object.value(QStringLiteral("pollingConfig")));
    return std::pair{*group, std::move(data)};
}

} // namespace

// Checks the outer shape only. What the single networks and transports contain is left to
// mapConnectionNetwork(), so a record that reads here can still fail to map.
ConnectionNetworkDto ConnectionNetworkDto::fromJson(const QJsonObject &object)
{
    ConnectionNetworkDto dto;
    const QJsonValue id = object.value(QStringLiteral("defaultConnectionId"));
    if (!id.isString())
        fail(QStringLiteral("\"defaultConnectionId\" is missing or not a text"));
    dto.defaultConnectionId = id.toString();
    dto.networks = objectList(object, QStringLiteral("networks"));
    dto.transports = objectList(object, QStringLiteral("transports"));
    // Absent and null both leave the options unset; anything else has to be a list of objects.
    const QJsonValue options = object.value(QStringLiteral("customNetworkOtions"));
    if (!options.isNull() && !options.isUndefined())
        dto.customNetworkOtions = objectList(object, QStringLiteral("customNetworkOtions"));
    return dto;
}

QJsonObject ConnectionNetworkDto::toJson() const
{
    QJsonObject out{
        {QStringLiteral("defaultConnectionId"), defaultConnectionId},
        {QStringLiteral("networks"), toArray(networks)},
        {QStringLiteral("transports"), toArray(transports)},
    };
    // Written as null when unset, which fromJson() reads back as unset, so the round trip keeps
    // the difference between no options and an empty list.
    out.insert(QStringLiteral("customNetworkOtions"),
               customNetworkOtions ? QJsonValue(toArray(*customNetworkOtions)) : QJsonValue());
    return out;
}

ConnectionNetwork mapConnectionNetwork(const ConnectionNetworkDto &dto, const ConnectionData &builtIn)
{
    // The options are only checked here and do not enter the result: "networkType" may be absent
    // or null, but a value that is not a text rejects the record.
    for (const QJsonObject &option : dto.customNetworkOtions.value_or(QList<QJsonObject>{})) {
        const QJsonValue type = option.value(QStringLiteral("networkType"));
        if (!type.isUndefined() && !type.isNull() && !type.isString())
            fail(QStringLiteral("a custom network option whose \"networkType\" is not a text"));
    }
    QList<ConnectionData> networks;
    for (const QJsonObject &object : dto.networks)
        if (std::optional<ConnectionData> network = mapNetwork(object))
            networks.append(std::move(*network));
    QMap<QString, ConnectionTransportData> transports;
    // Keyed by network group: when two transports share a group, the later one in the file
    // replaces the earlier.
    for (const QJsonObject &object : dto.transports)
        if (auto transport = mapTransport(object))
            transports.insert(transport->first, std::move(transport->second));

    // Points into `networks`, so the list must not change or be moved away until the default
    // network has been copied below.
    const ConnectionData *chosen = nullptr;
    for (const ConnectionData &network : networks)
        if (network.common().id == dto.defaultConnectionId) {
            chosen = &network;
            break;
        }
    // If the file's default id matches no mapped network, perhaps because that entry was dropped,
    // the first one takes its place.
    if (!chosen && !networks.isEmpty())
        chosen = &networks.first();
    ConnectionData defaultNetwork = chosen ? *chosen : builtIn;
    // Taken from the chosen network and not from the file, so id and network agree. With networks
    // a and b and the file naming x, the default id becomes a; with no networks it is the built-in
    // network's id.
    QString defaultId = defaultNetwork.common().id;
    return ConnectionNetwork{std::move(networks), std::move(transports), std::move(defaultNetwork),
                             std::move(defaultId)};
}

} // namespace quelt::kestrom
