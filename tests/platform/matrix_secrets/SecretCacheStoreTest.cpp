/*
 * Checks that secrets saved in the account database survive reopening, that a later value replaces
 * an earlier one under the same name, and that removal and clearing take them away.
 */
#include "MatrixStore.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using quelt::matrix::MatrixStore;

namespace {

// Opened secrets live in the account's encrypted database until sign-out.
TEST(SecretCacheStoreTest, SecretsPersistReplaceAndGoWithTheAccount)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("account.db"));
    {
        // This store lives only in the inner block, so it is destroyed before the same file is
        // opened again and the later reads come from disk.
        auto store = MatrixStore::open(path, QStringLiteral("db key"));
        EXPECT_EQ(store->secret(QStringLiteral("m.megolm_backup.v1")), std::nullopt);
        store->saveSecret(QStringLiteral("m.megolm_backup.v1"), QStringLiteral("first"));
        store->saveSecret(QStringLiteral("m.megolm_backup.v1"), QStringLiteral("second"));
        store->saveSecret(QStringLiteral("m.cross_signing.master"), QStringLiteral("master"));
    }
    auto store = MatrixStore::open(path, QStringLiteral("db key"));
    EXPECT_EQ(store->secret(QStringLiteral("m.megolm_backup.v1")).value_or(QString()), QStringLiteral("second"));
    // Removes one name only; the master secret must outlast it until clear().
    store->removeSecret(QStringLiteral("m.megolm_backup.v1"));
    EXPECT_EQ(store->secret(QStringLiteral("m.megolm_backup.v1")), std::nullopt);
    EXPECT_TRUE(store->secret(QStringLiteral("m.cross_signing.master")).has_value());
    store->clear();
    EXPECT_EQ(store->secret(QStringLiteral("m.cross_signing.master")), std::nullopt);
}

} // namespace
