#pragma once

#include <QCoroTask>
#include <QString>

#include <map>
#include <optional>

namespace quelt {

// The operating system's credential store, keyed by text. Every operation may
// fail with SecureStorageException; callers decide whether a failure is fatal.
class ISecureStorage {
public:
    virtual ~ISecureStorage() = default;

    // The stored value, or nullopt when nothing is stored under the key.
    virtual QCoro::Task<std::optional<QString>> read(const QString &key) = 0;
    virtual QCoro::Task<> write(const QString &key, const QString &value) = 0;
    // Removing a key that holds nothing succeeds.
    virtual QCoro::Task<> remove(const QString &key) = 0;
    // Every entry of ours whose key begins with `prefix`. Stores that cannot
    // list their entries fail with SecureStorageException.
    virtual QCoro::Task<std::map<QString, QString>> findByPrefix(const QString &prefix);
};

} // namespace quelt
