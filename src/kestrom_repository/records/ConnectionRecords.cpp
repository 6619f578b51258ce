/*
 * Converts connection records between stored JSON, the in-memory variant and the transport's
 * settings, and builds new records for presets, users and web pages. Reading picks the variant
 * from "runtimeType", takes the shared fields through readCommon() and then the protocol's own
 * fields; toJson() mirrors that with writeCommon(). The typed readers throw at the first bad key,
 * so a record is read whole or not at all. Web page requests take another path, which checks the
 * endpoints and then calls the same custom builders as other callers.
 */
#include "ConnectionRecords.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QUrl>
#include <QUuid>

#include <cmath>
#include <stdexcept>

namespace quelt::kestrom {

using walletcore::JsonReadError;

namespace {

const char *const kRecord = "ConnectionData";

// A missing key reads as an undefined value, which fails the same type tests as a wrong type, so
// both cases share this one error.
[[noreturn]] void typeError(const QString &key, const char *wanted)
{
    throw JsonReadError(JsonReadError::Kind::Type, kRecord, key.toStdString(),
                        std::string("missing or not ") + wanted);
}

// An explicit null counts as missing. The reader depends on this, because nullable() writes an
// unset number as null.
bool absent(const QJsonValue &value) { return value.isUndefined() || value.isNull(); }

QString text(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (!v.isString())
        typeError(key, "a text");
    return v.toString();
}

bool flag(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (!v.isBool())
        typeError(key, "a bool");
    return v.toBool();
}

double number(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (!v.isDouble())
        typeError(key, "a number");
    return v.toDouble();
}

// Reads an optional whole number: none when absent or null, an error for another type, and
// otherwise the value with its fraction dropped toward zero, so 2.9 gives 2 and -2.9 gives -2.
std::optional<qint64> truncated(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (absent(v))
        return std::nullopt;
    if (!v.isDouble())
        typeError(key, "a number");
    const double n = std::trunc(v.toDouble());
    // The limit lies just below 2^63, about 9.22e18. Converting a larger or non-finite double to
    // qint64 would be undefined behaviour, so this test must come before the cast.
    if (!std::isfinite(n) || std::abs(n) >= 9.2e18)
        throw JsonReadError(JsonReadError::Kind::Range, kRecord, key.toStdString(), "out of range");
    return qint64(n);
}

// The value passes through a double, which holds whole numbers exactly up to 2^53; larger ones may
// lose their low digits when stored.
QJsonValue nullable(const std::optional<qint64> &value) { return value ? QJsonValue(double(*value)) : QJsonValue(); }

// Reads the fields shared by the three kinds of connection. Start-up use, manifest address and
// token decimals have defaults when absent; the other fields must be present with the right type,
// or the whole read fails.
ConnectionCommon readCommon(const QJsonObject &o)
{
    ConnectionCommon c;
    c.id = text(o, QStringLiteral("id"));
    c.name = text(o, QStringLiteral("name"));
    c.group = text(o, QStringLiteral("group"));
    c.networkType = text(o, QStringLiteral("networkType"));
    c.blockExplorerUrl = text(o, QStringLiteral("blockExplorerUrl"));
    c.nativeTokenTicker = text(o, QStringLiteral("nativeTokenTicker"));
    c.isPreset = flag(o, QStringLiteral("isPreset"));
    c.canBeEdited = flag(o, QStringLiteral("canBeEdited"));
    c.sortingOrder = number(o, QStringLiteral("sortingOrder"));
    // The default covers only an absent or null value. A value of another type, such as the text
    // "true", still throws.
    c.isUsedOnStart = absent(o.value(QStringLiteral("isUsedOnStart"))) ? true : flag(o, QStringLiteral("isUsedOnStart"));
    c.manifestUrl = absent(o.value(QStringLiteral("manifestUrl"))) ? QString() : text(o, QStringLiteral("manifestUrl"));
    const std::optional<qint64> decimals = truncated(o, QStringLiteral("nativeTokenDecimals"));
    // The range is tested on the 64-bit value, before it is narrowed to int. Truncation has
    // already happened, so 255.9 passes as 255 while 256 throws.
    if (decimals && (*decimals < 0 || *decimals > 255))
        throw JsonReadError(JsonReadError::Kind::Range, kRecord, "nativeTokenDecimals", "out of range");
    c.nativeTokenDecimals = decimals ? int(*decimals) : 9;
    return c;
}

// Writes each shared field even when it equals its default. Custom connections need this: their
// false "isUsedOnStart" would be read back as true if the key were left out.
void writeCommon(QJsonObject &o, const ConnectionCommon &c)
{
    o.insert(QStringLiteral("id"), c.id);
    o.insert(QStringLiteral("name"), c.name);
    o.insert(QStringLiteral("group"), c.group);
    o.insert(QStringLiteral("networkType"), c.networkType);
    o.insert(QStringLiteral("blockExplorerUrl"), c.blockExplorerUrl);
    o.insert(QStringLiteral("nativeTokenTicker"), c.nativeTokenTicker);
    o.insert(QStringLiteral("isPreset"), c.isPreset);
    o.insert(QStringLiteral("canBeEdited"), c.canBeEdited);
    o.insert(QStringLiteral("sortingOrder"), c.sortingOrder);
    o.insert(QStringLiteral("isUsedOnStart"), c.isUsedOnStart);
    o.insert(QStringLiteral("manifestUrl"), c.manifestUrl);
    o.insert(QStringLiteral("nativeTokenDecimals"), c.nativeTokenDecimals);
}

// Fills the shared fields for the three custom builders, so that new connections differ only in
// their protocol part. They are editable, are not used on start and have 9 token decimals.
ConnectionCommon customCommon(const NtpTime &clock, QString name, QString group, QString blockExplorerUrl,
                              QString manifestUrl, QString nativeTokenTicker)
{
    ConnectionCommon c;
    c.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    c.name = std::move(name);
    c.group = std::move(group);
    c.networkType = QStringLiteral("custom");
    c.blockExplorerUrl = std::move(blockExplorerUrl);
    c.nativeTokenTicker = std::move(nativeTokenTicker);
    c.isPreset = false;
    c.canBeEdited = true;
    // Milliseconds since the epoch, for example 1700000000000, are exact in a double and far above
    // the order 1 that the default network gets.
    c.sortingOrder = double(clock.now().toMSecsSinceEpoch());
    c.isUsedOnStart = false;
    c.manifestUrl = std::move(manifestUrl);
    c.nativeTokenDecimals = 9;
    return c;
}

// Endpoints a web page hands over must name a server, over http(s).
QString checkedEndpoint(const QString &type, const QJsonValue &value)
{
    const QUrl url(value.toString(), QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!value.isString() || !url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        throw std::invalid_argument("Invalid connection type: " + type.toStdString());
    // The text is returned as the page wrote it, not as QUrl would normalise it.
    return value.toString();
}

} // namespace

const ConnectionCommon &ConnectionData::common() const
{
    // The explicit reference return type matters: without it the lambda would return a copy, and
    // the caller would get a reference to a temporary. The result points into m_value and must not
    // be kept after another kind of connection is assigned to it.
    return std::visit([](const auto &v) -> const ConnectionCommon & { return v.common; }, m_value);
}

ConnectionCommon &ConnectionData::common()
{
    return std::visit([](auto &v) -> ConnectionCommon & { return v.common; }, m_value);
}

QString ConnectionData::runtimeType() const
{
    // The cases follow the order of the alternatives in Variant, so reordering that list means
    // changing them too. The names must also match those fromJson() compares, or stored records
    // could not be read back.
    switch (m_value.index()) {
    case 0:
        return QStringLiteral("gql");
    case 1:
        return QStringLiteral("proto");
    default:
        return QStringLiteral("jrpc");
    }
}

ConnectionData ConnectionData::fromJson(const QJsonObject &o)
{
    const QJsonValue tag = o.value(QStringLiteral("runtimeType"));
    // A tag that is missing or not text becomes an empty string, matches no branch and ends at the
    // throw below.
    const QString type = tag.isString() ? tag.toString() : QString();
    if (type == QLatin1String("gql")) {
        ConnectionDataGql gql;
        gql.common = readCommon(o);
        const QJsonValue endpoints = o.value(QStringLiteral("endpoints"));
        if (!endpoints.isArray())
            typeError(QStringLiteral("endpoints"), "a list");
        // One element that is not text rejects the whole record instead of being skipped. An empty
        // list is accepted, and the addresses are not checked as URLs here.
        for (const QJsonValue &endpoint : endpoints.toArray()) {
            if (!endpoint.isString())
                typeError(QStringLiteral("endpoints"), "a list of texts");
            gql.endpoints.append(endpoint.toString());
        }
        gql.isLocal = flag(o, QStringLiteral("isLocal"));
        gql.latencyDetectionInterval = truncated(o, QStringLiteral("latencyDetectionInterval"));
        gql.maxLatency = truncated(o, QStringLiteral("maxLatency"));
        gql.endpointSelectionRetryCount = truncated(o, QStringLiteral("endpointSelectionRetryCount"));
        return ConnectionData(std::move(gql));
    }
    // Braced initialisation runs left to right, so a bad shared field is reported before a bad
    // endpoint.
    if (type == QLatin1String("proto"))
        return ConnectionData(ConnectionDataProto{readCommon(o), text(o, QStringLiteral("endpoint"))});
    if (type == QLatin1String("jrpc"))
        return ConnectionData(ConnectionDataJrpc{readCommon(o), text(o, QStringLiteral("endpoint"))});
    // The message quotes a text tag as it stands, and shows "null" for a missing tag as well as
    // for one of another type, such as the number 5.
    const std::string shown = tag.isString() ? tag.toString().toStdString() : std::string("null");
    throw JsonReadError(JsonReadError::Kind::UnionType, kRecord, "runtimeType",
                        "Invalid union type \"" + shown + "\"!");
}

// Writes the shared fields, the protocol's own fields and finally the tag, in the form fromJson()
// accepts.
QJsonObject ConnectionData::toJson() const
{
    QJsonObject o;
    writeCommon(o, common());
    if (const auto *gql = std::get_if<ConnectionDataGql>(&m_value)) {
        o.insert(QStringLiteral("endpoints"), QJsonArray::fromStringList(gql->endpoints));
        o.insert(QStringLiteral("isLocal"), gql->isLocal);
        // Unset numbers are stored as null keys, not left out; truncated() reads them back as
        // none, so the transport's defaults still apply after a reload.
        o.insert(QStringLiteral("latencyDetectionInterval"), nullable(gql->latencyDetectionInterval));
        o.insert(QStringLiteral("maxLatency"), nullable(gql->maxLatency));
        o.insert(QStringLiteral("endpointSelectionRetryCount"), nullable(gql->endpointSelectionRetryCount));
    } else if (const auto *proto = std::get_if<ConnectionDataProto>(&m_value)) {
        o.insert(QStringLiteral("endpoint"), proto->endpoint);
    } else {
        o.insert(QStringLiteral("endpoint"), std::get<ConnectionDataJrpc>(m_value).endpoint);
    }
    o.insert(QStringLiteral("runtimeType"), runtimeType());
    return o;
}

// The id and the sorting order come from the caller, unlike in customCommon(), so building a
// preset twice from the same arguments gives equal records.
ConnectionData ConnectionData::protoPreset(QString id, QString name, QString group, QString endpoint,
                                           QString networkType, QString blockExplorerUrl, double sortingOrder,
                                           QString manifestUrl, bool isUsedOnStart)
{
    ConnectionCommon c;
    c.id = std::move(id);
    c.name = std::move(name);
    c.group = std::move(group);
    c.networkType = std::move(networkType);
    c.blockExplorerUrl = std::move(blockExplorerUrl);
    c.isPreset = true;
    c.canBeEdited = false;
    c.sortingOrder = sortingOrder;
    c.isUsedOnStart = isUsedOnStart;
    c.manifestUrl = std::move(manifestUrl);
    c.nativeTokenDecimals = 9;
    return ConnectionData(ConnectionDataProto{std::move(c), std::move(endpoint)});
}

// There is no parameter for the endpoint selection retry count. It stays none, and
// transportSettings() then keeps the transport's own value.
ConnectionData ConnectionData::gqlCustom(const NtpTime &clock, QString name, QString group, QStringList endpoints,
                                         QString blockExplorerUrl, QString manifestUrl, QString nativeTokenTicker,
                                         bool isLocal, std::optional<qint64> latencyDetectionInterval,
                                         std::optional<qint64> maxLatency)
{
    ConnectionDataGql gql;
    gql.common = customCommon(clock, std::move(name), std::move(group), std::move(blockExplorerUrl),
                              std::move(manifestUrl), std::move(nativeTokenTicker));
    gql.endpoints = std::move(endpoints);
    gql.isLocal = isLocal;
    gql.latencyDetectionInterval = latencyDetectionInterval;
    gql.maxLatency = maxLatency;
    return ConnectionData(std::move(gql));
}

ConnectionData ConnectionData::protoCustom(const NtpTime &clock, QString name, QString group, QString endpoint,
                                           QString blockExplorerUrl, QString manifestUrl, QString nativeTokenTicker)
{
    return ConnectionData(ConnectionDataProto{customCommon(clock, std::move(name), std::move(group),
                                                           std::move(blockExplorerUrl), std::move(manifestUrl),
                                                           std::move(nativeTokenTicker)),
                                              std::move(endpoint)});
}

ConnectionData ConnectionData::jrpcCustom(const NtpTime &clock, QString name, QString group, QString endpoint,
                                          QString blockExplorerUrl, QString manifestUrl, QString nativeTokenTicker)
{
    return ConnectionData(ConnectionDataJrpc{customCommon(clock, std::move(name), std::move(group),
                                                          std::move(blockExplorerUrl), std::move(manifestUrl),
                                                          std::move(nativeTokenTicker)),
                                             std::move(endpoint)});
}

// The fixed id keeps this network recognisable between runs, even when the addresses in the
// settings change.
ConnectionData ConnectionData::defaultPresetNetwork(const DefaultNetworkSettings &settings)
{
    return protoPreset(QStringLiteral("preset_ever_mainnet_proto"), QStringLiteral("Everscale"),
                       QStringLiteral("mainnet"), settings.protoEndpoint, QStringLiteral("ever"),
                       settings.blockExplorerUrl, 1, settings.manifestUrl, true);
}

std::variant<walletcore::transport::GqlNetworkSettings, walletcore::transport::ProtoNetworkSettings, walletcore::transport::JrpcNetworkSettings>
ConnectionData::transportSettings() const
{
    if (const auto *gql = std::get_if<ConnectionDataGql>(&m_value)) {
        walletcore::transport::GqlNetworkSettings settings;
        settings.endpoints.assign(gql->endpoints.cbegin(), gql->endpoints.cend());
        // Each optional number is copied only when set, because the settings object already holds
        // the transport's defaults.
        if (gql->latencyDetectionInterval)
            settings.latencyDetectionInterval = *gql->latencyDetectionInterval;
        if (gql->maxLatency)
            settings.maxLatency = *gql->maxLatency;
        if (gql->endpointSelectionRetryCount)
            settings.endpointSelectionRetryCount = *gql->endpointSelectionRetryCount;
        settings.local = gql->isLocal;
        return settings;
    }
    if (const auto *proto = std::get_if<ConnectionDataProto>(&m_value)) {
        walletcore::transport::ProtoNetworkSettings settings;
        settings.endpoint = proto->endpoint;
        return settings;
    }
    // Only the third kind is left here, so std::get cannot meet another alternative.
    walletcore::transport::JrpcNetworkSettings settings;
    settings.endpoint = std::get<ConnectionDataJrpc>(m_value).endpoint;
    return settings;
}

ConnectionData connectionForAddNetwork(const NtpTime &clock, const AddNetworkRequest &request)
{
    const QJsonValue typeValue = request.connection.value(QStringLiteral("type"));
    const QString type = typeValue.isString() ? typeValue.toString() : QString();
    // Missing or mistyped data becomes an empty object. The endpoint checks below then refuse the
    // request, so it needs no test of its own.
    const QJsonObject data = request.connection.value(QStringLiteral("data")).toObject();
    const QString group = QStringLiteral("custom-") + request.name;
    // The config texts are optional: a missing or mistyped one becomes an empty string and does
    // not fail the request.
    const auto configText = [&](const char *key) {
        const QJsonValue value = request.config.value(QLatin1String(key));
        return value.isString() ? value.toString() : QString();
    };
    const QString explorer = configText("explorerBaseUrl");
    const QString manifest = configText("tokensManifestUrl");
    const QString ticker = configText("symbol");
    if (type == QLatin1String("graphql")) {
        const QJsonValue list = data.value(QStringLiteral("endpoints"));
        // At least one endpoint is required from a page, and a single bad one in the loop below
        // refuses the whole request.
        if (!list.isArray() || list.toArray().isEmpty())
            throw std::invalid_argument("Invalid connection type: " + type.toStdString());
        QStringList endpoints;
        for (const QJsonValue &endpoint : list.toArray())
            endpoints.append(checkedEndpoint(type, endpoint));
        // More lenient than truncated(): a mistyped or too large number is ignored, leaving the
        // transport's default. So 1500.7 gives 1500, but the text "1500" gives none.
        const auto whole = [&](const char *key) -> std::optional<qint64> {
            const QJsonValue value = data.value(QLatin1String(key));
            if (!value.isDouble() || !std::isfinite(value.toDouble()) || std::abs(value.toDouble()) >= 9.2e18)
                return std::nullopt;
            return qint64(std::trunc(value.toDouble()));
        };
        // The page's "type" is "graphql", while the record made here is stored under "gql". A
        // "local" value that is not a bool counts as false.
        return ConnectionData::gqlCustom(clock, request.name, group, endpoints, explorer, manifest, ticker,
                                         data.value(QStringLiteral("local")).toBool(false),
                                         whole("latencyDetectionInterval"), whole("maxLatency"));
    }
    if (type == QLatin1String("proto")) {
        // A missing endpoint arrives as an undefined value, which checkedEndpoint() refuses before
        // any record is built.
        return ConnectionData::protoCustom(clock, request.name, group,
                                           checkedEndpoint(type, data.value(QStringLiteral("endpoint"))), explorer,
                                           manifest, ticker);
    }
    if (type == QLatin1String("jrpc")) {
        return ConnectionData::jrpcCustom(clock, request.name, group,
                                          checkedEndpoint(type, data.value(QStringLiteral("endpoint"))), explorer,
                                          manifest, ticker);
    }
    // Endpoint failures use this same message, so it can also name a known type. When the type is
    // missing or not text, nothing follows the colon.
    throw std::invalid_argument("Invalid connection type: " + type.toStdString());
}

} // namespace quelt::kestrom
