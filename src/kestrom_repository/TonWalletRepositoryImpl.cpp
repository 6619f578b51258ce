/*
 * Keeps the subscribed native-coin wallets of the current network in a map by address, and polls,
 * simulates and sends through them. A subscription runs under the address's write lock, then
 * addWalletInst stores the wallet, attaches the listeners that move its messages between the
 * store's lists, and publishes a fresh copy of the map. Transfers look the wallet up through
 * getWallet, which subscribes it on demand, and work on the network recorded with its listeners.
 * Sending records the message by hash before the first suspension, and waiting for delivery pauses
 * the wallet's normal queue until the outcome is known. Code that may resume after the repository
 * is gone checks the shared m_alive flag before it touches a member.
 */
#include "TonWalletRepositoryImpl.h"

#include "GroupedTasks.h"
#include "MessageWait.h"

#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>
#include <set>

namespace quelt::kestrom {

Q_LOGGING_CATEGORY(lcTonWalletRepository, "quelt.wallet.tonwallets")

using walletcore::PendingTransactionWithData;
using walletcore::transport::OneShot;
using walletcore::transport::Transport;

namespace {

// The compute-phase and action-phase codes a transfer's simulation lets
// through: success, the alternative success, and the codes wallets use for
// an ordinary refusal of a message they were not meant to process.
const std::vector<std::int32_t> kIgnoredComputeCodes{0, 1, 60, 100};
const std::vector<std::int32_t> kIgnoredActionCodes{0, 1};

// Base64 of 64 zero bytes: the placeholder signature of a fee estimate.
std::string placeholderSignature() { return QByteArray(64, '\0').toBase64().toStdString(); }

} // namespace

// With no message the text ends after the colon and space, because an absent value is read as an
// empty string.
OperationCanceledException::OperationCanceledException(const std::optional<QString> &message)
    : std::runtime_error(("OperationCanceledException: " + message.value_or(QString())).toStdString())
{
}

TonWalletStateNotInitializedException::TonWalletStateNotInitializedException(
    const Address &address, const std::optional<QString> &subscriptionError)
    : std::runtime_error([&] {
          // The text is built inside a lambda because the base class needs the finished string
          // before the constructor's body can run.
          QString text = QStringLiteral("`TonWalletState.wallet` was not initialized. Address: ") + address.address()
                         + QStringLiteral(".\n");
          // This sentence appears just when a subscription was tried and failed, which tells that
          // case from a state that merely lacks a wallet.
          if (subscriptionError)
              text += QStringLiteral("Subscription error: ") + *subscriptionError + QStringLiteral(".\n");
          return text.toStdString();
      }())
{
}

ContractNotExistsException::ContractNotExistsException(const Address &address)
    : std::runtime_error((QStringLiteral("Contract state does not exist. Please ensure the contract is properly "
                                         "initialized\nbefore calling this method. Address: ")
                          + address.address() + QLatin1Char('\n'))
                             .toStdString())
{
}

// The expiry is converted to UTC before formatting, so the text does not depend on the time zone
// of the machine.
MessageExpiredException::MessageExpiredException(const QString &messageHash, const QDateTime &expireAt)
    : std::runtime_error((QStringLiteral("The message ") + messageHash + QStringLiteral(" expired at ")
                          + expireAt.toUTC().toString(Qt::ISODate) + QStringLiteral(" before it was delivered"))
                             .toStdString())
{
}

// --- Private records ------------------------------------------------------------

// The repository's listeners on one wallet's streams, and the network the
// wallet was subscribed on.
struct TonWalletRepositoryImpl::WalletListeners {
    // Shared ownership keeps the streams reachable for close() even after the wallet has left the
    // published map.
    std::shared_ptr<TonWallet> wallet;
    // Transfers read this rather than the current transport, so a wallet goes on using the network
    // it was subscribed on while the repository is moving to another.
    SharedStrategy strategy;
    int sent = 0, expired = 0, found = 0, state = 0;

