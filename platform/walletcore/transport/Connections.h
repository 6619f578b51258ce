#pragma once

// The objects through which the wallet core's transports reach a network:
// one connection per transport kind, each posting the core's requests over
// the wallet layer's HTTP client for that kind. A failing request reaches
// the core as BridgeError (network code) only; the cause is logged, with
// endpoint URLs stripped of anything that may carry an access key.
//
// All of it runs on one thread (the user-interface thread). A connection
// serves one transport and is disposed with it; later requests fail.

#include "HttpClients.h"
#include "OneShot.h"
#include "TransportRecords.h"

#include <Clock.h>

#include <memory>

namespace quelt::walletcore::transport {

// A GraphQL connection. With one endpoint it posts there; with several it
// selects one by a latency probe the first time it needs one: passes that
// probe every endpoint at once and take the first that answers, each pass
// bounded by `maxLatency`, at most `endpointSelectionRetryCount` passes, the
// whole selection bounded by `latencyDetectionInterval`. The selected
// endpoint is kept until a post to it fails; the next post then selects
// again. Posts that find no endpoint share the one selection in flight.
class GqlConnection {
public:
    static std::unique_ptr<GqlConnection> create(std::shared_ptr<IGqlHttpClient> client, QString group, QString name,
                                                 GqlNetworkSettings settings, Clock &clock = Clock::system());
    ~GqlConnection();

    const QString &name() const;
    const QString &group() const;
    const GqlNetworkSettings &settings() const;
    // The endpoint chosen by the probe, if any.
    std::optional<QString> selectedEndpoint() const;

    // Posts the query with "Content-Type: application/json"; the answer text.
    QCoro::Task<QString> post(QString query);
    void dispose();
    bool isDisposed() const;

    struct State;

private:
    explicit GqlConnection(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

// A connection with one endpoint (JSON-RPC, protobuf): every post goes to
// the endpoint of its settings, with the content type of its kind.
template <typename Client, typename Settings, typename Body>
class SingleEndpointConnection {
public:
    static std::unique_ptr<SingleEndpointConnection> create(std::shared_ptr<Client> client, QString group,
                                                            QString name, Settings settings);
    const QString &name() const { return name_; }
    const QString &group() const { return group_; }
    const Settings &settings() const { return settings_; }

    QCoro::Task<Body> post(Body request);
    void dispose() { *disposed_ = true; }
    bool isDisposed() const { return *disposed_; }

private:
    SingleEndpointConnection() = default;
    std::shared_ptr<Client> client_;
    QString group_, name_;
    Settings settings_;
    std::shared_ptr<bool> disposed_ = std::make_shared<bool>(false);
};

// Posts the request text with "Content-Type: application/json".
using JrpcConnection = SingleEndpointConnection<IJrpcHttpClient, JrpcNetworkSettings, QString>;
// Posts the request bytes with "Content-Type: application/x-protobuf".
using ProtoConnection = SingleEndpointConnection<IProtoHttpClient, ProtoNetworkSettings, QByteArray>;

extern template class SingleEndpointConnection<IJrpcHttpClient, JrpcNetworkSettings, QString>;
extern template class SingleEndpointConnection<IProtoHttpClient, ProtoNetworkSettings, QByteArray>;

// The probe a GraphQL endpoint is asked, appended to its URL.
inline constexpr const char *kGqlProbeQuery = "?query=%7Binfo%7Bversion%20time%20latency%7D%7D";

} // namespace quelt::walletcore::transport
