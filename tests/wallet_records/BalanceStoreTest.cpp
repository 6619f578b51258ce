// The read-only balance cache on real containers: balances of older
// versions, entries that cannot be read, and the native/token lookup.
#include <BalanceStorageService.h>

#include "Await.h"

#include <JsonContainer.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quelt::kestrom {
namespace {

using quelt::test::await;

// Pads the number in hexadecimal to 64 digits, so 77 becomes "0:", 62 zeros and "4d". Different
// numbers give different valid-length addresses.
QString rawAddress(int n) { return QStringLiteral("0:%1").arg(n, 64, 16, QLatin1Char('0')); }

QJsonObject parseObject(const QString &json) { return QJsonDocument::fromJson(json.toUtf8()).object(); }

// A balance entry as an earlier version wrote it: currencies with "code"
// and "scale".
QJsonObject legacyBalance(int root, bool native, const char *tokenUnits)
{
    // The fiat amount has scale 3 but its currency only 2 digits, so reading it has to round. All
    // three markers are filled by one arg() call, which does not search the inserted texts for
    // markers again.
    return parseObject(QStringLiteral(R"({"rootTokenContract": "%1", "isNative": %2,
        "fiatBalance": {"amount": {"minorUnits": "12345", "scale": 3}, "currency": {"code": "USD", "scale": 2, "symbol": "$"}},
        "tokenBalance": {"amount": {"minorUnits": "%3", "scale": 9}, "currency": {"code": "EVER", "scale": 9, "symbol": "EVER", "pattern": "0.#########"}}})")
                           .arg(rawAddress(root), native ? QStringLiteral("true") : QStringLiteral("false"),
                                QString::fromLatin1(tokenUnits)));
}

TEST(BalanceStoreTest, LoadsWhatCanBeReadAndFindsNativeAndTokenEntries)
{
    QTemporaryDir folder;
    json::JsonContainerStore containers(folder.path());
    json::JsonContainer &balances = containers.open(BalanceStorageService::kBalances);
    const QString account = rawAddress(77);
    // A complete entry that loses only its root, so the missing root is the one reason it can be
    // dropped.
    QJsonObject noRoot = legacyBalance(1, false, "1");
    noRoot.remove(QStringLiteral("rootTokenContract"));
    // Keys are the network group, "::" and the account. Two entries share root 5 and differ in
    // isNative and units, which makes the lookup below depend on the flag.
    balances.write(QStringLiteral("mainnet::") + account,
                   QJsonArray{legacyBalance(5, true, "1500000000"), legacyBalance(5, false, "7"), noRoot});
    // A key without an account, and below it a value that is not a list. Neither may keep the good
    // key from loading, and venom_mainnet must not appear among the groups.
    balances.write(QStringLiteral("mainnet"), QJsonArray{legacyBalance(5, true, "1")});
    balances.write(QStringLiteral("venom_mainnet::") + account, QStringLiteral("not a list"));
    json::JsonContainer &overall = containers.open(BalanceStorageService::kOverall);
    overall.write(QStringLiteral("mainnet::") + account, QJsonObject{{QStringLiteral("minorUnits"), QStringLiteral("990")}});
    // A negative scale makes this total unreadable, so only the other account's total is expected.
    overall.write(QStringLiteral("mainnet::") + rawAddress(78),
                  QJsonObject{{QStringLiteral("minorUnits"), QStringLiteral("1")}, {QStringLiteral("scale"), -1}});

    BalanceStorageService store(containers);
    // The containers are filled before init(), which loads them into the streams checked below.
    await(store.init());
    ASSERT_EQ(store.balancesStream().value().keys(), QStringList{QStringLiteral("mainnet")});
    const QList<AccountBalanceModel> models = store.getBalances(QStringLiteral("mainnet")).value(account);
    ASSERT_EQ(models.size(), 2) << "the entry without a root is dropped alone";

    const auto native = tokenBalance(models, walletcore::Address(rawAddress(5)), true);
    ASSERT_TRUE(native);
    EXPECT_EQ(native->tokenBalance.currency().code, QStringLiteral("EVER"));
    EXPECT_EQ(native->tokenBalance.currency().decimalDigits, 9);
    // 1500000000 units at 9 digits are 1.5, shown without trailing zeros.
    EXPECT_EQ(formatImproved(native->tokenBalance), QStringLiteral("1.5"));
    // Scale 3 to 2 divides 12345 by 10, giving 1234.5, and the half goes up to 1235.
    EXPECT_EQ(native->fiatBalance.minorUnits(), MinorUnits(1235)) << "12.345 at 2 digits, half away from zero";
    // Without the flag the token entry is found, with its 7 units, although the native one with
    // the same root comes first in the list.
    EXPECT_EQ(tokenBalance(models, walletcore::Address(rawAddress(5)))->tokenBalance.minorUnits(), MinorUnits(7));
    // No entry has root 6, so the lookup gives nothing and does not fall back to another native
    // entry.
    EXPECT_FALSE(tokenBalance(models, walletcore::Address(rawAddress(6)), true));

    const auto totals = store.overallBalancesStream().value().value(QStringLiteral("mainnet"));
    ASSERT_EQ(totals.size(), 1);
    // 990 at scale 2 is 9.90.
    EXPECT_EQ(totals.value(account), FixedDecimal(MinorUnits(990), 2)) << "scale 2 when absent";

    // Written back in the current form, a model reads equal.
    EXPECT_EQ(AccountBalanceModel::fromJson(native->toJson()), *native);
    // One clear empties the balances and the totals alike.
    await(store.clear());
    EXPECT_TRUE(store.readBalances().isEmpty());
    EXPECT_TRUE(store.readOverallBalances().isEmpty());
}

} // namespace
} // namespace quelt::kestrom
