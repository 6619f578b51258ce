#pragma once

// The core's side of a subscription: one account followed on one network
// transport, for a native-coin wallet or any contract. It keeps the last
// state read, the newest transaction it has reported and the messages sent
// through it that wait for their transaction, and tells the subscriber
// through its callbacks:
// - a state that differs from the last one read (onStateChanged);
// - the transactions the account made since the last poll, found by
//   walking back from the account's last transaction to the newest one
//   already reported (onTransactionsFound, newest first, "new" batches; a
//   wallet's incoming transfer with a comment carries it as its data);
// - a pending message whose transaction was found (onMessageSent), or whose
//   expiry has passed by the corrected clock without one (onMessageExpired;
//   the network is asked for the message's transaction once more first);
// - for a wallet, changed capabilities, custodians and unconfirmed multisig
//   transactions.
// A poll runs when the subscriber refreshes, and for a GraphQL block that
// holds the account's changes; one poll of a subscription runs at a time.
//
// Network answers are untrusted: transactions of other accounts are
// dropped, pages are put in order, a walk back stops after a bounded
// number of pages, and a malformed answer fails the poll that read it
// without changing what the subscription reported.

#include "CoreWallets.h"
#include "IKestromCore.h"

#include <AsyncReadWriteLock.h>
#include <ChainRecords.h>
#include <transport/ChainReader.h>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <vector>

namespace quelt::kestrom::subscriptions {

struct CoreSubscription {
    HandleKind kind = HandleKind::genericContract;
    std::uint64_t transport = 0;
    walletcore::StdAddress address;
    std::optional<wallets::WalletIdentity> wallet;
    TonWalletCallbacks walletCallbacks;
    ContractCallbacks contractCallbacks;

    walletcore::transport::AccountRead account;
    walletcore::Json state; // ContractState JSON of `account`
    std::uint64_t knownLt = 0;
    std::vector<walletcore::PendingTransaction> pending;
    wallets::WalletFacts facts;
    bool released = false;
    walletcore::transport::AsyncReadWriteLock polling;
};

// Most transactions read per page, and pages per poll, when walking back.
inline constexpr std::uint32_t kPageSize = 16;
inline constexpr int kMaxPages = 8;

// ContractState JSON of an account read.
walletcore::Json contractStateJson(const walletcore::transport::AccountRead &read);

// Reads the account (and, for a wallet, what it reports) as the starting
// point: nothing found before it is reported.
QCoro::Task<void> start(std::shared_ptr<CoreSubscription> subscription, walletcore::transport::ChainReader *reader,
                        const walletcore::abi::MessageClock *clock);

QCoro::Task<void> poll(std::shared_ptr<CoreSubscription> subscription, walletcore::transport::ChainReader *reader,
                       const walletcore::abi::MessageClock *clock);

// `block` is {"id", "boc"} as a GraphQL transport answers it. A block that
// holds the account polls; any block lets pending messages expire once
// both the block's time and the corrected clock have passed their expiry.
QCoro::Task<void> handleBlock(std::shared_ptr<CoreSubscription> subscription,
                              walletcore::transport::ChainReader *reader, const walletcore::abi::MessageClock *clock,
                              std::string block);

// Hands the message to the network and records it as pending; answers the
// PendingTransaction. Refuses, before sending, a message that is not an
// external message to the subscribed account or that has already expired.
QCoro::Task<walletcore::PendingTransaction> send(std::shared_ptr<CoreSubscription> subscription,
                                                 walletcore::transport::ChainReader *reader,
                                                 const walletcore::abi::MessageClock *clock,
                                                 walletcore::abi::SignedMessage message);

// What a block says about one account: its time, and whether the account
// made transactions in it. Throws WalletCoreError for a malformed block.
struct BlockFacts {
    std::uint32_t genUtime = 0;
    bool holdsAccount = false;
};
BlockFacts readBlock(const std::string &block, const walletcore::StdAddress &address);

} // namespace quelt::kestrom::subscriptions
