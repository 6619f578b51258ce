#pragma once

// What the native-coin wallet repository keeps outside itself: the store of
// each wallet's pending, expired and found transactions, and the public
// keys the keystore holds. Both enter through these small interfaces; the
// wallet services plug in their stores, tests plug in fakes.

#include <Address.h>
#include <ChainRecords.h>
#include <ContractRecords.h>
#include <PayloadRecords.h>

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace quelt::kestrom {

using FoundTonTransaction = walletcore::TransactionWithData<walletcore::TransactionAdditionalInfo>;

// Each wallet's lists are keyed by its address, the network group and the
// network id of the transport it was subscribed on.
class ITonWalletTransactionStore {
public:
    virtual ~ITonWalletTransactionStore() = default;
    virtual QCoro::Task<void> addPendingTransaction(walletcore::Address address, QString group, int networkId,
                                                    walletcore::PendingTransactionWithData record) = 0;
    // Removes and answers the pending record of `messageHash`, if any.
    virtual QCoro::Task<std::optional<walletcore::PendingTransactionWithData>>
    deletePendingTransaction(walletcore::Address address, QString group, QString messageHash, int networkId) = 0;
    virtual QCoro::Task<void> addExpiredTransaction(walletcore::Address address, QString group, int networkId,
                                                    walletcore::PendingTransactionWithData record) = 0;
    virtual QCoro::Task<void> addFoundTransactions(walletcore::Address address, QString group, int networkId,
                                                   std::vector<FoundTonTransaction> transactions) = 0;
};

// Puts any store with these four operations (the wallet services'
// in-memory TonWalletStorageService) behind the interface.
template <typename Store>
class TonWalletTransactionStoreOf final : public ITonWalletTransactionStore {
public:
    explicit TonWalletTransactionStoreOf(Store &store) : m_store(store) {}
    QCoro::Task<void> addPendingTransaction(walletcore::Address address, QString group, int networkId,
                                            walletcore::PendingTransactionWithData record) override
    {
        return m_store.addPendingTransaction(std::move(address), std::move(group), networkId, std::move(record));
    }
    QCoro::Task<std::optional<walletcore::PendingTransactionWithData>>
    deletePendingTransaction(walletcore::Address address, QString group, QString messageHash, int networkId) override
    {
        return m_store.deletePendingTransaction(std::move(address), std::move(group), std::move(messageHash),
                                                networkId);
    }
    QCoro::Task<void> addExpiredTransaction(walletcore::Address address, QString group, int networkId,
                                            walletcore::PendingTransactionWithData record) override
    {
        return m_store.addExpiredTransaction(std::move(address), std::move(group), networkId, std::move(record));
    }
    QCoro::Task<void> addFoundTransactions(walletcore::Address address, QString group, int networkId,
                                           std::vector<FoundTonTransaction> transactions) override
    {
        return m_store.addFoundTransactions(std::move(address), std::move(group), networkId, std::move(transactions));
    }

private:
    Store &m_store;
};

// The public keys of the keystore's entries, in the keystore's order.
using KeystoreKeys = std::function<std::vector<walletcore::PublicKey>()>;

} // namespace quelt::kestrom
