// On the session's real Secret Service (an unlocked throw-away keyring): the
// encrypted store keeps its key there, and the legacy "pellar:" flags are
// found, moved into their container and deleted.
#include "IEncryptedKeyValueStore.h"
#include "JsonContainer.h"
#include "KeychainSecureStorage.h"
#include "SqlCipherKeyValueStore.h"
#include "StorageMigrationService.h"

#include "Await.h"

#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quelt::kestrom {
namespace {

using quelt::test::await;

TEST(RealKeyringTest, EncryptedStoreKeyAndLegacyFlagSearch)
{
    const QString service = QStringLiteral("quelt-wallet-storage-test-%1").arg(QRandomGenerator::global()->generate());
    KeychainSecureStorage keyring(service);
    KeychainSecureStorage otherService(service + QStringLiteral("-other"));
    QTemporaryDir folder;
    try {
        await(keyring.write(QStringLiteral("pellar:flag"), QStringLiteral("false")));
        await(keyring.write(QStringLiteral("pellar:name"), QStringLiteral("text")));
        await(keyring.write(QStringLiteral("unrelated"), QStringLiteral("stays")));
        await(otherService.write(QStringLiteral("pellar:foreign"), QStringLiteral("true")));
        EXPECT_EQ(await(keyring.findByPrefix(QStringLiteral("pellar:"))),
                  (std::map<QString, QString>{{QStringLiteral("pellar:flag"), QStringLiteral("false")},
                                              {QStringLiteral("pellar:name"), QStringLiteral("text")}}));

        const QString path = folder.path() + QStringLiteral("/wallet.db");
        {
            SqlCipherKeyValueStore store(keyring, path);
            await(store.set(QStringLiteral("d"), QStringLiteral("k"), QStringLiteral("v")));
        }
        SqlCipherKeyValueStore store(keyring, path);
        EXPECT_EQ(await(store.get(QStringLiteral("d"), QStringLiteral("k"))), QStringLiteral("v"));

        json::JsonContainerStore containers(folder.path());
        StorageMigrationService migration(containers, store, keyring);
        await(migration.migrate());
        EXPECT_EQ(migration.currentVersion(), 3);
        EXPECT_EQ(containers.open(QStringLiteral("app_storage_service")).read(QStringLiteral("pellar:flag")), QJsonValue(false));
        EXPECT_TRUE(await(keyring.findByPrefix(QStringLiteral("pellar:"))).empty());
        EXPECT_EQ(await(keyring.read(QStringLiteral("unrelated"))), QStringLiteral("stays"));
        EXPECT_EQ(await(otherService.read(QStringLiteral("pellar:foreign"))), QStringLiteral("true"));
    } catch (const std::exception &error) {
        ADD_FAILURE() << error.what();
    }
    for (const char *key : {"pellar:flag", "pellar:name", "unrelated", SqlCipherKeyValueStore::kKeyName})
        await(keyring.remove(QString::fromLatin1(key)));
    await(otherService.remove(QStringLiteral("pellar:foreign")));
}

} // namespace
} // namespace quelt::kestrom
