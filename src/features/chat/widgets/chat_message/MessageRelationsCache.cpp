/*
 * Relation look-ups are answered from the first place that can: a kept page, a request already
 * under way, the finished forward walk of the room, then the source. `relations` makes that
 * choice, `fetch` runs one request and shares its outcome through a `Pending`, and `walk` gathers
 * later events into a `Walk`. The coroutines hold this state by shared_ptr and watch the cache
 * through a QPointer, because the cache can be destroyed while they are suspended. The source is
 * held by reference and must outlive the cache.
 */
#include "MessageRelationsCache.h"

#include "MatrixException.h"

#include <QCoroSignal>
#include <QJsonObject>
#include <QCoroTimer>

#include <algorithm>
#include <chrono>
#include <exception>

namespace quelt {

// One page on its way; waiters hold it until it settles.
class MessageRelationsCache::Pending : public QObject {
    Q_OBJECT
public:
    bool settled = false;
    RelationsPage page;
    // Holds the last attempt's error; a waiter rethrows it instead of reading `page`.
    std::exception_ptr failure;

    void settle()
    {
        // The flag goes up before the signal, so a caller that comes later sees it and does not
        // wait for a signal that has passed.
        settled = true;
        Q_EMIT done();
    }

Q_SIGNALS:
    void done();
};

// The events after a list's window, read forward; settled once it reached
// the live end, gave up at its page limit or failed.
class MessageRelationsCache::Walk : public QObject {
    Q_OBJECT
public:
    QString roomId;
    QString from;
    bool settled = false;
    bool complete = false;
    QList<matrix::MatrixEvent> events; // oldest first