    // Must run while the wallet's streams can still be reached, so callers close the listeners
    // before they dispose the wallet. The ids belong to this one wallet's streams and mean nothing
    // on another's.
    void close()
    {
        wallet->onMessageSentStream().unlisten(sent);
        wallet->onMessageExpiredStream().unlisten(expired);
        wallet->onTransactionsFoundStream().unlisten(found);
        wallet->onStateChangedStream().unlisten(state);
    }
};

// One delivery being waited for. It is shared between m_waits, the wait machinery and the
// suspended waitSending, so it outlives whichever of them ends first.
struct TonWalletRepositoryImpl::SendingWait : MessageWait<TonWallet> {
    Address address;
    // Set by the first finishSendingWait for this wait, so that a second call neither stops the
    // queue nor resumes normal polling again.
    bool pollingCompleted = false;
};

// One send, kept under its message hash. Repeats of the same signed message wait on the shared
// outcome instead of sending again, and expireAt tells pruneSendRecords when the record may go.
struct TonWalletRepositoryImpl::SendRecord {
    std::shared_ptr<OneShot<PendingTransaction>> outcome;
    QDateTime expireAt;
};

// --- Construction -----------------------------------------------------------------

TonWalletRepositoryImpl::TonWalletRepositoryImpl(IKestromCore &core, TransportRepositoryImpl &transports,
                                                 ITonWalletTransactionStore &store, KeystoreKeys keystoreKeys,
                                                 NtpTime &ntpTime, Clock &clock)
    : m_core(core), m_transports(transports), m_store(store), m_keystoreKeys(std::move(keystoreKeys)),
      m_ntpTime(ntpTime), m_clock(clock)
{
    // An empty map is published first because closeAllSubscriptions dereferences the latest map
    // without a check.
    m_wallets.add(std::make_shared<const TonWalletsMap>());
}

// The flag is cleared before anything is torn down, so a coroutine that resumes later sees the
// repository as gone. Listeners are closed next, since their callbacks must not fire into a
// half-destroyed object, and the polling slots follow.
TonWalletRepositoryImpl::~TonWalletRepositoryImpl()
{
    *m_alive = false;
    // The id is zero until followTransportChanges has been called, and then there is nothing to
    // unlisten.
    if (m_transportListener)
        m_transports.currentTransportStream().unlisten(m_transportListener);
    for (auto &[address, listeners] : m_listeners)
        listeners->close();
    for (auto &[address, slot] : m_pollingQueues)
        PollingSlot::dispose(std::move(slot));
    for (const auto &wait : m_waits)
        PollingSlot::dispose(std::move(wait->slot));
}

std::vector<TonWalletState> TonWalletRepositoryImpl::wallets() const
{
    std::vector<TonWalletState> list;
    for (const auto &[address, state] : walletsMap())
        list.push_back(state);
    return list;
}

// Returns a private copy to be changed and then published. Maps handed out earlier stay as they
// were for whoever still holds them. Callers copy, change and publish without suspending in
// between; a co_await there could lose another coroutine's change.
std::shared_ptr<TonWalletsMap> TonWalletRepositoryImpl::editableMap() const
{
    return std::make_shared<TonWalletsMap>(walletsMap());
}

void TonWalletRepositoryImpl::publish(std::shared_ptr<TonWalletsMap> map) { m_wallets.add(std::move(map)); }

// --- Subscriptions -------------------------------------------------------------------

QCoro::Task<TonWalletState> TonWalletRepositoryImpl::subscribe(TonWalletAsset asset)
{
    // Such an asset is subscribed from its address alone, without its public key or contract.
    if (asset.address.isZeroState())
        co_return co_await subscribeByAddress(asset.address);
    // Locked and unlocked under the one key the wallet is stored under.
    // (Arguments are named first: a converting temporary inside co_await
    // is one of the compiler's coroutine traps.)
    const Address key = asset.address;
    std::optional<TonWalletAsset> byKey(std::move(asset));
    co_return co_await subscribeLocked(key, std::move(byKey), key, false);
}

QCoro::Task<TonWalletState> TonWalletRepositoryImpl::subscribeByAddress(Address address)
{
    // The key is copied before address is moved from in the call below, so the lock and the
    // subscription both get the full address.
    const Address key = address;
    std::optional<TonWalletAsset> none;
    co_return co_await subscribeLocked(key, std::move(none), std::move(address), false);
}

// Common end of the subscribing paths: waits for the write lock of lockKey, then subscribes by
// public key and contract when an asset is given, or by address when it is not. A failure passes
// to the caller and leaves the map unchanged; subscribeAsset is what turns one into a stored
// state.
QCoro::Task<TonWalletState> TonWalletRepositoryImpl::subscribeLocked(Address lockKey,
                                                                     std::optional<TonWalletAsset> asset,
                                                                     Address address, bool reuseStored)
{
    // Read once, before the wait for the lock, and used for both the native subscription and
    // addWalletInst. The network stored with the listeners is therefore the one the wallet was
    // really subscribed on, even if the current transport changes meanwhile.
    const SharedStrategy strategy = m_transports.currentTransport();
    KeyedLocks<Address>::Use use;
    // The hold lives in a local of the coroutine, so the write side stays taken through the native
    // subscription and the storing of its result, and is let go on return or on an exception.
    use.hold = co_await m_locks.take(use, lockKey, true)->write();

    if (reuseStored) {
        // Whoever held the lock before may have subscribed it meanwhile:
        // share that subscription rather than make a second one.
        const auto stored = walletsMap().find(address);
        // The stored state may be a failed one with no wallet; it is returned as it is and not
        // tried again.
        if (stored != walletsMap().end())
            co_return stored->second;
    }
    std::shared_ptr<TonWallet> wallet;
    if (asset) {
        wallet = co_await TonWallet::subscribe(m_core, asset->publicKey, strategy->core, asset->contract,
                                               asset->workchain());
    } else {
        wallet = co_await TonWallet::subscribeByAddress(m_core, address, strategy->core);
    }
    co_return addWalletInst(std::move(wallet), strategy);
}

// Stores the wallet under the address it reports itself, attaches listeners and publishes. There
// is no suspension in here, so other code on this thread cannot see the map, listeners and queue
// half updated.
TonWalletState TonWalletRepositoryImpl::addWalletInst(std::shared_ptr<TonWallet> wallet, SharedStrategy strategy)
{
    const Address address = wallet->address();
    auto map = editableMap();
    std::shared_ptr<TonWallet> replaced;
    // Adding the same wallet object again does not count as a replacement; otherwise the wallet
    // just stored would be disposed below.
    if (const auto it = map->find(address); it != map->end() && it->second.wallet && it->second.wallet != wallet)
        replaced = it->second.wallet;
    TonWalletState state{address, wallet, nullptr, {}};
    (*map)[address] = state;
    // Runs before the replaced wallet is disposed, because listenTo closes the old listeners,
    // which still need that wallet's streams.
    listenTo(wallet, strategy);
    if (replaced) {
        // A wallet replaced by a later subscription goes away with its
        // listeners; a queue that polled it polls the new one.
        disposeWallet(replaced);
        if (const auto queue = m_pollingQueues.find(address); queue != m_pollingQueues.end()) {
            // A queue may be paused because waitSending is watching a delivery. The new queue
            // takes over that pause, so that normal polling does not start up beside the
            // delivery's own.
            const bool wasPaused = queue->second->queue->isPaused();
            PollingSlot::retire(std::move(queue->second), m_retiredSlots.get());
            m_pollingQueues.erase(queue);
            auto slot = std::make_unique<PollingSlot>();
            // The refresher is made first because the queue is given a reference to it, and the
            // slot keeps both together for as long as polling lasts.
            slot->refresher = std::make_unique<AccountRefresher<TonWallet>>(wallet);
            slot->queue = std::make_unique<RefreshPollingQueue>(
                *slot->refresher, strategy->pollingConfig.tonWalletRefreshInterval, true, m_clock);
            if (wasPaused)
                slot->queue->pause();
            else
                slot->queue->start();
            m_pollingQueues.emplace(address, std::move(slot));
        }
    }
    // Published last, so a listener that reacts to the new map finds the wallet's listeners and
    // polling queue already in place.
    publish(std::move(map));
    return state;
}

namespace {

// This and the two tasks after it take a store pointer and copied values, not the repository, so
// they need no member of it when they resume. The store itself has to outlive them.
QCoro::Task<void> forgetPending(ITonWalletTransactionStore *store, Address address, QString group, int networkId,
                                QString messageHash)
{
    // The stream callback starts this task without awaiting it, so no caller could receive the
    // exception; it is logged here instead.
    try {
        co_await store->deletePendingTransaction(address, group, messageHash, networkId);
    } catch (const std::exception &e) {
        qCWarning(lcTonWalletRepository) << "a delivered message stays pending in the store:" << e.what();
    }
}

// The deletion comes first because it hands back the full pending record, with its destination and
// amount, which the expiry event does not carry. That record is what is then added to the expired
// list.
QCoro::Task<void> moveToExpired(ITonWalletTransactionStore *store, Address address, QString group, int networkId,
                                QString messageHash)
{
    try {
        const std::optional<PendingTransactionWithData> removed =
            co_await store->deletePendingTransaction(address, group, messageHash, networkId);
        // Nothing was removed when the store had no such pending message, and then no expired
        // entry is made up for it.
        if (removed)
            co_await store->addExpiredTransaction(address, group, networkId, *removed);
    } catch (const std::exception &e) {
        qCWarning(lcTonWalletRepository) << "an expired message could not be moved in the store:" << e.what();
    }
}

QCoro::Task<void> keepFound(ITonWalletTransactionStore *store, Address address, QString group, int networkId,
                            std::vector<FoundTonTransaction> found)
{
    try {
        co_await store->addFoundTransactions(address, group, networkId, std::move(found));
    } catch (const std::exception &e) {
        qCWarning(lcTonWalletRepository) << "found transactions were not stored:" << e.what();
    }
}

} // namespace

// Replaces the listeners kept for the wallet's address. The callbacks capture the store and plain
// values rather than this, so events go to the right lists without a look-up in the repository.
void TonWalletRepositoryImpl::listenTo(const std::shared_ptr<TonWallet> &wallet, const SharedStrategy &strategy)
{
    const Address address = wallet->address();
    if (const auto old = m_listeners.find(address); old != m_listeners.end())
        old->second->close();
    auto listeners = std::make_unique<WalletListeners>();
    listeners->wallet = wallet;
    listeners->strategy = strategy;
    // The lists are kept under the network of the wallet's own transport.
    const QString group = strategy->transport->group();
    // Group and id are copied now, so events that come after a network change are still filed
    // under the network they happened on.
    const int networkId = strategy->transport->networkId();
    ITonWalletTransactionStore *store = &m_store;
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on by itself
    // after its handle is gone.
    listeners->sent = wallet->onMessageSentStream().listen([store, address, group, networkId](const SentEvent &event) {
        forgetPending(store, address, group, networkId, event.first.messageHash);
    });
    listeners->expired = wallet->onMessageExpiredStream().listen(
        [store, address, group, networkId](const PendingTransaction &pending) {
            moveToExpired(store, address, group, networkId, pending.messageHash);
        });
    listeners->found = wallet->onTransactionsFoundStream().listen(
        [store, address, group, networkId](const FoundTonTransactions &found) {
            keepFound(store, address, group, networkId, found.first);
        });
    listeners->state = wallet->onStateChangedStream().listen([](const ContractState &) {});
    m_listeners[address] = std::move(listeners);
}

// Takes the address out of the map and closes its listeners, but leaves the wallet undisposed. The
// returned state still owns it, and the caller decides when it ends. The result is empty when the
// address was not stored.
std::optional<TonWalletState> TonWalletRepositoryImpl::removeWalletInst(const Address &address)
{
    auto map = editableMap();
    const auto it = map->find(address);
    std::optional<TonWalletState> removed;
    if (it != map->end()) {
        removed = it->second;
        map->erase(it);
    }
    if (const auto listeners = m_listeners.find(address); listeners != m_listeners.end()) {
        listeners->second->close();
        m_listeners.erase(listeners);
    }
    if (removed)
        publish(std::move(map)); // an unchanged map is not published again
    return removed;
}

void TonWalletRepositoryImpl::disposeWallet(const std::shared_ptr<TonWallet> &wallet)
{
    // Closing its streams ends every wait on it (OperationCanceledException).
    wallet->dispose();
}

// Looks in the map first and subscribes by address when nothing is stored. A stored failure is
// returned too, so callers must check the wallet for null.
QCoro::Task<TonWalletState> TonWalletRepositoryImpl::getWallet(Address address)
{
    std::optional<TonWalletState> found;
    // The lock is asked for only if one is already in use, that is, while a subscription or
    // removal may be under way. Use ends with this if statement, which releases the read side;
    // still holding it in subscribeLocked would make the write side wait for this very coroutine.
    if (KeyedLocks<Address>::Use use; const auto lock = m_locks.take(use, address, false)) {
        use.hold = co_await lock->read();
        if (const auto it = walletsMap().find(address); it != walletsMap().end())
            found = it->second;
    } else if (const auto it = walletsMap().find(address); it != walletsMap().end()) {
        found = it->second;
    }
    if (found)
        co_return *found;
    std::optional<TonWalletAsset> none;
    // The read lock is gone by now, so another caller may subscribe the address first. Passing
    // true makes subscribeLocked look in the map again once it holds the write side.
    co_return co_await subscribeLocked(address, std::move(none), address, true);
}

// Waits out a subscription in progress, then removes the state, the polling queue and finally the
// wallet, so that nothing still polls or listens when its streams close. An unknown address passes
// through without effect.
QCoro::Task<void> TonWalletRepositoryImpl::unsubscribe(Address address)
{
    KeyedLocks<Address>::Use use;
    if (const auto lock = m_locks.take(use, address, false))
        use.hold = co_await lock->write();
    const std::optional<TonWalletState> removed = removeWalletInst(address);
    if (const auto queue = m_pollingQueues.find(address); queue != m_pollingQueues.end()) {
        PollingSlot::retire(std::move(queue->second), m_retiredSlots.get());
        m_pollingQueues.erase(queue);
    }
    if (removed && removed->wallet)
        disposeWallet(removed->wallet);
}

QCoro::Task<void> TonWalletRepositoryImpl::updateSubscriptions(std::vector<std::pair<TonWalletAsset, bool>> assets)
{
    // Waits for its turn behind an update that is still running. Whatever happens afterwards,
    // finish has to be called for this operation, hence the call on both the throwing and the
    // normal path.
    const std::shared_ptr<LatestOperation::Operation> operation = co_await m_updates.begin();
    try {
        co_await updateSubscriptionsNow(std::move(assets), operation);
    } catch (...) {
        m_updates.finish(operation);
        throw;
    }
    m_updates.finish(operation);
}

// Brings the map in line with the list by difference. With A and B stored and B, C, C requested, A
// is removed, B is left untouched and C is subscribed once.
QCoro::Task<void> TonWalletRepositoryImpl::updateSubscriptionsNow(std::vector<std::pair<TonWalletAsset, bool>> assets,
                                                                  std::shared_ptr<LatestOperation::Operation> operation)
{
    if (operation->cancelled)
        co_return; // a newer list came while the older one finished
    std::set<Address> wanted;
    for (const auto &[asset, byAddress] : assets)
        wanted.insert(asset.address);
    // The addresses are collected before the first removal, because each removal publishes another
    // map and would disturb a loop over the current one.
    std::vector<Address> toRemove;
    for (const auto &[address, state] : walletsMap())
        if (!wanted.contains(address))
            toRemove.push_back(address);
    std::vector<std::pair<TonWalletAsset, bool>> toAdd;
    std::set<Address> adding;
    // The insert into adding drops repeats within the list and keeps the first. An address stored
    // with a failed subscription counts as present, so it is not tried again here.
    for (const auto &pair : assets)
        if (!walletsMap().contains(pair.first.address) && adding.insert(pair.first.address).second)
            toAdd.push_back(pair);

    // The removals are started together and awaited as a group, so one that waits for its lock
    // does not hold up the start of the others.
    std::vector<QCoro::Task<void>> removals;
    for (const Address &address : toRemove)
        removals.push_back(unsubscribe(address));
    co_await awaitEach(std::move(removals));

    // Remembered before the subscribing starts, so a network change in the middle of it can still
    // subscribe the complete list again, not just the part already done.
    m_lastUpdatedAssets = assets;
    co_await runBatches(operation, std::move(toAdd));
}

QCoro::Task<void> TonWalletRepositoryImpl::runBatches(std::shared_ptr<LatestOperation::Operation> operation,
                                                      std::vector<std::pair<TonWalletAsset, bool>> toAdd)
{
    // The lambda refers to toAdd, which lives in this coroutine's frame. That holds because
    // runInGroups is awaited here; the list must not go away before the last group ends.
    const std::function<QCoro::Task<void>(std::size_t)> subscribe = [this, &toAdd](std::size_t i) {
        return subscribeAsset(toAdd[i].first, toAdd[i].second);
    };
    co_await runInGroups(std::move(operation), toAdd.size(), walletsBatchSize, subscribe, m_clock);
}

// Subscribes one wallet and turns a failure into a stored state instead of throwing, so one bad
// wallet does not end the update for the rest.
QCoro::Task<void> TonWalletRepositoryImpl::subscribeAsset(TonWalletAsset asset, bool byAddress)
{
    // Without a usable transport nothing is tried and no failed state is stored, so the address
    // remains absent from the map and a later update can add it.
    if (!m_transports.hasTransport() || m_transports.currentTransport()->core->disposed())
        co_return;
    std::exception_ptr failure;
    try {
        if (byAddress)
            co_await subscribeByAddress(asset.address);
        else
            co_await subscribe(asset);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    const QString text = failureText(failure);
    qCCritical(lcTonWalletRepository).noquote() << "_subscribeAsset" << asset.address.address() << text;
    // The copy is taken only now, after the awaits, so it holds whatever other subscriptions of
    // the same group have stored in the meantime.
    auto map = editableMap();
    (*map)[asset.address] = TonWalletState{asset.address, nullptr, failure, text};
    publish(std::move(map));
}

// Tears everything down without waiting for locks or suspending: polling first, then listeners,
// then the wallets themselves. With polling and listeners gone, disposal triggers no further store
// writes or refreshes.
void TonWalletRepositoryImpl::closeAllSubscriptions()
{
    stopPolling();
    for (auto &[address, listeners] : m_listeners)
        listeners->close();
    m_listeners.clear();
    // This copy of the shared pointer keeps the old map alive while its wallets are disposed, even
    // if something published meanwhile replaces the latest one.
    const SharedWalletsMap before = *m_wallets.latest();
    for (const auto &[address, state] : *before)
        if (state.wallet)
            disposeWallet(state.wallet);
    if (!before->empty())
        publish(std::make_shared<TonWalletsMap>());
    m_locks.dropUnused();
}

QCoro::Task<void> TonWalletRepositoryImpl::updateTransportSubscriptions()
{
    // A running update is stopped first; otherwise it could go on adding wallets after everything
    // has been closed.
    co_await m_updates.cancelRunning();
    closeAllSubscriptions();
    if (!m_lastUpdatedAssets)
        co_return;
    // The list is moved out and the member cleared; updateSubscriptions sets it again once it gets
    // past its removals.
    const std::vector<std::pair<TonWalletAsset, bool>> assets = std::move(*m_lastUpdatedAssets);
    m_lastUpdatedAssets.reset();
    co_await updateSubscriptions(assets);
    for (const auto &[asset, byAddress] : assets)
        co_await startPolling(asset.address);
}

namespace {

// Wrapper for a change that no one awaits: exceptions end here in the log. The flag is held by
// shared pointer, so it can be read even when the repository was destroyed during the await.
QCoro::Task<void> followChange(TonWalletRepositoryImpl *repository, std::shared_ptr<bool> alive)
{
    try {
        co_await repository->updateTransportSubscriptions();
    } catch (const std::exception &e) {
        if (*alive)
            qCCritical(lcTonWalletRepository) << "moving the wallets to the new network failed:" << e.what();
    }
}

} // namespace

// Starts following the network; a second call does nothing, so there is one listener at most.
void TonWalletRepositoryImpl::followTransportChanges()
{
    if (m_transportListener)
        return;
    // Held by shared pointer so the callback can change the flag although its own captures are
    // constant.
    auto first = std::make_shared<bool>(true);
    m_transportListener = m_transports.currentTransportStream().listen(
        [this, first, alive = m_alive](const SharedStrategy &) {
            if (*first) {
                *first = false; // the network the wallets are already on
                return;
            }
            if (*alive)
                followChange(this, alive);
        });
}

// --- Polling ---------------------------------------------------------------------------

QCoro::Task<void> TonWalletRepositoryImpl::startPolling(Address address)
{
    // A wallet that already has a queue is just started again, which keeps its refresher and
    // leaves the map of queues alone.
    if (const auto it = m_pollingQueues.find(address); it != m_pollingQueues.end()) {
        it->second->queue->start();
        co_return;
    }
    stopPolling();
    const TonWalletState state = co_await getWallet(address);
    if (!state.wallet)
        co_return;
    // getWallet may have suspended, so the earlier look-up no longer counts. Another start for the
    // same address could have made a queue by now, and a second one must not be built beside it.
    if (const auto it = m_pollingQueues.find(address); it != m_pollingQueues.end()) {
        it->second->queue->start(); // a start that overtook this one
        co_return;
    }
    stopPolling(); // one wallet polls at a time, whichever start came first
    auto slot = std::make_unique<PollingSlot>();
    slot->refresher = std::make_unique<AccountRefresher<TonWallet>>(state.wallet);
    slot->queue = std::make_unique<RefreshPollingQueue>(
        *slot->refresher, m_transports.currentTransport()->pollingConfig.tonWalletRefreshInterval, true, m_clock);
    slot->queue->start();
    m_pollingQueues.emplace(address, std::move(slot));
}

// The slots are handed over to m_retiredSlots rather than deleted on the spot; clearing the map
// then drops only the emptied pointers.
void TonWalletRepositoryImpl::stopPolling()
{
    for (auto &[address, slot] : m_pollingQueues)
        PollingSlot::retire(std::move(slot), m_retiredSlots.get());
    m_pollingQueues.clear();
}

bool TonWalletRepositoryImpl::isPolling(const Address &address) const
{
    const auto it = m_pollingQueues.find(address);
    return it != m_pollingQueues.end() && it->second->queue->isRunning();
}

// --- Transfers ---------------------------------------------------------------------------

QCoro::Task<std::shared_ptr<TonWallet>> TonWalletRepositoryImpl::requireWallet(Address address)
{
    const TonWalletState state = co_await getWallet(address);
    if (!state.wallet) {
        std::optional<QString> error;
        if (state.error)
            error = state.errorText;
        throw TonWalletStateNotInitializedException(address, error);
    }
    co_return state.wallet;
}

// Fetches the contract state afresh and hands it to the wallet as JSON. An account that does not
// exist on the network is refused before the wallet is asked to build anything.
QCoro::Task<UnsignedMessage> TonWalletRepositoryImpl::prepareTransfer(Address address,
                                                                      std::vector<TonWalletTransferParams> params,
                                                                      PublicKey publicKey)
{
    const std::shared_ptr<TonWallet> wallet = co_await requireWallet(address);
    const auto listeners = m_listeners.find(address);
    // The wallet's own network comes first; the current transport serves only when no listeners
    // are kept for the address.
    const std::shared_ptr<Transport> transport = listeners != m_listeners.end()
                                                     ? listeners->second->strategy->transport
                                                     : m_transports.currentTransport()->transport;
    const walletcore::RawContractState state = co_await transport->getContractState(address);
    if (state.index() != walletcore::RawContractStateMember::exists)
        throw ContractNotExistsException(address);
    const walletcore::Json stateJson = state.toJson();
    co_return co_await wallet->prepareTransfer(stateJson, std::move(params), std::move(publicKey));
}

// The message is taken by reference and used after a suspension, so the caller must keep it alive
// until the task is done. Its timeout is renewed in place, then a throwaway signed copy is made
// for the estimate.
QCoro::Task<BigInt> TonWalletRepositoryImpl::estimateFees(Address address, UnsignedMessage &message)
{
    const std::shared_ptr<TonWallet> wallet = co_await requireWallet(address);
    message.refreshTimeout();
    const SignedMessage signedMessage = message.sign(placeholderSignature());
    co_return co_await wallet->estimateFees(signedMessage);
}

// Reports a failed simulation in the outcome instead of throwing. A missing wallet still throws,
// since requireWallet runs before the try block. As with estimateFees, the caller's message must
// outlive the task.
QCoro::Task<TransactionTreeSimulation> TonWalletRepositoryImpl::simulateTransactionTree(Address address,
                                                                                      UnsignedMessage &message)
{
    const std::shared_ptr<TonWallet> wallet = co_await requireWallet(address);
    message.refreshTimeout();
    const auto listeners = m_listeners.find(address);
    const std::shared_ptr<Transport> transport = listeners != m_listeners.end()
                                                     ? listeners->second->strategy->transport
                                                     : m_transports.currentTransport()->transport;
    TransactionTreeSimulation outcome;
    try {
        const SignedMessage signedMessage = message.signFake();
        const std::vector<TxTreeSimulationErrorItem> items =
            co_await transport->simulateTransactionTree(signedMessage, kIgnoredComputeCodes, kIgnoredActionCodes);
        // Equal items are kept once, in order of first appearance: X, Y, X becomes X, Y.
        for (const auto &item : items)
            if (std::find(outcome.errors.begin(), outcome.errors.end(), item) == outcome.errors.end())
                outcome.errors.push_back(item);
    } catch (...) {
        // A partly filled list is dropped, so an outcome carries either errors found by the
        // simulation or the failure of the simulation itself.
        outcome.errors.clear();
        outcome.failure = failureText(std::current_exception());
    }
    if (outcome.failure)
        qCCritical(lcTonWalletRepository).noquote() << "TonWallet simulateTransactionTree error" << *outcome.failure;
    co_return outcome;
}

// Both conditions must hold. A message that expires at second 1000 is dropped once the network
// time is past 1060, but a send without an outcome yet stays however old it is, because repeats
// may be waiting on it.
void TonWalletRepositoryImpl::pruneSendRecords()
{
    const QDateTime now = m_ntpTime.now();
    for (auto it = m_sends.begin(); it != m_sends.end();) {
        // Kept a minute past expiry, so a late repeat still finds it.
        const bool stale = it->second.outcome->isDone() && it->second.expireAt.addSecs(60) < now;
        it = stale ? m_sends.erase(it) : std::next(it);
    }
}

// Sends a signed message at most once at a time per hash and returns when the wallet has accepted
// it, without waiting for delivery. The message is then recorded as pending in the store for the
// network of the wallet.
QCoro::Task<PendingTransaction> TonWalletRepositoryImpl::sendUnawaited(Address address, BigInt amount,
                                                                       Address destination,
                                                                       SignedMessage signedMessage)
{
    pruneSendRecords();
    const QString hash = QString::fromStdString(signedMessage.hash);
    if (const auto it = m_sends.find(hash); it != m_sends.end()) {
        // The outcome is copied out of the record because the record may be erased while this
        // repeat is suspended. A repeat ends as the first send does, with the same pending
        // transaction or the same exception.
        const std::shared_ptr<OneShot<PendingTransaction>> earlier = it->second.outcome;
        co_return co_await OneShot<PendingTransaction>::wait(earlier);
    }
    // Recorded before the first suspension: a repeat that arrives while the
    // wallet is looked up waits for this send.
    const auto outcome = OneShot<PendingTransaction>::make();
    m_sends[hash] = SendRecord{outcome, QDateTime::fromSecsSinceEpoch(signedMessage.expireAt)};

    std::shared_ptr<TonWallet> wallet;
    PendingTransaction pending;
    std::exception_ptr failure;
    try {
        wallet = co_await requireWallet(address);
        pending = co_await wallet->send(signedMessage);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Nothing went out, or nobody can tell: the same signed message may
        // be sent again; a repeat now sends it.
        if (const auto it = m_sends.find(hash); it != m_sends.end() && it->second.outcome == outcome)
            m_sends.erase(it);
        outcome->fail(failure);
        std::rethrow_exception(failure);
    }
    // Completed before the store is written, so repeats do not depend on the store's speed or
    // success.
    outcome->complete(pending);

    const auto listeners = m_listeners.find(address);
    const SharedStrategy strategy =
        listeners != m_listeners.end() ? listeners->second->strategy : m_transports.currentTransport();
    const PendingTransactionWithData record{pending, destination, amount, m_ntpTime.now()};
    try {
        co_await m_store.addPendingTransaction(address, strategy->transport->group(),
                                               strategy->transport->networkId(), record);
    } catch (const std::exception &e) {
        // The message is out either way; failing here would invite a
        // second send.
        qCCritical(lcTonWalletRepository) << "a sent message was not recorded as pending:" << e.what();
    }
    co_return pending;
}

QCoro::Task<Transaction> TonWalletRepositoryImpl::send(Address address, BigInt amount, Address destination,
                                                       SignedMessage signedMessage)
{
    const PendingTransaction pending =
        co_await sendUnawaited(address, std::move(amount), std::move(destination), std::move(signedMessage));
    co_return co_await waitSending(std::move(address), pending);
}

// Ends the delivery's own polling and lets the normal queue go on. Both the wait machinery's
// callback and waitSending call it, and whichever comes first does the work.
void TonWalletRepositoryImpl::finishSendingWait(const std::shared_ptr<SendingWait> &wait)
{
    if (!wait->pollingCompleted) {
        wait->pollingCompleted = true;
        if (wait->slot)
            wait->slot->queue->stop();
        if (const auto normal = m_pollingQueues.find(wait->address); normal != m_pollingQueues.end())
            normal->second->queue->resume();
    }
}

// Waits until the message is delivered, expires or fails, and returns its transaction or throws.
// The wallet's normal queue, if it has one, is paused meanwhile and resumed by finishSendingWait.
QCoro::Task<Transaction> TonWalletRepositoryImpl::waitSending(Address address, PendingTransaction pendingTransaction)
{
    const std::shared_ptr<TonWallet> wallet = co_await requireWallet(address);
    const auto listeners = m_listeners.find(address);
    const SharedStrategy strategy =
        listeners != m_listeners.end() ? listeners->second->strategy : m_transports.currentTransport();

    auto wait = std::make_shared<SendingWait>();
    wait->address = address;
    wait->account = wallet;
    wait->pending = pendingTransaction;
    // Listed here so the destructor can dispose the slot of a wait that is still open.
    m_waits.push_back(wait);

    // Paused before the wait starts, so the two kinds of polling do not refresh the same wallet
    // side by side.
    if (const auto normal = m_pollingQueues.find(address); normal != m_pollingQueues.end())
        normal->second->queue->pause();

    startMessageWait<SendingWait>(
        wait, *strategy, {m_ntpTime, m_clock, QStringLiteral("TonWallet"), lcTonWalletRepository, m_alive},
        [this](const std::shared_ptr<SendingWait> &done) { finishSendingWait(done); });

    // Copied into the coroutine's frame, because the member itself must not be read after the
    // await if the repository has been destroyed.
    const std::shared_ptr<bool> alive = m_alive;
    const MessageOutcome outcome = co_await awaitMessage(wait->result);
    if (*alive) {
        finishSendingWait(wait);
        // A disposed wallet has already closed its streams, so there is no listener left to
        // remove.
        if (!wallet->isDisposed())
            wallet->onMessageSentStream().unlisten(wait->listener);
        PollingSlot::retire(std::move(wait->slot), m_retiredSlots.get());
        std::erase(m_waits, wait);
    }
    // From here on only locals are used, so the result reaches the caller even if the repository
    // is gone.
    if (outcome.failure) {
        qCCritical(lcTonWalletRepository).noquote()
            << QStringLiteral("TonWallet send transaction ") + wait->transportKind << failureText(outcome.failure);
        std::rethrow_exception(outcome.failure);
    }
    co_return *outcome.transaction;
}

// Finds which of the wallet's custodians have their key in the local keystore. The result is empty
// both without a usable transport and when no key matches, so a returned list has at least one
// key.
QCoro::Task<std::optional<std::vector<PublicKey>>> TonWalletRepositoryImpl::getLocalCustodiansAsync(Address address)
{
    if (!m_transports.hasTransport() || m_transports.currentTransport()->core->disposed())
        co_return std::nullopt;
    const std::shared_ptr<CoreTransport> transport = m_transports.currentTransport()->core;
    const std::vector<PublicKey> custodians = co_await TonWallet::getWalletCustodians(m_core, address, transport);
    std::vector<PublicKey> local;
    // The keystore's order is kept: with local keys K1, K2, K3 and custodians K3, K1 the result is
    // K1, K3. An unset key source counts as an empty keystore.
    for (const PublicKey &key : m_keystoreKeys ? m_keystoreKeys() : std::vector<PublicKey>())
        if (std::find(custodians.begin(), custodians.end(), key) != custodians.end())
            local.push_back(key);
    if (local.empty())
        co_return std::nullopt;
    co_return local;
}

} // namespace quelt::kestrom
