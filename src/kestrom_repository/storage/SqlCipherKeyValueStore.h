#pragma once

#include "IEncryptedKeyValueStore.h"

#include <QObject>
#include <QString>

#include <memory>

namespace quelt {
class ISecureStorage;
namespace sqlcipher {
class KeyValueDatabase;
}
} // namespace quelt

namespace quelt::kestrom {

// The secure store could not give the database key (locked, absent, or it
// holds no key for an existing database). Nothing on disk was changed.
class EncryptedStoreUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The encrypted key-value store on one SQLCipher file. Its random 256-bit
// key lives in the operating system's secure store under `keyName`; the
// first use opens the file (creating file and key when neither exists).
//
// A file that does not open with the stored key cannot be read again: it is
// moved aside (never deleted) as "<file>.undecryptable-<time>", the call
// fails with EncryptedStoreDecryptionError and later calls use a new, empty
// database. A secure store that cannot answer fails with
// EncryptedStoreUnavailable and leaves the file as it is; other failures
// (damaged pages, disk errors) are thrown as they come.
class SqlCipherKeyValueStore final : public IEncryptedKeyValueStore {
public:
    static constexpr auto kKeyName = "wallet_store_key";

    SqlCipherKeyValueStore(ISecureStorage &secureStorage, QString path);
    ~SqlCipherKeyValueStore() override;

    QCoro::Task<std::optional<QString>> get(QString domain, QString key) override;
    QCoro::Task<void> set(QString domain, QString key, QString value) override;
    QCoro::Task<void> remove(QString domain, QString key) override;
    QCoro::Task<std::map<QString, QString>> getDomain(QString domain) override;
    QCoro::Task<void> clearDomain(QString domain) override;
    QCoro::Task<void> clearAll() override;

    // Opens now (start-up opens the store before any store uses it).
    QCoro::Task<void> open();
    const QString &path() const { return m_path; }

private:
    QCoro::Task<sqlcipher::KeyValueDatabase *> database();
    QCoro::Task<void> openOnce();

    ISecureStorage &m_secureStorage;
    QString m_path;
    std::unique_ptr<sqlcipher::KeyValueDatabase> m_db;
    // Calls that arrive while the first one opens wait for it, so that only
    // one key is ever made.
    bool m_opening = false;
    std::unique_ptr<class OpeningSignal> m_opened;
};

class OpeningSignal : public QObject {
    Q_OBJECT
signals:
    void finished();
};

} // namespace quelt::kestrom
