// Timeline, relation, sending, receipt, presence, directory and push-rule
// calls of MatrixClient.

#include "MatrixClient.h"

#include "MatrixClientWorker.h"
#include "e2ee/EncryptedFile.h"

#include <QBuffer>
#include <QCoroSignal>
#include <QImageReader>
#include <QJsonDocument>
#include <QUrlQuery>

namespace quelt::matrix {

namespace {

void requireRoom(const QString &roomId)
{
    if (!isValidRoomId(roomId))
        throw MatrixException(MatrixException::Kind::InvalidArgument, QStringLiteral("not a room id: ") + roomId);
}

void requireEventId(const QString &eventId)
{
    if (eventId.isEmpty())
        throw MatrixException(MatrixException::Kind::InvalidArgument, QStringLiteral("no event id"));
}

QByteArray roomUrlPath(const char *version, const QString &roomId, const QByteArray &tail)
{
    return QByteArray("/_matrix/client/") + version + "/rooms/" + pathSegment(roomId) + tail;
}

// Events of an answer array; unreadable ones are left out so one bad event
// never costs the page.
QList<MatrixEvent> readEvents(const QJsonValue &value, const QString &roomId)
{
    QList<MatrixEvent> out;
    const auto array = value.toArray();
    out.reserve(array.size());
    for (const auto &item : array) {
        if (!item.isObject())
            continue;
        if (auto event = MatrixEvent::fromJson(item.toObject(), roomId, MatrixEvent::Shape::Room))
            out.append(std::move(*event));
    }
    return out;
}

std::optional<QString> optionalString(const QJsonObject &object, const char *key)
{
    const auto value = object.value(QLatin1String(key));
    if (!value.isString() || value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}

QString filterText(const QJsonObject &filter)
{
    return QString::fromUtf8(QJsonDocument(filter).toJson(QJsonDocument::Compact));
}

QString directionText(Direction dir) { return dir == Direction::Backward ? QStringLiteral("b") : QStringLiteral("f"); }

PresenceInfo readPresence(const QString &userId, const QJsonObject &json)
{
    PresenceInfo info;
    info.userId = userId;
    info.presence = json.value(QLatin1String("presence")).toString();
    info.statusMessage = json.value(QLatin1String("status_msg")).toString();
    if (json.value(QLatin1String("last_active_ago")).isDouble())
        info.lastActiveAgo = qint64(json.value(QLatin1String("last_active_ago")).toDouble());
    if (json.value(QLatin1String("currently_active")).isBool())
        info.currentlyActive = json.value(QLatin1String("currently_active")).toBool();
    return info;
}

} // namespace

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
    const auto answer = co_await m_http.call(QByteArray("GET"), roomUrlPath("v3", roomId, "/messages"), std::nullopt,
                                             query, options());
    RoomMessages page;
    QList<MatrixEvent> chunk = readEvents(answer.value(QLatin1String("chunk")), roomId);
    page.chunk = co_await decryptEvents(std::move(chunk));
    page.state = readEvents(answer.value(QLatin1String("state")), roomId);
    page.start = answer.value(QLatin1String("start")).toString();
    page.end = optionalString(answer, "end");
    co_return page;
}

QCoro::Task<EventContext> MatrixClient::getEventContext(QString roomId, QString eventId, int limit, QJsonObject filter)
{
    requireRoom(roomId);
    requireEventId(eventId);
    QUrlQuery query;
    addQueryParam(query, QStringLiteral("limit"), QString::number(std::max(0, limit)));
    if (!filter.isEmpty())
        addQueryParam(query, QStringLiteral("filter"), filterText(filter));
    const auto answer = co_await m_http.call(QByteArray("GET"),
                                             roomUrlPath("v3", roomId, "/context/" + pathSegment(eventId)),
                                             std::nullopt, query, options());
    EventContext context;
    if (answer.value(QLatin1String("event")).isObject())
        context.event = MatrixEvent::fromJson(answer.value(QLatin1String("event")).toObject(), roomId,
                                              MatrixEvent::Shape::Room);
    QList<MatrixEvent> around = readEvents(answer.value(QLatin1String("events_before")), roomId);
    const qsizetype beforeCount = around.size();
    around += readEvents(answer.value(QLatin1String("events_after")), roomId);
    if (context.event)
        around.append(*context.event);
    around = co_await decryptEvents(std::move(around));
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
    if (answer.value(QLatin1String("recursion_depth")).isDouble())
        chunk.recursionDepth = answer.value(QLatin1String("recursion_depth")).toInt();
    co_return chunk;
}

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

QCoro::Task<std::optional<MatrixEvent>> MatrixClient::findEvent(QString roomId, QString eventId)
{
    requireRoom(roomId);
    requireEventId(eventId);
    if (const auto *known = room(roomId)) {
        for (const auto &event : known->timeline())
            if (event.eventId == eventId)
                co_return event;
    }
    const auto stored = co_await storedTimeline(roomId, 0, MatrixStore::kStoredTimeline);
    for (const auto &event : stored)
        if (event.eventId == eventId)
            co_return event;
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
    requireEventId(eventId);
    co_return co_await sendRoomEvent(roomId, QStringLiteral("m.reaction"), reactionContent(eventId, key), transactionId);
}

QCoro::Task<QString> MatrixClient::redactEvent(QString roomId, QString eventId, QString reason, QString transactionId)
{
    requireRoom(roomId);
    requireEventId(eventId);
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

QJsonObject MatrixClient::fileContent(const OutgoingFile &file, const QString &contentUri, const QSize &imageSize,
                                      const QString &thumbnailUri, const QSize &thumbnailSize, qint64 thumbnailBytes)
{
    const QString msgtype = messageTypeForMime(file.mimeType);
    QJsonObject info{{QStringLiteral("mimetype"), file.mimeType}, {QStringLiteral("size"), qint64(file.data.size())}};
    if (imageSize.isValid() && (msgtype == QLatin1String("m.image") || msgtype == QLatin1String("m.video"))) {
        info.insert(QStringLiteral("w"), imageSize.width());
        info.insert(QStringLiteral("h"), imageSize.height());
    }
    if (!thumbnailUri.isEmpty()) {
        info.insert(QStringLiteral("thumbnail_url"), thumbnailUri);
        info.insert(QStringLiteral("thumbnail_info"), QJsonObject{{QStringLiteral("w"), thumbnailSize.width()},
                                                                  {QStringLiteral("h"), thumbnailSize.height()},
                                                                  {QStringLiteral("mimetype"), QStringLiteral("image/png")},
                                                                  {QStringLiteral("size"), thumbnailBytes}});
    }
    QJsonObject content{{QStringLiteral("msgtype"), msgtype},
                        {QStringLiteral("body"), file.fileName},
                        {QStringLiteral("filename"), file.fileName},
                        {QStringLiteral("url"), contentUri},
                        {QStringLiteral("info"), info}};
    for (auto it = file.extraContent.begin(); it != file.extraContent.end(); ++it)
        content.insert(it.key(), it.value());
    return content;
}

QCoro::Task<SentFile> MatrixClient::sendFile(QString roomId, OutgoingFile file, QString transactionId)
{
    requireRoom(roomId);
    if (transactionId.isEmpty())
        transactionId = generateTransactionId();
    struct Prepared {
        QSize imageSize;
        QByteArray thumbnailPng;
        QSize thumbnailSize;
    };
    // Decoding and scaling pictures is slow; it runs on the shared pool.
    const bool isImage = messageTypeForMime(file.mimeType) == QLatin1String("m.image");
    QFuture<Prepared> future = QtConcurrent::run([data = file.data, given = file.thumbnail, isImage] {
        Prepared prepared;
        QImage source;
        if (isImage) {
            QBuffer buffer;
            buffer.setData(data);
            QImageReader reader(&buffer);
            prepared.imageSize = reader.size();
            if (!given)
                source = reader.read();
        }
        if (given)
            source = *given;
        const QImage thumbnail = scaledThumbnail(source);
        if (!thumbnail.isNull()) {
            QBuffer out(&prepared.thumbnailPng);
            out.open(QIODevice::WriteOnly);
            thumbnail.save(&out, "PNG");
            prepared.thumbnailSize = thumbnail.size();
        }
        return prepared;
    });
    const Prepared prepared = co_await future;

    SentFile sent;
    const Room *target = room(roomId);
    if (target && target->isEncrypted()) {
        // The server only ever sees ciphertext: each file gets its own key,
        // carried inside the (encrypted) event.
        QFuture<std::pair<EncryptedFile::Sealed, EncryptedFile::Sealed>> sealing =
            QtConcurrent::run([data = file.data, thumbnail = prepared.thumbnailPng] {
                return std::make_pair(EncryptedFile::encrypt(data),
                                      thumbnail.isEmpty() ? EncryptedFile::Sealed{} : EncryptedFile::encrypt(thumbnail));
            });
        auto sealedPair = co_await sealing;
        EncryptedFile::Sealed &attachment = sealedPair.first;
        EncryptedFile::Sealed &thumb = sealedPair.second;
        const QString opaque = QStringLiteral("application/octet-stream");
        const QString noName;
        attachment.file.url = co_await uploadContent(attachment.ciphertext, noName, opaque);
        sent.contentUri = attachment.file.url;
        if (!thumb.ciphertext.isEmpty()) {
            thumb.file.url = co_await uploadContent(thumb.ciphertext, noName, opaque);
            sent.thumbnailUri = thumb.file.url;
        }
        auto content = fileContent(file, sent.contentUri, prepared.imageSize, sent.thumbnailUri,
                                   prepared.thumbnailSize, prepared.thumbnailPng.size());
        encryptedFileContent(content, attachment.file, sent.thumbnailUri.isEmpty() ? nullptr : &thumb.file);
        sent.eventId = co_await sendContent(roomId, QStringLiteral("m.room.message"), content, file.relations,
                                            transactionId);
        co_return sent;
    }
    sent.contentUri = co_await uploadContent(file.data, file.fileName, file.mimeType);
    if (!prepared.thumbnailPng.isEmpty())
        sent.thumbnailUri = co_await uploadContent(prepared.thumbnailPng, QStringLiteral("thumbnail.png"),
                                                   QStringLiteral("image/png"));
    const auto content = fileContent(file, sent.contentUri, prepared.imageSize, sent.thumbnailUri,
                                     prepared.thumbnailSize, prepared.thumbnailPng.size());
    sent.eventId = co_await sendContent(roomId, QStringLiteral("m.room.message"), content, file.relations, transactionId);
    co_return sent;
}

void MatrixClient::encryptedFileContent(QJsonObject &content, const EncryptedFile &file, const EncryptedFile *thumbnail)
{
    content.remove(QStringLiteral("url"));
    content.insert(QStringLiteral("file"), file.toJson());
    if (!thumbnail)
        return;
    QJsonObject info = content.value(QStringLiteral("info")).toObject();
    info.remove(QStringLiteral("thumbnail_url"));
    info.insert(QStringLiteral("thumbnail_file"), thumbnail->toJson());
    content.insert(QStringLiteral("info"), info);
}

QStringList MatrixClient::pinnedEvents(const QString &roomId) const
{
    const auto *known = room(roomId);
    return known ? known->pinnedEventIds() : QStringList{};
}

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
QStringList pinnedFrom(const QJsonObject &content)
{
    QStringList out;
    for (const auto &value : content.value(QLatin1String("pinned")).toArray())
        if (value.isString())
            out.append(value.toString());
    return out;
}
} // namespace

QCoro::Task<> MatrixClient::pinEvent(QString roomId, QString eventId)
{
    requireEventId(eventId);
    QStringList pinned;
    try {
        pinned = pinnedFrom(co_await getRoomState(roomId, QStringLiteral("m.room.pinned_events")));
    } catch (const MatrixException &error) {
        if (error.errcode() != QLatin1String("M_NOT_FOUND"))
            throw;
    }
    if (pinned.contains(eventId))
        co_return;
    pinned.append(eventId);
    co_await setPinnedEvents(roomId, pinned);
}

QCoro::Task<> MatrixClient::unpinEvent(QString roomId, QString eventId)
{
    requireEventId(eventId);
    QStringList pinned;
    try {
        pinned = pinnedFrom(co_await getRoomState(roomId, QStringLiteral("m.room.pinned_events")));
    } catch (const MatrixException &error) {
        if (error.errcode() != QLatin1String("M_NOT_FOUND"))
            throw;
        co_return;
    }
    if (pinned.removeAll(eventId) == 0)
        co_return;
    co_await setPinnedEvents(roomId, pinned);
}

QCoro::Task<> MatrixClient::sendReceipt(QString roomId, QString eventId, QString receiptType, QString threadId)
{
    requireRoom(roomId);
    requireEventId(eventId);
    QJsonObject body;
    if (!threadId.isEmpty())
        body.insert(QStringLiteral("thread_id"), threadId);
    co_await m_http.call(QByteArray("POST"),
                         roomUrlPath("v3", roomId, "/receipt/" + pathSegment(receiptType) + "/" + pathSegment(eventId)),
                         body, {}, options());
}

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
    requireLogin();
    QJsonObject body{{QStringLiteral("typing"), typing}};
    if (typing)
        body.insert(QStringLiteral("timeout"), qint64(timeout.count()));
    co_await m_http.call(QByteArray("PUT"), roomUrlPath("v3", roomId, "/typing/" + pathSegment(m_userId)), body, {},
                         options());
}

