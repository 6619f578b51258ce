#include "TokenListStore.h"

namespace quelt {

TokenListStore::TokenListStore(QString prefix, std::shared_ptr<ISecureStorage> storage)
    : m_prefix(std::move(prefix)), m_storage(std::move(storage))
{
}

QCoro::Task<QStringList> TokenListStore::readList(std::shared_ptr<ISecureStorage> storage, QString key)
{
    const std::optional<QString> stored = co_await storage->read(key);
    if (!stored || stored->isEmpty())
        co_return QStringList();
    co_return stored->split(u';', Qt::SkipEmptyParts);
}

QCoro::Task<QStringList> TokenListStore::get(QString user) { co_return co_await readList(m_storage, keyFor(user)); }

QCoro::Task<> TokenListStore::add(QString user, QStringList tokens)
{
    const chains::SerialQueue::Hold hold = co_await queueFor(user).turn();
    QStringList list = co_await readList(m_storage, keyFor(user));
    for (const QString &token : tokens) {
        if (!token.isEmpty() && !list.contains(token))
            list.append(token);
    }
    co_await m_storage->write(keyFor(user), list.join(u';'));
}

QCoro::Task<> TokenListStore::remove(QString user, QStringList tokens)
{
    const chains::SerialQueue::Hold hold = co_await queueFor(user).turn();
    QStringList list = co_await readList(m_storage, keyFor(user));
    list.removeIf([&tokens](const QString &entry) { return tokens.contains(entry); });
    co_await m_storage->write(keyFor(user), list.join(u';'));
}

QCoro::Task<> TokenListStore::clear(QString user)
{
    const chains::SerialQueue::Hold hold = co_await queueFor(user).turn();
    co_await m_storage->remove(keyFor(user));
}

} // namespace quelt
