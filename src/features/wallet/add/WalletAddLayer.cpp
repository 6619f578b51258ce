/*
 * Builds the function ports that WalletAddRepository works through and registers the import,
 * create and sign-in wallet services in the container. Most ports are thin lambdas over the hub,
 * the biometry service or the Matrix client, and the asynchronous ones hand over to the free
 * coroutines above them. When a popup opens, the registered factory builds a fresh set of ports,
 * bound to the client current at that moment. The record of network attempts is shared by all
 * copies of the layer, so parallel flows join one reconnect. unlockKeyBackup stands apart as the
 * last port, opening existing secret storage with a stored recovery key.
 */
#include "WalletAddLayer.h"

#include "ISecureBootstrapLocalStorage.h"
#include "ISecureBootstrapRemoteStorage.h"
#include "ISynapseEverRepository.h"
#include "MatrixCredentialsRepository.h"
#include "S.h"
#include "SecureBootstrapRepository.h"
#include "AuthManager.h"
#include "EverAccountManager.h"
#include "WalletAddFlows.h"
#include "WalletCreateRepository.h"
#include "WalletLoginServices.h"

#include <AccountsStorage.h>
#include <AccountRepositoryImpl.h>
#include <DiContainer.h>
#include <KestromRepository.h>
#include <Matrix.h>
#include <MatrixClient.h>
#include <SecureBytes.h>
#include <SeedKeyRepositoryImpl.h>
#include <TransportRepositoryImpl.h>
#include <current/AccountProvider.h>
#include <current/CurrentServices.h>
#include <network/CommonTransportStrategy.h>
#include <network/ConnectionsStorageService.h>
#include <startup/BiometryService.h>

#include <QLoggingCategory>

