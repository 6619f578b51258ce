/*
 * Fetches single room events through a source and remembers each answer, so that a lookup first
 * tries the finished results, then joins a request already running, and only then starts one.
 * event() makes that choice, and fetch() runs the request, publishes the result and wakes whoever
 * joined it through a shared Pending record. Those records are shared because waiting coroutines
 * may outlive the cache. A small holder object ties the cache to its owner's lifetime while other
 * holders of the shared pointer can keep it alive longer.
 */
#include "GroupCallEventCache.h"

#include <QCoroSignal>
#include <QLoggingCategory>

#include <exception>

Q_LOGGING_CATEGORY(lcGroupCallCache, "quelt.chat.calls")

namespace quelt {

using matrix::MatrixEvent;

// One running request. The fetching coroutine and its waiters each hold it by shared pointer, so
// it stays valid after the cache has dropped it. `event` must be set before settle(), since
// waiters read it as soon as they wake.
class GroupCallEventCache::Pending : public QObject {
    Q_OBJECT
public:
    bool settled = false;
    std::optional<MatrixEvent> event;

    void settle()
    {
        settled = true;
        Q_EMIT done();
    }

Q_SIGNALS:
    void done();
};

namespace {

// The newline keeps the two ids apart: "ab" with "c" and "a" with "bc" would both give "abc"
// without it.
QString keyOf(const QString &roomId, const QString &eventId) { return roomId + QLatin1Char('\n') + eventId; }

} // namespace

namespace {

// Keeps the cache of one list on the list's object.
class CacheHolder : public QObject {
public:
    using QObject::QObject;
    std::shared_ptr<GroupCallEventCache> cache;
};

} // namespace

// A null QPointer can mean that the source never was a QObject or that it has been destroyed. The
// separate flag, fixed here, tells the two apart later.
GroupCallEventCache::GroupCallEventCache(IRoomEventSource &source, QObject *parent)
    : QObject(parent), m_source(&source), m_sourceObject(dynamic_cast<QObject *>(&source)),
      m_sourceIsObject(m_sourceObject != nullptr)
{
}

GroupCallEventCache::~GroupCallEventCache()
{
    // The records are copied out and the table emptied before any signal goes out, so nothing
    // reached from done() finds a half-walked m_loading. Waiters wake with an empty event, which
    // reads as "not found".
    const auto loading = m_loading;
    m_loading.clear();
    for (const auto &pending : loading)
        pending->settle();
}

std::shared_ptr<GroupCallEventCache> GroupCallEventCache::of(QObject *owner, IRoomEventSource *source)
{
    if (!owner || !source)
        return nullptr;
    auto *holder = owner->findChild<CacheHolder *>(QString(), Qt::FindDirectChildrenOnly);
    if (!holder)
        holder = new CacheHolder(owner);
    // A replaced cache is only released here; a walk that still shares it goes on with the old
    // source. The new one gets no QObject parent, because the shared pointer alone must delete it.
    if (!holder->cache || holder->cache->source() != source)
        holder->cache = std::make_shared<GroupCallEventCache>(*source);
    return holder->cache;
}

QCoro::Task<RelationsPage> GroupCallEventCache::relations(QString roomId, QString eventId, QString relType, int limit,
                                                          bool recurse)
{
    return m_source->relations(std::move(roomId), std::move(eventId), std::move(relType), limit, recurse);
}

QCoro::Task<MessagesPage> GroupCallEventCache::messages(QString roomId, std::optional<QString> from, QString dir,
                                                        QString filter)
{
    return m_source->messages(std::move(roomId), std::move(from), std::move(dir), std::move(filter));
}

QCoro::Task<std::optional<MatrixEvent>> GroupCallEventCache::event(QString roomId, QString eventId)
{
    const QString key = keyOf(roomId, eventId);
    // A key that is present with an empty optional is a remembered failure and is returned as
    // such. Only an absent key leads to a request.
    if (const auto it = m_events.constFind(key); it != m_events.constEnd()) {
        std::optional<MatrixEvent> known = *it;
        co_return known;
    }
    if (const auto it = m_loading.constFind(key); it != m_loading.constEnd()) {
        const std::shared_ptr<Pending> pending = *it;
        // A signal emitted before the await would be missed and the wait would never end, so a
        // settled record is read directly.
        if (!pending->settled)
            co_await qCoro(pending.get(), &Pending::done);
        std::optional<MatrixEvent> shared = pending->event;
        co_return shared;
    }
    // Checked after both lookups, so events already known are still answered when the source has
    // gone. This "not found" is not stored.
    if (m_sourceIsObject && !m_sourceObject)
        co_return std::nullopt;
    co_return co_await fetch(std::move(roomId), std::move(eventId));
}

QCoro::Task<std::optional<MatrixEvent>> GroupCallEventCache::fetch(QString roomId, QString eventId)
{
    const QString key = keyOf(roomId, eventId);
    const auto pending = std::make_shared<Pending>();
    // Registered before the first suspension; otherwise a second caller arriving during the
    // request would start its own.
    m_loading.insert(key, pending);
    std::optional<MatrixEvent> fetched;
    try {
        fetched = co_await m_source->event(roomId, eventId);
    } catch (const std::exception &error) {
        qCInfo(lcGroupCallCache) << "a replaced call membership could not be fetched:" << error.what();
    }
    // The cache may have closed while the request ran; the pending record
    // is ours either way.
    if (!pending->settled) {
        // A record already settled at this point means the destructor has run, so the member
        // tables may be touched only inside this branch. The result is stored before settle(), so
        // a woken waiter that asks again finds it.
        m_loading.remove(key);
        m_events.insert(key, fetched);
        pending->event = fetched;
        pending->settle();
    }
    co_return fetched;
}

} // namespace quelt

#include "GroupCallEventCache.moc"