void MatrixClient::notePresence(const PresenceInfo &presence)
{
    if (presence.userId.isEmpty())
        return;
    m_presence.insert(presence.userId, presence);
    emit presenceChanged(presence);
}

std::optional<PresenceInfo> MatrixClient::cachedPresence(const QString &userId) const
{
    const auto it = m_presence.constFind(userId);
    if (it == m_presence.constEnd())
        return std::nullopt;
    return *it;
}

QCoro::Task<PresenceInfo> MatrixClient::getPresence(QString userId)
{
    if (!isValidUserId(userId))
        throw MatrixException(MatrixException::Kind::InvalidArgument, QStringLiteral("not a user id: ") + userId);
    const auto answer = co_await m_http.call(QByteArray("GET"), clientPath(QStringLiteral("/presence/")) + pathSegment(userId) + "/status",
                                             std::nullopt, {}, options());
    auto info = readPresence(userId, answer);
    notePresence(info);
    co_return info;
}

QCoro::Task<> MatrixClient::setPresence(QString presence, QString statusMessage)
{
    requireLogin();
    QJsonObject body{{QStringLiteral("presence"), presence}};
    if (!statusMessage.isEmpty())
        body.insert(QStringLiteral("status_msg"), statusMessage);
    co_await m_http.call(QByteArray("PUT"), clientPath(QStringLiteral("/presence/")) + pathSegment(m_userId) + "/status",
                         body, {}, options());
}

