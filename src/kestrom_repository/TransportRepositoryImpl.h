#pragma once

#include "TransportStrategy.h"

#include <IKestromCore.h>
#include <transport/Connections.h>
#include <transport/HttpClients.h>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quelt::kestrom {

class KestromCore;

// Builds network transports and holds the current network. The current
// strategy is published on a subject that delivers synchronously (a
// listener runs inside updateTransport) and replays the current strategy to
// a new listener. Every subscription and call of the other repository parts
// reads the current strategy when it starts; nothing keeps a transport
// across a network change.
//
// A replaced transport is disposed under its write lock, so the reads that
// began on it finish first. The transport just published is never disposed,
// even when the same transport is published again.
class TransportRepositoryImpl {
public:
    // Makes a network transport known to the wallet core; the handle names
    // it in the core's calls until it is released.
    using CoreBinder = std::function<CoreHandle(std::shared_ptr<walletcore::transport::Transport>)>;
    // Registers a network's native coin (its ticker as the code, its
    // decimal digits) in the money library's process-wide registry; the
    // wallet layer's start-up hands in the registry's own function.
    using CurrencyRegistrar = std::function<void(const QString &code, int decimalDigits)>;

    TransportRepositoryImpl(IKestromCore &core, CoreBinder bind, CurrencyRegistrar registerCurrency);
    ~TransportRepositoryImpl();
    TransportRepositoryImpl(const TransportRepositoryImpl &) = delete;
    TransportRepositoryImpl &operator=(const TransportRepositoryImpl &) = delete;

    // The binder of the program's own core: its reads go to the transport's
    // reader.
    static CoreBinder bindingTo(KestromCore &core);

    bool hasTransport() const { return m_current.latest().has_value(); }
    // The current strategy; reading it before the first updateTransport is
    // a programming error (std::logic_error).
    const SharedStrategy &currentTransport() const;
    // Hears the current strategy at once (when there is one), then each new
    // one, synchronously.
    Subject<SharedStrategy> &currentTransportStream() { return m_current; }

    // Publishes `strategy`, registers its native coin (pattern "0." and a
    // "#" per decimal digit, "0" without decimals)
    // and disposes the previous strategy's transport (under its write lock)
    // unless it is the one just published. Completes once that disposal is
    // done; a failing disposal fails the call, the new strategy staying
    // current.
    QCoro::Task<void> updateTransport(TransportStrategy strategy);

    // The three transports; none touches the current strategy. Absent
    // optional settings take 60000 ms, 60000 ms and 5 retries.
    static QCoro::Task<std::shared_ptr<walletcore::transport::GqlTransport>>
    createGqlTransport(std::shared_ptr<walletcore::transport::IGqlHttpClient> client, std::vector<QString> endpoints,
                       QString group, QString name, bool local,
                       std::optional<std::int64_t> latencyDetectionInterval = std::nullopt,
                       std::optional<std::int64_t> maxLatency = std::nullopt,
                       std::optional<std::int64_t> endpointSelectionRetryCount = std::nullopt);
    static QCoro::Task<std::shared_ptr<walletcore::transport::JrpcTransport>>
    createJrpcTransport(std::shared_ptr<walletcore::transport::IJrpcHttpClient> client, QString endpoint, QString group,
                        QString name);
    static QCoro::Task<std::shared_ptr<walletcore::transport::ProtoTransport>>
    createProtoTransport(std::shared_ptr<walletcore::transport::IProtoHttpClient> client, QString endpoint,
                         QString group, QString name);

    // The network settings createGqlTransport builds (defaults applied).
    static walletcore::transport::GqlNetworkSettings
    gqlSettings(std::vector<QString> endpoints, bool local, std::optional<std::int64_t> latencyDetectionInterval,
                std::optional<std::int64_t> maxLatency, std::optional<std::int64_t> endpointSelectionRetryCount);

private:
    static QCoro::Task<void> disposeTransport(IKestromCore *core, SharedStrategy previous);

    IKestromCore &m_core;
    CoreBinder m_bind;
    CurrencyRegistrar m_registerCurrency;
    Subject<SharedStrategy> m_current;
};

} // namespace quelt::kestrom
