// The NFT store: what a previous session left in its two containers is
// published at start-up (entries that are no records left out), and
// sign-out empties both containers and what was published.
#include <nft/NftStorageService.h>

#include <Await.h>
#include <JsonContainer.h>

#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quelt::kestrom {
namespace {

using quelt::test::await;

const QString kOwner = QStringLiteral("0:") + QString(64, u'a');
const QString kCollection = QStringLiteral("0:") + QString(64, u'b');

QJsonObject meta(const QJsonValue &collection, const QJsonValue &visible = QJsonValue::Undefined)
{
    QJsonObject object{{QStringLiteral("collection"), collection}, {QStringLiteral("networkGroup"), QStringLiteral("mainnet")}};
    if (!visible.isUndefined())
        object.insert(QStringLiteral("isVisible"), visible);
    return object;
}

TEST(NftStorageService, PublishesWhatIsStoredAndEmptiesBothContainersAtSignOut)
{
    QTemporaryDir folder;
    {
        json::JsonContainerStore containers(folder.path());
        auto &metadata = containers.open(QStringLiteral("nft_storage_service_metadata"));
        metadata.write(kOwner, QJsonArray{meta(kCollection, false), meta(QJsonValue(7)), QStringLiteral("x"),
                                          meta(kCollection)});
        metadata.write(QStringLiteral("not an address"), QJsonArray{meta(kCollection)});
        metadata.write(QStringLiteral("0:") + QString(64, u'c'), QStringLiteral("not a list"));
        auto &general = containers.open(QStringLiteral("nft_storage_service_general"));
        general.write(QStringLiteral("pending_nfts"),
                      QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("1")},
                                             {QStringLiteral("collection"), kCollection},
                                             {QStringLiteral("networkGroup"), QStringLiteral("mainnet")},
                                             {QStringLiteral("owner"), kOwner}},
                                 QJsonObject{{QStringLiteral("id"), 2}}});
        ASSERT_TRUE(metadata.flush());
        ASSERT_TRUE(general.flush());
    }
    json::JsonContainerStore containers(folder.path());
    NftStorageService store(containers);
    NftCollectionsByOwner collections;
    std::vector<PendingNft> pending;
    store.collectionsStream().listen([&](const NftCollectionsByOwner &value) { collections = value; });
    store.pendingStream().listen([&](const std::vector<PendingNft> &value) { pending = value; });
    await(store.init());

    ASSERT_EQ(collections.size(), 1u);
    const auto &kept = collections.at(kOwner);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_FALSE(kept[0].isVisible);
    EXPECT_TRUE(kept[1].isVisible); // absent reads as visible
    EXPECT_EQ(kept[0].collection, walletcore::Address(kCollection));
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].id, QStringLiteral("1"));

    await(store.clear());
    EXPECT_TRUE(collections.empty());
    EXPECT_TRUE(pending.empty());
    json::JsonContainerStore reopened(folder.path());
    EXPECT_TRUE(reopened.open(QStringLiteral("nft_storage_service_metadata")).keys().isEmpty());
    EXPECT_TRUE(reopened.open(QStringLiteral("nft_storage_service_general")).keys().isEmpty());
}

} // namespace
} // namespace quelt::kestrom