namespace quelt {

namespace {

// WalletAddRepository.cpp uses the same category name, so one logging rule governs the messages of
// both.
Q_LOGGING_CATEGORY(lcWalletAddLayer, "quelt.wallet.add", QtInfoMsg)

const kestrom::AppTransportStrategy *currentNetwork(kestrom::KestromRepository &hub)
{
    // The result is borrowed from the current transport strategy: use it at once and do not keep
    // it across a co_await, as the network may change meanwhile. Null means no transport yet, or
    // one without a strategy.
    auto &transports = hub.transports();
    if (!transports.hasTransport())
        return nullptr;
    const auto &strategy = transports.currentTransport();
    return strategy ? strategy->network.get() : nullptr;
}

QString addressText(const walletcore::Address &address)
{
    // An address that does not parse as valid keeps its own text instead of being converted to the
    // raw form.
    return address.isValid() ? address.toRaw() : address.address();
}

WalletAddAccount accountOf(const walletcore::AssetsList &list)
{
    WalletAddAccount account;
    account.name = list.name;
    account.address = addressText(list.tonWallet.address);
    account.publicKey = list.tonWallet.publicKey.publicKey();
    // Compares the variant's index only, so the contract's own parameters do not matter. settle()
    // in the repository relies on this flag to recognise an Ever Wallet account.
    account.everWallet = list.tonWallet.contract.index() == walletcore::WalletTypeMember::everWallet;
    return account;
}

QCoro::Task<QString> addSeed(std::shared_ptr<kestrom::KestromRepository> hub, QString name, QString password,
                             QStringList phrase)
{
    // A free coroutine rather than a coroutine lambda: its parameters are copied into the
    // coroutine frame, so the hub lives until the key is stored. Captures of a lambda would live
    // in the closure, which may be gone after the first suspension. The other coroutines here take
    // their shared pointers by value for the same reason.
    const walletcore::PublicKey key = co_await hub->seedKeys().addSeed(std::move(name), std::move(password),
                                                                       std::move(phrase));
    co_return key.publicKey();
}

QCoro::Task<> requestAccount(std::shared_ptr<kestrom::KestromRepository> hub, kestrom::AccountToAdd account)
{
    // Nobody awaits this task, so a failure ends here as a log line. The repository notices it
    // only by no account appearing before its deadline.
    try {
        co_await hub->accounts().addAccount(std::move(account));
    } catch (const std::exception &error) {
        qCWarning(lcWalletAddLayer) << "the requested account was not added:" << error.what();
    }
}

QCoro::Task<> storeBiometryPassword(std::shared_ptr<kestrom::BiometryService> biometry, QString password,
                                    QString publicKey)
{
    walletcore::PublicKey key(std::move(publicKey));
    co_await biometry->setKeyPassword(std::move(password), std::move(key));
}

QCoro::Task<> enableBiometry(std::shared_ptr<kestrom::BiometryService> biometry)
{
    QString reason = S().wallet_biometry_reason();
    co_await biometry->setStatus(true, std::move(reason));
}

QCoro::Task<> activate(std::shared_ptr<kestrom::AccountProvider> accounts, QString address)
{
    walletcore::Address target(std::move(address));
    co_await accounts->setCurrentActiveAccount(std::move(target));
}

QCoro::Task<> checkPassword(QPointer<matrix::MatrixClient> client, QString password)
{
    if (!client) {
        crypto::wipe(password);
        throw std::runtime_error("no signed-in client");
    }
    // The failure is held back so that the password is wiped on both paths before the caller sees
    // the outcome. The exception is rethrown unchanged, because the repository reads the error
    // code of a MatrixException to recognise a rate limit.
    std::exception_ptr failure;
    try {
        co_await client->checkPassword(password);
    } catch (...) {
        failure = std::current_exception();
    }
    crypto::wipe(password);
    if (failure)
        std::rethrow_exception(failure);
}

// How long adding waits for a network that was away to answer.
constexpr std::chrono::seconds kNetworkWait{10};

QCoro::Task<> setUpTransport(std::function<QCoro::Task<void>()> connectAgain,
                             std::shared_ptr<WalletNetworkAttempt> attempt)
{
    // QCoro tasks start running at the call, so the flag is set before the caller goes on and a
    // second flow cannot start an attempt beside this one.
    attempt->running = true;
    try {
        co_await connectAgain();
    } catch (const std::exception &error) {
        qCWarning(lcWalletAddLayer) << "the wallet's network still cannot be reached:" << error.what();
    }
    // The flag is cleared before the count goes up: a waiter woken by the new count may then start
    // another attempt. A failed attempt counts too, since the waiters check the transport
    // themselves.
    attempt->running = false;
    attempt->finished.add(attempt->finished.value() + 1);
}

QCoro::Task<std::optional<QString>> unreachableNetwork(std::shared_ptr<kestrom::KestromRepository> hub,
                                                       std::function<QCoro::Task<void>()> connectAgain,
                                                       std::shared_ptr<kestrom::ConnectionsStorageService> store,
                                                       std::shared_ptr<WalletNetworkAttempt> attempt)
{
    // An empty optional means the network is reachable. An empty name still means unreachable,
    // because the caller tests the optional and not the text.
    if (hub->transports().hasTransport())
        co_return std::nullopt;
    const QString name = store ? store->currentConnection().common().name : QString();
    if (connectAgain && attempt) {
        // Read before an attempt is started, as that one may finish without suspending. With 3
        // attempts finished, before is 3 and the wait ends at 4, whether the attempt was started
        // here or by another flow.
        const int before = attempt->finished.value();
        if (!attempt->running) {
            // Dropping the task does not cancel it: the coroutine holds its own copies and may
            // outlast the wait below. A later caller then finds running set and joins it.
            auto running = setUpTransport(connectAgain, attempt);
            Q_UNUSED(running);
        }
        co_await attempt->finished.waitFor([before](const int &finished) { return finished > before; }, kNetworkWait);
        if (hub->transports().hasTransport())
            co_return std::nullopt;
    }
    co_return name;
}

QCoro::Task<bool> offersFace(std::shared_ptr<kestrom::BiometryService> biometry)
{
    const auto kinds = co_await biometry->getAvailableBiometry();
    co_return kinds.contains(kestrom::BiometricKind::face);
}

} // namespace

std::function<matrix::MatrixClient *()> activeClientOf(Matrix &accounts)
{
    // Holds a reference, so the accounts manager must outlive the returned function.
    return [&accounts] { return accounts.client(); };
}

WalletAddRepository::Services walletAddServices(const WalletAddLayer &layer,
                                               std::shared_ptr<IMatrixCredentialsRepository> credentials)
{
    // The hub, the registry and the credentials must be set; the biometry service and the client
    // may be null. The registry and credentials go in as bare pointers, so the caller must keep
    // their owners alive as long as the ports are used.
    WalletAddRepository::Services services;
    // Asked once, so the ports stay with this client even if another account becomes active during
    // the flow. The QPointer turns null when the client is deleted.
    QPointer<matrix::MatrixClient> client = layer.client ? layer.client() : nullptr;
    auto hub = layer.hub;
    // Without a user ID the seed's name loses its first part, and saveCredentials fails with
    // matrixCredentialsNotSet.
    services.userId = [client]() -> std::optional<QString> {
        if (!client || client->userId().isEmpty())
            return std::nullopt;
        return client->userId();
    };
    services.networkName = [hub] {
        const auto *network = currentNetwork(*hub);
        return network ? network->networkName() : QString();
    };
    services.defaultAccountName = [hub] {
        const auto *network = currentNetwork(*hub);
        return network ? network->defaultAccountName(network->defaultWalletType()) : QString();
    };
    services.unreachableNetwork = [hub, again = layer.connectAgain, store = layer.connections,
                                   attempt = layer.networkAttempt] {
        return unreachableNetwork(hub, again, store, attempt);
    };
    services.addSeed = [hub](QString name, QString password, QStringList phrase) {
        return addSeed(hub, std::move(name), std::move(password), std::move(phrase));
    };
    services.changeCurrentKey = [keys = layer.currentKeys](QString publicKey) {
        keys->changeCurrentKey(walletcore::PublicKey(std::move(publicKey)));
    };
    auto biometry = layer.biometry;
    services.biometryEnabled = [biometry] { return biometry && biometry->isEnabled(); };
    services.biometryAvailable = [biometry] { return biometry && biometry->isAvailable(); };
    // Needs no null check of its own: the repository calls it only after biometryEnabled has
    // answered true, which a missing service never does.
    services.storeBiometryPassword = [biometry](QString password, QString publicKey) {
        return storeBiometryPassword(biometry, std::move(password), std::move(publicKey));
    };
    // Left unset without a service; the repository then takes face biometrics as not offered and
    // enabling as nothing to do.
    if (biometry) {
        services.useFaceBiometry = [biometry] { return offersFace(biometry); };
        services.enableBiometry = [biometry] { return enableBiometry(biometry); };
    }
    services.accounts = [hub] {
        QList<WalletAddAccount> out;
        // A list that is not there yet reads as empty, and the repository then holds back its
        // request for an account until its grace period is over.
        if (const auto &list = hub->accountsStorage().accounts())
            for (const auto &entry : *list)
                out.append(accountOf(entry));
        return out;
    };
    // Points into the hub's storage; the hub captured by the neighbouring ports keeps it alive.
    services.accountsChanged = &hub->accountsStorage().accountsStream();
    services.requestAccount = [hub](QString name, QString publicKey) {
        const auto *network = currentNetwork(*hub);
        if (!network)
            return;
        kestrom::AccountToAdd account;
        account.name = std::move(name);
        account.publicKey = walletcore::PublicKey(std::move(publicKey));
        // The same wallet type that defaultAccountName is asked about, so the seed's name and the
        // requested account match.
        account.contract = network->defaultWalletType();
        account.workchain = 0;
        requestAccount(hub, std::move(account));
    };
    services.setCurrentActiveAccount = [accounts = layer.accounts](QString address) {
        return activate(accounts, std::move(address));
    };
    services.registry = layer.registry.get();
    services.credentials = credentials.get();
    services.checkPassword = [client](QString password) { return checkPassword(client, std::move(password)); };
    services.unlock = [client, local = layer.localRecoveryKey, remote = layer.remoteRecoveryKey](QString password) {
        return unlockKeyBackup(client, local, remote, std::move(password));
    };
    return services;
}

QCoro::Task<> unlockKeyBackup(QPointer<matrix::MatrixClient> client,
                              std::shared_ptr<ISecureBootstrapLocalStorage> local,
                              std::shared_ptr<ISecureBootstrapRemoteStorage> remote, QString password)
{
    // A missing client or store is no error for the caller: the wallet is added by then, and the
    // backup just stays locked.
    if (!client || !local) {
        crypto::wipe(password);
        qCWarning(lcWalletAddLayer) << "Unlock" << "no signed-in client or recovery-key store";
        co_return;
    }
    SecureBootstrapRepository bootstrap(*client, *local);
    bootstrap.createBootstrap();
    // Judged by what the server holds: the first sync may not have brought
    // the account's secret storage yet.
    const matrix::BootstrapStep first = co_await bootstrap.loadBootstrapState();
    // Despite its name, this step leads to no wiping here: it marks an account that has secret
    // storage to open, and initExists and unlock follow. Any other step ends the work quietly.
    if (first != matrix::BootstrapStep::AskWipeSecretStorage) {
        crypto::wipe(password);
        qCWarning(lcWalletAddLayer).noquote() << "Unlock" << "Invalid bootstrap state: " + matrix::stepName(first);
        co_return;
    }
    qCInfo(lcWalletAddLayer) << "Start unlocking...";
    std::optional<QString> localKey;
    // An unreadable local key counts as none, so the homeserver's copy still gets its chance.
    try {
        localKey = co_await local->recoveryKey();
    } catch (const std::exception &error) {
        qCWarning(lcWalletAddLayer) << "Unlock" << "the recovery key on this computer could not be read:" << error.what();
    }
    std::optional<QString> remoteKey;
    // Fetched even when a local key was found, because the answer also decides whether the
    // homeserver needs a copy.
    if (remote)
        remoteKey = co_await remote->getRecoveryKey(password);
    // The local key wins. With a local key and no remote one, the local key opens the storage and
    // is then uploaded; with only a remote one, that key is used and nothing is uploaded; with
    // both, the remote copy stays as it is.
    std::optional<QString> key = localKey ? localKey : remoteKey;
    if (!key)
        qCInfo(lcWalletAddLayer) << "Unlock" << "no recovery key on this computer or the homeserver";
    std::exception_ptr failure;
    try {
        if (key) {
            co_await bootstrap.initExists();
            co_await bootstrap.unlock(*key);
            // Reached only after unlock has returned, so a key on which it throws is not uploaded.
            // A refused upload is merely logged, as the storage is open already.
            if (!remoteKey && remote) {
                const bool kept = co_await remote->storeRecoveryKey(password, *key);
                if (!kept)
                    qCWarning(lcWalletAddLayer) << "Unlock" << "the recovery key was not kept on the homeserver";
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    crypto::wipe(password);
    for (auto *text : {&localKey, &remoteKey, &key})
        if (*text)
            crypto::wipe(**text);
    if (failure)
        std::rethrow_exception(failure);
    qCInfo(lcWalletAddLayer) << "Unlocking finished";
}

void registerWalletAdd(DiContainer &container, WalletAddLayer layer)
{
    // A store given in the layer takes precedence over the container's. This must come before the
    // closures below copy the layer, or they would keep the null.
    if (!layer.localRecoveryKey)
        layer.localRecoveryKey = container.resolveOrNull<ISecureBootstrapLocalStorage>();
    auto registry = layer.registry;
    // The repository is built on a reference to the registry, so the deleter holds the registry's
    // shared pointer and releases it only after the repository is deleted.
    auto credentials = std::shared_ptr<IMatrixCredentialsRepository>(
        new MatrixCredentialsRepository(*registry),
        [registry](IMatrixCredentialsRepository *made) { delete made; });
    container.registerSingleton<IMatrixCredentialsRepository>(credentials);
    auto flows = std::make_shared<walletadd::WalletAddFlows>([layer, credentials] {
        // The repository keeps the credentials store and the layer's
        // services it points at.
        auto services = walletAddServices(layer, credentials);
        // The ports hold bare pointers to the registry and credentials. The deleter carries their
        // owners, so they outlive the repository even if the container lets go of them first.
        auto keep = std::make_shared<std::pair<WalletAddLayer, std::shared_ptr<IMatrixCredentialsRepository>>>(
            layer, credentials);
        return std::shared_ptr<IWalletAddRepository>(new WalletAddRepository(std::move(services)),
                                                     [keep](IWalletAddRepository *made) { delete made; });
    });
    container.registerSingleton<wallet::IWalletEntryFlows>(flows);
    // Without a core there is nothing to generate a phrase with, so the phrase source is left
    // unregistered while the flows are still there.
    if (layer.core)
        container.registerSingleton<wallet::IWalletCreateRepository>(
            std::make_shared<wallet::WalletCreateRepository>(layer.core));
    auto sources = std::make_shared<EverAccountSources>();
    // The AuthManager comes in at the call; the wallet's services are bound now, through the
    // captured copy of the layer.
    sources->services = [layer](std::shared_ptr<AuthManager> auth) {
        return EverAccountManager::servicesOver(std::move(auth), layer.registry, layer.accounts, layer.hub,
                                                layer.currentKeys, layer.connections, layer.presets);
    };
    container.registerSingleton<EverAccountSources>(sources);
    container.registerSingleton<ILoginWallet>(std::make_shared<WalletLoginServices>(layer, credentials));
}

} // namespace quelt