QCoro::Task<UserDirectoryResult> MatrixClient::searchUserDirectory(QString term, int limit)
{
    const QJsonObject body{{QStringLiteral("search_term"), term}, {QStringLiteral("limit"), std::max(1, limit)}};
    const auto answer = co_await m_http.call(QByteArray("POST"), clientPath(QStringLiteral("/user_directory/search")),
                                             body, {}, options());
    UserDirectoryResult result;
    result.limited = answer.value(QLatin1String("limited")).toBool();
    for (const auto &value : answer.value(QLatin1String("results")).toArray()) {
        const auto object = value.toObject();
        const auto userId = object.value(QLatin1String("user_id")).toString();
        if (!isValidUserId(userId))
            continue;
        result.results.append({userId, object.value(QLatin1String("display_name")).toString(),
                               object.value(QLatin1String("avatar_url")).toString()});
    }
    co_return result;
}

QCoro::Task<PublicRoomsPage> MatrixClient::getPublicRooms(PublicRoomsQuery request)
{
    QUrlQuery query;
    if (!request.server.isEmpty())
        addQueryParam(query, QStringLiteral("server"), request.server);
    QJsonObject body{{QStringLiteral("limit"), std::max(1, request.limit)}};
    if (!request.since.isEmpty())
        body.insert(QStringLiteral("since"), request.since);
    if (!request.searchTerm.isEmpty())
        body.insert(QStringLiteral("filter"), QJsonObject{{QStringLiteral("generic_search_term"), request.searchTerm}});
    const auto answer =
        co_await m_http.call(QByteArray("POST"), clientPath(QStringLiteral("/publicRooms")), body, query, options());
    PublicRoomsPage page;
    for (const auto &value : answer.value(QLatin1String("chunk")).toArray()) {
        const auto o = value.toObject();
        PublicRoom room;
        room.roomId = o.value(QLatin1String("room_id")).toString();
        if (!isValidRoomId(room.roomId))
            continue;
        room.name = o.value(QLatin1String("name")).toString();
        room.topic = o.value(QLatin1String("topic")).toString();
        room.canonicalAlias = o.value(QLatin1String("canonical_alias")).toString();
        room.avatarUrl = o.value(QLatin1String("avatar_url")).toString();
        room.joinRule = o.value(QLatin1String("join_rule")).toString();
        room.roomType = o.value(QLatin1String("room_type")).toString();
        room.joinedMembers = qint64(o.value(QLatin1String("num_joined_members")).toDouble());
        room.worldReadable = o.value(QLatin1String("world_readable")).toBool();
        room.guestCanJoin = o.value(QLatin1String("guest_can_join")).toBool();
        page.chunk.append(room);
    }
    page.nextBatch = optionalString(answer, "next_batch");
    page.prevBatch = optionalString(answer, "prev_batch");
    if (answer.value(QLatin1String("total_room_count_estimate")).isDouble())
        page.totalRoomCountEstimate = qint64(answer.value(QLatin1String("total_room_count_estimate")).toDouble());
    co_return page;
}

