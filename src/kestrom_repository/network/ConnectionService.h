#pragma once

#include "CommonTransportStrategy.h"

#include <CurrentNetwork.h>
#include <Subscription.h>
#include <ValueStream.h>

#include <QCoroTask>
#include <QObject>

#include <exception>
#include <memory>
#include <optional>

namespace quelt::kestrom {

class ConnectionsStorageService;
class PresetsConnectionService;
class TransportRepositoryImpl;
class WalletHttpClient;

// Keeps the published transport in step with the current connection. At
// set-up it builds the current connection's transport, then rebuilds on
// every value of the store's current-connection stream (the same
// connection again included).
//
// Switches run one at a time and the newest request wins: a request that
// arrives while a transport is being built waits, and when several arrive,
// only the last is built; a transport built for a request that has been
// overtaken meanwhile is disposed, never published. A failed switch leaves
// the previous transport published; the store's base connection, when it
// has another id, becomes current (and so is switched to); a failure
// without that fallback is logged, never thrown out of the listener.
class ConnectionService {
public:
    ConnectionService(ConnectionsStorageService &store, TransportRepositoryImpl &transports,
                      PresetsConnectionService &presets, WalletHttpClient &http,
                      TokenSubscriberFactory subscribers = {});
    ~ConnectionService();
    ConnectionService(const ConnectionService &) = delete;
    ConnectionService &operator=(const ConnectionService &) = delete;

    // Publishes the current connection's transport (or, when that fails,
    // the base connection's) and starts following the store. Throws when
    // no transport could be published; nothing is followed then.
    QCoro::Task<void> setUp();

    QCoro::Task<std::shared_ptr<walletcore::transport::Transport>>
    createTransportByConnection(ConnectionData connection);
    TransportStrategy createStrategyByConnection(std::shared_ptr<walletcore::transport::Transport> transport,
                                                 const ConnectionData &connection) const;

    // Every transport built, published or not (for diagnostics): one
    // overtaken by a newer switch is disposed right after.
    Subject<std::shared_ptr<walletcore::transport::Transport>> &transportsBuilt() { return m_built; }

    // True while a switch is being built or waits to be.
    bool isSwitching() const { return m_running; }
    // Completes when no switch runs or waits.
    QCoro::Task<void> settled();

private:
    struct Alive {
        bool alive = true;
    };

    void request(const ConnectionData &connection);
    static QCoro::Task<void> runSwitches(ConnectionService *self, std::shared_ptr<Alive> alive);
    // One switch; true when it published.
    static QCoro::Task<bool> switchTo(ConnectionService *self, std::shared_ptr<Alive> alive,
                                      ConnectionData connection, quint64 generation);

    ConnectionsStorageService &m_store;
    TransportRepositoryImpl &m_transports;
    PresetsConnectionService &m_presets;
    WalletHttpClient &m_http;
    TokenSubscriberFactory m_subscribers;
    std::shared_ptr<Alive> m_alive = std::make_shared<Alive>();

    std::optional<ConnectionData> m_wanted;
    quint64 m_generation = 0;
    bool m_running = false;
    std::exception_ptr m_lastFailure;
    ValueStream<quint64> m_settled{0};
    Subject<std::shared_ptr<walletcore::transport::Transport>> m_built;
    QObject m_listening;
    bool m_following = false;
};

// The current network as the seed and account operations read it: the
// published strategy's group, default wallet kind and account names.
class TransportCurrentNetwork final : public ICurrentNetwork {
public:
    explicit TransportCurrentNetwork(TransportRepositoryImpl &transports) : m_transports(transports) {}
    bool isTransportDisposed() const override;
    QString networkGroup() const override;
    walletcore::WalletType defaultWalletType() const override;
    QString defaultAccountName(const walletcore::WalletType &walletType) const override;

private:
    const AppTransportStrategy &network() const;
    TransportRepositoryImpl &m_transports;
};

} // namespace quelt::kestrom
