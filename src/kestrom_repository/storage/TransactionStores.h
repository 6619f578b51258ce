#pragma once

#include <Address.h>
#include <ContractRecords.h>
#include <ValueStream.h>

#include <QCoroTask>

#include <algorithm>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

namespace quelt::kestrom {

// Key of a native-coin wallet's transaction lists.
struct TonWalletStorageInfo {
    int networkId = 0;
    QString networkGroup;
    walletcore::Address address;
    bool operator<(const TonWalletStorageInfo &o) const
    {
        return std::tie(networkId, networkGroup, address) < std::tie(o.networkId, o.networkGroup, o.address);
    }
    bool operator==(const TonWalletStorageInfo &) const = default;
};

// Key of a token wallet's transaction list.
struct TokenWalletStorageInfo {
    int networkId = 0;
    QString networkGroup;
    walletcore::Address owner;
    walletcore::Address rootTokenContract;
    bool operator<(const TokenWalletStorageInfo &o) const
    {
        return std::tie(networkId, networkGroup, owner, rootTokenContract)
               < std::tie(o.networkId, o.networkGroup, o.owner, o.rootTokenContract);
    }
    bool operator==(const TokenWalletStorageInfo &) const = default;
};

namespace detail {

// `stored` followed by the records of `added` not equal to one already
// there (the earlier copy wins), sorted newest first.
template <typename Record, typename Newer>
std::vector<Record> mergeNewestFirst(std::vector<Record> stored, const std::vector<Record> &added, Newer newer)
{
    for (const Record &record : added)
        if (std::find(stored.begin(), stored.end(), record) == stored.end())
            stored.push_back(record);
    std::stable_sort(stored.begin(), stored.end(), newer);
    return stored;
}

template <typename Key, typename Record, typename Newer>
void mergeInto(ValueStream<std::map<Key, std::vector<Record>>> &stream, const Key &key,
               const std::vector<Record> &added, Newer newer)
{
    auto map = stream.value();
    auto it = map.find(key);
    map[key] = mergeNewestFirst(it == map.end() ? std::vector<Record>{} : it->second, added, newer);
    stream.add(std::move(map));
}

inline bool pendingNewer(const walletcore::PendingTransactionWithData &a, const walletcore::PendingTransactionWithData &b)
{
    return a.createdAt > b.createdAt;
}

} // namespace detail

// Transactions found by the native-coin wallets' subscriptions and the
// messages sent that are pending or expired, per wallet and network; kept
// in memory for the life of the process. `Found` is the found-transaction
// record (a transaction with its decoded data).
template <typename Found>
class TonWalletStorageService {
public:
    using Pending = walletcore::PendingTransactionWithData;
    template <typename R>
    using ByWallet = std::map<TonWalletStorageInfo, std::vector<R>>;

    QCoro::Task<void> init() { co_return; }
    QCoro::Task<void> clear()
    {
        m_found.add({});
        m_pending.add({});
        m_expired.add({});
        co_return;
    }

    QCoro::Task<void> addFoundTransactions(walletcore::Address address, QString group, int networkId,
                                           std::vector<Found> transactions)
    {
        detail::mergeInto(m_found, TonWalletStorageInfo{networkId, group, address}, transactions,
                          [](const Found &a, const Found &b) { return a.compareTo(b) < 0; });
        co_return;
    }
    QCoro::Task<void> addPendingTransaction(walletcore::Address address, QString group, int networkId, Pending record)
    {
        detail::mergeInto(m_pending, TonWalletStorageInfo{networkId, group, address}, std::vector<Pending>{record},
                          detail::pendingNewer);
        co_return;
    }
    QCoro::Task<void> addExpiredTransaction(walletcore::Address address, QString group, int networkId, Pending record)
    {
        detail::mergeInto(m_expired, TonWalletStorageInfo{networkId, group, address}, std::vector<Pending>{record},
                          detail::pendingNewer);
        co_return;
    }
    // Removes and returns the first pending record of the wallet whose
    // message has `messageHash`; nothing is published when none matches.
    QCoro::Task<std::optional<Pending>> deletePendingTransaction(walletcore::Address address, QString group,
                                                                 QString messageHash, int networkId)
    {
        auto map = m_pending.value();
        const auto list = map.find(TonWalletStorageInfo{networkId, group, address});
        if (list == map.end())
            co_return std::nullopt;
        const auto it = std::find_if(list->second.begin(), list->second.end(),
                                     [&](const Pending &p) { return p.transaction.messageHash == messageHash; });
        if (it == list->second.end())
            co_return std::nullopt;
        Pending removed = *it;
        list->second.erase(it);
        m_pending.add(std::move(map));
        co_return removed;
    }

    ValueStream<ByWallet<Found>> &foundTransactions() { return m_found; }
    ValueStream<ByWallet<Pending>> &pendingTransactions() { return m_pending; }
    ValueStream<ByWallet<Pending>> &expiredTransactions() { return m_expired; }

private:
    ValueStream<ByWallet<Found>> m_found;
    ValueStream<ByWallet<Pending>> m_pending;
    ValueStream<ByWallet<Pending>> m_expired;
};

// Token transactions found by the token wallets' subscriptions, in memory.
template <typename Found>
class TokenWalletStorageService {
public:
    using ByWallet = std::map<TokenWalletStorageInfo, std::vector<Found>>;

    QCoro::Task<void> init() { co_return; }
    QCoro::Task<void> clear()
    {
        m_found.add({});
        co_return;
    }
    QCoro::Task<void> addFoundTransactions(QString group, int networkId, walletcore::Address owner,
                                           walletcore::Address rootTokenContract, std::vector<Found> transactions)
    {
        detail::mergeInto(m_found, TokenWalletStorageInfo{networkId, group, owner, rootTokenContract}, transactions,
                          [](const Found &a, const Found &b) { return a.compareTo(b) < 0; });
        co_return;
    }
    ValueStream<ByWallet> &foundTransactions() { return m_found; }

private:
    ValueStream<ByWallet> m_found;
};

} // namespace quelt::kestrom
