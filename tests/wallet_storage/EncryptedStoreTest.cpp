// The encrypted key-value store on SQLCipher: its key lives in the secure
// store, the sqlcipher tool opens it only with that key, and the three ways
// opening can fail (wrong key, keyring unavailable, damaged file) each end
// differently.
#include "SqlCipherKeyValueStore.h"

#include "InMemorySecureStorage.h"
#include "SqlCipherOpen.h"

#include "Await.h"

#include <FakeClock.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quelt::kestrom {
namespace {

using quelt::test::await;

QByteArray digestOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// Runs the sqlcipher shell on the file; its output, or nullopt when it fails.
std::optional<QByteArray> sqlcipherShell(const QString &path, const QByteArray &keyPragma, const QByteArray &query)
{
    QProcess shell;
    shell.start(QStringLiteral("sqlcipher"), {QStringLiteral("-batch"), path});
    shell.write(keyPragma + "\nPRAGMA cipher_page_size = 4096;\n" + query + "\n");
    shell.closeWriteChannel();
    if (!shell.waitForFinished(30000) || shell.exitCode() != 0 || !shell.readAllStandardError().isEmpty())
        return std::nullopt;
    return shell.readAllStandardOutput();
}

QStringList asideFiles(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*.undecryptable-*")}, QDir::Files);
}

TEST(EncryptedStoreTest, KeepsTextsUnderTheKeyringKeyAndOnlyThatKeyOpensIt)
{
    QTemporaryDir root;
    const QString folder = root.path() + QStringLiteral("/wallet");
    const QString path = folder + QStringLiteral("/wallet.db");
    InMemorySecureStorage keyring;
    const QString awkward = QStringLiteral("it's \"quoted\"; DROP TABLE entries; -- ✓");
    {
        SqlCipherKeyValueStore store(keyring, path);
        await(store.set(QStringLiteral("seeds_meta_key"), QStringLiteral("k1"), QStringLiteral("v1")));
        await(store.set(QStringLiteral("seeds_meta_key"), QStringLiteral("k2"), QStringLiteral("v2")));
        await(store.set(QStringLiteral("passwords_key"), awkward, awkward));
        await(store.set(QStringLiteral("seeds_meta_key"), QStringLiteral("k1"), QStringLiteral("v1 again")));
        await(store.remove(QStringLiteral("seeds_meta_key"), QStringLiteral("k2")));
    }
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeOther), 0);
    EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    const QString hexKey = keyring.entries().value(QString::fromLatin1(SqlCipherKeyValueStore::kKeyName));
    ASSERT_EQ(hexKey.size(), 64);

    SqlCipherKeyValueStore reopened(keyring, path);
    EXPECT_EQ(await(reopened.get(QStringLiteral("seeds_meta_key"), QStringLiteral("k1"))), QStringLiteral("v1 again"));
    EXPECT_EQ(await(reopened.get(QStringLiteral("seeds_meta_key"), QStringLiteral("k2"))), std::nullopt);
    EXPECT_EQ(await(reopened.get(QStringLiteral("passwords_key"), awkward)), awkward);
    EXPECT_EQ(await(reopened.getDomain(QStringLiteral("seeds_meta_key"))),
              (std::map<QString, QString>{{QStringLiteral("k1"), QStringLiteral("v1 again")}}));
    await(reopened.clearDomain(QStringLiteral("seeds_meta_key")));
    EXPECT_TRUE(await(reopened.getDomain(QStringLiteral("seeds_meta_key"))).empty());
    EXPECT_EQ(await(reopened.get(QStringLiteral("passwords_key"), awkward)), awkward);
    await(reopened.clearAll());
    EXPECT_EQ(await(reopened.get(QStringLiteral("passwords_key"), awkward)), std::nullopt);
    await(reopened.set(QStringLiteral("d"), QStringLiteral("k"), QStringLiteral("seen by the shell")));

    // The independent shell: with the key from the keyring it reads the row;
    // without it, or with another key, it cannot.
    const QByteArray keyPragma = "PRAGMA key = \"x'" + hexKey.toLatin1() + "'\";";
    const auto withKey = sqlcipherShell(path, keyPragma, "SELECT value FROM entries WHERE domain = 'd';");
    ASSERT_TRUE(withKey.has_value());
    EXPECT_EQ(withKey->trimmed(), QByteArray("seen by the shell"));
    EXPECT_FALSE(sqlcipherShell(path, "", "SELECT value FROM entries;").has_value());
    EXPECT_FALSE(sqlcipherShell(path, "PRAGMA key = \"x'" + QByteArray(64, '0') + "'\";", "SELECT value FROM entries;")
                     .has_value());
    QFile raw(path);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_FALSE(raw.readAll().contains("seen by the shell"));
}

