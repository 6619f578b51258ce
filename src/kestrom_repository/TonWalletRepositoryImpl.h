#pragma once

#include "AccountPolling.h"
#include "KeyedLocks.h"
#include "LatestOperation.h"
#include "NtpTime.h"
#include "RefreshPollingQueue.h"
#include "TonWalletStores.h"
#include "TransportRepositoryImpl.h"

#include <TonWallet.h>
#include <transport/OneShot.h>

#include <Clock.h>

#include <QCoroTask>
#include <QObject>

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace quelt::kestrom {

using walletcore::TonWalletAsset;
using walletcore::transport::TxTreeSimulationErrorItem;

// The subscription state of one address: the subscribed wallet, or the
// failure of its subscription.
struct TonWalletState {
    Address address;
    std::shared_ptr<TonWallet> wallet;
    std::exception_ptr error;
    QString errorText;

    bool operator==(const TonWalletState &other) const
    {
        return address == other.address && wallet == other.wallet && errorText == other.errorText;
    }
};

using TonWalletsMap = std::map<Address, TonWalletState>;
using SharedWalletsMap = std::shared_ptr<const TonWalletsMap>;

// A wait that ended because its wallet went away (an unsubscribe or a
// network change) or a newer operation replaced it.
class OperationCanceledException : public std::runtime_error {
public:
    explicit OperationCanceledException(const std::optional<QString> &message = std::nullopt);
};

// An operation on an address without a subscribed wallet.
class TonWalletStateNotInitializedException : public std::runtime_error {
public:
    TonWalletStateNotInitializedException(const Address &address, const std::optional<QString> &subscriptionError);
};

// A transfer prepared for an account the network does not have.
class ContractNotExistsException : public std::runtime_error {
public:
    explicit ContractNotExistsException(const Address &address);
};

// A sent message whose expiry passed, by the corrected clock, before its
// transaction was seen.
class MessageExpiredException : public std::runtime_error {
public:
    MessageExpiredException(const QString &messageHash, const QDateTime &expireAt);
};

// What a transaction-tree simulation found: the failing transactions (none
// when all went through), or why it could not run at all. A simulation that
// could not run says nothing about the transfer and is never shown as a
// clean one.
struct TransactionTreeSimulation {
    std::vector<TxTreeSimulationErrorItem> errors;
    std::optional<QString> failure;

    bool ran() const { return !failure.has_value(); }
    bool clean() const { return ran() && errors.empty(); }
};

// Owns every subscribed native-coin wallet of the current network: one
// subscription per address, published as a map after every change; polls
// the active account's wallet; carries every native-coin transfer (prepare,
// estimate, simulate, send once, wait until delivered or expired).
//
// Locks: each address has a read/write lock while it is in use; subscribing
// and unsubscribing take its write side, across the whole native
// subscription (which takes the transport's read side); getWallet reads
// under the read side. Nothing takes the two locks in the other order.
//
// Everything runs on the thread that made the repository; the repository
// outlives the operations it starts (the hub owns it for the process).
class TonWalletRepositoryImpl {
public:
    TonWalletRepositoryImpl(IKestromCore &core, TransportRepositoryImpl &transports,
                            ITonWalletTransactionStore &store, KeystoreKeys keystoreKeys, NtpTime &ntpTime,
                            Clock &clock = Clock::system());
    ~TonWalletRepositoryImpl();
    TonWalletRepositoryImpl(const TonWalletRepositoryImpl &) = delete;
    TonWalletRepositoryImpl &operator=(const TonWalletRepositoryImpl &) = delete;

    // Wallets subscribed at once by updateSubscriptions; the wallet layer's
    // start-up sets 15.
    int walletsBatchSize = 5;

    // --- Reading -----------------------------------------------------------
    const TonWalletsMap &walletsMap() const { return **m_wallets.latest(); }
    std::vector<TonWalletState> wallets() const;
    // Hears the current map at once, then each published one.
    Subject<SharedWalletsMap> &walletsMapStream() { return m_wallets; }

    // --- Subscriptions -------------------------------------------------------
    QCoro::Task<TonWalletState> subscribe(TonWalletAsset asset);
    QCoro::Task<TonWalletState> subscribeByAddress(Address address);
    // The stored state, or a new subscription by address. Callers that ask
    // for the same address while it is being subscribed share that one
    // subscription.
    QCoro::Task<TonWalletState> getWallet(Address address);
    QCoro::Task<void> unsubscribe(Address address);
    // Makes the subscribed wallets those of `assets` (an asset with its
    // by-address flag, set for an account whose key is not in this
    // keystore): removes the others, then subscribes the new ones in groups
    // of walletsBatchSize. A newer call lets the group in flight finish and
    // skips the rest.
    QCoro::Task<void> updateSubscriptions(std::vector<std::pair<TonWalletAsset, bool>> assets);
    void closeAllSubscriptions();
    // After a network change: drops everything of the old transport and
    // subscribes the last requested list again on the current one.
    QCoro::Task<void> updateTransportSubscriptions();
    // Follows the transport repository: each strategy after the current one
    // runs updateTransportSubscriptions. Call once.
    void followTransportChanges();

    // --- Polling ------------------------------------------------------------
    // At most one wallet polls: starting another stops the first.
    QCoro::Task<void> startPolling(Address address);
    void stopPolling();
    bool isPolling(const Address &address) const;

    // --- Transfers ----------------------------------------------------------
    QCoro::Task<UnsignedMessage> prepareTransfer(Address address, std::vector<TonWalletTransferParams> params,
                                                 PublicKey publicKey);
    // The fee of `message` in minor units, as the network would charge it
    // (the message is signed with a placeholder for the estimate).
    QCoro::Task<BigInt> estimateFees(Address address, UnsignedMessage &message);
    // Runs the message and the transactions it causes locally; compute-phase
    // codes 0, 1, 60, 100 and action-phase codes 0, 1 do not count.
    QCoro::Task<TransactionTreeSimulation> simulateTransactionTree(Address address, UnsignedMessage &message);
    // Sends the signed message once and records it as pending. The same
    // message (by hash) asked again while its earlier send is in flight or
    // recorded answers that send's pending transaction; it is not sent
    // twice. After an ambiguous failure the caller waits on the hash or
    // sends the same signed message again, never a newly signed one.
    QCoro::Task<PendingTransaction> sendUnawaited(Address address, BigInt amount, Address destination,
                                                  SignedMessage signedMessage);
    // Polls the wallet intensively (every intensive interval, or block by
    // block on GraphQL) until the message's transaction is found or its
    // expiry by the corrected clock passes; the wallet's normal polling
    // pauses meanwhile.
    QCoro::Task<Transaction> waitSending(Address address, PendingTransaction pendingTransaction);
    QCoro::Task<Transaction> send(Address address, BigInt amount, Address destination, SignedMessage signedMessage);

    // The keystore's keys among the wallet's custodians; none when none is.
    QCoro::Task<std::optional<std::vector<PublicKey>>> getLocalCustodiansAsync(Address address);

private:
    struct WalletListeners;
    struct SendingWait;
    struct SendRecord;

    void publish(std::shared_ptr<TonWalletsMap> map);
    std::shared_ptr<TonWalletsMap> editableMap() const;

    QCoro::Task<TonWalletState> subscribeLocked(Address lockKey, std::optional<TonWalletAsset> asset,
                                                Address address, bool reuseStored);
    TonWalletState addWalletInst(std::shared_ptr<TonWallet> wallet, SharedStrategy strategy);
    std::optional<TonWalletState> removeWalletInst(const Address &address);
    void disposeWallet(const std::shared_ptr<TonWallet> &wallet);
    void listenTo(const std::shared_ptr<TonWallet> &wallet, const SharedStrategy &strategy);
    QCoro::Task<void> subscribeAsset(TonWalletAsset asset, bool byAddress);
    QCoro::Task<void> updateSubscriptionsNow(std::vector<std::pair<TonWalletAsset, bool>> assets,
                                             std::shared_ptr<LatestOperation::Operation> operation);
    QCoro::Task<void> runBatches(std::shared_ptr<LatestOperation::Operation> operation,
                                 std::vector<std::pair<TonWalletAsset, bool>> toAdd);
    QCoro::Task<std::shared_ptr<TonWallet>> requireWallet(Address address);
    void finishSendingWait(const std::shared_ptr<SendingWait> &wait);
    void pruneSendRecords();

    IKestromCore &m_core;
    TransportRepositoryImpl &m_transports;
    ITonWalletTransactionStore &m_store;
    KeystoreKeys m_keystoreKeys;
    NtpTime &m_ntpTime;
    Clock &m_clock;

    Subject<SharedWalletsMap> m_wallets;
    KeyedLocks<Address> m_locks;
    std::map<Address, std::unique_ptr<WalletListeners>> m_listeners;
    std::map<Address, std::unique_ptr<PollingSlot>> m_pollingQueues;
    std::optional<std::vector<std::pair<TonWalletAsset, bool>>> m_lastUpdatedAssets;
    LatestOperation m_updates;
    std::vector<std::shared_ptr<SendingWait>> m_waits;
    std::map<QString, SendRecord> m_sends;
    int m_transportListener = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // Parent of the polling slots retired but not yet deleted; destroyed first.
    std::unique_ptr<QObject> m_retiredSlots = std::make_unique<QObject>();
};

} // namespace quelt::kestrom
