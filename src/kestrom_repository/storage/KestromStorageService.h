#pragma once

#include "AbstractStorageService.h"

#include <QString>

#include <optional>

namespace quelt::kestrom {

class IEncryptedKeyValueStore;
class KestromStorageRepository;

// The store behind the wallet core's storage bridge and the repository of
// seed metadata, hidden and external accounts. A store that can no longer be
// decrypted (the typed EncryptedStoreDecryptionError, nothing else) is
// emptied and loaded once more; every other failure reaches the caller.
class KestromStorageService final : public AbstractStorageService {
public:
    KestromStorageService(IEncryptedKeyValueStore &store, KestromStorageRepository &repository);

    QCoro::Task<void> init() override;
    // Empties the repository's domains; failures are logged and swallowed.
    QCoro::Task<void> clear() override;

    // The storage bridge's callbacks: log and rethrow on failure.
    QCoro::Task<std::optional<QString>> getStorageData(QString key);
    QCoro::Task<void> setStorageData(QString key, QString value);
    QCoro::Task<void> removeStorageData(QString key);
    QCoro::Task<void> clearStorageData();

private:
    IEncryptedKeyValueStore &m_store;
    KestromStorageRepository &m_repository;
};

// Key passwords and the network-presets cache in the encrypted store.
class SecureStorageService final : public AbstractStorageService {
public:
    static inline const QString kPasswordsDomain = QStringLiteral("passwords_key");
    static inline const QString kConnectionsDomain = QStringLiteral("connections");
    static inline const QString kConnectionJsonDomain = QStringLiteral("connection_json_domain");

    explicit SecureStorageService(IEncryptedKeyValueStore &store) : m_store(store) {}

    QCoro::Task<void> init() override { co_return; }
    // Erases the whole encrypted store except the two entries of the
    // connection JSON domain.
    QCoro::Task<void> clear() override;

    QCoro::Task<std::optional<QString>> getKeyPassword(QString publicKey);
    QCoro::Task<void> setKeyPassword(QString password, QString publicKey);
    QCoro::Task<void> clearKeyPasswords();
    QCoro::Task<std::optional<QString>> getConfigJson();
    QCoro::Task<void> setConfigJson(QString json);
    QCoro::Task<std::optional<QString>> getConfigJsonHash();
    QCoro::Task<void> setConfigJsonHash(QString hash);
    QCoro::Task<std::optional<QString>> getConnectionJson();
    QCoro::Task<void> setConnectionJson(QString json);
    QCoro::Task<std::optional<QString>> getConnectionJsonHash();
    QCoro::Task<void> setConnectionJsonHash(QString hash);

private:
    IEncryptedKeyValueStore &m_store;
};

} // namespace quelt::kestrom
