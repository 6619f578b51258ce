#pragma once

#include "ISecureStorage.h"
#include "SerialQueue.h"

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <memory>

namespace quelt {

// One user's followed token addresses in the secure store, as one entry of
// texts joined by ";" under the prefix, "_" and the user id. Every change
// reads the whole entry, changes the list and writes it back; the changes of
// one user run one after another so that two quick changes cannot lose one.
class TokenListStore {
public:
    TokenListStore(QString prefix, std::shared_ptr<ISecureStorage> storage);

    QString keyFor(const QString &user) const { return m_prefix + u'_' + user; }

    QCoro::Task<QStringList> get(QString user);
    // Appends the given tokens that are not stored yet, in the given order.
    QCoro::Task<> add(QString user, QStringList tokens);
    // Drops every stored entry equal to any given token.
    QCoro::Task<> remove(QString user, QStringList tokens);
    QCoro::Task<> clear(QString user);

    // The queue that orders the writes of one user; address writes of the
    // same user go through it too.
    chains::SerialQueue &queueFor(const QString &user) { return m_queues.forKey(user); }

private:
    static QCoro::Task<QStringList> readList(std::shared_ptr<ISecureStorage> storage, QString key);

    QString m_prefix;
    std::shared_ptr<ISecureStorage> m_storage;
    chains::KeyedSerialQueue m_queues;
};

} // namespace quelt
