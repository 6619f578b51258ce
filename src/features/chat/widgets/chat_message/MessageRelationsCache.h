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
//
// A list whose window ends before the room's live end (opened around an
// older message) holds, with its items, every relation up to the window's
// end; what relates to them later comes from the events after the window,
// read forward a page at a time (`followFrom`). Once that walk has reached
// the live end it answers the reactions of every message, and tells which
// messages have thread replies, so a room opened that way asks per page of
// events instead of per message. Only a thread that has replies after the
// window, a message with a full page of later reactions, or a walk that
// would take more than `kWalkPages` pages still ask the server per message.
class MessageRelationsCache : public QObject, public IRoomEventSource {
    Q_OBJECT
public:
    // The longest server wait honoured before giving up on a page.
    static constexpr qint64 kMaxRetryWaitMs = 30'000;
    static constexpr int kMaxRetries = 2;

    static constexpr int kWalkPageSize = 250;
    static constexpr int kWalkPages = 4;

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

    // Reads the room's events after `futureToken` (where the list's window
    // ends) to answer later relation look-ups of the window's messages; a
    // walk from the same place is made once.
    void followFrom(const QString &roomId, const QString &futureToken);
    // The walk has reached the live end (tests and the list read it).
    bool hasFollowedToLiveEnd() const;

    class Pending;
    class Walk;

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
    static QCoro::Task<> walk(std::shared_ptr<Walk> state, IRoomEventSource &source,
                              QPointer<MessageRelationsCache> alive);
    // The answer the finished walk gives for `key`, nullopt when only the
    // server can give it.
    static std::optional<RelationsPage> answerFromWalk(const Walk &state, const Key &key);

    IRoomEventSource &m_source;
    std::shared_ptr<Walk> m_walk;
    QHash<Key, RelationsPage> m_pages;
    QHash<Key, std::shared_ptr<Pending>> m_loading;
};

} // namespace quelt
