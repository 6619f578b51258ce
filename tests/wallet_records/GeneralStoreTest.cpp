// The general store on real containers in a temporary folder: preferences,
// prices and token lists per network group, what clear keeps, and records
// written by earlier versions or damaged by hand.
#include <GeneralStorageService.h>

#include "Await.h"

#include <JsonContainer.h>

#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace quelt::kestrom {
namespace {

using quelt::test::await;
using walletcore::Address;
using walletcore::PublicKey;

// Writes n in hex, padded with zeros to 64 digits, so different numbers give different valid
// addresses. For example, 99 becomes "0:" followed by 62 zeros and "63".
QString rawAddress(int n) { return QStringLiteral("0:%1").arg(n, 64, 16, QLatin1Char('0')); }

// The group travels inside the price itself, and saveOrUpdateCurrency takes no other group. Tests
// that mean another group than mainnet must pass it here.
CustomCurrency price(int n, const QString &value, const QString &group = QStringLiteral("mainnet"))
{
    return CustomCurrency{Address(rawAddress(n)), value, QStringLiteral("ever"), group};
}

TokenContractAsset token(int n, const QString &group, bool isCustom)
{
    TokenContractAsset asset;
    asset.name = QStringLiteral("Token %1").arg(n);
    asset.symbol = QStringLiteral("T%1").arg(n);
    asset.decimals = 9;
    asset.address = Address(rawAddress(n));
    // Only "mainnet" maps to "ever"; any other group passed in gets "venom". A test for a third
    // network would need its own mapping here.
    asset.networkType = group == QLatin1String("mainnet") ? QStringLiteral("ever") : QStringLiteral("venom");
    asset.networkGroup = group;
    asset.isCustom = isCustom;
    asset.version = TokenWalletVersion::tip3;
    return asset;
}

class GeneralStoreTest : public ::testing::Test {
protected:
    // The order of these three members matters. They are destroyed in reverse, so the service goes
    // before the containers it refers to, and the containers go before the folder that holds their
    // files.
    QTemporaryDir folder;
    std::unique_ptr<json::JsonContainerStore> containers = std::make_unique<json::JsonContainerStore>(folder.path());
    std::unique_ptr<GeneralStorageService> store = std::make_unique<GeneralStorageService>(*containers);

