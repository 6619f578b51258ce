#pragma once

#include "AccountPolling.h"
#include "GenericTokenWallet.h"
#include "KeyedLocks.h"
#include "LatestOperation.h"
#include "RefreshPollingQueue.h"
#include "TokenWalletStores.h"
#include "TransportRepositoryImpl.h"

#include <ContractRecords.h>
#include <transport/OneShot.h>

#include <Clock.h>

#include <QCoroTask>

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace quelt::kestrom {

using walletcore::AssetsList;

// A token wallet is known by its owner (the native-coin wallet) and its
// token's root contract.
using TokenWalletKey = std::pair<Address, Address>;

// The subscription state of one pair: the subscribed token wallet, or the
// failure of its subscription.
struct TokenWalletState {
    Address owner;
    Address rootTokenContract;
    std::shared_ptr<GenericTokenWallet> wallet;
    std::exception_ptr error;
    QString errorText;

    TokenWalletKey key() const { return {owner, rootTokenContract}; }
    bool operator==(const TokenWalletState &other) const
    {
        return owner == other.owner && rootTokenContract == other.rootTokenContract && wallet == other.wallet
               && errorText == other.errorText;
    }
};

using TokenWalletsMap = std::map<TokenWalletKey, TokenWalletState>;
using SharedTokenWalletsMap = std::shared_ptr<const TokenWalletsMap>;

// An operation on a pair without a subscribed token wallet.
class TokenWalletStateNotInitializedException : public std::runtime_error {
public:
    TokenWalletStateNotInitializedException(const Address &owner, const Address &rootTokenContract,
                                            const std::optional<QString> &subscriptionError);
};

// Owns every subscribed token wallet of the current network, TIP-3 or
// jetton by the network's token standard: one subscription per (owner,
// root contract) pair, published as a map after every change; polls any
// number of token wallets, each on its own queue; prepares token transfers
// as the internal message the owner's native-coin wallet carries.
//
// Locks: each pair has a read/write lock while it is in use; subscribing
// and unsubscribing take its write side across the whole native
// subscription (which takes the transport's read side); getTokenWallet
// reads under the read side.
//
// A published map is never changed afterwards while a listener still holds
// it: the map is changed in place only when nobody else shares it, else
// copied first, so a change costs no copy in the usual case.
//
// Everything runs on the thread that made the repository; the repository
// outlives the operations it starts.
class TokenWalletRepositoryImpl {
public:
    TokenWalletRepositoryImpl(TransportRepositoryImpl &transports, TokenSubscriberFactory subscribers,
                              ITokenWalletTransactionStore &store, Clock &clock = Clock::system());
    ~TokenWalletRepositoryImpl();
    TokenWalletRepositoryImpl(const TokenWalletRepositoryImpl &) = delete;
    TokenWalletRepositoryImpl &operator=(const TokenWalletRepositoryImpl &) = delete;

    // Token wallets subscribed at once by an update; the wallet layer's
    // start-up sets 15.
    int tokenWalletsBatchSize = 8;

    // --- Reading -----------------------------------------------------------
    const TokenWalletsMap &tokenWalletsMap() const { return *m_map; }
    std::vector<TokenWalletState> tokenWallets() const;
    // Hears the current map at once, then each published one.
    Subject<SharedTokenWalletsMap> &tokenWalletsStream() { return m_published; }

    // --- Subscriptions -------------------------------------------------------
    QCoro::Task<TokenWalletState> subscribeToken(Address owner, Address rootTokenContract);
    // The stored state (a failed one too), or a new subscription. Callers
    // that ask for a pair while it is being subscribed share it.
    QCoro::Task<TokenWalletState> getTokenWallet(Address owner, Address rootTokenContract);
    QCoro::Task<void> unsubscribeToken(Address owner, Address rootTokenContract);
    // Makes the subscribed token wallets those the accounts list for the
    // current network group: removes the others, then subscribes the new
    // ones in groups of tokenWalletsBatchSize. A newer call lets the group
    // in flight finish and skips the rest.
    QCoro::Task<void> updateTokenSubscriptions(std::vector<AssetsList> accounts);
    void closeAllTokenSubscriptions();
    // After a network change: drops every token wallet of the old transport,
    // subscribes the last requested accounts' tokens of the new network
    // group and polls them all.
    QCoro::Task<void> updateTokenTransportSubscriptions();

    TokenWalletState addTokenWalletInst(std::shared_ptr<GenericTokenWallet> wallet);
    std::optional<TokenWalletState> removeTokenWalletInst(const Address &owner, const Address &rootTokenContract);

    // --- Polling ------------------------------------------------------------
    // Several token wallets poll at once; by default starting one stops the
    // others (its own queue, when it has one, keeps running).
    QCoro::Task<void> startPollingToken(Address owner, Address rootTokenContract, bool stopPrevious = true);
    void stopPollingToken();
    bool isPollingToken(const Address &owner, const Address &rootTokenContract) const;
    std::size_t pollingTokenCount() const;

    // --- Transfers ----------------------------------------------------------
    // Without an attached amount the token wallet's estimate is attached; a
    // failed estimate leaves it to the core's default.
    QCoro::Task<InternalMessage> prepareTokenTransfer(BigInt amount, Address destination, Address owner,
                                                      Address rootTokenContract,
                                                      std::optional<BigInt> attachedAmount = std::nullopt);

private:
    struct Listeners;

    TokenWalletsMap &editableMap();
    void publish();

    std::shared_ptr<GenericTokenSubscriber> subscriberFor(const SharedStrategy &strategy);
    QCoro::Task<TokenWalletState> subscribeLocked(TokenWalletKey key, bool reuseStored);
    void listenTo(const TokenWalletKey &key, const std::shared_ptr<GenericTokenWallet> &wallet,
                  const SharedStrategy &strategy);
    std::unique_ptr<PollingSlot> makeSlot(const std::shared_ptr<GenericTokenWallet> &wallet,
                                          std::chrono::milliseconds interval);
    std::vector<TokenWalletKey> wantedPairs(const std::vector<AssetsList> &accounts, const QString &group) const;
    QCoro::Task<void> updatePairs(std::vector<TokenWalletKey> pairs);
    QCoro::Task<void> updatePairsNow(std::vector<TokenWalletKey> pairs, std::shared_ptr<LatestOperation::Operation> operation);
    QCoro::Task<void> subscribeTokenAsset(TokenWalletKey key);

    TransportRepositoryImpl &m_transports;
    TokenSubscriberFactory m_subscriberFactory;
    ITokenWalletTransactionStore &m_store;
    Clock &m_clock;

    std::shared_ptr<TokenWalletsMap> m_map;
    Subject<SharedTokenWalletsMap> m_published;
    KeyedLocks<TokenWalletKey> m_locks;
    std::map<TokenWalletKey, std::unique_ptr<Listeners>> m_listeners;
    std::map<TokenWalletKey, std::unique_ptr<PollingSlot>> m_pollingQueues;
    std::optional<std::vector<AssetsList>> m_lastUpdatedAccounts;
    std::optional<QString> m_lastNetworkGroup;
    LatestOperation m_updates;
    std::weak_ptr<const TransportStrategy> m_subscriberStrategy;
    std::shared_ptr<GenericTokenSubscriber> m_subscriber;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // Parent of the polling slots retired but not yet deleted; destroyed first.
    std::unique_ptr<QObject> m_retiredSlots = std::make_unique<QObject>();
};

} // namespace quelt::kestrom
