// History, context, relations, threads, sending, pins, receipts and typing
// of MatrixClient.

#include "MatrixClient.h"

#include "MatrixClientHelpers.h"
#include "MatrixClientWorker.h"
#include "SyncResponse.h"

#include <QJsonDocument>
#include <QUrlQuery>

namespace quelt::matrix {

using namespace detail;

namespace {

// Only the room ID is escaped here. `tail` is appended as it stands, so it must begin with a
// slash, and callers must put each ID inside it through pathSegment themselves. The version is
// chosen per endpoint: relations and threads ask for "v1", the other callers for "v3".
QByteArray roomUrlPath(const char *version, const QString &roomId, const QByteArray &tail)
{
    return QByteArray("/_matrix/client/") + version + "/rooms/" + pathSegment(roomId) + tail;
}

QString filterText(const QJsonObject &filter)
{
    return QString::fromUtf8(QJsonDocument(filter).toJson(QJsonDocument::Compact));
}

QString directionText(Direction dir) { return dir == Direction::Backward ? QStringLiteral("b") : QStringLiteral("f"); }

} // namespace

// Fetches one page of history. The strings and the filter are taken by value because the coroutine
// suspends, and a reference to a caller's temporary could dangle by the time it resumes. An
// exception thrown in the body, by the room check for example, reaches the caller when the task is
// awaited.
QCoro::Task<RoomMessages> MatrixClient::getRoomMessages(QString roomId, QString from, Direction dir, int limit,
                                                        QJsonObject filter, QString to)
{
    requireRoom(roomId);
    QUrlQuery query;
    addQueryParam(query, QStringLiteral("dir"), directionText(dir));
    if (!from.isEmpty())
        addQueryParam(query, QStringLiteral("from"), from);
    if (!to.isEmpty())
        addQueryParam(query, QStringLiteral("to"), to);
    // No limit: the server's own page size.
    if (limit > 0)
        addQueryParam(query, QStringLiteral("limit"), QString::number(limit));
    if (!filter.isEmpty())
        addQueryParam(query, QStringLiteral("filter"), filterText(filter));
    // Read as a sync answer is: one event that cannot be read costs only
    // itself, never the page and every page before it.
    const QByteArray body = co_await m_http.callRaw(QByteArray("GET"), roomUrlPath("v3", roomId, "/messages"),
                                                    std::nullopt, query, options());
    const QJsonObject answer = SyncResponse::readHistoryAnswer(body, QLatin1String("chunk"));
    RoomMessages page;
    // Parsing comes first and decryption works on the finished list. Only `chunk` is decrypted;
    // the state events below are stored as parsed.
    QList<MatrixEvent> chunk = readEvents(answer.value(QLatin1String("chunk")), roomId);
    page.chunk = co_await decryptEvents(std::move(chunk));
    page.state = readEvents(answer.value(QLatin1String("state")), roomId);
    page.start = answer.value(QLatin1String("start")).toString();
    // A missing `end` means that there is nothing further in this direction, so it is kept as an
    // optional. `start` simply becomes an empty string when absent.
    page.end = optionalString(answer, "end");
    co_return page;
}

// Loads an event with its neighbours. Both sides and the event itself are joined into one list so
// that a single decryptEvents call covers them, then split again by position. This relies on
// decryptEvents returning as many events as it was given, in the same order.
QCoro::Task<EventContext> MatrixClient::getEventContext(QString roomId, QString eventId, int limit, QJsonObject filter)
{
    requireRoom(roomId);
    requireEventId(eventId);
    QUrlQuery query;
    // A negative limit is raised to 0 and always sent, whereas getRoomMessages leaves the
    // parameter out when the limit is not positive.
    addQueryParam(query, QStringLiteral("limit"), QString::number(std::max(0, limit)));
    if (!filter.isEmpty())
        addQueryParam(query, QStringLiteral("filter"), filterText(filter));
    const auto answer = co_await m_http.call(QByteArray("GET"),
                                             roomUrlPath("v3", roomId, "/context/" + pathSegment(eventId)),
                                             std::nullopt, query, options());
    // If the answer has no `event` object, context.event stays empty and the surrounding events
    // are still returned.
    EventContext context;
    if (answer.value(QLatin1String("event")).isObject())
        context.event = MatrixEvent::fromJson(answer.value(QLatin1String("event")).toObject(), roomId,
                                              MatrixEvent::Shape::Room);
    QList<MatrixEvent> around = readEvents(answer.value(QLatin1String("events_before")), roomId);
    // Counted from the parsed list and before anything is appended, since this is the index where
    // the later split falls. With 3 events before, 2 after and the event itself, the list holds 6
    // and beforeCount is 3.
    const qsizetype beforeCount = around.size();
    around += readEvents(answer.value(QLatin1String("events_after")), roomId);
    if (context.event)
        around.append(*context.event);
    around = co_await decryptEvents(std::move(around));
    // The event was appended last, so it must be taken off before the split; otherwise it would
    // also turn up at the end of `after`. In the example, 5 events remain: mid(0, 3) gives the 3
    // before and mid(3) the 2 after.
    if (context.event)
        context.event = around.takeLast();
    context.before = around.mid(0, beforeCount);
    context.after = around.mid(beforeCount);
    context.state = readEvents(answer.value(QLatin1String("state")), roomId);
    context.start = answer.value(QLatin1String("start")).toString();
    context.end = answer.value(QLatin1String("end")).toString();
    co_return context;
}

QCoro::Task<RelationsChunk> MatrixClient::getRelations(QString roomId, QString eventId, RelationsQuery request)
{
    requireRoom(roomId);
    requireEventId(eventId);
    QByteArray tail = "/relations/" + pathSegment(eventId);
    // The path segments are positional, so an event type can only follow a relation type; without
    // a relation type, request.eventType is not used. "m.thread" with "m.room.message" yields
    // "/relations/<id>/m.thread/m.room.message".
    if (!request.relType.isEmpty()) {
        tail += "/" + pathSegment(request.relType);
        if (!request.eventType.isEmpty())
            tail += "/" + pathSegment(request.eventType);
    }
    QUrlQuery query;
    addQueryParam(query, QStringLiteral("limit"), QString::number(std::max(1, request.limit)));
    addQueryParam(query, QStringLiteral("dir"), directionText(request.dir));
    if (request.recurse)
        addQueryParam(query, QStringLiteral("recurse"), QStringLiteral("true"));
    if (!request.from.isEmpty())
        addQueryParam(query, QStringLiteral("from"), request.from);
    const auto answer =
        co_await m_http.call(QByteArray("GET"), roomUrlPath("v1", roomId, tail), std::nullopt, query, options());
    RelationsChunk chunk;
    QList<MatrixEvent> related = readEvents(answer.value(QLatin1String("chunk")), roomId);
    chunk.chunk = co_await decryptEvents(std::move(related));
    chunk.nextBatch = optionalString(answer, "next_batch");
    chunk.prevBatch = optionalString(answer, "prev_batch");
    // Set only when the server reports a number, so the field otherwise keeps its initial value.
    if (answer.value(QLatin1String("recursion_depth")).isDouble())
        chunk.recursionDepth = answer.value(QLatin1String("recursion_depth")).toInt();
    co_return chunk;
}

// Returns one page of thread roots, decrypted. To continue, pass the returned next_batch as
// `from`. An empty `include` is left out of the query, and a limit below 1 is sent as 1.
QCoro::Task<ThreadRoots> MatrixClient::getThreads(QString roomId, QString include, int limit, QString from)
{
    requireRoom(roomId);
    QUrlQuery query;
    if (!include.isEmpty())
        addQueryParam(query, QStringLiteral("include"), include);
    addQueryParam(query, QStringLiteral("limit"), QString::number(std::max(1, limit)));
    if (!from.isEmpty())
        addQueryParam(query, QStringLiteral("from"), from);
    const auto answer =
        co_await m_http.call(QByteArray("GET"), roomUrlPath("v1", roomId, "/threads"), std::nullopt, query, options());
    QList<MatrixEvent> roots = readEvents(answer.value(QLatin1String("chunk")), roomId);
    roots = co_await decryptEvents(std::move(roots));
    co_return ThreadRoots{roots, optionalString(answer, "next_batch")};
}

// Looks in the loaded timeline first, then in the stored one, and asks for the single event only
// when both miss. The result is empty only when that last request answers M_NOT_FOUND; other
// failures are thrown to the caller.
QCoro::Task<std::optional<MatrixEvent>> MatrixClient::findEvent(QString roomId, QString eventId)
{
    requireRoom(roomId);
    requireEventId(eventId);
    // The room pointer is used only inside this block, which has no co_await, so it is never held
    // across a suspension during which the room could change.
    if (const auto *known = room(roomId)) {
        for (const auto &event : known->timeline())
            if (event.eventId == eventId)
                co_return event;
    }
    const auto stored = co_await storedTimeline(roomId, 0, MatrixStore::kStoredTimeline);
    for (const auto &event : stored)
        if (event.eventId == eventId)
            co_return event;
    // The await has to stay inside the try: the exception is rethrown where the task is awaited,
    // so returning the task's result from outside would bypass the handler.
    try {
        co_return co_await getRoomEvent(roomId, eventId);
    } catch (const MatrixException &error) {
        if (error.errcode() != QLatin1String("M_NOT_FOUND"))
            throw;
    }
    co_return std::nullopt;
}

QCoro::Task<QString> MatrixClient::sendMessage(QString roomId, OutgoingMessage message, QString transactionId)
{
    co_return co_await sendRoomEvent(roomId, QStringLiteral("m.room.message"), messageContent(message), transactionId);
}

QCoro::Task<QString> MatrixClient::sendContent(QString roomId, QString type, QJsonObject content,
                                               MessageRelations relations, QString transactionId)
{
    co_return co_await sendRoomEvent(roomId, type, applyRelations(std::move(content), relations), transactionId);
}

QCoro::Task<QString> MatrixClient::sendReaction(QString roomId, QString eventId, QString key, QString transactionId)
{
    // The target ID ends up inside the reaction's content rather than as an argument of
    // sendRoomEvent, so it is checked here.
    requireEventId(eventId);
    co_return co_await sendRoomEvent(roomId, QStringLiteral("m.reaction"), reactionContent(eventId, key), transactionId);
}

// Returns the ID of the redaction event, not of the event being redacted, or an empty string if
// the answer carries none.
QCoro::Task<QString> MatrixClient::redactEvent(QString roomId, QString eventId, QString reason, QString transactionId)
{
    requireRoom(roomId);
    requireEventId(eventId);
    // The transaction ID is part of the PUT path and lets the server recognise a repeat. A caller
    // that retries must pass the same ID again, because an empty one gets a newly generated value
    // on each call.
    if (transactionId.isEmpty())
        transactionId = generateTransactionId();
    QJsonObject body;
    if (!reason.isEmpty())
        body.insert(QStringLiteral("reason"), reason);
    const auto answer = co_await m_http.call(
        QByteArray("PUT"), roomUrlPath("v3", roomId, "/redact/" + pathSegment(eventId) + "/" + pathSegment(transactionId)),
        body, {}, options());
    co_return answer.value(QLatin1String("event_id")).toString();
}

// Answers from the room held in memory, without a request. An unknown room and a room without pins
// both give an empty list.
QStringList MatrixClient::pinnedEvents(const QString &roomId) const
{
    const auto *known = room(roomId);
    return known ? known->pinnedEventIds() : QStringList{};
}

// Replaces the whole list, so `eventIds` must hold every pin that is to remain. An empty list
// writes an empty `pinned` array, which clears the pins.
QCoro::Task<> MatrixClient::setPinnedEvents(QString roomId, QStringList eventIds)
{
    QJsonArray pinned;
    for (const auto &id : eventIds)
        pinned.append(id);
    // Named, not temporaries: GCC 12 mishandles temporaries inside co_await.
    const QJsonObject content{{QStringLiteral("pinned"), pinned}};
    const QString type = QStringLiteral("m.room.pinned_events");
    co_await setRoomState(roomId, type, QString(), content);
}

namespace {
// Entries that are not strings are skipped. A missing or non-array `pinned` reads as an empty
// array, so empty content gives an empty list.
QStringList pinnedFrom(const QJsonObject &content)
{
    QStringList out;
    for (const auto &value : content.value(QLatin1String("pinned")).toArray())
        if (value.isString())
            out.append(value.toString());
    return out;
}
} // namespace

// Only M_NOT_FOUND counts as "no pins". Other errors must be passed on: if they gave an empty
// list, pinEvent would write back its one ID and drop the pins already there.
QCoro::Task<QStringList> MatrixClient::readPinnedEvents(QString roomId)
{
    QJsonObject content;
    try {
        const QString type = QStringLiteral("m.room.pinned_events");
        content = co_await getRoomState(roomId, type);
    } catch (const MatrixException &error) {
        // A room that never pinned anything has no such state.
        if (error.errcode() != QLatin1String("M_NOT_FOUND"))
            throw;
    }
    co_return pinnedFrom(content);
}

// Reads the current list, appends and writes it all back, since the pins are a single state event.
// With [A, B] pinned, pinning C writes [A, B, C], while pinning A writes nothing.
QCoro::Task<> MatrixClient::pinEvent(QString roomId, QString eventId)
{
    requireEventId(eventId);
    QStringList pinned = co_await readPinnedEvents(roomId);
    if (pinned.contains(eventId))
        co_return;
    pinned.append(eventId);
    co_await setPinnedEvents(roomId, pinned);
}

QCoro::Task<> MatrixClient::unpinEvent(QString roomId, QString eventId)
{
    requireEventId(eventId);
    QStringList pinned = co_await readPinnedEvents(roomId);
    // Removes repeated entries too: unpinning A from [A, B, A] writes [B]. A count of 0 means the
    // event was not pinned, so no state event is sent.
    if (pinned.removeAll(eventId) == 0)
        co_return;
    co_await setPinnedEvents(roomId, pinned);
}

QCoro::Task<> MatrixClient::sendReceipt(QString roomId, QString eventId, QString receiptType, QString threadId)
{
    requireRoom(roomId);
    requireEventId(eventId);
    QJsonObject body;
    // Without a thread ID the key is left out entirely and the receipt is unthreaded; the body is
    // then an empty object.
    if (!threadId.isEmpty())
        body.insert(QStringLiteral("thread_id"), threadId);
    co_await m_http.call(QByteArray("POST"),
                         roomUrlPath("v3", roomId, "/receipt/" + pathSegment(receiptType) + "/" + pathSegment(eventId)),
                         body, {}, options());
}

// An empty thread ID and "main" both move the fully-read marker and the read receipt together. Any
// other thread gets only a threaded m.read receipt, because the fully-read marker belongs to the
// room as a whole and must not move for one thread.
QCoro::Task<> MatrixClient::setReadMarker(QString roomId, QString eventId, QString threadId)
{
    requireRoom(roomId);
    requireEventId(eventId);
    if (!threadId.isEmpty() && threadId != QLatin1String("main")) {
        co_await sendReceipt(roomId, eventId, QStringLiteral("m.read"), threadId);
        co_return;
    }
    const QJsonObject markers{{QStringLiteral("m.fully_read"), eventId}, {QStringLiteral("m.read"), eventId}};
    co_await setReadMarkers(roomId, markers);
}

QCoro::Task<> MatrixClient::setTyping(QString roomId, bool typing, std::chrono::milliseconds timeout)
{
    requireRoom(roomId);
    // The user's own ID is part of the request path below, so a login is needed before it can be
    // built.
    requireLogin();
    QJsonObject body{{QStringLiteral("typing"), typing}};
    // The timeout only has meaning while typing is on, so a stop request omits it. It is sent in
    // milliseconds: a caller passing std::chrono::seconds(30) sends 30000.
    if (typing)
        body.insert(QStringLiteral("timeout"), qint64(timeout.count()));
    co_await m_http.call(QByteArray("PUT"), roomUrlPath("v3", roomId, "/typing/" + pathSegment(m_userId)), body, {},
                         options());
}

} // namespace quelt::matrix
