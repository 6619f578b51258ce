#include "MessageRelationsCache.h"

#include "MatrixException.h"

#include <QCoroSignal>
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
    std::exception_ptr failure;

    void settle()
    {
        settled = true;
        Q_EMIT done();
    }

Q_SIGNALS:
    void done();
};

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
    co_return co_await fetch(std::move(key));
}

QCoro::Task<RelationsPage> MessageRelationsCache::fetch(Key key)
{
    auto pending = std::make_shared<Pending>();
    m_loading.insert(key, pending);
    QPointer<MessageRelationsCache> alive(this);
    IRoomEventSource &source = m_source;
    for (int attempt = 0;; ++attempt) {
        std::optional<qint64> waitMs;
        try {
            pending->page =
                co_await source.relations(key.roomId, key.eventId, key.relType, key.limit, key.recurse);
            pending->failure = nullptr;
        } catch (const matrix::MatrixException &error) {
            pending->failure = std::current_exception();
            if (error.isLimitExceeded() && attempt < kMaxRetries)
                waitMs = error.retryAfterMs().value_or(matrix::MatrixException::minServerWaitMs);
        } catch (...) {
            pending->failure = std::current_exception();
        }
        if (!waitMs || *waitMs > kMaxRetryWaitMs || !alive)
            break;
        co_await QCoro::sleepFor(std::chrono::milliseconds(*waitMs));
        if (!alive)
            break;
    }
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
}

void MessageRelationsCache::forget(const QString &eventId)
{
    m_pages.removeIf([&](const QHash<Key, RelationsPage>::iterator &entry) { return entry.key().eventId == eventId; });
}

} // namespace quelt

#include "MessageRelationsCache.moc"