bool MatrixClient::isRoomMuted(const QString &roomId) const
{
    const auto global = accountData(QStringLiteral("m.push_rules")).value(QLatin1String("global")).toObject();
    for (const char *kind : {"override", "room"}) {
        for (const auto &value : global.value(QLatin1String(kind)).toArray()) {
            const auto rule = value.toObject();
            if (rule.value(QLatin1String("rule_id")).toString() != roomId)
                continue;
            if (!rule.value(QLatin1String("enabled")).toBool(true))
                continue;
            const auto actions = rule.value(QLatin1String("actions")).toArray();
            if (actions.isEmpty() || actions.contains(QStringLiteral("dont_notify")))
                return true;
        }
    }
    return false;
}

QCoro::Task<> MatrixClient::setRoomMuted(QString roomId, bool muted)
{
    requireRoom(roomId);
    const QByteArray path = clientPath(QStringLiteral("/pushrules/global/override/")) + pathSegment(roomId);
    if (muted) {
        const QJsonObject rule{{QStringLiteral("actions"), QJsonArray{}},
                               {QStringLiteral("conditions"),
                                QJsonArray{QJsonObject{{QStringLiteral("kind"), QStringLiteral("event_match")},
                                                       {QStringLiteral("key"), QStringLiteral("room_id")},
                                                       {QStringLiteral("pattern"), roomId}}}}};
        co_await m_http.call(QByteArray("PUT"), path, rule, {}, options());
        co_return;
    }
    try {
        co_await m_http.call(QByteArray("DELETE"), path, std::nullopt, {}, options());
    } catch (const MatrixException &error) {
        // Not muted in the first place: already what was asked.
        if (error.errcode() != QLatin1String("M_NOT_FOUND"))
            throw;
    }
}

