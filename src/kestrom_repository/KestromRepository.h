#pragma once

// The wallet repository hub: the one object through which the wallet layer
// reaches the wallet core. It owns the keystore, the accounts storage and
// the storage bridge they share, plays every repository role (transports,
// seeds and keys, accounts, native-coin wallets, token wallets, generic
// contracts, NFTs) through role objects that share its fields, publishes
// the user's seeds as one immutable list with what changed before each new
// list, and subscribes wallets, tokens and contracts again on a network
// change. Each role is registered under its own interface, all pointing at
// the one hub.

#include "AbiLoader.h"
#include "AccountRepositoryImpl.h"
#include "AccountsStorage.h"
#include "CurrentNetwork.h"
#include "GenericContractRepositoryImpl.h"
#include "KestromStorageRepository.h"
#include "KeyStore.h"
#include "NftRepositoryImpl.h"
#include "NtpTime.h"
#include "SeedKeyRepositoryImpl.h"
#include "TokenWalletRepositoryImpl.h"
#include "TonWalletRepositoryImpl.h"
#include "TransportRepositoryImpl.h"
#include "hub/SeedListChanges.h"

#include <ValueStream.h>
#include <keystore/NativeKeyStore.h>
#include <transport/LedgerConnection.h>
#include <keystore/SeedList.h>

#include <Clock.h>

#include <QCoroTask>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quelt {
class DiContainer;
}

