/*
 * Clears the current wallet account, moves the wallet to the network that fits the homeserver,
 * then selects the account bound to the chat user if the wallet holds its key. servicesOver wraps
 * the running services in lambdas and leaves a function empty where its service is null; the later
 * steps test a function before calling it. init enters through guarded, which logs failures, and
 * run performs the steps in order. setNetworkType performs the network step alone.
 */
#include "EverAccountManager.h"

#include "AuthManager.h"
#include "ISynapseEverRepository.h"

#include <KestromRepository.h>
#include <current/AccountProvider.h>
#include <current/CurrentServices.h>
#include <network/ConnectionsStorageService.h>
#include <network/PresetsConnectionService.h>

#include <QLoggingCategory>

namespace quelt {

namespace {

Q_LOGGING_CATEGORY(lcEverAccount, "quelt.wallet.signin", QtInfoMsg)

QCoro::Task<std::optional<QString>> boundAddress(std::shared_ptr<ISynapseEverRepository> registry)
{
    // The shared_ptr parameter lives in the coroutine's frame and keeps the repository alive
    // across the suspension, even if the lambda that started the call is destroyed meanwhile. The
    // two helpers below work the same way.
    std::optional<QString> address = co_await registry->getCurrentUserAddress(UserWalletBlockchain::everscale);
    co_return address;
}

QCoro::Task<> cleanAccount(std::shared_ptr<kestrom::AccountProvider> accounts)
{
    co_await accounts->cleanCurrentAccount();
}

QCoro::Task<> selectAccount(std::shared_ptr<kestrom::AccountProvider> accounts, QString address)
{
    walletcore::Address target(std::move(address));
    co_await accounts->setCurrentActiveAccount(std::move(target));
}

} // namespace

EverAccountManager::Services EverAccountManager::servicesOver(
    std::shared_ptr<AuthManager> auth, std::shared_ptr<ISynapseEverRepository> registry,
    std::shared_ptr<kestrom::AccountProvider> accounts, std::shared_ptr<kestrom::KestromRepository> hub,
    std::shared_ptr<kestrom::CurrentKeyService> keys, std::shared_ptr<kestrom::ConnectionsStorageService> connections,
    std::shared_ptr<kestrom::PresetsConnectionService> presets)
{
    // Each lambda captures its shared_ptr by value, so a copy of Services keeps the services
    // behind it alive for as long as a step runs.
    Services s;
    if (auth)
        s.networkType = [auth] { return auth->web3NetworkType(); };
    if (registry)
        s.registeredAddress = [registry] { return boundAddress(registry); };
    if (accounts) {
        s.clearCurrentAccount = [accounts] { return cleanAccount(accounts); };
        s.setCurrentActiveAccount = [accounts](QString address) { return selectAccount(accounts, std::move(address)); };
    }
    if (hub) {
        // The seed list is requested on each call, not captured here, so the answer follows the
        // list as it is at that moment.
        s.keyOfAccount = [hub](QString address) -> std::optional<QString> {
            const auto found = hub->seedList().findAccountByAddress(walletcore::Address(address));
            if (!found)
                return std::nullopt;
            return found->publicKey.publicKey();
        };
    }
    if (keys)
        s.changeCurrentKey = [keys](QString key) { keys->changeCurrentKey(walletcore::PublicKey(std::move(key))); };
    if (presets) {
        s.presetNetworks = [presets] { return presets->networks(); };
        s.defaultPresetNetwork = [presets] { return presets->defaultNetwork(); };
    }
    if (connections) {
        // The return type has no empty value, so a missing id becomes an exception, which
        // applyNetwork catches.
        s.currentConnectionId = [connections] {
            const auto id = connections->currentConnectionId();
            if (!id)
                throw std::runtime_error("no current connection");
            return *id;
        };
        s.storedConnections = [connections] { return connections->connections(); };
        s.addConnection = [connections](kestrom::ConnectionData connection) { connections->addConnection(connection); };
        s.saveCurrentConnectionId = [connections](QString id) { connections->saveCurrentConnectionId(std::move(id)); };
    }
    return s;
}

QCoro::Task<> EverAccountManager::init() { return guarded(m_services); }

QCoro::Task<> EverAccountManager::setNetworkType() { return applyNetwork(m_services); }

// The first failure in run skips the steps after it. Nothing is rolled back: an account already
// cleared stays cleared.
QCoro::Task<> EverAccountManager::guarded(Services services)
{
    try {
        co_await run(std::move(services));
    } catch (const std::exception &error) {
        qCWarning(lcEverAccount) << "the wallet was not brought in line with the chat account:" << error.what();
    } catch (...) {
        qCWarning(lcEverAccount) << "the wallet was not brought in line with the chat account";
    }
}

QCoro::Task<> EverAccountManager::run(Services s)
{
    // Done before anything else, so that the early returns below, such as for an address whose key
    // is not here, do not leave the earlier account selected.
    if (s.clearCurrentAccount)
        co_await s.clearCurrentAccount();
    co_await applyNetwork(s);
    if (!s.registeredAddress)
        co_return;
    const std::optional<QString> address = co_await s.registeredAddress();
    if (!address || !s.keyOfAccount)
        co_return;
    const std::optional<QString> key = s.keyOfAccount(*address);
    if (!key) {
        qCInfo(lcEverAccount) << "the bound address is not in this wallet";
        co_return;
    }
    if (s.changeCurrentKey)
        s.changeCurrentKey(*key);
    if (s.setCurrentActiveAccount)
        co_await s.setCurrentActiveAccount(*address);
}

// Nothing is awaited here, so the steps from reading the current id to saving the new one run
// without a suspension between them.
QCoro::Task<> EverAccountManager::applyNetwork(Services s)
{
    const std::optional<QString> type = s.networkType ? s.networkType() : std::nullopt;
    // Without a network type or the presets there is nothing to choose from, and the current
    // connection stays as it is.
    if (!type || !s.presetNetworks || !s.defaultPresetNetwork)
        co_return;
    std::optional<kestrom::ConnectionData> target;
    // The first preset of the wanted type wins. For "venom" and presets of types ever, venom,
    // venom, the second is taken; with no match the default network is used.
    for (const kestrom::ConnectionData &network : s.presetNetworks())
        if (network.common().networkType == *type) {
            target = network;
            break;
        }
    if (!target)
        target = s.defaultPresetNetwork();
    const QString id = target->common().id;
    std::optional<QString> current;
    try {
        if (s.currentConnectionId)
            current = s.currentConnectionId();
    } catch (...) {
        current.reset();
    }
    // An empty optional never equals an id, so an unknown current connection leads on to the
    // switch. When the ids match, nothing is written.
    if (current == id)
        co_return;
    if (!s.storedConnections || !s.saveCurrentConnectionId)
        co_return;
    // Only ids are compared: a stored connection with the same id is kept as it is, even if its
    // other settings differ from the preset's.
    bool stored = false;
    for (const kestrom::ConnectionData &connection : s.storedConnections())
        stored = stored || connection.common().id == id;
    // Added before its id is saved as current, so that the saved id names a stored connection.
    if (!stored && s.addConnection)
        s.addConnection(*target);
    qCInfo(lcEverAccount).noquote() << "the wallet network follows the homeserver:" << *type;
    s.saveCurrentConnectionId(id);
    co_return;
}

} // namespace quelt