QCoro::Task<NotificationsPage> MatrixClient::getNotifications(QString from, int limit, QString only)
{
    QUrlQuery query;
    if (!from.isEmpty())
        addQueryParam(query, QStringLiteral("from"), from);
    addQueryParam(query, QStringLiteral("limit"), QString::number(std::max(1, limit)));
    if (!only.isEmpty())
        addQueryParam(query, QStringLiteral("only"), only);
    const auto answer = co_await m_http.call(QByteArray("GET"), clientPath(QStringLiteral("/notifications")),
                                             std::nullopt, query, options());
    NotificationsPage page;
    QList<MatrixEvent> events;
    for (const auto &value : answer.value(QLatin1String("notifications")).toArray()) {
        const auto o = value.toObject();
        Notification notification;
        notification.roomId = o.value(QLatin1String("room_id")).toString();
        notification.read = o.value(QLatin1String("read")).toBool();
        notification.ts = qint64(o.value(QLatin1String("ts")).toDouble());
        notification.actions = o.value(QLatin1String("actions")).toArray();
        notification.event = MatrixEvent::fromJson(o.value(QLatin1String("event")).toObject(), notification.roomId,
                                                   MatrixEvent::Shape::Room);
        if (notification.event)
            events.append(*notification.event);
        page.notifications.append(std::move(notification));
    }
    events = co_await decryptEvents(std::move(events));
    qsizetype next = 0;
    for (auto &notification : page.notifications)
        if (notification.event)
            notification.event = events.at(next++);
    page.nextToken = optionalString(answer, "next_token");
    co_return page;
}

// --- Media ---

QCoro::Task<MediaEndpoints> MatrixClient::mediaEndpoints()
{
    if (m_mediaApi)
        co_return cachedMediaEndpoints();
    auto alive = m_alive;
    if (m_mediaApiAsked) {
        // Pictures load many at a time: they share the first one's answer.
        co_await qCoro(this, &MatrixClient::mediaApiSettled);
        if (!*alive || m_disposed)
            throw MatrixException(MatrixException::Kind::Cancelled, QStringLiteral("the client was disposed"));
        if (!m_mediaApi)
            throw MatrixException(MatrixException::Kind::Network, QStringLiteral("the homeserver's versions are unknown"));
        co_return cachedMediaEndpoints();
    }
    m_mediaApiAsked = true;
    try {
        co_await getVersions();
    } catch (...) {
        if (*alive) {
            m_mediaApiAsked = false;
            emit mediaApiSettled();
        }
        throw;
    }
    m_mediaApiAsked = false;
    emit mediaApiSettled();
    co_return cachedMediaEndpoints();
}

