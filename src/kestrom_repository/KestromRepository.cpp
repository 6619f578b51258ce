#include "KestromRepository.h"

#include <DiContainer.h>
#include <Subscription.h>
#include <transport/StorageBridge.h>

#include <QLoggingCategory>
#include <QPointer>

#include <stdexcept>

Q_LOGGING_CATEGORY(lcHub, "quelt.wallet.hub")

namespace quelt::kestrom {

using namespace walletcore::keystore;

namespace {

template <typename T>
T &requireField(const std::unique_ptr<T> &field, const char *name)
{
    if (!field)
        throw UnsetFieldError(name);
    return *field;
}

void requireUnset(bool set, const char *name)
{
    if (set)
        throw std::logic_error(std::string(name) + " is set a second time");
}

// After a network change: native-coin wallets, then token wallets, then
// contracts, each on the new transport. Stops when the hub has gone.
QCoro::Task<void> resubscribeAll(std::weak_ptr<bool> alive, TonWalletRepositoryImpl *wallets,
                                 TokenWalletRepositoryImpl *tokens, GenericContractRepositoryImpl *contracts)
{
    try {
        co_await wallets->updateTransportSubscriptions();
        if (alive.expired())
            co_return;
        co_await tokens->updateTokenTransportSubscriptions();
        if (alive.expired())
            co_return;
        contracts->updateContractTransportSubscriptions();
    } catch (const std::exception &error) {
        qCWarning(lcHub) << "Subscribing again after a network change failed:" << error.what();
    }
}

} // namespace

KestromRepository::KestromRepository(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_deps(std::move(dependencies)),
      m_clock(m_deps.clock ? *m_deps.clock : Clock::system()), m_ntpTime(m_clock),
      m_transports(m_deps.core, m_deps.bind, m_deps.registerCurrency)
{
    if (m_deps.network)
        m_network = m_deps.network(m_transports);
}

KestromRepository::~KestromRepository()
{
    *m_alive = false;
    if (m_seedTransportListener)
        m_transports.currentTransportStream().unlisten(m_seedTransportListener);
    if (m_walletTransportListener)
        m_transports.currentTransportStream().unlisten(m_walletTransportListener);
}

QCoro::Task<void> KestromRepository::setupKestromAndStorage(KestromStorageRepository &storage,
                                                            ITokenWalletTransactionStore &tokenTransactions,
                                                            ITonWalletTransactionStore &tonTransactions,
                                                            std::shared_ptr<walletcore::transport::LedgerConnectionHandler> ledger)
{
    requireUnset(m_storage != nullptr, "_storageRepository");
    if (!m_network)
        throw UnsetFieldError("currentNetwork");
    m_storage = &storage;
    // Both set forms and both remove forms reach the same storage calls.
    KestromStorageRepository *repo = &storage;
    m_bridge = walletcore::transport::StorageBridge::create(
        [repo](QString key) { return repo->getStorageData(std::move(key)); },
        [repo](QString key, QString value) { return repo->setStorageData(std::move(key), std::move(value)); },
        [repo](QString key, QString value) { return repo->setStorageData(std::move(key), std::move(value)); },
        [repo](QString key) { return repo->removeStorageData(std::move(key)); },
        [repo](QString key) { return repo->removeStorageData(std::move(key)); });
    m_ledger = walletcore::transport::LedgerConnection::create(std::move(ledger));
    m_keyStore = co_await KeyStore::create(*m_bridge, m_deps.keyStoreOptions);
    m_accountsStorage = co_await AccountsStorage::create(*m_bridge, m_deps.core);
    m_abiLoader = std::make_unique<AbiLoader>(m_deps.abiReader);

    m_accountRole = std::make_unique<AccountRepositoryImpl>(*m_accountsStorage, storage, *m_keyStore, *m_network);
    m_seedKeyRole = std::make_unique<SeedKeyRepositoryImpl>(*m_keyStore, storage, *m_accountRole, *m_network);
    KeyStore *keys = m_keyStore.get();
    m_tonWalletRole = std::make_unique<TonWalletRepositoryImpl>(
        m_deps.core, m_transports, tonTransactions,
        [keys] {
            std::vector<walletcore::PublicKey> out;
            for (const KeyStoreEntry &entry : keys->getEntries())
                out.emplace_back(entry.publicKey);
            return out;
        },
        m_ntpTime, m_clock);
    m_tokenWalletRole = std::make_unique<TokenWalletRepositoryImpl>(m_transports, m_deps.tokenSubscribers,
                                                                    tokenTransactions, m_clock);
    if (m_walletsBatchSize)
        m_tonWalletRole->walletsBatchSize = *m_walletsBatchSize;
    if (m_tokenWalletsBatchSize)
        m_tokenWalletRole->tokenWalletsBatchSize = *m_tokenWalletsBatchSize;
    m_contractRole = std::make_unique<GenericContractRepositoryImpl>(m_deps.core, m_transports, m_ntpTime, m_clock);
    m_nftRole = std::make_unique<NftRepositoryImpl>(m_deps.core, m_transports, *m_abiLoader);

    // Every emission of the key list, the current one first.
    auto publishPresence = [this](const std::optional<KeyStore::Entries> &entries) {
        m_hasAnySeeds.add(entries && !entries->empty());
    };
    publishPresence(m_keyStore->keys());
    m_keyStore->keysStream().subscribe(&m_listening, publishPresence);
}

void KestromRepository::setupSeedListUpdating()
{
    if (!m_transports.hasTransport())
        throw UnsetFieldError("currentTransport");
    KeyStore &keys = keyStore();
    AccountsStorage &accounts = accountsStorage();
    KestromStorageRepository &storage = storageRepository();

    keys.keysStream().subscribe(&m_listening, [this](const std::optional<KeyStore::Entries> &value) {
        Sources given;
        given.allKeys = value.value_or(KeyStore::Entries{});
        rebuild(given);
    });
    accounts.accountsStream().subscribe(&m_listening, [this](const std::optional<AccountsStorage::Accounts> &value) {
        Sources given;
        given.allAccounts = value.value_or(AccountsStorage::Accounts{});
        rebuild(given);
    });
    storage.hiddenAccountsStream().subscribe(
        &m_listening, [this](const std::optional<std::vector<walletcore::Address>> &value) {
        Sources given;
        given.hiddenAccounts = value.value_or(std::vector<walletcore::Address>{});
        rebuild(given);
    });
    storage.externalAccountsStream().subscribe(&m_listening, [this](const std::optional<ExternalAccountsMap> &value) {
        Sources given;
        given.externalAccounts = value.value_or(ExternalAccountsMap{});
        rebuild(given);
    });
    storage.seedMetaStream().subscribe(&m_listening, [this](const std::optional<SeedMetaMap> &value) {
        Sources given;
        given.seedMeta = value.value_or(SeedMetaMap{});
        rebuild(given);
    });
    // The subject replays its current strategy at once: that one is skipped.
    // The subject calls copies of its listeners: the flag is shared.
    auto replay = std::make_shared<bool>(true);
    m_seedTransportListener = m_transports.currentTransportStream().listen([this, replay](const SharedStrategy &) {
        if (std::exchange(*replay, false))
            return;
        rebuild(Sources{});
    });
    *replay = false;

    updateSeedList(Sources{}, false);
}

void KestromRepository::rebuild(const Sources &given)
{
    // A rebuild that fails publishes nothing: the previous list and diff
    // stay current.
    try {
        updateSeedList(given);
    } catch (const std::exception &error) {
        qCWarning(lcHub) << "Rebuilding the seed list failed:" << error.what();
    }
}

void KestromRepository::updateSeedList(const Sources &given, bool needTrackChanges)
{
    if (!m_transports.hasTransport())
        throw UnsetFieldError("currentTransport");
    const KestromStorageRepository &storage = storageRepository();
    SeedList list = buildSeeds(
        given.allAccounts ? *given.allAccounts : accountsStorage().accounts().value_or(AccountsStorage::Accounts{}),
        given.allKeys ? *given.allKeys : keyStore().keys().value_or(KeyStore::Entries{}),
        given.externalAccounts ? *given.externalAccounts : storage.externalAccounts().value_or(ExternalAccountsMap{}),
        given.hiddenAccounts ? *given.hiddenAccounts
                             : m_storage->hiddenAccountsStream().value().value_or(std::vector<walletcore::Address>{}),
        given.seedMeta ? *given.seedMeta : storage.seedMeta().value_or(SeedMetaMap{}));
    if (needTrackChanges)
        m_seedChanges.add(findChanges(m_seedList.value().value_or(SeedList{}), list));
    m_seedList.add(std::move(list));
}

void KestromRepository::setupWalletsSubscriptions()
{
    TonWalletRepositoryImpl &wallets = tonWallets();
    TokenWalletRepositoryImpl &tokens = tokenWallets();
    GenericContractRepositoryImpl &contractRole = contracts();
    auto replay = std::make_shared<bool>(true);
    m_walletTransportListener = m_transports.currentTransportStream().listen(
        [alive = std::weak_ptr<bool>(m_alive), wallets = &wallets, tokens = &tokens, contractRole = &contractRole,
         replay](const SharedStrategy &) {
            if (std::exchange(*replay, false))
                return;
            resubscribeAll(alive, wallets, tokens, contractRole);
        });
    *replay = false;
}

void KestromRepository::updateClockOffset(std::chrono::milliseconds offset)
{
    m_ntpTime.setOffset(offset);
    m_deps.core.updateClockOffset(offset.count());
}

void KestromRepository::setSubscriptionBatchSizes(int wallets, int tokenWallets)
{
    m_walletsBatchSize = wallets;
    m_tokenWalletsBatchSize = tokenWallets;
    if (m_tonWalletRole)
        m_tonWalletRole->walletsBatchSize = wallets;
    if (m_tokenWalletRole)
        m_tokenWalletRole->tokenWalletsBatchSize = tokenWallets;
}

QCoro::Task<void> KestromRepository::clear()
{
    KeyStore &keys = keyStore();
    AccountsStorage &accounts = accountsStorage();
    co_await keys.clearStore();
    co_await accounts.clear();
}

void KestromRepository::dispose()
{
    if (m_keyStore)
        m_keyStore->dispose();
    if (m_accountsStorage)
        m_accountsStorage->dispose();
    m_hasAnySeeds.close();
}

KeyStore &KestromRepository::keyStore() const { return requireField(m_keyStore, "_keyStore"); }
AccountsStorage &KestromRepository::accountsStorage() const
{
    return requireField(m_accountsStorage, "_accountsStorage");
}
KestromStorageRepository &KestromRepository::storageRepository() const
{
    if (!m_storage)
        throw UnsetFieldError("_storageRepository");
    return *m_storage;
}
AbiLoader &KestromRepository::abiLoader() const { return requireField(m_abiLoader, "_abiLoader"); }
walletcore::transport::LedgerConnection &KestromRepository::ledgerConnection() const
{
    return requireField(m_ledger, "_ledgerConnection");
}
SeedKeyRepositoryImpl &KestromRepository::seedKeys() const { return requireField(m_seedKeyRole, "seedKeys"); }
AccountRepositoryImpl &KestromRepository::accounts() const { return requireField(m_accountRole, "accounts"); }
TonWalletRepositoryImpl &KestromRepository::tonWallets() const
{
    return requireField(m_tonWalletRole, "tonWallets");
}
TokenWalletRepositoryImpl &KestromRepository::tokenWallets() const
{
    return requireField(m_tokenWalletRole, "tokenWallets");
}
GenericContractRepositoryImpl &KestromRepository::contracts() const
{
    return requireField(m_contractRole, "contracts");
}
NftRepositoryImpl &KestromRepository::nfts() const { return requireField(m_nftRole, "nfts"); }

const SeedList &KestromRepository::seedList() const
{
    if (!m_seedList.value())
        throw std::logic_error("the seed list is read before it is built");
    return *m_seedList.value();
}

std::shared_ptr<KestromRepository> registerKestromRepository(DiContainer &container,
                                                             std::shared_ptr<KestromRepository> hub)
{
    container.registerSingleton<KestromRepository>(hub);
    container.registerSingleton<ITransportRepository>(std::shared_ptr<ITransportRepository>(hub, hub.get()));
    container.registerSingleton<ISeedKeyRepository>(std::shared_ptr<ISeedKeyRepository>(hub, hub.get()));
    container.registerSingleton<IAccountRepository>(std::shared_ptr<IAccountRepository>(hub, hub.get()));
    container.registerSingleton<ITonWalletRepository>(std::shared_ptr<ITonWalletRepository>(hub, hub.get()));
    container.registerSingleton<ITokenWalletRepository>(std::shared_ptr<ITokenWalletRepository>(hub, hub.get()));
    container.registerSingleton<IGenericContractRepository>(
        std::shared_ptr<IGenericContractRepository>(hub, hub.get()));
    container.registerSingleton<INftRepository>(std::shared_ptr<INftRepository>(hub, hub.get()));
    return hub;
}

} // namespace quelt::kestrom
