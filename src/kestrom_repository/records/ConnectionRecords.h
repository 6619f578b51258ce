#pragma once

#include <JsonRecord.h>
#include <NtpTime.h>
#include <transport/TransportRecords.h>

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace quelt::kestrom {

// Fields every way of reaching a network shares.
struct ConnectionCommon {
    QString id;
    QString name;
    QString group;
    QString networkType;
    QString blockExplorerUrl;
    QString nativeTokenTicker; // empty for presets: the group's ticker option decides
    bool isPreset = false;
    bool canBeEdited = true;
    double sortingOrder = 0;
    bool isUsedOnStart = true;
    QString manifestUrl;
    int nativeTokenDecimals = 9;

    bool operator==(const ConnectionCommon &) const = default;
};

struct ConnectionDataGql {
    ConnectionCommon common;
    QStringList endpoints;
    bool isLocal = false;
    // Absent: the transport's defaults.
    std::optional<qint64> latencyDetectionInterval;
    std::optional<qint64> maxLatency;
    std::optional<qint64> endpointSelectionRetryCount;

    bool operator==(const ConnectionDataGql &) const = default;
};

struct ConnectionDataProto {
    ConnectionCommon common;
    QString endpoint;
    bool operator==(const ConnectionDataProto &) const = default;
};

struct ConnectionDataJrpc {
    ConnectionCommon common;
    QString endpoint;
    bool operator==(const ConnectionDataJrpc &) const = default;
};

// The settings of the network the wallet reaches when the presets name
// none: where it is, its explorer and its token manifest.
struct DefaultNetworkSettings {
    QString protoEndpoint = QStringLiteral("https://jrpc.everwallet.net/proto");
    QString blockExplorerUrl = QStringLiteral("https://everscan.io");
    QString manifestUrl = QStringLiteral("https://raw.githubusercontent.com/broxus/ton-assets/master/manifest.json");
};

// One way of reaching one network, as the connections store keeps it under
// "runtimeType" "gql", "proto" or "jrpc".
class ConnectionData {
public:
    using Variant = std::variant<ConnectionDataGql, ConnectionDataProto, ConnectionDataJrpc>;

    ConnectionData(Variant value) : m_value(std::move(value)) {}

    const Variant &value() const { return m_value; }
    Variant &value() { return m_value; }
    const ConnectionCommon &common() const;
    ConnectionCommon &common();
    // "gql", "proto" or "jrpc".
    QString runtimeType() const;

    // Throws walletcore::JsonReadError: a missing or unknown "runtimeType"
    // is "Invalid union type" on that key; a missing or mistyped required
    // key fails too.
    static ConnectionData fromJson(const QJsonObject &object);
    QJsonObject toJson() const;

    // A connection the presets describe.
    static ConnectionData protoPreset(QString id, QString name, QString group, QString endpoint,
                                      QString networkType, QString blockExplorerUrl, double sortingOrder,
                                      QString manifestUrl = {}, bool isUsedOnStart = true);

    // Connections the user or a web page adds: a fresh random id, ordered
    // after every earlier one by the corrected clock.
    static ConnectionData gqlCustom(const NtpTime &clock, QString name, QString group, QStringList endpoints,
                                    QString blockExplorerUrl, QString manifestUrl, QString nativeTokenTicker,
                                    bool isLocal, std::optional<qint64> latencyDetectionInterval,
                                    std::optional<qint64> maxLatency);
    static ConnectionData protoCustom(const NtpTime &clock, QString name, QString group, QString endpoint,
                                      QString blockExplorerUrl, QString manifestUrl, QString nativeTokenTicker);
    static ConnectionData jrpcCustom(const NtpTime &clock, QString name, QString group, QString endpoint,
                                     QString blockExplorerUrl, QString manifestUrl, QString nativeTokenTicker);

    // The network used when the presets give none.
    static ConnectionData defaultPresetNetwork(const DefaultNetworkSettings &settings);

    // The transport settings of the connection's protocol, the transport's
    // defaults filling what the record leaves out.
    std::variant<walletcore::transport::GqlNetworkSettings, walletcore::transport::ProtoNetworkSettings, walletcore::transport::JrpcNetworkSettings>
    transportSettings() const;

    bool operator==(const ConnectionData &) const = default;

private:
    Variant m_value;
};

inline bool isVenom(const QString &networkType) { return networkType == QLatin1String("venom"); }
inline bool isTon(const QString &networkType) { return networkType == QLatin1String("ton"); }

// A web page's request to add a network ({"type", "data"} plus its config)
// as a custom connection in the group "custom-<name>". Throws
// std::invalid_argument "Invalid connection type: <type>" for an unknown
// type, and for endpoints that are not absolute http(s) URLs.
struct AddNetworkRequest {
    QString name;
    QJsonObject connection; // {"type": ..., "data": ...}
    QJsonObject config;     // optional "symbol", "explorerBaseUrl", "tokensManifestUrl"
};
ConnectionData connectionForAddNetwork(const NtpTime &clock, const AddNetworkRequest &request);

} // namespace quelt::kestrom
