#pragma once

#include "BiometryService.h"
#include "NtpService.h"
#include "SntpClient.h"
#include "StorageManagerService.h"
#include "WalletServices.h"
#include "lifecycle/AppLifecycle.h"
#include "network/WalletApis.h"
#include "records/ConnectionRecords.h"
#include "transfer/FeeRecipients.h"

#include <DiContainer.h>
#include <Clock.h>
#include <keystore/NativeKeyStore.h>

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <typeinfo>

namespace quelt {
class ISecureStorage;
namespace matrix {
class IHttpTransport;
}
} // namespace quelt

namespace quelt::kestrom {

class ConnectionsStorageService;
class CurrentAccountsService;
class CurrentKeyService;
class CurrentSeedService;
class IEncryptedKeyValueStore;
class KestromCore;
class PresetsConfigReader;
class PresetsConnectionService;
class WalletFeeService;
class AssetsService;
class BalanceService;
class CurrenciesService;
class CurrencyConvertService;
using FoundTonTransaction = walletcore::TransactionWithData<walletcore::TransactionAdditionalInfo>;
template <typename Found>
class TonWalletStorageService;
template <typename Found>
class TokenWalletStorageService;
using TonTransactionsStore = TonWalletStorageService<FoundTonTransaction>;
using TokenTransactionsStore = TokenWalletStorageService<FoundTokenTransaction>;

// The wallet layer's own service locator, one per process: a DiContainer
// whose containers are registered by type and name. Its registrations are
// never removed.
DiContainer &walletLocator();

// The object registered for T in the wallet locator; throws
// NotRegisteredError when there is none.
template <typename T>
std::shared_ptr<T> inject()
{
    return walletLocator().resolve<T>();
}

// A reference the facade takes once: setting it twice or reading it unset
// is a programming error.
template <typename T>
class LateReference {
public:
    void set(std::shared_ptr<T> value)
    {
        if (m_value)
            throw std::logic_error("a wallet service reference was set twice");
        m_value = std::move(value);
    }
    T &get() const
    {
        if (!m_value)
            throw std::logic_error("a wallet service reference was read before the start-up took it");
        return *m_value;
    }
    bool isSet() const { return m_value != nullptr; }
    const std::shared_ptr<T> &shared() const { return m_value; }

private:
    std::shared_ptr<T> m_value;
};

// What the wallet layer's start-up is given by the application.
struct KestromHelperOptions {
    // The locator to fill; the process-wide wallet locator when null.
    DiContainer *locator = nullptr;
    // Where the containers and the encrypted store live; the per-user wallet
    // folder when empty.
    QString storageFolder;
    SntpServer ntpServer;
    WalletApiSettings apis;
    FeeRecipientSettings feeRecipients;
    DefaultNetworkSettings defaultNetwork;
    tonconnect::TonConnectBridgeSettings tonConnectBridge;
    tonconnect::AppLinksSettings appLinks;
    // Where the operating system's links come in; a source nothing feeds
    // when null.
    std::shared_ptr<tonconnect::AppLinksSource> appLinksSource;
    // Keeps the encrypted store's key and the legacy flags (required).
    std::shared_ptr<ISecureStorage> secureStorage;
    // Qt's network stack when null.
    std::shared_ptr<matrix::IHttpTransport> http;
    // The window system's lifecycle when null.
    std::shared_ptr<AppLifecycleService> lifecycle;
    // None available when null.
    std::shared_ptr<ILocalAuthentication> localAuthentication;
    // An SNTP client of ntpServer when null.
    std::shared_ptr<INtpClient> ntpClient;
    // The SQLCipher store in the storage folder when null.
    std::shared_ptr<IEncryptedKeyValueStore> encryptedStore;
    // The bundle's resources (":/") when empty.
    QString resourcesRoot;
    Clock *clock = nullptr;
    walletcore::keystore::NativeKeyStore::Options keyStoreOptions = {};
    // Replaces the named steps' work (diagnostics and tests); the logging
    // around each step stays.
    std::map<QString, std::function<QCoro::Task<void>()>> stepOverrides;
};

// The facade of the wallet layer. init() brings the layer up once, in
// twelve steps that each run after the previous one and are each logged; a
// failing step is logged with its error and the next one runs. Then the
// facade takes its references to the main services out of the locator,
// the one phase that can make init() fail.
//
// Registrations are made once per process: a later facade (after a start
// that failed) finds the earlier registrations and works on those objects
// instead of failing at the first one.
class KestromHelper {
public:
    static const QStringList &stepNames();

    explicit KestromHelper(KestromHelperOptions options);
    ~KestromHelper();
    KestromHelper(const KestromHelper &) = delete;
    KestromHelper &operator=(const KestromHelper &) = delete;

