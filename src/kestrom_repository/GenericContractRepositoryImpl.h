#pragma once

#include "NtpTime.h"
#include "RefreshPollingQueue.h"
#include "TonWalletRepositoryImpl.h"
#include "TransportRepositoryImpl.h"

#include <GenericContract.h>
#include <transport/Transport.h>

#include <Clock.h>

#include <QCoroTask>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace quelt::kestrom {

using walletcore::ContractFoundTransactionEvent;
using walletcore::ContractStateChangedEvent;
using walletcore::ContractUpdatesSubscription;

// One page's subscription to one contract. A page is a browser tab and the
// origin loaded in it; two items are the same subscription when their tab,
// origin and address are equal (the contract and the flags are not
// compared).
struct GenericContractSubscriptionItem {
    QString tabId;
    Address address;
    std::shared_ptr<GenericContract> contract;
    QString origin;
    ContractUpdatesSubscription subscription;

    bool operator==(const GenericContractSubscriptionItem &other) const
    {
        return origin == other.origin && address == other.address && tabId == other.tabId;
    }
};

// An operation for a page on a contract that page has not subscribed. The
// subscriptions of other tabs and other origins are never used in its place.
class ContractNotFoundException : public std::runtime_error {
public:
    ContractNotFoundException(const Address &address, const QString &origin, const QString &tabId);
};

// A page asked for a contract by text that is no account address.
class InvalidContractAddressException : public std::invalid_argument {
public:
    explicit InvalidContractAddressException(const QString &address);
};

// A subscription that finished on a network that is no longer current.
class ContractNetworkChangedException : public std::runtime_error {
public:
    explicit ContractNetworkChangedException(const Address &address);
};

// The events of one tab's contracts as a page hears them. A listener first
// hears the latest event of each of the tab's contracts that follow it, then
// every later one, once: each contract is listened to once by the
// repository, whatever the number of subscriptions and listeners.
template <typename Event>
class TabEventStream {
public:
    using Listener = std::function<void(const Event &)>;
    using Listen = std::function<int(const QString &tabId, Listener)>;
    using Unlisten = std::function<void(int)>;

    TabEventStream(QString tabId, Listen listen, Unlisten unlisten)
        : m_tabId(std::move(tabId)), m_listen(std::move(listen)), m_unlisten(std::move(unlisten))
    {
    }
    int listen(Listener listener) { return m_listen(m_tabId, std::move(listener)); }
    void unlisten(int id) { m_unlisten(id); }

private:
    QString m_tabId;
    Listen m_listen;
    Unlisten m_unlisten;
};

// The contracts that pages in the dApp browser follow: one GenericContract
// per subscription on the current network, their events handed to the tab
// that subscribed, the pages' signed messages sent or run locally through
// the page's own subscription, and each sent message awaited until its
// transaction is seen or it expires.
//
// Every operation for a page names the page (tab and origin): another tab's
// or origin's subscription of the same address is never used, so a page
// can neither send through nor wait on a contract it did not subscribe.
// A network change disposes every contract; nothing is subscribed again.
//
// Single thread, no locks; the repository outlives the operations it starts
// (an operation that outlives it ends without touching it).
class GenericContractRepositoryImpl {
public:
    GenericContractRepositoryImpl(IKestromCore &core, TransportRepositoryImpl &transports, NtpTime &ntpTime,
                                  Clock &clock = Clock::system());
    ~GenericContractRepositoryImpl();
    GenericContractRepositoryImpl(const GenericContractRepositoryImpl &) = delete;
    GenericContractRepositoryImpl &operator=(const GenericContractRepositoryImpl &) = delete;

    // --- Subscriptions ------------------------------------------------------
    std::vector<GenericContractSubscriptionItem> allContracts() const;
    // Subscribes `address` on the current network for the page. The page's
    // own earlier subscription of the same address is reused (its flags
    // become `subscription`), so a page never follows one contract twice.
    // Text that is no address fails before the core is asked.
    QCoro::Task<std::shared_ptr<GenericContract>> subscribeContract(Address address,
                                                                    ContractUpdatesSubscription subscription,
                                                                    QString origin, QString tabId);
    void unsubscribeContract(const Address &address, const QString &origin, const QString &tabId);
    void unsubscribeContractsTab(const QString &tabId);
    // After a network change: disposes every contract.
    void updateContractTransportSubscriptions();
    // Runs updateContractTransportSubscriptions for each strategy the
    // transport repository publishes after the current one. Call once.
    void followTransportChanges();

    // Adds `item` and starts handing its events to its tab; an equal item
    // already there keeps its contract and takes the new flags (the
    // contract of `item` is then disposed unless it is that one). Answers
    // the contract the page now has.
    std::shared_ptr<GenericContract> addContractInst(GenericContractSubscriptionItem item);
    // Removes the page's item and stops handing its events on; the
    // contract is not disposed.
    std::optional<GenericContractSubscriptionItem> removeContractInst(const Address &address, const QString &origin,
                                                                      const QString &tabId);

    // --- A page's operations ------------------------------------------------
    // The contract of the page's own subscription; ContractNotFoundException
    // without one.
    std::shared_ptr<GenericContract> getContractByAddress(const Address &address, const QString &origin,
                                                          const QString &tabId) const;
    QCoro::Task<PendingTransaction> sendContractUnawaited(Address address, QString origin, QString tabId,
                                                          SignedMessage signedMessage);
    // Polls the contract intensively (every intensive interval, or block by
    // block on GraphQL) until the message's transaction is seen, its expiry
    // by the corrected clock passes (MessageExpiredException), the contract
    // is disposed (OperationCanceledException) or a refresh fails.
    QCoro::Task<Transaction> waitContractSending(Address address, QString origin, QString tabId,
                                                 PendingTransaction pendingTransaction);
    QCoro::Task<Transaction> sendContract(Address address, QString origin, QString tabId, SignedMessage signedMessage);
    // Runs the message on the contract's current state, nothing sent; the
    // executed transaction, or the execution's failure.
    QCoro::Task<Transaction> executeTransactionLocally(Address address, QString origin, QString tabId,
                                                       TransactionExecutionOptions options,
                                                       SignedMessage signedMessage);

    // --- A tab's events -----------------------------------------------------
    // Address → flags of the tab's items (a later item of one address wins).
    std::map<Address, ContractUpdatesSubscription> tabSubscriptions(const QString &tabId) const;
    // State changes of the tab's items that follow the state.
    TabEventStream<ContractStateChangedEvent> tabStateChangesStream(const QString &tabId);
    // Found transactions of the tab's items that follow transactions.
    TabEventStream<ContractFoundTransactionEvent> tabTransactionsStream(const QString &tabId);

private:
    struct State;
    struct Entry;
    struct SendingWait;

    IKestromCore &m_core;
    TransportRepositoryImpl &m_transports;
    NtpTime &m_ntpTime;
    Clock &m_clock;
    std::shared_ptr<State> m_state;
    int m_transportListener = 0;
};

} // namespace quelt::kestrom