MediaEndpoints MatrixClient::cachedMediaEndpoints() const
{
    return MediaEndpoints(homeserver(), m_mediaApi.value_or(MediaApi::Authenticated));
}

QUrl MatrixClient::mediaDownloadUrl(const QString &mxcUri, const QString &fileName) const
{
    return cachedMediaEndpoints().download(mxcUri, fileName);
}

QUrl MatrixClient::mediaThumbnailUrl(const QString &mxcUri, int width, int height, const QString &method,
                                     bool animated) const
{
    return cachedMediaEndpoints().thumbnail(mxcUri, width, height, method,
                                            animated ? std::optional<bool>(true) : std::nullopt);
}

QCoro::Task<QByteArray> MatrixClient::downloadFrom(QUrl url, qint64 maxBytes)
{
    requireLogin();
    if (!url.isValid())
        throw MatrixException(MatrixException::Kind::InvalidArgument, QStringLiteral("not an mxc address"));
    // The token is attached by the pipeline; these addresses are built on the
    // homeserver's own base, so it never goes anywhere else.
    const QUrl base = homeserver();
    if (url.scheme() != base.scheme() || url.host() != base.host() || url.port() != base.port())
        throw MatrixException(MatrixException::Kind::InvalidArgument, QStringLiteral("media outside the homeserver"));
    auto opts = options();
    opts.timeout = std::max(opts.timeout, std::chrono::milliseconds(120'000));
    opts.maxResponseBytes = maxBytes;
    co_return co_await m_http.sendRaw(QByteArray("GET"), url, std::nullopt, opts);
}

QCoro::Task<QByteArray> MatrixClient::downloadMedia(QString mxcUri, qint64 maxBytes)
{
    requireLogin();
    if (!MxcUri::parse(mxcUri))
        throw MatrixException(MatrixException::Kind::InvalidArgument, QStringLiteral("not an mxc address"));
    const MediaEndpoints media = co_await mediaEndpoints();
    co_return co_await downloadFrom(media.download(mxcUri), maxBytes);
}

QCoro::Task<QByteArray> MatrixClient::downloadThumbnail(QString mxcUri, int width, int height, QString method)
{
    requireLogin();
    if (!MxcUri::parse(mxcUri))
        throw MatrixException(MatrixException::Kind::InvalidArgument, QStringLiteral("not an mxc address"));
    const MediaEndpoints media = co_await mediaEndpoints();
    co_return co_await downloadFrom(media.thumbnail(mxcUri, width, height, method), 16ll * 1024 * 1024);
}

QCoro::Task<QByteArray> MatrixClient::downloadEncryptedMedia(EncryptedFile file, qint64 maxBytes)
{
    const QByteArray ciphertext = co_await downloadMedia(file.url, maxBytes);
    // Hashing and decrypting a large file would stall the UI thread.
    // A worker's exception would arrive wrapped; the outcome comes back as a
    // value and the refusal is raised here.
    QFuture<std::optional<QByteArray>> opening = QtConcurrent::run([file, ciphertext]() -> std::optional<QByteArray> {
        try {
            return file.decrypt(ciphertext);
        } catch (const MatrixException &) {
            return std::nullopt;
        }
    });
    const std::optional<QByteArray> plain = co_await opening;
    if (!plain)
        throw MatrixException(MatrixException::Kind::BadResponse, QStringLiteral("the attachment does not match its hash"));
    co_return *plain;
}

QCoro::Task<QByteArray> MatrixClient::downloadEventMedia(QJsonObject content, bool thumbnail, qint64 maxBytes)
{
    const QJsonObject holder = thumbnail ? content.value(QLatin1String("info")).toObject() : content;
    const QString fileKey = thumbnail ? QStringLiteral("thumbnail_file") : QStringLiteral("file");
    const QString urlKey = thumbnail ? QStringLiteral("thumbnail_url") : QStringLiteral("url");
    if (holder.contains(fileKey)) {
        const auto file = EncryptedFile::fromJson(holder.value(fileKey).toObject());
        if (!file)
            throw MatrixException(MatrixException::Kind::InvalidArgument, QStringLiteral("malformed encrypted file"));
        co_return co_await downloadEncryptedMedia(*file, maxBytes);
    }
    const QString url = holder.value(urlKey).toString();
    if (url.isEmpty())
        throw MatrixException(MatrixException::Kind::InvalidArgument, QStringLiteral("the event carries no media"));
    co_return co_await downloadMedia(url, maxBytes);
}

} // namespace quelt::matrix