    // A fresh process over the same files.
    void reopen()
    {
        // Pending writes must be in the files first: the new container store is constructed while
        // the old one still exists, since the assignment below destroys the old one only
        // afterwards.
        containers->flushAll();
        // The service holds on to the containers it was built with, so it has to go before they
        // are replaced.
        store.reset();
        containers = std::make_unique<json::JsonContainerStore>(folder.path());
        store = std::make_unique<GeneralStorageService>(*containers);
        await(store->init());
    }
};

TEST_F(GeneralStoreTest, PreferencesStartEmptyAndSurviveARestart)
{
    EXPECT_FALSE(store->currentKeyStream().value().has_value()) << "nothing is published before init";
    await(store->init());
    EXPECT_FALSE(store->isBiometryEnabled());
    EXPECT_EQ(store->currentKey(), std::nullopt);
    EXPECT_EQ(store->currentAddress(), std::nullopt);
    EXPECT_TRUE(store->lastViewedSeeds().isEmpty());

    // The keys are deliberately out of alphabetical order, so a store that sorted them would fail
    // the comparison after the restart.
    const QList<PublicKey> seeds{PublicKey(QStringLiteral("bb")), PublicKey(QStringLiteral("aa")),
                                 PublicKey(QStringLiteral("cc"))};
    store->setIsBiometryEnabled(true);
    store->setCurrentKey(PublicKey(QStringLiteral("aa")));
    store->setCurrentAddress(Address(rawAddress(7)));
    store->updateLastViewedSeeds(seeds);
    reopen();
    EXPECT_TRUE(store->isBiometryEnabled());
    EXPECT_EQ(store->currentKey(), PublicKey(QStringLiteral("aa")));
    EXPECT_EQ(store->currentAddress(), Address(rawAddress(7)));
    EXPECT_EQ(store->lastViewedSeeds(), seeds) << "kept in the order given";

    // Passing no value removes the stored address rather than being ignored.
    store->setCurrentAddress(std::nullopt);
    EXPECT_EQ(store->currentAddress(), std::nullopt);
    await(store->clearIsBiometryEnabled());
    EXPECT_FALSE(store->isBiometryEnabled());
}

TEST_F(GeneralStoreTest, PricesReplaceByTokenAndMoveToTheEnd)
{
    await(store->init());
    store->saveOrUpdateCurrency(price(1, QStringLiteral("1.0")));
    store->saveOrUpdateCurrency(price(2, QStringLiteral("2.0")));
    // Goes to venom_mainnet by the group in the price, so it must not show up in the mainnet list
    // checked below.
    store->saveOrUpdateCurrency(price(3, QStringLiteral("3.0"), QStringLiteral("venom_mainnet")));
    // Token 1 already has a price. Its old entry is removed and the new one appended, which turns
    // 1, 2 into 2, 1.
    store->saveOrUpdateCurrency(price(1, QStringLiteral("1.5")));
    EXPECT_EQ(store->currencies(QStringLiteral("mainnet")),
              (QList<CustomCurrency>{price(2, QStringLiteral("2.0")), price(1, QStringLiteral("1.5"))}));

    // An empty batch changes nothing; it does not empty the group. Both mainnet prices must still
    // be there.
    store->saveOrUpdateCurrencies({}, QStringLiteral("mainnet"));
    EXPECT_EQ(store->readCurrencies(QStringLiteral("mainnet")).size(), 2);
    // The batch follows the same rule as single saves. From 2 at 2.0 and 1 at 1.5, the old price
    // of 2 is dropped, then 2 at 2.5 and 4 are appended, leaving 1, 2, 4.
    store->saveOrUpdateCurrencies({price(2, QStringLiteral("2.5")), price(4, QStringLiteral("4.0"))},
                                  QStringLiteral("mainnet"));
    EXPECT_EQ(store->currencies(QStringLiteral("mainnet")),
              (QList<CustomCurrency>{price(1, QStringLiteral("1.5")), price(2, QStringLiteral("2.5")),
                                     price(4, QStringLiteral("4.0"))}));
    reopen();
    EXPECT_EQ(store->currencies(QStringLiteral("mainnet")).size(), 3);
    EXPECT_EQ(store->currencies(QStringLiteral("venom_mainnet")),
              (QList<CustomCurrency>{price(3, QStringLiteral("3.0"), QStringLiteral("venom_mainnet"))}));
    // A group that never had a price gives an empty list, not an error.
    EXPECT_TRUE(store->currencies(QStringLiteral("ton")).isEmpty());
}

TEST_F(GeneralStoreTest, TokenListsPerGroupAndWhatClearKeeps)
{
    await(store->init());
    // One update may carry tokens of several groups; each token is filed under its own
    // networkGroup.
    await(store->updateSystemTokenContractAssets(
        {token(1, QStringLiteral("mainnet"), false), token(2, QStringLiteral("venom_mainnet"), false)}));
    // This token carries a total supply, which the system list is expected not to keep.
    TokenContractAsset lookedUp = token(3, QStringLiteral("mainnet"), false);
    lookedUp.totalSupply = QStringLiteral("100");
    await(store->updateSystemTokenContractAssets({lookedUp}));
    // The update replaces the whole list of a group it names: token 1 is gone and only token 3 is
    // left, so the size stays 1 instead of growing to 2.
    EXPECT_EQ(store->getSystemTokenContractAssets(QStringLiteral("mainnet")).size(), 1);
    EXPECT_EQ(store->getSystemTokenContractAssets(QStringLiteral("mainnet")).first().totalSupply, std::nullopt);
    EXPECT_EQ(store->getSystemTokenContractAssets(QStringLiteral("venom_mainnet")),
              (QList<TokenContractAsset>{token(2, QStringLiteral("venom_mainnet"), false)}))
        << "a group the update does not name keeps its list";

    store->addCustomTokenContractAsset(token(5, QStringLiteral("mainnet"), true));
    store->addCustomTokenContractAsset(token(6, QStringLiteral("mainnet"), true));
    // Adding token 5 a second time moves it to the end instead of storing it twice: 5, 6 becomes
    // 6, 5.
    store->addCustomTokenContractAsset(token(5, QStringLiteral("mainnet"), true));
    EXPECT_EQ(store->getCustomTokenContractAssets(QStringLiteral("mainnet")),
              (QList<TokenContractAsset>{token(6, QStringLiteral("mainnet"), true),
                                         token(5, QStringLiteral("mainnet"), true)}));
    store->removeCustomTokenContractAsset(token(6, QStringLiteral("mainnet"), true));
    EXPECT_EQ(store->getCustomTokenContractAssets(QStringLiteral("mainnet")).size(), 1);

    const Address account(rawAddress(99));
    store->updateDefaultActiveAssets(account, {rawAddress(1), rawAddress(2)});
    // Updates are merged, not replaced: 1, 2 followed by 2, 3 gives 1, 2, 3, with the shared token
    // kept once and in its first position.
    store->updateDefaultActiveAssets(account, {rawAddress(2), rawAddress(3)});
    EXPECT_EQ(store->getDefaultActiveAssets(account), (QStringList{rawAddress(1), rawAddress(2), rawAddress(3)}));

    // A key and a price are stored just before the clear, so the empty results below come from the
    // clear and not from data that was never there.
    store->setCurrentKey(PublicKey(QStringLiteral("aa")));
    store->saveOrUpdateCurrency(price(1, QStringLiteral("1")));
    await(store->clear());
    EXPECT_EQ(store->currentKey(), std::nullopt);
    EXPECT_TRUE(store->getSystemTokenContractAssets(QStringLiteral("venom_mainnet")).isEmpty());
    EXPECT_TRUE(store->getCustomTokenContractAssets(QStringLiteral("mainnet")).isEmpty());
    EXPECT_TRUE(store->currencies(QStringLiteral("mainnet")).isEmpty());
    // Repeats the checks on a newly loaded service, as a clear that only emptied memory would let
    // the old records come back from the files.
    reopen();
    EXPECT_TRUE(store->getSystemTokenContractAssets(QStringLiteral("mainnet")).isEmpty());
    EXPECT_EQ(store->currentKey(), std::nullopt);
    EXPECT_EQ(store->getDefaultActiveAssets(account).size(), 3) << "switched-on tokens survive the clear";
}

// Republishing a manifest reuses what it wrote last time for tokens that
// did not change; the stored list must still be exactly the new list,
// whether tokens changed, moved, left or came new.
TEST_F(GeneralStoreTest, RepublishedManifestIsStoredAsGiven)
{
    await(store->init());
    const QString group = QStringLiteral("mainnet");
    QList<TokenContractAsset> first;
    for (int n = 1; n <= 6; ++n)
        first.append(token(n, group, false));
    // Same address as token 2 but a new symbol, so reuse that went by address alone would leave
    // the old symbol in the stored list.
    TokenContractAsset renamed = token(2, group, false);
    renamed.symbol = QStringLiteral("T2-NEW");
    // 4 and 3 swap places, 2 changes, 5 leaves, 7 and a token moved in
    // from 6's place follow.
    const QList<QList<TokenContractAsset>> manifests{
        first,
        first,
        {token(1, group, false), renamed, token(4, group, false), token(3, group, false), token(7, group, false),
         token(6, group, false)},
        {},
        first,
    };
    // The same first list twice in a row covers the case where nothing changed. After the mixed
    // list and the empty one, it returns once more, so tokens that had left or changed must be
    // written again in full.
    for (const QList<TokenContractAsset> &manifest : manifests) {
        await(store->updateSystemTokenContractAssets(manifest));
        // An empty manifest has no tokens and so names no group; there is no list to compare, and
        // the loop goes on without a restart.
        if (manifest.isEmpty())
            continue;
        EXPECT_EQ(store->getSystemTokenContractAssets(group), manifest);
        QJsonArray expected;
        for (const TokenContractAsset &asset : manifest)
            expected.append(asset.toJson());
        // Reads the container directly, past the service, so the written JSON itself is compared,
        // record by record and in order.
        EXPECT_EQ(containers->open(GeneralStorageService::kSystemTokens).read(group).toArray(), expected);
        // Restarting here means that the manifest after this one is compared with records loaded
        // from files, not with those still in memory.
        reopen();
        EXPECT_EQ(store->getSystemTokenContractAssets(group), manifest) << "as read back from the files";
    }
}

TEST_F(GeneralStoreTest, OlderAndDamagedRecordsLoadWhatCanBeRead)
{
    // Without isCustom and networkGroup, the reader has to fill both in: the first from the
    // container the record lies in, the second from networkType.
    QJsonObject userToken = token(1, QStringLiteral("mainnet"), true).toJson();
    userToken.remove(QStringLiteral("isCustom"));
    userToken.remove(QStringLiteral("networkGroup"));
    QJsonObject manifestToken = token(2, QStringLiteral("mainnet"), false).toJson();
    manifestToken.remove(QStringLiteral("isCustom"));
    // A version name the reader does not know makes this one record unreadable; the others in the
    // list must still load.
    QJsonObject badVersion = token(3, QStringLiteral("mainnet"), true).toJson();
    badVersion[QStringLiteral("version")] = QStringLiteral("Tip4");
    QJsonObject oldPrice = price(4, QStringLiteral("0.5"), QStringLiteral("venom_mainnet")).toJson();
    oldPrice.remove(QStringLiteral("networkGroup"));
    // Stands in for the removed group: "venom" has to be turned into "venom_mainnet" on reading.
    oldPrice[QStringLiteral("networkType")] = QStringLiteral("venom");

    // The records go straight into the containers before the service has been initialised in this
    // test. The reopen below writes them to the files and runs the first init, so they are read as
    // found on disk.
    containers->open(GeneralStorageService::kCustomTokens)
        .write(QStringLiteral("mainnet"), QJsonArray{userToken, badVersion, QStringLiteral("junk")});
    containers->open(GeneralStorageService::kSystemTokens).write(QStringLiteral("mainnet"), QJsonArray{manifestToken});
    containers->open(GeneralStorageService::kPrices)
        .write(QStringLiteral("venom_mainnet"), QJsonArray{oldPrice, QJsonObject{{QStringLiteral("price"), 1}}});
    // Here the whole value has the wrong shape, not just an entry; the group must read as empty
    // without stopping the others from loading.
    containers->open(GeneralStorageService::kPrices).write(QStringLiteral("ton"), QStringLiteral("not a list"));
    reopen();

    const auto custom = store->getCustomTokenContractAssets(QStringLiteral("mainnet"));
    // One of three entries is left: the unknown version and the plain text are skipped. The
    // assertion also guards first(), which must not be called on an empty list.
    ASSERT_EQ(custom.size(), 1);
    EXPECT_TRUE(custom.first().isCustom);
    EXPECT_EQ(custom.first().networkGroup, QStringLiteral("mainnet")) << "derived from \"ever\"";
    const auto system = store->getSystemTokenContractAssets(QStringLiteral("mainnet"));
    ASSERT_EQ(system.size(), 1);
    // The same missing field as in the user's token gives false here, because this record comes
    // from the system container.
    EXPECT_FALSE(system.first().isCustom);
    const auto prices = store->currencies(QStringLiteral("venom_mainnet"));
    ASSERT_EQ(prices.size(), 1);
    EXPECT_EQ(prices.first().networkGroup, QStringLiteral("venom_mainnet"));
    EXPECT_TRUE(store->currencies(QStringLiteral("ton")).isEmpty());
}

} // namespace
} // namespace quelt::kestrom
