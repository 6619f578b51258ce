#include "IEncryptedKeyValueStore.h"

namespace quelt::kestrom {

QCoro::Task<std::optional<QString>> MemoryKeyValueStore::get(QString domain, QString key)
{
    const auto d = m_domains.find(domain);
    if (d == m_domains.end())
        co_return std::nullopt;
    const auto it = d->second.find(key);
    co_return it == d->second.end() ? std::nullopt : std::optional(it->second);
}

QCoro::Task<void> MemoryKeyValueStore::set(QString domain, QString key, QString value)
{
    m_domains[domain][key] = value;
    co_return;
}

QCoro::Task<void> MemoryKeyValueStore::remove(QString domain, QString key)
{
    if (const auto d = m_domains.find(domain); d != m_domains.end())
        d->second.erase(key);
    co_return;
}

QCoro::Task<std::map<QString, QString>> MemoryKeyValueStore::getDomain(QString domain)
{
    const auto d = m_domains.find(domain);
    co_return d == m_domains.end() ? std::map<QString, QString>{} : d->second;
}

QCoro::Task<void> MemoryKeyValueStore::clearDomain(QString domain)
{
    m_domains.erase(domain);
    co_return;
}

QCoro::Task<void> MemoryKeyValueStore::clearAll()
{
    m_domains.clear();
    co_return;
}

} // namespace quelt::kestrom
