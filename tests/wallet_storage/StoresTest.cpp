// The stores over the encrypted store and the containers: recovery from an
// undecryptable store (and only from that), the sign-out clear that keeps
// the connection JSON, the container-only stores and the NFT records.
#include "KestromStorageService.h"
#include "NftRecords.h"
#include "SimpleStorageServices.h"
#include "SqlCipherKeyValueStore.h"

#include "InMemorySecureStorage.h"
#include "JsonContainer.h"
#include "KestromStorageRepository.h"

#include "Await.h"

#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quelt::kestrom {
namespace {

using quelt::test::await;

// The encrypted store with a scripted failure on its next read.
class FailingOnceStore final : public IEncryptedKeyValueStore {
public:
    std::function<void()> failNextRead;
    MemoryKeyValueStore inner;
    QCoro::Task<std::optional<QString>> get(QString domain, QString key) override
    {
        fail();
        co_return co_await inner.get(domain, key);
    }
    QCoro::Task<void> set(QString domain, QString key, QString value) override { return inner.set(domain, key, value); }
    QCoro::Task<void> remove(QString domain, QString key) override { return inner.remove(domain, key); }
    QCoro::Task<std::map<QString, QString>> getDomain(QString domain) override
    {
        fail();
        co_return co_await inner.getDomain(domain);
    }
    QCoro::Task<void> clearDomain(QString domain) override { return inner.clearDomain(domain); }
    QCoro::Task<void> clearAll() override { return inner.clearAll(); }

private:
    void fail()
    {
        if (auto thrower = std::exchange(failNextRead, nullptr))
            thrower();
    }
};

TEST(WalletStoresTest, OnlyADecryptionFailureEmptiesTheStoreAndReloads)
{
    struct Case {
        const char *what;
        std::function<void()> thrower;
        bool recovers;
    };
    const Case cases[] = {
        {"decryption", [] { throw EncryptedStoreDecryptionError("cannot decrypt"); }, true},
        // A message that merely mentions padding is no decryption failure.
        {"plain I/O error", [] { throw std::runtime_error("disk I/O error near PaddingException AES.decrypt"); }, false},
        {"keyring locked", [] { throw EncryptedStoreUnavailable("locked"); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FailingOnceStore store;
        await(store.inner.set(QStringLiteral("seeds_meta_key"), QStringLiteral("k"), QStringLiteral("{}")));
        await(store.inner.set(QStringLiteral("passwords_key"), QStringLiteral("k"), QStringLiteral("pw")));
        KestromStorageRepository repository(store);
        KestromStorageService service(store, repository);
        store.failNextRead = c.thrower;
        if (c.recovers) {
            await(service.init());
            EXPECT_TRUE(store.inner.contents().empty());
            ASSERT_TRUE(repository.seedMeta().has_value());
            EXPECT_TRUE(repository.seedMeta()->empty());
            ASSERT_TRUE(repository.externalAccounts().has_value());
            EXPECT_TRUE(repository.externalAccounts()->empty());
        } else {
            EXPECT_ANY_THROW(await(service.init()));
            EXPECT_EQ(await(store.inner.get(QStringLiteral("passwords_key"), QStringLiteral("k"))), QStringLiteral("pw"));
        }
    }
}

TEST(WalletStoresTest, BridgeCallbacksAndSignOutClears)
{
    MemoryKeyValueStore store;
    KestromStorageRepository repository(store);
    KestromStorageService kestrom(store, repository);
    SecureStorageService secure(store);
    EXPECT_EQ(await(kestrom.getStorageData(QStringLiteral("absent"))), std::nullopt);
    await(kestrom.setStorageData(QStringLiteral("keystore"), QStringLiteral("data")));
    EXPECT_EQ(await(kestrom.getStorageData(QStringLiteral("keystore"))), QStringLiteral("data"));
    EXPECT_EQ(await(secure.getKeyPassword(QStringLiteral("never stored"))), std::nullopt);
    await(secure.setKeyPassword(QStringLiteral("pw"), QStringLiteral("pk")));
    await(secure.setConfigJson(QStringLiteral("{presets}")));
    await(secure.setConnectionJsonHash(QStringLiteral("h")));

    await(secure.clear());
    EXPECT_EQ(store.contents(), (std::map<QString, std::map<QString, QString>>{
                                    {QStringLiteral("connection_json_domain"),
                                     {{QStringLiteral("connection_json_hash_key"), QStringLiteral("h")}}}}));
    MemoryKeyValueStore empty;
    SecureStorageService nothingKept(empty);
    await(empty.set(QStringLiteral("passwords_key"), QStringLiteral("pk"), QStringLiteral("pw")));
    await(nothingKept.clear());
    EXPECT_TRUE(empty.contents().empty() || empty.contents().begin()->second.empty());
}

TEST(WalletStoresTest, ContainerOnlyStoresClearEvenWhenTheFileCannotBeWritten)
{
    QTemporaryDir folder;
    json::JsonContainerStore containers(folder.path());
    AppStorageService app(containers);
    BrowserFaviconURLStorageService favicons(containers);
    await(app.init());
    await(favicons.init());
    EXPECT_TRUE(QFileInfo::exists(folder.path() + QStringLiteral("/app_storage_service.gs")));
    EXPECT_FALSE(QFileInfo::exists(folder.path() + QStringLiteral("/browser_favicon_urls.gs")));
    containers.open(QStringLiteral("app_storage_service")).write(QStringLiteral("pellar:x"), true);
    ASSERT_TRUE(QDir().mkpath(folder.path() + QStringLiteral("/app_storage_service.gs.tmp/x")));
    await(app.clear());
    EXPECT_TRUE(containers.open(QStringLiteral("app_storage_service")).keys().isEmpty());
}

TEST(WalletStoresTest, NftRecordsReadTheirJson)
{
    const QString raw = QStringLiteral("0:") + QString(64, u'c');
    const auto meta = CollectionMeta::fromJson({{QStringLiteral("collection"), raw}, {QStringLiteral("networkGroup"), QStringLiteral("mainnet")}});
    ASSERT_TRUE(meta.has_value());
    EXPECT_TRUE(meta->isVisible);
    EXPECT_EQ(CollectionMeta::fromJson(meta->toJson()), meta);
    EXPECT_EQ(CollectionMeta::fromJson({{QStringLiteral("networkGroup"), QStringLiteral("mainnet")}}), std::nullopt);
    const PendingNft nft{QStringLiteral("7"), walletcore::Address(raw), QStringLiteral("mainnet"), walletcore::Address(raw)};
    EXPECT_EQ(nft.toJson().value(QStringLiteral("owner")).toString(), raw);
    EXPECT_EQ(PendingNft::fromJson(nft.toJson()), nft);
    QJsonObject missingOwner = nft.toJson();
    missingOwner.remove(QStringLiteral("owner"));
    EXPECT_EQ(PendingNft::fromJson(missingOwner), std::nullopt);
}

} // namespace
} // namespace quelt::kestrom