    void settle(bool reachedLiveEnd)
    {
        // The walk itself, a newer walk and the cache's destructor can each settle it; the first
        // one decides `complete`.
        if (settled)
            return;
        settled = true;
        complete = reachedLiveEnd;
        Q_EMIT done();
    }

Q_SIGNALS:
    void done();
};

namespace {

struct RelatesTo {
    QString relType;
    QString eventId;
};

// An encrypted event keeps its "m.relates_to" outside the ciphertext, so
// the server (and this) relates it without decrypting.
RelatesTo relatesTo(const matrix::MatrixEvent &event)
{
    // A missing or malformed relation reads as an empty object, which gives two empty strings
    // rather than an error.
    const QJsonObject relation = event.content.value(QLatin1String("m.relates_to")).toObject();
    return {relation.value(QLatin1String("rel_type")).toString(), relation.value(QLatin1String("event_id")).toString()};
}

QString walkFilter()
{
    return QStringLiteral("{\"limit\":%1}").arg(MessageRelationsCache::kWalkPageSize);
}

} // namespace

MessageRelationsCache::MessageRelationsCache(IRoomEventSource &source, QObject *parent)
    : QObject(parent), m_source(source)
{
}

MessageRelationsCache::~MessageRelationsCache()
{
    // Waiters still parked on a page hear that it ended without one.
    const auto loading = m_loading;
    m_loading.clear();
    for (const auto &pending : loading) {
        pending->failure = std::make_exception_ptr(matrix::MatrixException(matrix::MatrixException::Kind::Network,
                                                                           QStringLiteral("list closed")));
        pending->settle();
    }
    if (m_walk)
        m_walk->settle(false);
}

void MessageRelationsCache::followFrom(const QString &roomId, const QString &futureToken)
{
    // Only the place is compared, not the outcome: a walk that failed is not begun again from the
    // same token.
    if (futureToken.isEmpty() || (m_walk && m_walk->roomId == roomId && m_walk->from == futureToken))
        return;
    // Look-ups parked on the old walk wake here, and its coroutine stops once it finds its state
    // settled.
    if (m_walk)
        m_walk->settle(false);
    m_walk = std::make_shared<Walk>();
    m_walk->roomId = roomId;
    m_walk->from = futureToken;
    // A QCoro task starts at once and runs on when its Task object is dropped. The function is
    // static and gets its state passed in, so it does not lean on `this`.
    walk(m_walk, m_source, QPointer<MessageRelationsCache>(this));
}

bool MessageRelationsCache::hasFollowedToLiveEnd() const { return m_walk && m_walk->settled && m_walk->complete; }

// Asks for at most 4 pages of 250 events, so 1000 in all, and settles as complete only when the
// live end was seen.
QCoro::Task<> MessageRelationsCache::walk(std::shared_ptr<Walk> state, IRoomEventSource &source,
                                          QPointer<MessageRelationsCache> alive)
{
    std::optional<QString> from = state->from;
    const QString filter = walkFilter();
    for (int page = 0; page < kWalkPages; ++page) {
        MessagesPage answer;
        try {
            answer = co_await source.messages(state->roomId, from, QStringLiteral("f"), filter);
        } catch (...) {
            // The look-ups go to the server one by one, as without a walk.
            state->settle(false);
            co_return;
        }
        // While the page was on its way the list may have closed or moved to another walk; the
        // answer is then of no use.
        if (!alive || state->settled)
            co_return;
        state->events.append(answer.chunk);
        // The live end shows as no next token, an empty page, or the same token again, which would
        // otherwise fetch the same page until the limit.
        if (!answer.end || answer.chunk.isEmpty() || *answer.end == from) {
            state->settle(true);
            co_return;
        }
        from = answer.end;
    }
    // Out of pages: events beyond these are unknown, so the walk must not answer for them.
    state->settle(false);
}

std::optional<RelationsPage> MessageRelationsCache::answerFromWalk(const Walk &state, const Key &key)
{
    if (!state.complete || state.roomId != key.roomId)
        return std::nullopt;
    // A recursive look-up also wants relations of relations, which matching on the direct target
    // cannot find.
    const bool annotations = key.relType == QLatin1String("m.annotation") && !key.recurse;
    const bool thread = key.relType == QLatin1String("m.thread");
    if (!annotations && !thread)
        return std::nullopt;
    // If nothing matches, this empty page is a real answer: the walk saw everything up to the live
    // end.
    RelationsPage page;
    // Newest first, as the server pages relations.
    for (auto it = state.events.crbegin(); it != state.events.crend(); ++it) {
        const RelatesTo relation = relatesTo(*it);
        if (relation.eventId != key.eventId || relation.relType != key.relType)
            continue;
        // A thread with replies after the window is the server's to page
        // (with their own relations, and where its next page starts).
        if (thread)
            return std::nullopt;
        page.events << *it;
    }
    // A full page: the server would have cut it and said where it goes on.
    if (page.events.size() >= key.limit)
        return std::nullopt;
    return page;
}

QCoro::Task<RelationsPage> MessageRelationsCache::relations(QString roomId, QString eventId, QString relType,
                                                            int limit, bool recurse)
{
    Key key{roomId, eventId, relType, limit, recurse};
    if (const auto it = m_pages.constFind(key); it != m_pages.constEnd()) {
        RelationsPage page = *it;
        co_return page;
    }
    if (const auto it = m_loading.constFind(key); it != m_loading.constEnd()) {
        // Held by value, because `fetch` removes the map entry before it settles the page.
        const std::shared_ptr<Pending> pending = *it;
        if (!pending->settled)
            co_await qCoro(pending.get(), &Pending::done);
        if (pending->failure)
            std::rethrow_exception(pending->failure);
        // A copy: co_return moves from a non-const lvalue, and other
        // waiters read the same page.
        RelationsPage page = pending->page;
        co_return page;
    }
    // The local copy keeps this walk alive if `followFrom` replaces `m_walk` during the wait.
    if (const std::shared_ptr<Walk> walked = m_walk; walked && walked->roomId == roomId) {
        QPointer<MessageRelationsCache> alive(this);
        if (!walked->settled)
            co_await qCoro(walked.get(), &Walk::done);
        // The members used below are gone if the cache was destroyed during the wait.
        if (!alive)
            throw matrix::MatrixException(matrix::MatrixException::Kind::Network, QStringLiteral("list closed"));
        if (auto page = answerFromWalk(*walked, key)) {
            m_pages.insert(key, *page);
            RelationsPage answer = *page;
            co_return answer;
        }
    }
    co_return co_await fetch(std::move(key));
}

QCoro::Task<RelationsPage> MessageRelationsCache::fetch(Key key)
{
    auto pending = std::make_shared<Pending>();
    // Entered before the first suspension, so a second caller with the same key finds it and sends
    // no request.
    m_loading.insert(key, pending);
    QPointer<MessageRelationsCache> alive(this);
    IRoomEventSource &source = m_source;
    // One request and up to two retries: attempts 0 and 1 may set a wait, attempt 2 ends the loop
    // whatever it brings.
    for (int attempt = 0;; ++attempt) {
        // The wait is only noted in the handler and slept after it, since C++ does not allow
        // co_await inside a catch block.
        std::optional<qint64> waitMs;
        try {
            pending->page =
                co_await source.relations(key.roomId, key.eventId, key.relType, key.limit, key.recurse);
            // Clears what an earlier attempt left, or a successful retry would still be rethrown.
            pending->failure = nullptr;
        } catch (const matrix::MatrixException &error) {
            pending->failure = std::current_exception();
            if (error.isLimitExceeded() && attempt < kMaxRetries)
                waitMs = error.retryAfterMs().value_or(matrix::MatrixException::minServerWaitMs);
        } catch (...) {
            pending->failure = std::current_exception();
        }
        // A wait above 30 000 ms is not slept through; the rate-limit error stays as the result.
        if (!waitMs || *waitMs > kMaxRetryWaitMs || !alive)
            break;
        co_await QCoro::sleepFor(std::chrono::milliseconds(*waitMs));
        if (!alive)
            break;
    }
    // Only a successful page is kept. A failed one just leaves `m_loading`, so the next look-up
    // asks again.
    if (alive && !pending->settled) {
        m_loading.remove(key);
        if (!pending->failure)
            m_pages.insert(key, pending->page);
    }
    if (!pending->settled)
        pending->settle();
    if (pending->failure)
        std::rethrow_exception(pending->failure);
    RelationsPage page = pending->page;
    co_return page;
}

QCoro::Task<MessagesPage> MessageRelationsCache::messages(QString roomId, std::optional<QString> from, QString dir,
                                                          QString filter)
{
    return m_source.messages(std::move(roomId), std::move(from), std::move(dir), std::move(filter));
}

QCoro::Task<std::optional<matrix::MatrixEvent>> MessageRelationsCache::event(QString roomId, QString eventId)
{
    return m_source.event(std::move(roomId), std::move(eventId));
}

void MessageRelationsCache::dropRelated(const QString &redactedEventId)
{
    for (auto &page : m_pages) {
        page.events.removeIf([&](const matrix::MatrixEvent &e) { return e.eventId == redactedEventId; });
    }
    // Later answers are built from these events, so a redacted one left here would come back in a
    // new page.
    if (m_walk)
        m_walk->events.removeIf([&](const matrix::MatrixEvent &e) { return e.eventId == redactedEventId; });
}

void MessageRelationsCache::forget(const QString &eventId)
{
    // One event can have several pages, by relation type, limit and recursion, so the event id
    // alone is matched.
    m_pages.removeIf([&](const QHash<Key, RelationsPage>::iterator &entry) { return entry.key().eventId == eventId; });
}

} // namespace quelt

#include "MessageRelationsCache.moc"
