#include "TokenWalletRepositoryImpl.h"

#include "GroupedTasks.h"

#include <QLoggingCategory>

#include <algorithm>
#include <set>

namespace quelt::kestrom {

Q_LOGGING_CATEGORY(lcTokenWalletRepository, "quelt.wallet.tokenwallets")


namespace {

QCoro::Task<void> keepFound(ITokenWalletTransactionStore *store, QString group, int networkId, Address owner,
                            Address root, std::vector<FoundTokenTransaction> found)
{
    try {
        co_await store->addFoundTransactions(group, networkId, owner, root, std::move(found));
    } catch (const std::exception &e) {
        qCWarning(lcTokenWalletRepository) << "found token transactions were not stored:" << e.what();
    }
}

} // namespace

TokenWalletStateNotInitializedException::TokenWalletStateNotInitializedException(
    const Address &owner, const Address &rootTokenContract, const std::optional<QString> &subscriptionError)
    : std::runtime_error([&] {
          QString text = QStringLiteral("`TokenWalletState.wallet` was not initialized. Owner: ") + owner.address()
                         + QStringLiteral(".\nRoot Token Contract: ") + rootTokenContract.address()
                         + QStringLiteral(".\n");
          if (subscriptionError)
              text += QStringLiteral("Subscription error: ") + *subscriptionError + QStringLiteral(".\n");
          return text.toStdString();
      }())
{
}

// --- Private records ------------------------------------------------------------

// The repository's listeners on one token wallet's streams.
struct TokenWalletRepositoryImpl::Listeners {
    std::shared_ptr<SubscribedTokenWallet> wallet;
    int balance = 0, found = 0;

