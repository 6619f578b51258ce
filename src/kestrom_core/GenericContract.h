#pragma once

// Any contract account the core keeps subscribed on one transport, with no
// knowledge of its kind: its state changes, found transactions, sent and
// expired messages, sending a signed external message and running one
// locally. The browser's contract subscriptions are made of these.
//
// Held by a shared pointer; the owner disposes it once. After dispose() a
// late callback changes nothing and every stream stays closed. Sending a
// message answers its pending transaction once the core accepted it.

#include "IKestromCore.h"
#include "SubscribedAccount.h"
#include "Subscription.h"
#include "TonWallet.h"

#include <SimulationRecords.h>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quelt::kestrom {

// Options of a local execution (the executor's record): the program never
// sets the balance override, so it is written as null.
using executor::TransactionExecutionOptions;

using FoundContractTransactions = std::pair<std::vector<Transaction>, TransactionsBatchInfo>;

class GenericContract : public SubscribedAccount<GenericContract> {
public:
    ~GenericContract();

    // Subscribes under the transport's read lock, so a transport being
    // replaced waits for the subscription to finish.
    static QCoro::Task<std::shared_ptr<GenericContract>> subscribe(IKestromCore &core, Address address,
                                                                   std::shared_ptr<CoreTransport> transport);

    QCoro::Task<ContractState> getContractState();
    QCoro::Task<std::vector<PendingTransaction>> getPendingTransactions();
    QCoro::Task<PollingMethod> getPollingMethod();

    using SubscribedAccount::send;
    // Runs the message against the contract's current state; nothing is
    // sent and no update runs.
    QCoro::Task<Transaction> executeTransactionLocally(TransactionExecutionOptions options,
                                                       SignedMessage signedMessage);

    QString refreshDescription() const;
    using SubscribedAccount::handleBlock;

    Subject<SentEvent> &onMessageSentStream() { return sent_; }
    Subject<PendingTransaction> &onMessageExpiredStream() { return expired_; }
    Subject<ContractState> &onStateChangedStream() { return stateChanged_; }
    Subject<FoundContractTransactions> &onTransactionsFoundStream() { return found_; }

    const Address &address() const { return requireSet(address_, "address"); }
    PollingMethod pollingMethod() const { return requireSet(pollingMethod_, "pollingMethod"); }

private:
    friend class SubscribedAccount<GenericContract>;

    GenericContract(IKestromCore &core, std::shared_ptr<CoreTransport> transport);

    static ContractCallbacks bind(const std::shared_ptr<GenericContract> &contract);
    QCoro::Task<void> initFields();
    QCoro::Task<void> updateData();
    void closeStreams();
    QCoro::Task<std::string> query(ContractQuery query);

    void onStateChanged(const std::string &json);
    void onMessageSent(const std::string &json);
    void onMessageExpired(const std::string &json);
    void onTransactionsFound(const std::string &json);

    std::optional<Address> address_;
    std::optional<PollingMethod> pollingMethod_;

    Subject<SentEvent> sent_;
    Subject<PendingTransaction> expired_;
    Subject<ContractState> stateChanged_;
    Subject<FoundContractTransactions> found_;
};

} // namespace quelt::kestrom