TEST(EncryptedStoreTest, AWrongKeyIsADecryptionErrorTheFileIsSetAsideAndANewStoreStarts)
{
    QTemporaryDir folder;
    const QString path = folder.path() + QStringLiteral("/wallet.db");
    InMemorySecureStorage keyring;
    {
        SqlCipherKeyValueStore store(keyring, path);
        await(store.set(QStringLiteral("d"), QStringLiteral("k"), QStringLiteral("old")));
    }
    const QByteArray before = digestOf(path);
    await(keyring.write(QString::fromLatin1(SqlCipherKeyValueStore::kKeyName), QString(64, u'7')));

    SqlCipherKeyValueStore store(keyring, path);
    EXPECT_THROW(await(store.get(QStringLiteral("d"), QStringLiteral("k"))), EncryptedStoreDecryptionError);
    const QStringList aside = asideFiles(folder.path());
    ASSERT_FALSE(aside.isEmpty());
    EXPECT_TRUE(std::any_of(aside.begin(), aside.end(), [&](const QString &name) {
        return !name.contains(QLatin1String("-wal")) && !name.contains(QLatin1String("-shm"))
               && digestOf(folder.path() + QLatin1Char('/') + name) == before;
    })) << "the undecryptable file is kept whole";
    EXPECT_EQ(await(store.get(QStringLiteral("d"), QStringLiteral("k"))), std::nullopt);
    await(store.set(QStringLiteral("d"), QStringLiteral("k"), QStringLiteral("new")));
    SqlCipherKeyValueStore reopened(keyring, path);
    EXPECT_EQ(await(reopened.get(QStringLiteral("d"), QStringLiteral("k"))), QStringLiteral("new"));
}

// Failures that are not about the key: the file stays exactly as it was and
// the error says what happened.
TEST(EncryptedStoreTest, OtherOpeningFailuresLeaveTheFileAlone)
{
    enum class Fault { KeyringLocked, KeyMissing, FileCutShort, NotADatabase };
    const std::pair<const char *, Fault> cases[] = {{"keyring locked", Fault::KeyringLocked},
                                                    {"key missing from the keyring", Fault::KeyMissing},
                                                    {"file cut short", Fault::FileCutShort}};
    for (const auto &[what, fault] : cases) {
        SCOPED_TRACE(what);
        QTemporaryDir folder;
        const QString path = folder.path() + QStringLiteral("/wallet.db");
        InMemorySecureStorage keyring;
        {
            SqlCipherKeyValueStore store(keyring, path);
            await(store.set(QStringLiteral("d"), QStringLiteral("k"), QStringLiteral("kept")));
        }
        switch (fault) {
        case Fault::KeyringLocked:
            keyring.failAll(true);
            break;
        case Fault::KeyMissing:
            await(keyring.remove(QString::fromLatin1(SqlCipherKeyValueStore::kKeyName)));
            break;
        case Fault::FileCutShort: {
            QFile file(path);
            ASSERT_TRUE(file.resize(700));
            break;
        }
        case Fault::NotADatabase:
            break;
        }
        const QByteArray before = digestOf(path);
        SqlCipherKeyValueStore store(keyring, path);
        try {
            await(store.get(QStringLiteral("d"), QStringLiteral("k")));
            ADD_FAILURE() << "opening succeeded";
        } catch (const EncryptedStoreDecryptionError &) {
            ADD_FAILURE() << "reported as a decryption failure";
        } catch (const EncryptedStoreUnavailable &) {
            EXPECT_NE(fault, Fault::FileCutShort);
        } catch (const sqlcipher::OpenError &error) {
            EXPECT_EQ(fault, Fault::FileCutShort);
            EXPECT_EQ(error.kind(), sqlcipher::OpenError::Kind::Damaged);
        }
        EXPECT_EQ(digestOf(path), before);
        EXPECT_TRUE(asideFiles(folder.path()).isEmpty());
        if (fault == Fault::KeyringLocked) {
            // Once the keyring answers, the same store opens with its data.
            keyring.failAll(false);
            EXPECT_EQ(await(store.get(QStringLiteral("d"), QStringLiteral("k"))), QStringLiteral("kept"));
        }
    }
}

// A keyring that takes a second of the fake clock to answer, as a real one
// under load may.
class SlowKeyring final : public ISecureStorage {
public:
    explicit SlowKeyring(FakeClock &clock) : m_clock(clock) {}
    QCoro::Task<std::optional<QString>> read(const QString &key) override
    {
        const QString copy = key;
        co_await m_clock.sleep(std::chrono::seconds(1));
        co_return co_await inner.read(copy);
    }
    QCoro::Task<> write(const QString &key, const QString &value) override
    {
        const QString k = key, v = value;
        ++writes;
        co_await m_clock.sleep(std::chrono::seconds(1));
        co_await inner.write(k, v);
    }
    QCoro::Task<> remove(const QString &key) override { return inner.remove(key); }
    InMemorySecureStorage inner;
    int writes = 0;

private:
    FakeClock &m_clock;
};

TEST(EncryptedStoreTest, CallsDuringTheFirstOpeningShareOneKey)
{
    QTemporaryDir folder;
    const QString path = folder.path() + QStringLiteral("/wallet.db");
    FakeClock clock;
    SlowKeyring keyring(clock);
    {
        SqlCipherKeyValueStore store(keyring, path);
        int done = 0;
        auto setter = [](SqlCipherKeyValueStore *s, QString key, int *count) -> QCoro::Task<> {
            co_await s->set(QStringLiteral("d"), key, QStringLiteral("v"));
            ++*count;
        };
        auto first = setter(&store, QStringLiteral("a"), &done);
        auto second = setter(&store, QStringLiteral("b"), &done);
        for (int i = 0; i < 10 && done < 2; ++i)
            clock.advance(std::chrono::seconds(1));
        ASSERT_EQ(done, 2);
        EXPECT_EQ(keyring.writes, 1);
    }
    SqlCipherKeyValueStore reopened(keyring.inner, path);
    EXPECT_EQ(await(reopened.getDomain(QStringLiteral("d"))).size(), 2u);
}

} // namespace
} // namespace quelt::kestrom
