#pragma once

// The records of the wallet layer's network transports and the bridges the
// core reaches the outside through, with their JSON forms and display texts.

#include <JsonRecord.h>
#include <SimulationRecords.h>
#include <WalletCoreError.h>

#include <QStringList>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace quelt::walletcore::transport {

using executor::TxTreeSimulationError;
using executor::TxTreeSimulationErrorItem;
using executor::TxTreeSimulationErrorType;

// Settings of a GraphQL connection; times in milliseconds.
struct GqlNetworkSettings : JsonRecord<GqlNetworkSettings> {
    static constexpr const char *kName = "GqlNetworkSettings";
    // In no order of preference: one is chosen by a latency probe.
    std::vector<QString> endpoints;
    // Bound on the whole endpoint selection.
    std::int64_t latencyDetectionInterval = 60000;
    // Bound on one probe pass.
    std::int64_t maxLatency = 60000;
    // Number of probe passes.
    std::int64_t endpointSelectionRetryCount = 5;
    bool local = false;
    static auto fields()
    {
        using R = GqlNetworkSettings;
        return std::make_tuple(
            json::field("endpoints", "endpoints", &R::endpoints),
            json::field("latencyDetectionInterval", "latencyDetectionInterval", &R::latencyDetectionInterval),
            json::field("maxLatency", "maxLatency", &R::maxLatency),
            json::field("endpointSelectionRetryCount", "endpointSelectionRetryCount", &R::endpointSelectionRetryCount),
            json::field("local", "local", &R::local));
    }
    bool operator==(const GqlNetworkSettings &) const = default;
};

struct JrpcNetworkSettings : JsonRecord<JrpcNetworkSettings> {
    static constexpr const char *kName = "JrpcNetworkSettings";
    QString endpoint;
    static auto fields() { return std::make_tuple(json::field("endpoint", "endpoint", &JrpcNetworkSettings::endpoint)); }
    bool operator==(const JrpcNetworkSettings &) const = default;
};

struct ProtoNetworkSettings : JsonRecord<ProtoNetworkSettings> {
    static constexpr const char *kName = "ProtoNetworkSettings";
    QString endpoint;
    static auto fields() { return std::make_tuple(json::field("endpoint", "endpoint", &ProtoNetworkSettings::endpoint)); }
    bool operator==(const ProtoNetworkSettings &) const = default;
};

// What the core passes with a transaction a hardware wallet is to sign.
struct LedgerSignatureContext : JsonRecord<LedgerSignatureContext> {
    static constexpr const char *kName = "LedgerSignatureContext";
    std::int64_t decimals = 0;
    QString asset;
    std::optional<std::int64_t> workchainId;
    std::optional<QString> address;
    static auto fields()
    {
        using R = LedgerSignatureContext;
        return std::make_tuple(json::field("decimals", "decimals", &R::decimals),
                               json::field("asset", "asset", &R::asset),
                               json::field("workchainId", "workchainId", &R::workchainId, json::Absent::WriteNull),
                               json::field("address", "address", &R::address, json::Absent::WriteNull));
    }
    bool operator==(const LedgerSignatureContext &) const = default;
};

// A hardware-wallet request that failed; prints as its message alone.
class LedgerException : public std::runtime_error {
public:
    explicit LedgerException(const std::string &message) : std::runtime_error(message) {}
    QString toString() const { return QString::fromStdString(what()); }
};

// How a connection's request callback fails towards the core: with the
// network code for a connection's request, the generic code for the
// storage and hardware-wallet bridges. The cause is not passed on.
class BridgeError : public WalletCoreError {
public:
    enum class Code { network, generic };
    explicit BridgeError(Code code)
        : WalletCoreError(code == Code::network ? "Network error" : "Generic error"), code_(code)
    {
    }
    Code code() const { return code_; }

private:
    Code code_;
};

// The endpoint answered and refused the request (a JSON-RPC or protobuf
// error, a GraphQL error list): `reason` is its own text, bounded. Prints as
// "the endpoint refused the request: " and the reason ("query" for GraphQL).
class EndpointRefusal : public WalletCoreError {
public:
    EndpointRefusal(const std::string &what, std::string reason)
        : WalletCoreError("the endpoint refused the " + what + ": " + reason), reason_(std::move(reason))
    {
    }
    const std::string &reason() const { return reason_; }

private:
    std::string reason_;
};

// An operation called on a transport after its disposal.
class TransportCallAfterDisposeError : public WalletCoreError {
public:
    TransportCallAfterDisposeError() : WalletCoreError("TransportCallAfterDisposeError") {}
};

// The newest block that concerns an account, as a GraphQL transport answers
// it: its id, then two values the wallet layer does not read.
struct LatestBlock {
    QString id;
    std::uint64_t endLt = 0;
    std::int64_t genUtime = 0;
    bool operator==(const LatestBlock &) const = default;
    // From the core's three values; any other count fails.
    static LatestBlock fromValues(const std::vector<std::variant<QString, std::uint64_t, std::int64_t>> &values);
};

// How a network names its native coin: the connection's own ticker, or a
// fixed name. JSON {"type": "fromConnection"} or {"type": "byName", "name": text}.
class TransportNativeTokenTickerOption {
public:
    static TransportNativeTokenTickerOption fromConnection() { return TransportNativeTokenTickerOption(); }
    static TransportNativeTokenTickerOption byName(QString name)
    {
        TransportNativeTokenTickerOption option;
        option.name_ = std::move(name);
        return option;
    }

    bool isFromConnection() const { return !name_.has_value(); }
    // The fixed name; none for fromConnection.
    const std::optional<QString> &name() const { return name_; }
    // The ticker to show: the fixed name, else the connection's.
    QString resolve(const QString &connectionTicker) const { return name_.value_or(connectionTicker); }

    static TransportNativeTokenTickerOption fromJson(const Json &object);
    Json toJson() const;
    QString toString() const;
    bool operator==(const TransportNativeTokenTickerOption &) const = default;

private:
    TransportNativeTokenTickerOption() = default;
    std::optional<QString> name_;
};

// A URL for logs: scheme, host, port and path only; user info, query and
// fragment (where access keys travel) are left out.
QString loggableUrl(const QString &url);
// `text` (an error message) with every URL in it made loggable.
QString scrubUrls(const QString &text);

} // namespace quelt::walletcore::transport
