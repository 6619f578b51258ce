#pragma once

#include "IRoomEventSource.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <memory>

namespace quelt {

// The relation pages a message list has loaded, kept for the list's life so
// that a message item created again after scrolling back into view asks the
// homeserver nothing. Callers asking for the same page while it loads share
// the one request; a rate-limited answer is retried after the wait the
// server asked for. Every other call goes straight to the source.
class MessageRelationsCache : public QObject, public IRoomEventSource {
    Q_OBJECT
public:
    // The longest server wait honoured before giving up on a page.
    static constexpr qint64 kMaxRetryWaitMs = 30'000;
    static constexpr int kMaxRetries = 2;

    explicit MessageRelationsCache(IRoomEventSource &source, QObject *parent = nullptr);
    ~MessageRelationsCache() override;

    QCoro::Task<RelationsPage> relations(QString roomId, QString eventId, QString relType, int limit,
                                         bool recurse) override;
    QCoro::Task<MessagesPage> messages(QString roomId, std::optional<QString> from, QString dir,
                                       QString filter) override;
    QCoro::Task<std::optional<matrix::MatrixEvent>> event(QString roomId, QString eventId) override;

    // A related event was redacted: it leaves every kept page.
    void dropRelated(const QString &redactedEventId);
    // Forget every page of one event (its relations changed beyond what the
    // list can follow).
    void forget(const QString &eventId);

    class Pending;

private:
    struct Key {
        QString roomId, eventId, relType;
        int limit;
        bool recurse;
        bool operator==(const Key &) const = default;
    };
    friend size_t qHash(const Key &key, size_t seed) noexcept
    {
        return qHashMulti(seed, key.roomId, key.eventId, key.relType, key.limit, key.recurse);
    }

    QCoro::Task<RelationsPage> fetch(Key key);

    IRoomEventSource &m_source;
    QHash<Key, RelationsPage> m_pages;
    QHash<Key, std::shared_ptr<Pending>> m_loading;
};

} // namespace quelt
