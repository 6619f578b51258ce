#pragma once

#include <QString>

#include <QCoroTask>

#include <map>
#include <optional>
#include <stdexcept>

namespace quelt::kestrom {

// The stored data can no longer be decrypted with the current key material.
class EncryptedStoreDecryptionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The encrypted key-value store of the wallet layer: texts under (domain,
// key), keys and values encrypted at rest. Reads fail with
// EncryptedStoreDecryptionError when the data cannot be decrypted.
class IEncryptedKeyValueStore {
public:
    virtual ~IEncryptedKeyValueStore() = default;

    virtual QCoro::Task<std::optional<QString>> get(QString domain, QString key) = 0;
    virtual QCoro::Task<void> set(QString domain, QString key, QString value) = 0;
    virtual QCoro::Task<void> remove(QString domain, QString key) = 0;
    // Every key of the domain with its value.
    virtual QCoro::Task<std::map<QString, QString>> getDomain(QString domain) = 0;
    virtual QCoro::Task<void> clearDomain(QString domain) = 0;
    virtual QCoro::Task<void> clearAll() = 0;
};

// The store held in memory, for tests and tools.
class MemoryKeyValueStore final : public IEncryptedKeyValueStore {
public:
    QCoro::Task<std::optional<QString>> get(QString domain, QString key) override;
    QCoro::Task<void> set(QString domain, QString key, QString value) override;
    QCoro::Task<void> remove(QString domain, QString key) override;
    QCoro::Task<std::map<QString, QString>> getDomain(QString domain) override;
    QCoro::Task<void> clearDomain(QString domain) override;
    QCoro::Task<void> clearAll() override;

    // Read directly, for checks.
    const std::map<QString, std::map<QString, QString>> &contents() const { return m_domains; }

private:
    std::map<QString, std::map<QString, QString>> m_domains;
};

} // namespace quelt::kestrom
