#pragma once

#include <ConnectionRecords.h>

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quelt {

class AuthManager;
class ISynapseEverRepository;

namespace kestrom {
class AccountProvider;
class ConnectionsStorageService;
class CurrentKeyService;
class KestromRepository;
class PresetsConnectionService;
} // namespace kestrom

// Brings the wallet in line with the chat account at sign-in: the wallet
// network of the user's homeserver (Venom on the quest server, Everscale
// where the homeserver has the blockchain extension) becomes the current
// one, and the address the homeserver binds to the user becomes the current
// wallet account when the wallet holds its key. Every part is optional: a
// missing one is skipped, as while the wallet layer is not running.
class EverAccountManager {
public:
    struct Services {
        // "venom", "ever" or nothing.
        std::function<std::optional<QString>()> networkType;
        // The user's bound Everscale/Venom address; nothing when none or the
        // request failed.
        std::function<QCoro::Task<std::optional<QString>>()> registeredAddress;

        std::function<QCoro::Task<>()> clearCurrentAccount;
        // The key that lists the account of this address, when the wallet
        // holds one.
        std::function<std::optional<QString>(QString address)> keyOfAccount;
        std::function<void(QString publicKey)> changeCurrentKey;
        std::function<QCoro::Task<>(QString address)> setCurrentActiveAccount;

        // The presets' networks in their order and their default network.
        std::function<QList<kestrom::ConnectionData>()> presetNetworks;
        std::function<kestrom::ConnectionData()> defaultPresetNetwork;
        // May throw: a failure counts as another connection.
        std::function<QString()> currentConnectionId;
        std::function<QList<kestrom::ConnectionData>()> storedConnections;
        std::function<void(kestrom::ConnectionData)> addConnection;
        std::function<void(QString id)> saveCurrentConnectionId;
    };

    explicit EverAccountManager(Services services) : m_services(std::move(services)) {}

    // The parts over the running services; any may be null.
    static Services servicesOver(std::shared_ptr<AuthManager> auth,
                                                    std::shared_ptr<ISynapseEverRepository> registry,
                                                    std::shared_ptr<kestrom::AccountProvider> accounts,
                                                    std::shared_ptr<kestrom::KestromRepository> hub,
                                                    std::shared_ptr<kestrom::CurrentKeyService> keys,
                                                    std::shared_ptr<kestrom::ConnectionsStorageService> connections,
                                                    std::shared_ptr<kestrom::PresetsConnectionService> presets);

    // Network first, then the account. Failures are logged, never thrown:
    // nobody waits for this.
    QCoro::Task<> init();
    QCoro::Task<> setNetworkType();

private:
    // Static, over a copy of the parts: the manager may go while they run.
    static QCoro::Task<> guarded(Services services);
    static QCoro::Task<> run(Services services);
    static QCoro::Task<> applyNetwork(Services services);

    Services m_services;
};

// The wallet layer's parts of the manager, registered when the layer
// starts; the signed-in scope adds the chat account's.
struct EverAccountSources {
    std::function<EverAccountManager::Services(std::shared_ptr<AuthManager>)> services;
};

} // namespace quelt