namespace quelt::kestrom {

class ITransportRepository {
public:
    virtual ~ITransportRepository() = default;
};
class ISeedKeyRepository {
public:
    virtual ~ISeedKeyRepository() = default;
};
class IAccountRepository {
public:
    virtual ~IAccountRepository() = default;
};
class ITonWalletRepository {
public:
    virtual ~ITonWalletRepository() = default;
};
class ITokenWalletRepository {
public:
    virtual ~ITokenWalletRepository() = default;
};
class IGenericContractRepository {
public:
    virtual ~IGenericContractRepository() = default;
};
class INftRepository {
public:
    virtual ~INftRepository() = default;
};

// The hub on a single thread (the user-interface thread). Fields set by
// setupKestromAndStorage are empty until then: reading one earlier, or
// setting them twice, is a programming error naming the field.
class KestromRepository final : public QObject,
                                public ITransportRepository,
                                public ISeedKeyRepository,
                                public IAccountRepository,
                                public ITonWalletRepository,
                                public ITokenWalletRepository,
                                public IGenericContractRepository,
                                public INftRepository {
    Q_OBJECT
public:
    struct Dependencies {
        IKestromCore &core;
        TransportRepositoryImpl::CoreBinder bind;
        TransportRepositoryImpl::CurrencyRegistrar registerCurrency;
        TokenSubscriberFactory tokenSubscribers;
        // What the seed and account operations read of the current network;
        // built over the hub's own transport role.
        std::function<std::unique_ptr<ICurrentNetwork>(TransportRepositoryImpl &)> network;
        Clock *clock = nullptr; // the system clock when unset
        AbiLoader::Reader abiReader = {};
        walletcore::keystore::NativeKeyStore::Options keyStoreOptions = {};
    };

    explicit KestromRepository(Dependencies dependencies, QObject *parent = nullptr);
    ~KestromRepository() override;

    // --- Set-up -------------------------------------------------------------
    // Keeps the stores, creates the storage bridge over the repository
    // storage's core data and the Ledger connection over `ledger` (the
    // program's handler refuses every request), then the keystore and the
    // accounts storage on the bridge (each loaded before the next step), the
    // ABI loader and the role objects, and starts publishing whether any
    // seed exists. A failing step fails the call; what was set before it
    // stays set.
    QCoro::Task<void> setupKestromAndStorage(
        KestromStorageRepository &storage, ITokenWalletTransactionStore &tokenTransactions,
        ITonWalletTransactionStore &tonTransactions,
        std::shared_ptr<walletcore::transport::LedgerConnectionHandler> ledger =
            std::make_shared<walletcore::transport::LedgerConnectionHandlerImpl>());
    // Follows keys, accounts, hidden and external accounts, the transport
    // and the seed metadata; each later value of any of them rebuilds the
    // list and publishes the diff, then the list. The first list is built
    // at once and published without a diff. Needs a current transport.
    void setupSeedListUpdating();
    // Each later transport: native-coin wallets, token wallets and
    // contracts are subscribed again, one after another.
    void setupWalletsSubscriptions();
    void updateClockOffset(std::chrono::milliseconds offset);
    // How many native-coin wallets and token wallets are subscribed per
    // batch; kept for the role objects made later by the set-up.
    void setSubscriptionBatchSizes(int wallets, int tokenWallets);
    // Empties the keystore, then the accounts storage; the seed list
    // follows through its sources.
    QCoro::Task<void> clear();
    // Releases the keystore and the accounts storage and closes the seed
    // presence; the seed list and the diff stay readable.
    void dispose();

    // --- Fields -------------------------------------------------------------
    KeyStore &keyStore() const;
    AccountsStorage &accountsStorage() const;
    KestromStorageRepository &storageRepository() const;
    AbiLoader &abiLoader() const;
    walletcore::transport::LedgerConnection &ledgerConnection() const;
    NtpTime &ntpTime() { return m_ntpTime; }

    // --- Roles --------------------------------------------------------------
    TransportRepositoryImpl &transports() { return m_transports; }
    const ICurrentNetwork &currentNetwork() const { return *m_network; }
    SeedKeyRepositoryImpl &seedKeys() const;
    AccountRepositoryImpl &accounts() const;
    TonWalletRepositoryImpl &tonWallets() const;
    TokenWalletRepositoryImpl &tokenWallets() const;
    GenericContractRepositoryImpl &contracts() const;
    NftRepositoryImpl &nfts() const;

    // --- Seeds --------------------------------------------------------------
    // The current list; throws std::logic_error before the first build.
    const walletcore::keystore::SeedList &seedList() const;
    ValueStream<std::optional<walletcore::keystore::SeedList>> &seedListStream() { return m_seedList; }
    // Starts with the empty diff; each diff comes before the list it leads to.
    ValueStream<SeedListDiffChange> &seedChangesStream() { return m_seedChanges; }
    // Republished on every change of the key list, equal values included.
    ValueStream<std::optional<bool>> &hasAnySeeds() { return m_hasAnySeeds; }

    // The newest value of every source (absent ones read as empty).
    struct Sources {
        std::optional<std::vector<walletcore::AssetsList>> allAccounts;
        std::optional<std::vector<walletcore::keystore::KeyStoreEntry>> allKeys;
        std::optional<ExternalAccountsMap> externalAccounts;
        std::optional<std::vector<walletcore::Address>> hiddenAccounts;
        std::optional<SeedMetaMap> seedMeta;
    };
    void updateSeedList(const Sources &given, bool needTrackChanges = true);

private:
    void rebuild(const Sources &given);

    Dependencies m_deps;
    Clock &m_clock;
    NtpTime m_ntpTime;
    TransportRepositoryImpl m_transports;
    std::unique_ptr<ICurrentNetwork> m_network;

    std::optional<int> m_walletsBatchSize;
    std::optional<int> m_tokenWalletsBatchSize;
    KestromStorageRepository *m_storage = nullptr;
    std::unique_ptr<walletcore::keystore::IKeyStoreStorage> m_bridge;
    std::unique_ptr<KeyStore> m_keyStore;
    std::unique_ptr<AccountsStorage> m_accountsStorage;
    std::unique_ptr<AbiLoader> m_abiLoader;
    std::unique_ptr<walletcore::transport::LedgerConnection> m_ledger;
    std::unique_ptr<AccountRepositoryImpl> m_accountRole;
    std::unique_ptr<SeedKeyRepositoryImpl> m_seedKeyRole;
    std::unique_ptr<TonWalletRepositoryImpl> m_tonWalletRole;
    std::unique_ptr<TokenWalletRepositoryImpl> m_tokenWalletRole;
    std::unique_ptr<GenericContractRepositoryImpl> m_contractRole;
    std::unique_ptr<NftRepositoryImpl> m_nftRole;

    ValueStream<std::optional<walletcore::keystore::SeedList>> m_seedList{std::nullopt};
    ValueStream<SeedListDiffChange> m_seedChanges{SeedListDiffChange{}};
    ValueStream<std::optional<bool>> m_hasAnySeeds{std::nullopt};
    QObject m_listening;
    int m_seedTransportListener = 0;
    int m_walletTransportListener = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// Registers the hub, then the same object under each role, in this order:
// transports, seeds and keys, accounts, native-coin wallets, token wallets,
// generic contracts, NFTs. Runs once, at the wallet layer's start-up.
std::shared_ptr<KestromRepository> registerKestromRepository(DiContainer &container,
                                                             std::shared_ptr<KestromRepository> hub);

} // namespace quelt::kestrom
