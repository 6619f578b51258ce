#include "InMemorySecureStorage.h"

#include "SecureStorageException.h"

namespace quelt {

void InMemorySecureStorage::checkFailure(const QString &operation, const QString &key) const
{
    if (m_failAll || m_failing.contains(key))
        throw SecureStorageException(operation, key, QStringLiteral("simulated failure"));
}

QCoro::Task<std::optional<QString>> InMemorySecureStorage::read(const QString &key)
{
    checkFailure(QStringLiteral("read"), key);
    const auto it = m_entries.constFind(key);
    if (it == m_entries.constEnd())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<> InMemorySecureStorage::write(const QString &key, const QString &value)
{
    checkFailure(QStringLiteral("write"), key);
    m_entries.insert(key, value);
    co_return;
}

QCoro::Task<> InMemorySecureStorage::remove(const QString &key)
{
    checkFailure(QStringLiteral("remove"), key);
    m_entries.remove(key);
    co_return;
}

QCoro::Task<std::map<QString, QString>> InMemorySecureStorage::findByPrefix(const QString &prefix)
{
    checkFailure(QStringLiteral("search"), prefix);
    std::map<QString, QString> found;
    for (auto it = m_entries.constBegin(); it != m_entries.constEnd(); ++it)
        if (it.key().startsWith(prefix))
            found.emplace(it.key(), it.value());
    co_return found;
}

} // namespace quelt
