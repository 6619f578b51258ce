#pragma once

#include "ISecureStorage.h"

#include <QHash>
#include <QSet>

namespace quelt {

// A secure store in memory, for tests and for running without a keychain in
// development. Individual keys can be made to fail to exercise error paths.
class InMemorySecureStorage final : public ISecureStorage {
public:
    QCoro::Task<std::optional<QString>> read(const QString &key) override;
    QCoro::Task<> write(const QString &key, const QString &value) override;
    QCoro::Task<> remove(const QString &key) override;
    QCoro::Task<std::map<QString, QString>> findByPrefix(const QString &prefix) override;

    void failKey(const QString &key) { m_failing.insert(key); }
    void failAll(bool fail) { m_failAll = fail; }
    const QHash<QString, QString> &entries() const { return m_entries; }

private:
    void checkFailure(const QString &operation, const QString &key) const;

    QHash<QString, QString> m_entries;
    QSet<QString> m_failing;
    bool m_failAll = false;
};

} // namespace quelt