    // A second call does nothing, also while the first runs or after it failed.
    QCoro::Task<void> init();
    // Releases the hub's keystore, accounts storage and storage bridge;
    // nothing when init never took the hub.
    void dispose();
    // The network step again, for a start-up whose network could not be
    // reached: the current connection's transport, then the seed-list
    // updating and the wallet subscriptions that follow it. Throws as the
    // connection service's set-up does; call it only while there is no
    // transport.
    QCoro::Task<void> connectAgain();

    // One line per step and the final line; error texts are scrubbed of secrets.
    const QStringList &stepLog() const { return m_stepLog; }
    DiContainer &locator() const { return *m_locator; }

    KestromRepository &kestrom() const { return m_kestrom.get(); }
    AppLifecycleService &appLifecycleService() const { return m_appLifecycleService.get(); }
    AssetsService &assetsService() const { return m_assetsService.get(); }
    BalanceService &balanceService() const { return m_balanceService.get(); }
    BiometryService &biometryService() const { return m_biometryService.get(); }
    CurrenciesService &currenciesService() const { return m_currenciesService.get(); }
    CurrencyConvertService &currencyConvertService() const { return m_currencyConvertService.get(); }
    CurrentAccountsService &currentAccountsService() const { return m_currentAccountsService.get(); }
    CurrentSeedService &currentSeedService() const { return m_currentSeedService.get(); }
    CurrentKeyService &currentKeyService() const { return m_currentKeyService.get(); }
    WalletFeeService &walletFeeService() const { return m_walletFeeService.get(); }
    TonTransactionsStore &tonWalletStorageService() const { return m_tonWalletStorageService.get(); }
    TokenTransactionsStore &tokenWalletStorageService() const { return m_tokenWalletStorageService.get(); }
    StorageManagerService &storageManagerService() const { return m_storageManagerService.get(); }
    ConnectionsStorageService &connectionsStorageService() const { return m_connectionsStorageService.get(); }
    PermissionsService &permissionsService() const { return m_permissionsService.get(); }
    PresetsConnectionService &presetsConnectionService() const { return m_presetsConnectionService.get(); }
    PresetsConfigReader &presetsConfigReader() const { return m_presetsConfigReader.get(); }
    std::shared_ptr<KestromRepository> kestromShared() const { return m_kestrom.shared(); }
    std::shared_ptr<CurrentAccountsService> currentAccountsShared() const { return m_currentAccountsService.shared(); }
    std::shared_ptr<StorageManagerService> storageManagerShared() const { return m_storageManagerService.shared(); }
    // The price polling that signing out stops (the currencies service).
    std::shared_ptr<IPricePolling> pricePolling() const;

private:
    QCoro::Task<void> runStep(int index);
    QCoro::Task<void> initBridge();
    QCoro::Task<void> configureKestromDi();
    // Plain code: the registrations' closures never live in a coroutine frame.
    void registerWalletServices();
    QCoro::Task<void> configureEncryptedStorage();
    QCoro::Task<void> fetchConnectionsList();
    QCoro::Task<void> migrateStorage();
    QCoro::Task<void> configureStorageServices();
    QCoro::Task<void> configureNtpService();
    QCoro::Task<void> configureKestrom();
    QCoro::Task<void> configureBiometry();
    QCoro::Task<void> configureConnectionService();
    QCoro::Task<void> configureFeatureServices();
    QCoro::Task<void> configureWalletFeeService();
    void takeReferences();

    KestromHelperOptions m_options;
    DiContainer *m_locator;
    QStringList m_stepLog;
    bool m_started = false;

    LateReference<KestromRepository> m_kestrom;
    LateReference<AppLifecycleService> m_appLifecycleService;
    LateReference<AssetsService> m_assetsService;
    LateReference<BalanceService> m_balanceService;
    LateReference<BiometryService> m_biometryService;
    LateReference<CurrenciesService> m_currenciesService;
    LateReference<CurrencyConvertService> m_currencyConvertService;
    LateReference<CurrentAccountsService> m_currentAccountsService;
    LateReference<CurrentSeedService> m_currentSeedService;
    LateReference<CurrentKeyService> m_currentKeyService;
    LateReference<WalletFeeService> m_walletFeeService;
    LateReference<TonTransactionsStore> m_tonWalletStorageService;
    LateReference<TokenTransactionsStore> m_tokenWalletStorageService;
    LateReference<StorageManagerService> m_storageManagerService;
    LateReference<ConnectionsStorageService> m_connectionsStorageService;
    LateReference<PermissionsService> m_permissionsService;
    LateReference<PresetsConnectionService> m_presetsConnectionService;
    LateReference<PresetsConfigReader> m_presetsConfigReader;
};

} // namespace quelt::kestrom
