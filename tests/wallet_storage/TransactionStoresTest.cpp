// The in-memory transaction lists: one copy per record, newest first, kept
// apart per wallet and network, and pending messages removed by hash.
#include "TransactionStores.h"

#include "Await.h"

#include <gtest/gtest.h>

namespace quelt::kestrom {
namespace {

using quelt::test::await;
using walletcore::Address;

struct NoData {
    bool operator==(const NoData &) const = default;
};
using Found = walletcore::TransactionWithData<NoData>;

const Address kWallet(QStringLiteral("0:") + QString(64, u'a'));
const Address kRoot(QStringLiteral("0:") + QString(64, u'b'));

Found found(const char *hash, qint64 seconds)
{
    Found record;
    record.transaction.id.hash = QString::fromLatin1(hash);
    record.transaction.id.lt = QString::number(seconds);
    record.transaction.createdAt.value = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
    return record;
}

walletcore::PendingTransactionWithData pending(const char *hash, qint64 createdSeconds)
{
    walletcore::PendingTransactionWithData record;
    record.transaction.messageHash = QString::fromLatin1(hash);
    record.transaction.expireAt.value = QDateTime::fromSecsSinceEpoch(createdSeconds + 60, Qt::UTC);
    record.destination = kRoot;
    record.createdAt = QDateTime::fromSecsSinceEpoch(createdSeconds, Qt::UTC);
    return record;
}

std::vector<QString> hashes(const std::vector<Found> &list)
{
    std::vector<QString> out;
    for (const Found &record : list)
        out.push_back(record.transaction.id.hash);
    return out;
}

TEST(TransactionStoresTest, FoundTransactionsAreKeptOnceNewestFirstPerWalletAndNetwork)
{
    TonWalletStorageService<Found> store;
    const QString group = QStringLiteral("mainnet");
    await(store.addFoundTransactions(kWallet, group, 1, {found("t1", 100), found("t3", 300)}));
    // The same transaction found again, in the same batch and a later one.
    await(store.addFoundTransactions(kWallet, group, 1, {found("t2", 200), found("t3", 300), found("t2", 200)}));
    await(store.addFoundTransactions(kWallet, group, 2, {found("other", 50)}));
    const auto &map = store.foundTransactions().value();
    EXPECT_EQ(hashes(map.at({1, group, kWallet})), (std::vector<QString>{"t3", "t2", "t1"}));
    EXPECT_EQ(hashes(map.at({2, group, kWallet})), (std::vector<QString>{"other"}));

    TokenWalletStorageService<Found> tokens;
    await(tokens.addFoundTransactions(group, 1, kWallet, kRoot, {found("a", 1), found("a", 1), found("b", 2)}));
    EXPECT_EQ(hashes(tokens.foundTransactions().value().at({1, group, kWallet, kRoot})), (std::vector<QString>{"b", "a"}));
    await(tokens.clear());
    EXPECT_TRUE(tokens.foundTransactions().value().empty());
}

TEST(TransactionStoresTest, PendingMessagesMoveToExpiredOnlyWhenFound)
{
    TonWalletStorageService<Found> store;
    const QString group = QStringLiteral("mainnet");
    await(store.addPendingTransaction(kWallet, group, 1, pending("m1", 10)));
    await(store.addPendingTransaction(kWallet, group, 1, pending("m2", 20)));
    await(store.addPendingTransaction(kWallet, group, 1, pending("m2", 20)));
    ASSERT_EQ(store.pendingTransactions().value().at({1, group, kWallet}).size(), 2u);
    EXPECT_EQ(store.pendingTransactions().value().at({1, group, kWallet}).front().transaction.messageHash, "m2");

    int published = 0;
    QObject context;
    store.pendingTransactions().subscribe(&context, [&](const auto &) { ++published; });
    EXPECT_EQ(await(store.deletePendingTransaction(kWallet, group, QStringLiteral("unknown"), 1)), std::nullopt);
    EXPECT_EQ(await(store.deletePendingTransaction(kWallet, group, QStringLiteral("m1"), 2)), std::nullopt);
    EXPECT_EQ(published, 0);
    const auto removed = await(store.deletePendingTransaction(kWallet, group, QStringLiteral("m1"), 1));
    ASSERT_TRUE(removed.has_value());
    EXPECT_EQ(*removed, pending("m1", 10));
    EXPECT_EQ(published, 1);
    await(store.addExpiredTransaction(kWallet, group, 1, *removed));
    EXPECT_EQ(store.expiredTransactions().value().at({1, group, kWallet}).size(), 1u);
    EXPECT_EQ(store.pendingTransactions().value().at({1, group, kWallet}).size(), 1u);

    await(store.clear());
    EXPECT_TRUE(store.foundTransactions().value().empty());
    EXPECT_TRUE(store.pendingTransactions().value().empty());
    EXPECT_TRUE(store.expiredTransactions().value().empty());
}

} // namespace
} // namespace quelt::kestrom
