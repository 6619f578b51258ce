// Keys and accounts persisted the way the wallet layer persists them: the
// keystore and the accounts storage share one storage bridge whose data
// goes to the repository storage's bridge domain of the encrypted store.
// Both come back after a reopen, and nothing stored there carries a
// password or a phrase.
#include "AccountsStorage.h"
#include "KestromCore.h"
#include "KestromStorageRepository.h"
#include "KeyStore.h"

#include <StorageBridge.h>

#include "Await.h"

#include <gtest/gtest.h>

namespace quelt::kestrom {
namespace {

using namespace walletcore::keystore;
using quelt::test::await;
using walletcore::PublicKey;
using walletcore::transport::StorageBridge;

const QString kPhrase =
    QStringLiteral("draw motion powder someone shoot fantasy sunny recycle steel name unveil opinion");
const QString kPassword = QStringLiteral("bridge password ✓");

// The bridge as the hub creates it: both set forms go to setStorageData,
// both remove forms to removeStorageData.
std::unique_ptr<StorageBridge> bridgeOver(KestromStorageRepository &storage)
{
    return StorageBridge::create([&storage](QString key) { return storage.getStorageData(std::move(key)); },
                                 [&storage](QString key, QString value) {
                                     return storage.setStorageData(std::move(key), std::move(value));
                                 },
                                 [&storage](QString key, QString value) {
                                     return storage.setStorageData(std::move(key), std::move(value));
                                 },
                                 [&storage](QString key) { return storage.removeStorageData(std::move(key)); },
                                 [&storage](QString key) { return storage.removeStorageData(std::move(key)); });
}

TEST(KeysThroughTheStorageBridgeTest, KeysAndAccountsComeBackAndNoSecretIsStored)
{
    MemoryKeyValueStore store;
    KestromCore core;
    NativeKeyStore::Options options;
    options.cost = crypto::PasswordKdf::minimum();
    PublicKey key;
    {
        KestromStorageRepository storage(store);
        const auto bridge = bridgeOver(storage);
        const auto keyStore = await(KeyStore::create(*bridge, options));
        const auto accounts = await(AccountsStorage::create(*bridge, core));
        key = await(keyStore->addKey(DerivedKeyCreateInputImport{std::nullopt, kPhrase, explicitPassword(kPassword)}));
        await(accounts->addAccount(AccountToAdd{QStringLiteral("Main"), key,
                                                walletcore::walletTypeOf(walletcore::WalletTypeMember::everWallet), 0,
                                                std::nullopt}));
        keyStore->dispose();
        accounts->dispose();
        bridge->dispose();
    }

    const auto &domains = store.contents();
    ASSERT_TRUE(domains.contains(KestromStorageRepository::kBridgeDomain));
    for (const auto &[domain, values] : domains)
        for (const auto &[name, value] : values) {
            SCOPED_TRACE((domain + u'/' + name).toStdString());
            EXPECT_FALSE(value.contains(kPassword));
            for (const QString &word : {QStringLiteral("powder someone"), QStringLiteral("fantasy"),
                                        QStringLiteral("opinion")})
                EXPECT_FALSE(value.contains(word)) << word.toStdString();
        }

    KestromStorageRepository storage(store);
    const auto bridge = bridgeOver(storage);
    const auto keyStore = await(KeyStore::create(*bridge, options));
    const auto accounts = await(AccountsStorage::create(*bridge, core));
    ASSERT_EQ(keyStore->keys()->size(), 1u);
    EXPECT_EQ(keyStore->keys()->front().publicKey, key.publicKey());
    ASSERT_EQ(accounts->accounts()->size(), 1u);
    EXPECT_EQ(accounts->accounts()->front().tonWallet.publicKey, key);
    const auto output = await(keyStore->exportSeed(DerivedKeyExportSeedParams{key.publicKey(), explicitPassword(kPassword)}));
    EXPECT_EQ(std::get<DerivedKeyExportOutput>(output).phrase, kPhrase);
}

} // namespace
} // namespace quelt::kestrom