    void close()
    {
        wallet->onBalanceChangedStream().unlisten(balance);
        wallet->onTransactionsFoundStream().unlisten(found);
    }
};

// --- Construction -----------------------------------------------------------------

TokenWalletRepositoryImpl::TokenWalletRepositoryImpl(TransportRepositoryImpl &transports,
                                                     TokenSubscriberFactory subscribers,
                                                     ITokenWalletTransactionStore &store, Clock &clock)
    : m_transports(transports), m_subscriberFactory(std::move(subscribers)), m_store(store), m_clock(clock),
      m_map(std::make_shared<TokenWalletsMap>())
{
    m_published.add(m_map);
}

TokenWalletRepositoryImpl::~TokenWalletRepositoryImpl()
{
    *m_alive = false;
    for (auto &[key, listeners] : m_listeners)
        listeners->close();
    for (auto &[key, slot] : m_pollingQueues)
        PollingSlot::dispose(std::move(slot));
}

std::vector<TokenWalletState> TokenWalletRepositoryImpl::tokenWallets() const
{
    std::vector<TokenWalletState> list;
    list.reserve(m_map->size());
    for (const auto &[key, state] : *m_map)
        list.push_back(state);
    return list;
}

TokenWalletsMap &TokenWalletRepositoryImpl::editableMap()
{
    // Ours and the subject's latest value: anyone else still reads it.
    if (m_map.use_count() > 2)
        m_map = std::make_shared<TokenWalletsMap>(*m_map);
    return *m_map;
}

void TokenWalletRepositoryImpl::publish() { m_published.add(m_map); }

std::shared_ptr<GenericTokenSubscriber> TokenWalletRepositoryImpl::subscriberFor(const SharedStrategy &strategy)
{
    // One subscriber per network: made on first use, dropped with it.
    if (!m_subscriber || m_subscriberStrategy.lock() != strategy) {
        if (!m_subscriberFactory)
            throw std::runtime_error("no token wallets can be subscribed on this network");
        m_subscriber = m_subscriberFactory(strategy->tokenType);
        m_subscriberStrategy = strategy;
    }
    return m_subscriber;
}

// --- Subscriptions -------------------------------------------------------------------

QCoro::Task<TokenWalletState> TokenWalletRepositoryImpl::subscribeToken(Address owner, Address rootTokenContract)
{
    TokenWalletKey key{std::move(owner), std::move(rootTokenContract)};
    co_return co_await subscribeLocked(std::move(key), false);
}

QCoro::Task<TokenWalletState> TokenWalletRepositoryImpl::subscribeLocked(TokenWalletKey key, bool reuseStored)
{
    const SharedStrategy strategy = m_transports.currentTransport();
    KeyedLocks<TokenWalletKey>::Use use;
    use.hold = co_await m_locks.take(use, key, true)->write();

    if (reuseStored) {
        // Whoever held the lock before may have subscribed it meanwhile.
        if (const auto stored = m_map->find(key); stored != m_map->end())
            co_return stored->second;
    }
    // The network's own subscriber, unless this repository was given its
    // own subscribers.
    std::shared_ptr<GenericTokenWallet> wallet;
    if (!m_subscriberFactory && strategy->subscribeToken) {
        wallet = co_await strategy->subscribeToken(key.first, key.second, strategy->core);
    } else {
        const std::shared_ptr<GenericTokenSubscriber> subscriber = subscriberFor(strategy);
        wallet = co_await subscriber->subscribeToken(key.first, key.second, strategy->core);
    }
    if (!*m_alive) {
        wallet->dispose();
        throw CoreReleasedError("the token wallet repository is gone");
    }
    co_return addTokenWalletInst(std::move(wallet));
}

TokenWalletState TokenWalletRepositoryImpl::addTokenWalletInst(std::shared_ptr<GenericTokenWallet> wallet)
{
    const SharedStrategy strategy = m_transports.currentTransport();
    TokenWalletState state{wallet->wallet().owner(), wallet->wallet().rootTokenContract(), wallet, nullptr, {}};
    const TokenWalletKey key = state.key();
    auto &map = editableMap();
    std::shared_ptr<GenericTokenWallet> replaced;
    if (const auto it = map.find(key); it != map.end() && it->second.wallet && it->second.wallet != wallet)
        replaced = it->second.wallet;
    map[key] = state;
    listenTo(key, wallet, strategy);
    if (replaced) {
        // A wallet replaced by a later subscription goes away; a queue that
        // polled it polls the new one.
        replaced->dispose();
        if (const auto queue = m_pollingQueues.find(key); queue != m_pollingQueues.end()) {
            PollingSlot::retire(std::move(queue->second), m_retiredSlots.get());
            queue->second = makeSlot(wallet, strategy->pollingConfig.tokenWalletRefreshInterval);
            queue->second->queue->start();
        }
    }
    publish();
    return state;
}

void TokenWalletRepositoryImpl::listenTo(const TokenWalletKey &key, const std::shared_ptr<GenericTokenWallet> &wallet,
                                         const SharedStrategy &strategy)
{
    if (const auto old = m_listeners.find(key); old != m_listeners.end())
        old->second->close();
    auto listeners = std::make_unique<Listeners>();
    listeners->wallet = wallet->sharedWallet();
    // Found transactions are kept under the network the wallet was
    // subscribed on.
    const QString group = strategy->transport->group();
    const int networkId = strategy->transport->networkId();
    ITokenWalletTransactionStore *store = &m_store;
    const Address owner = key.first;
    const Address root = key.second;
    listeners->balance = listeners->wallet->onBalanceChangedStream().listen([](const BigInt &) {});
    listeners->found = listeners->wallet->onTransactionsFoundStream().listen(
        [store, group, networkId, owner, root](const FoundTokenTransactions &found) {
            keepFound(store, group, networkId, owner, root, found.first);
        });
    m_listeners[key] = std::move(listeners);
}

std::optional<TokenWalletState> TokenWalletRepositoryImpl::removeTokenWalletInst(const Address &owner,
                                                                                 const Address &rootTokenContract)
{
    const TokenWalletKey key{owner, rootTokenContract};
    std::optional<TokenWalletState> removed;
    if (const auto it = m_map->find(key); it != m_map->end()) {
        removed = it->second;
        editableMap().erase(key);
    }
    if (const auto listeners = m_listeners.find(key); listeners != m_listeners.end()) {
        listeners->second->close();
        m_listeners.erase(listeners);
    }
    if (removed)
        publish(); // an unchanged map is not published again
    return removed;
}

QCoro::Task<TokenWalletState> TokenWalletRepositoryImpl::getTokenWallet(Address owner, Address rootTokenContract)
{
    const TokenWalletKey key{std::move(owner), std::move(rootTokenContract)};
    std::optional<TokenWalletState> found;
    if (KeyedLocks<TokenWalletKey>::Use use; const auto lock = m_locks.take(use, key, false)) {
        use.hold = co_await lock->read();
        if (const auto it = m_map->find(key); it != m_map->end())
            found = it->second;
    } else if (const auto it = m_map->find(key); it != m_map->end()) {
        found = it->second;
    }
    if (found)
        co_return *found;
    co_return co_await subscribeLocked(key, true);
}

QCoro::Task<void> TokenWalletRepositoryImpl::unsubscribeToken(Address owner, Address rootTokenContract)
{
    const TokenWalletKey key{std::move(owner), std::move(rootTokenContract)};
    KeyedLocks<TokenWalletKey>::Use use;
    if (const auto lock = m_locks.take(use, key, false))
        use.hold = co_await lock->write();
    const std::optional<TokenWalletState> removed = removeTokenWalletInst(key.first, key.second);
    if (const auto queue = m_pollingQueues.find(key); queue != m_pollingQueues.end()) {
        PollingSlot::retire(std::move(queue->second), m_retiredSlots.get());
        m_pollingQueues.erase(queue);
    }
    if (removed && removed->wallet)
        removed->wallet->dispose();
}

std::vector<TokenWalletKey> TokenWalletRepositoryImpl::wantedPairs(const std::vector<AssetsList> &accounts,
                                                                   const QString &group) const
{
    std::vector<TokenWalletKey> pairs;
    for (const AssetsList &account : accounts) {
        for (const auto &[assetsGroup, assets] : account.additionalAssets) {
            if (assetsGroup != group)
                continue;
            for (const auto &token : assets.tokenWallets)
                pairs.emplace_back(account.address(), token.rootTokenContract);
            break;
        }
    }
    return pairs;
}

QCoro::Task<void> TokenWalletRepositoryImpl::updateTokenSubscriptions(std::vector<AssetsList> accounts)
{
    const QString group = m_transports.currentTransport()->transport->group();
    std::vector<TokenWalletKey> pairs = wantedPairs(accounts, group);
    m_lastUpdatedAccounts = std::move(accounts);
    m_lastNetworkGroup = group;
    co_await updatePairs(std::move(pairs));
}

QCoro::Task<void> TokenWalletRepositoryImpl::updatePairs(std::vector<TokenWalletKey> pairs)
{
    const std::shared_ptr<LatestOperation::Operation> operation = co_await m_updates.begin();
    try {
        co_await updatePairsNow(std::move(pairs), operation);
    } catch (...) {
        m_updates.finish(operation);
        throw;
    }
    m_updates.finish(operation);
}

QCoro::Task<void> TokenWalletRepositoryImpl::updatePairsNow(std::vector<TokenWalletKey> pairs,
                                                            std::shared_ptr<LatestOperation::Operation> operation)
{
    if (operation->cancelled)
        co_return; // a newer list came while the older one finished
    const std::set<TokenWalletKey> wanted(pairs.begin(), pairs.end());
    std::vector<TokenWalletKey> toRemove;
    for (const auto &[key, state] : *m_map)
        if (!wanted.contains(key))
            toRemove.push_back(key);
    std::vector<TokenWalletKey> toAdd;
    std::set<TokenWalletKey> adding;
    for (const auto &key : pairs)
        if (!m_map->contains(key) && adding.insert(key).second)
            toAdd.push_back(key);

    std::vector<QCoro::Task<void>> removals;
    for (const TokenWalletKey &key : toRemove)
        removals.push_back(unsubscribeToken(key.first, key.second));
    co_await awaitEach(std::move(removals));

    const std::function<QCoro::Task<void>(std::size_t)> subscribe = [this, &toAdd](std::size_t i) {
        return subscribeTokenAsset(toAdd[i]);
    };
    co_await runInGroups(operation, toAdd.size(), tokenWalletsBatchSize, subscribe, m_clock);
}

QCoro::Task<void> TokenWalletRepositoryImpl::subscribeTokenAsset(TokenWalletKey key)
{
    if (!m_transports.hasTransport() || m_transports.currentTransport()->core->disposed())
        co_return;
    std::exception_ptr failure;
    try {
        co_await subscribeToken(key.first, key.second);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure || !*m_alive)
        co_return;
    const QString text = failureText(failure);
    qCCritical(lcTokenWalletRepository).noquote()
        << "_subscribeTokenAsset" << key.first.address() << key.second.address() << text;
    editableMap()[key] = TokenWalletState{key.first, key.second, nullptr, failure, text};
    publish();
}

void TokenWalletRepositoryImpl::closeAllTokenSubscriptions()
{
    stopPollingToken();
    for (auto &[key, listeners] : m_listeners)
        listeners->close();
    m_listeners.clear();
    const SharedTokenWalletsMap before = m_map;
    for (const auto &[key, state] : *before)
        if (state.wallet)
            state.wallet->dispose();
    m_map = std::make_shared<TokenWalletsMap>();
    publish();
    m_locks.dropUnused();
}

QCoro::Task<void> TokenWalletRepositoryImpl::updateTokenTransportSubscriptions()
{
    co_await m_updates.cancelRunning();
    closeAllTokenSubscriptions();
    if (!m_lastUpdatedAccounts || !m_lastNetworkGroup)
        co_return;
    const QString group = m_transports.currentTransport()->transport->group();
    m_lastNetworkGroup = group;
    const std::vector<TokenWalletKey> pairs = wantedPairs(*m_lastUpdatedAccounts, group);
    co_await updatePairs(pairs);
    for (const auto &[owner, root] : pairs)
        co_await startPollingToken(owner, root, false);
}

// --- Polling ---------------------------------------------------------------------------

std::unique_ptr<PollingSlot>
TokenWalletRepositoryImpl::makeSlot(const std::shared_ptr<GenericTokenWallet> &wallet,
                                    std::chrono::milliseconds interval)
{
    auto slot = std::make_unique<PollingSlot>();
    slot->refresher = std::make_unique<AccountRefresher<SubscribedTokenWallet>>(wallet->sharedWallet());
    slot->queue = std::make_unique<RefreshPollingQueue>(*slot->refresher, interval, true, m_clock);
    return slot;
}

QCoro::Task<void> TokenWalletRepositoryImpl::startPollingToken(Address owner, Address rootTokenContract,
                                                               bool stopPrevious)
{
    const TokenWalletKey key{std::move(owner), std::move(rootTokenContract)};
    if (stopPrevious) {
        // This token becomes the only one polling; its own queue, if it has
        // one, goes on.
        for (auto it = m_pollingQueues.begin(); it != m_pollingQueues.end();) {
            if (it->first == key) {
                ++it;
                continue;
            }
            PollingSlot::retire(std::move(it->second), m_retiredSlots.get());
            it = m_pollingQueues.erase(it);
        }
    }
    if (const auto queue = m_pollingQueues.find(key); queue != m_pollingQueues.end()) {
        queue->second->queue->start();
        co_return;
    }
    const TokenWalletState state = co_await getTokenWallet(key.first, key.second);
    if (!*m_alive || !state.wallet)
        co_return;
    // Another start of the same pair may have made its queue meanwhile.
    if (const auto queue = m_pollingQueues.find(key); queue != m_pollingQueues.end()) {
        queue->second->queue->start();
        co_return;
    }
    auto slot = makeSlot(state.wallet, m_transports.currentTransport()->pollingConfig.tokenWalletRefreshInterval);
    slot->queue->start();
    m_pollingQueues.emplace(key, std::move(slot));
}

void TokenWalletRepositoryImpl::stopPollingToken()
{
    for (auto &[key, slot] : m_pollingQueues)
        PollingSlot::retire(std::move(slot), m_retiredSlots.get());
    m_pollingQueues.clear();
}

bool TokenWalletRepositoryImpl::isPollingToken(const Address &owner, const Address &rootTokenContract) const
{
    const auto it = m_pollingQueues.find({owner, rootTokenContract});
    return it != m_pollingQueues.end() && it->second->queue->isRunning();
}

std::size_t TokenWalletRepositoryImpl::pollingTokenCount() const
{
    return std::size_t(std::count_if(m_pollingQueues.begin(), m_pollingQueues.end(),
                                     [](const auto &entry) { return entry.second->queue->isRunning(); }));
}

// --- Transfers -----------------------------------------------------------------------

QCoro::Task<InternalMessage> TokenWalletRepositoryImpl::prepareTokenTransfer(BigInt amount, Address destination,
                                                                             Address owner, Address rootTokenContract,
                                                                             std::optional<BigInt> attachedAmount)
{
    const TokenWalletState state = co_await getTokenWallet(owner, rootTokenContract);
    if (!state.wallet) {
        std::optional<QString> error;
        if (state.error)
            error = state.errorText;
        throw TokenWalletStateNotInitializedException(owner, rootTokenContract, error);
    }
    const std::shared_ptr<GenericTokenWallet> wallet = state.wallet;
    std::optional<BigInt> attached = std::move(attachedAmount);
    if (!attached) {
        try {
            attached = co_await wallet->estimateMinAttachedAmount(amount, destination);
        } catch (const std::exception &error) {
            qCInfo(lcTokenWalletRepository) << "no attached-amount estimate, the core's default applies:"
                                            << error.what();
        }
    }
    co_return co_await wallet->prepareTransfer(std::move(amount), std::move(attached), std::move(destination));
}

} // namespace quelt::kestrom
