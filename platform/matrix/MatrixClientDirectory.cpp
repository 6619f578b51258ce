// Presence, the user directory, public rooms, room mute (push rules),
// notifications and the TURN server of MatrixClient.

#include "MatrixClient.h"

#include "MatrixClientHelpers.h"
#include "MatrixClientWorker.h"

#include <QJsonArray>
#include <QUrlQuery>

#include <algorithm>

namespace quelt::matrix {

using namespace detail;

namespace {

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

TurnServer readTurnServer(const QJsonObject &json)
{
    constexpr int kMaxUris = 16;
    constexpr int kMaxText = 2048;
    TurnServer server;
    for (const auto &uri : json.value(QLatin1String("uris")).toArray()) {
        if (server.uris.size() >= kMaxUris)
            break;
        const QString text = uri.toString();
        const bool turn = text.startsWith(QLatin1String("turn:")) || text.startsWith(QLatin1String("turns:"));
        if (turn && text.size() <= kMaxText)
            server.uris.append(text);
    }
    const QString username = json.value(QLatin1String("username")).toString();
    const QString password = json.value(QLatin1String("password")).toString();
    if (username.size() <= kMaxText && password.size() <= kMaxText) {
        server.username = username;
        server.password = password;
    }
    const double ttl = json.value(QLatin1String("ttl")).toDouble(0);
    server.ttl = std::chrono::seconds(qint64(std::clamp(ttl, 60.0, 86400.0)));
    return server;
}

} // namespace

QCoro::Task<TurnServer> MatrixClient::getTurnServer()
{
    requireLogin();
    const auto answer =
        co_await m_http.call(QByteArray("GET"), clientPath(QStringLiteral("/voip/turnServer")), std::nullopt, {}, options());
    co_return readTurnServer(answer);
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
    // A server tells a user's syncs only of changes to their presence, so
    // setting it again as it was brings no news: what we set is what we know.
    PresenceInfo own;
    own.userId = m_userId;
    own.presence = presence;
    own.statusMessage = statusMessage;
    own.lastActiveAgo = 0;
    own.currentlyActive = presence == QLatin1String("online");
    notePresence(own);
}

QCoro::Task<UserDirectoryResult> MatrixClient::searchUserDirectory(QString term, std::optional<int> limit)
{
    QJsonObject body{{QStringLiteral("search_term"), term}};
    if (limit)
        body.insert(QStringLiteral("limit"), std::max(1, *limit));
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

} // namespace quelt::matrix
