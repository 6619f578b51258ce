#include "ApiSupport.h"
#include "EventFilter.h"
#include "HomeserverApis.h"

#include <QRegularExpression>
#include <cmath>

#include <algorithm>

namespace quelt::tesths {

using namespace api;

namespace {

const QStringList kSupportedVersions{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                                     QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6"),
                                     QStringLiteral("7"), QStringLiteral("8"), QStringLiteral("9"),
                                     QStringLiteral("10"), QStringLiteral("11")};

std::optional<HsResponse> checkPermission(const Room &room, const QString &userId, const QString &type, bool isState)
{
    const qint64 have = room.powerLevel(userId);
    const qint64 need = room.levelForEvent(type, isState);
    if (have < need) {
        return HsResponse::forbidden(
            s("You don't have permission to post that to the room. user_level (%1) < send_level (%2)").arg(have).arg(need));
    }
    return std::nullopt;
}

qint64 levelValue(const QJsonValue &v, qint64 fallback)
{
    if (v.isDouble())
        return static_cast<qint64>(v.toDouble());
    if (v.isString()) {
        bool ok = false;
        const qint64 n = v.toString().toLongLong(&ok);
        return ok ? n : fallback;
    }
    return fallback;
}

QStringList keysOf(const QJsonObject &a, const QJsonObject &b)
{
    QStringList keys = a.keys();
    for (const QString &k : b.keys())
        if (!keys.contains(k))
            keys.append(k);
    return keys;
}

// Nobody may grant more power than they hold, or change a level (or a member)
// that is at or above their own, except lowering themselves.
std::optional<HsResponse> checkPowerLevelChange(const Room &room, const QString &sender, const QJsonObject &proposed)
{
    const QJsonObject current = room.stateContent(QStringLiteral("m.room.power_levels"));
    const qint64 mine = room.powerLevel(sender);
    const auto changeAllowed = [&](const QJsonValue &before, const QJsonValue &after, qint64 fallback) {
        if (before == after)
            return true;
        const qint64 oldLevel = levelValue(before, fallback);
        const qint64 newLevel = levelValue(after, fallback);
        return (before.isUndefined() || oldLevel <= mine) && (after.isUndefined() || newLevel <= mine);
    };
    static const QMap<QString, qint64> topLevel{
        {QStringLiteral("ban"), 50}, {QStringLiteral("kick"), 50}, {QStringLiteral("redact"), 50}, {QStringLiteral("invite"), 0},
        {QStringLiteral("events_default"), 0}, {QStringLiteral("state_default"), 50}, {QStringLiteral("users_default"), 0}};
    for (auto it = topLevel.cbegin(); it != topLevel.cend(); ++it) {
        if (!changeAllowed(current.value(it.key()), proposed.value(it.key()), *it))
            return HsResponse::forbidden(s("You don't have permission to change %1").arg(it.key()));
    }
    const QJsonObject oldEvents = current.value(s("events")).toObject();
    const QJsonObject newEvents = proposed.value(s("events")).toObject();
    for (const QString &key : keysOf(oldEvents, newEvents)) {
        if (!changeAllowed(oldEvents.value(key), newEvents.value(key), 0))
            return HsResponse::forbidden(s("You don't have permission to change the level of %1").arg(key));
    }
    const QJsonObject oldUsers = current.value(s("users")).toObject();
    const QJsonObject newUsers = proposed.value(s("users")).toObject();
    for (const QString &user : keysOf(oldUsers, newUsers)) {
        const QJsonValue before = oldUsers.value(user);
        const QJsonValue after = newUsers.value(user);
        if (before == after)
            continue;
        const bool lowersSelf = user == sender && levelValue(after, 0) <= mine;
        if (!lowersSelf && (!changeAllowed(before, after, 0) || (user != sender && levelValue(before, 0) >= mine && !before.isUndefined())))
            return HsResponse::forbidden(s("You cannot change the power level of %1").arg(user));
    }
    return std::nullopt;
}

QJsonObject defaultPowerLevels(const QString &creator)
{
    return QJsonObject{
        {s("users"), QJsonObject{{creator, 100}}},
        {s("users_default"), 0},
        {s("events"),
         QJsonObject{{s("m.room.name"), 50},
                     {s("m.room.power_levels"), 100},
                     {s("m.room.history_visibility"), 100},
                     {s("m.room.canonical_alias"), 50},
                     {s("m.room.avatar"), 50},
                     {s("m.room.tombstone"), 100},
                     {s("m.room.server_acl"), 100},
                     {s("m.room.encryption"), 100}}},
        {s("events_default"), 0},
        {s("state_default"), 50},
        {s("ban"), 50},
        {s("kick"), 50},
        {s("redact"), 50},
        {s("invite"), 0},
        {s("historical"), 100},
        {s("notifications"), QJsonObject{{s("room"), 50}}},
    };
}

HsResponse createRoom(HsContext &ctx)
{
    ServerState &st = ctx.state;
    const QJsonObject &body = ctx.request.body;
    if (!ctx.request.bodyIsJsonObject)
        return notJson();
    const QString visibility = body.value(s("visibility")).toString(s("private"));
    if (visibility != QLatin1String("public") && visibility != QLatin1String("private"))
        return HsResponse::badParam(s("Invalid visibility %1").arg(visibility));
    const QString preset =
        body.value(s("preset")).toString(visibility == QLatin1String("public") ? s("public_chat") : s("private_chat"));
    if (preset != QLatin1String("public_chat") && preset != QLatin1String("private_chat")
        && preset != QLatin1String("trusted_private_chat"))
        return HsResponse::badParam(s("Invalid preset %1").arg(preset));
    const QString version = body.value(s("room_version")).toString(s("10"));
    if (!kSupportedVersions.contains(version))
        return HsResponse::error(400, s("M_UNSUPPORTED_ROOM_VERSION"), s("Your homeserver does not support this room version"));

    QString alias;
    if (body.contains(s("room_alias_name"))) {
        const QString name = body.value(s("room_alias_name")).toString();
        static const QRegularExpression bad(s("[:\\s#]"));
        if (name.isEmpty() || bad.match(name).hasMatch())
            return HsResponse::badParam(s("Invalid characters in room alias"));
        alias = QLatin1Char('#') + name + QLatin1Char(':') + st.serverName;
        if (st.aliases.contains(alias))
            return HsResponse::error(400, s("M_ROOM_IN_USE"), s("Room alias already taken"));
    }
    QStringList invitees;
    for (const QJsonValue &v : body.value(s("invite")).toArray()) {
        if (!v.isString() || !v.toString().startsWith(QLatin1Char('@')))
            return HsResponse::badParam(s("Invalid user id in invite"));
        invitees.append(v.toString());
    }
    const QJsonArray initialState = body.value(s("initial_state")).toArray();
    for (const QJsonValue &v : initialState) {
        const QJsonObject e = v.toObject();
        if (!e.value(s("type")).isString() || !e.value(s("content")).isObject())
            return HsResponse::error(400, s("M_BAD_JSON"), s("initial_state events need a type and a content"));
    }
    // Counted once in advance, as Synapse does, not per event of the new
    // room: a room half made for want of allowance helps nobody.
    if (auto limited = rateLimited(st.messageLimit, ctx.userId))
        return *limited;

    const QString roomId = st.newRoomId();
    Room &room = st.rooms[roomId];
    room.id = roomId;
    room.version = version;
    room.published = visibility == QLatin1String("public");
    const QString me = ctx.userId;

    QJsonObject create = body.value(s("creation_content")).toObject();
    create.insert(s("room_version"), version);
    if (version.toInt() < 11)
        create.insert(s("creator"), me);
    st.appendEvent(room, me, s("m.room.create"), create, QString());
    st.setMembership(room, me, me, s("join"));

    QJsonObject levels = defaultPowerLevels(me);
    if (preset == QLatin1String("trusted_private_chat")) {
        QJsonObject users = levels.value(s("users")).toObject();
        for (const QString &invitee : invitees)
            users.insert(invitee, 100);
        levels.insert(s("users"), users);
    }
    const QJsonObject override = body.value(s("power_level_content_override")).toObject();
    for (auto it = override.begin(); it != override.end(); ++it)
        levels.insert(it.key(), it.value());
    st.appendEvent(room, me, s("m.room.power_levels"), levels, QString());

    if (!alias.isEmpty()) {
        st.aliases.insert(alias, roomId);
        st.appendEvent(room, me, s("m.room.canonical_alias"), QJsonObject{{s("alias"), alias}}, QString());
    }
    const bool isPublic = preset == QLatin1String("public_chat");
    // As the real server does, a preset's event is left out when the
    // initial state brings its own.
    const auto givenInitially = [&initialState](const QString &type) {
        return std::any_of(initialState.begin(), initialState.end(), [&type](const QJsonValue &v) {
            const QJsonObject e = v.toObject();
            return e.value(QStringLiteral("type")).toString() == type && e.value(QStringLiteral("state_key")).toString().isEmpty();
        });
    };
    if (!givenInitially(s("m.room.join_rules")))
        st.appendEvent(room, me, s("m.room.join_rules"),
                       QJsonObject{{s("join_rule"), isPublic ? s("public") : s("invite")}}, QString());
    if (!givenInitially(s("m.room.history_visibility")))
        st.appendEvent(room, me, s("m.room.history_visibility"), QJsonObject{{s("history_visibility"), s("shared")}},
                       QString());
    if (!givenInitially(s("m.room.guest_access")))
        st.appendEvent(room, me, s("m.room.guest_access"),
                       QJsonObject{{s("guest_access"), isPublic ? s("forbidden") : s("can_join")}}, QString());
    for (const QJsonValue &v : initialState) {
        const QJsonObject e = v.toObject();
        st.appendEvent(room, me, e.value(s("type")).toString(), e.value(s("content")).toObject(),
                       e.value(s("state_key")).toString());
    }
    if (body.contains(s("name")))
        st.appendEvent(room, me, s("m.room.name"), QJsonObject{{s("name"), body.value(s("name")).toString()}}, QString());
    if (body.contains(s("topic")))
        st.appendEvent(room, me, s("m.room.topic"), QJsonObject{{s("topic"), body.value(s("topic")).toString()}},
                       QString());
    const bool isDirect = body.value(s("is_direct")).toBool();
    for (const QString &invitee : invitees) {
        QJsonObject extra;
        if (isDirect)
            extra.insert(s("is_direct"), true);
        st.setMembership(room, me, invitee, s("invite"), {}, extra);
    }
    return HsResponse::json(QJsonObject{{s("room_id"), roomId}});
}

HsResponse putState(HsContext &ctx)
{
    ServerState &st = ctx.state;
    const QString type = ctx.request.param(s("eventType"));
    const QString stateKey = ctx.request.param(s("stateKey"));
    const auto joined = requireJoined(ctx, ctx.request.param(s("roomId")));
    if (joined.error)
        return *joined.error;
    if (!ctx.request.bodyIsJsonObject)
        return notJson();
    if (auto refused = nonCanonicalJson(ctx.request.rawBody))
        return *refused;
    Room &room = *joined.room;
    if (stateKey.startsWith(QLatin1Char('@')) && stateKey != ctx.userId)
        return HsResponse::forbidden(s("You are not allowed to set others' state"));
    if (type == QLatin1String("m.room.member")) {
        // Through this endpoint a member may only change their own profile in the room.
        if (stateKey != ctx.userId || ctx.request.body.value(s("membership")).toString() != QLatin1String("join"))
            return HsResponse::forbidden(s("Use the membership endpoints to change membership"));
    } else if (auto error = checkPermission(room, ctx.userId, type, true)) {
        return *error;
    }
    if (type == QLatin1String("m.room.power_levels")) {
        if (auto error = checkPowerLevelChange(room, ctx.userId, ctx.request.body))
            return *error;
    }
    if (type == QLatin1String("m.room.canonical_alias")) {
        const QString alias = ctx.request.body.value(s("alias")).toString();
        if (!alias.isEmpty() && st.aliases.value(alias) != room.id)
            return HsResponse::error(400, s("M_BAD_ALIAS"), s("Room alias %1 does not point to the room").arg(alias));
    }
    if (const StoredEvent *current = room.stateEvent(type, stateKey)) {
        // Setting the same state again changes nothing and sends nothing.
        if (current->content == ctx.request.body && current->sender == ctx.userId)
            return HsResponse::json(QJsonObject{{s("event_id"), current->eventId}});
    }
    if (auto limited = rateLimited(st.messageLimit, ctx.userId))
        return *limited;
    const StoredEvent &e = st.appendEvent(room, ctx.userId, type, ctx.request.body, stateKey, ctx.accessToken);
    return HsResponse::json(QJsonObject{{s("event_id"), e.eventId}});
}

// The state the user may read: current for members, as at the leave for former ones.
StateMap readableState(const Room &room, const QString &userId)
{
    if (room.membership(userId) == QLatin1String("join"))
        return room.state;
    return room.stateBefore(room.membershipIndex(userId) + 1);
}

HsResponse getState(HsContext &ctx)
{
    const auto member = requireMemberOrFormer(ctx, ctx.request.param(s("roomId")));
    if (member.error)
        return *member.error;
    const StateMap state = readableState(*member.room, ctx.userId);
    const auto it = state.constFind(StateKey(ctx.request.param(s("eventType")), ctx.request.param(s("stateKey"))));
    if (it == state.cend())
        return HsResponse::notFound(s("Event not found."));
    const StoredEvent &e = member.room->events[static_cast<size_t>(*it)];
    if (ctx.request.queryValue(s("format")) == QLatin1String("event"))
        return HsResponse::json(e.toClientJson(ServerState::nowMs(), true, ctx.accessToken));
    return HsResponse::json(e.content);
}

// A transaction sent again answers with the event its first sending made.
std::optional<HsResponse> repeatedTransaction(const ServerState &st, const QString &key)
{
    if (!st.transactions.contains(key))
        return std::nullopt;
    return HsResponse::json(QJsonObject{{s("event_id"), st.transactions.value(key)}});
}

// Synapse refuses an event whose PDU (content plus the envelope the server
// adds: ids, hashes, signatures, auth and previous events) passes 65,536
// bytes of canonical JSON.
constexpr qsizetype kMaxPduBytes = 65'536;
constexpr qsizetype kPduEnvelopeBytes = 700;

HsResponse sendMessage(HsContext &ctx)
{
    ServerState &st = ctx.state;
    const QString key = transactionKey(ctx, s("send"), ctx.request.param(s("txnId")));
    if (auto earlier = repeatedTransaction(st, key))
        return *earlier;
    const auto joined = requireJoined(ctx, ctx.request.param(s("roomId")));
    if (joined.error)
        return *joined.error;
    if (!ctx.request.bodyIsJsonObject)
        return notJson();
    if (auto refused = nonCanonicalJson(ctx.request.rawBody))
        return *refused;
    const QString type = ctx.request.param(s("eventType"));
    if (ctx.request.rawBody.size() + type.toUtf8().size() + ctx.userId.toUtf8().size() +
            joined.room->id.toUtf8().size() + kPduEnvelopeBytes >
        kMaxPduBytes)
        return HsResponse::error(413, s("M_TOO_LARGE"), s("event too large"));
    if (auto limited = rateLimited(st.messageLimit, ctx.userId))
        return *limited;
    if (auto error = checkPermission(*joined.room, ctx.userId, type, false))
        return *error;
    // An annotation names what it aggregates under: Synapse refuses one
    // without a text key.
    const QJsonObject relation = ctx.request.body.value(s("m.relates_to")).toObject();
    if (relation.value(s("rel_type")).toString() == s("m.annotation") && !relation.value(s("key")).isString())
        return HsResponse::error(400, s("M_UNKNOWN"), s("Missing aggregation key"));
    const StoredEvent &e = st.appendEvent(*joined.room, ctx.userId, type, ctx.request.body, std::nullopt,
                                          ctx.accessToken, ctx.request.param(s("txnId")));
    st.transactions.insert(key, e.eventId);
    return HsResponse::json(QJsonObject{{s("event_id"), e.eventId}});
}

HsResponse redactEvent(HsContext &ctx)
{
    ServerState &st = ctx.state;
    const QString key = transactionKey(ctx, s("redact"), ctx.request.param(s("txnId")));
    if (auto earlier = repeatedTransaction(st, key))
        return *earlier;
    const auto joined = requireJoined(ctx, ctx.request.param(s("roomId")));
    if (joined.error)
        return *joined.error;
    Room &room = *joined.room;
    const QString targetId = ctx.request.param(s("eventId"));
    const StoredEvent *target = room.find(targetId);
    if (!target)
        return HsResponse::notFound(s("Event not found."));
    if (target->sender != ctx.userId && room.powerLevel(ctx.userId) < room.levelForAction(s("redact")))
        return HsResponse::forbidden(s("You don't have permission to redact events"));
    if (auto limited = rateLimited(st.messageLimit, ctx.userId))
        return *limited;
    QJsonObject content;
    if (ctx.request.body.contains(s("reason")))
        content.insert(s("reason"), ctx.request.body.value(s("reason")));
    if (room.version.toInt() >= 11)
        content.insert(s("redacts"), targetId);
    StoredEvent &redaction = st.appendEvent(room, ctx.userId, s("m.room.redaction"), content, std::nullopt,
                                            ctx.accessToken, ctx.request.param(s("txnId")));
    redaction.redacts = targetId;
    const QString redactionId = redaction.eventId;
    room.redact(targetId, redaction.toPlainJson(true));
    st.transactions.insert(key, redactionId);
    return HsResponse::json(QJsonObject{{s("event_id"), redactionId}});
}

HsResponse messages(HsContext &ctx)
{
    const auto member = requireMemberOrFormer(ctx, ctx.request.param(s("roomId")));
    if (member.error)
        return *member.error;
    const Room &room = *member.room;
    if (!ctx.request.hasQuery(s("dir")))
        return HsResponse::missingParam(s("Missing dir parameter"));
    const QString dir = ctx.request.queryValue(s("dir"));
    if (dir != QLatin1String("b") && dir != QLatin1String("f"))
        return HsResponse::badParam(s("Unknown dir value: %1").arg(dir));
    const bool backwards = dir == QLatin1String("b");
    const auto limitValue = queryInt(ctx.request, s("limit"), 10);
    if (!limitValue)
        return HsResponse::badParam(s("Invalid limit"));
    const qint64 limit = std::min<qint64>(*limitValue, 1000);

    qint64 from = backwards ? ctx.state.stream : 0;
    if (ctx.request.hasQuery(s("from"))) {
        const auto parsed = parseStreamToken(ctx.request.queryValue(s("from")));
        if (!parsed)
            return HsResponse::badParam(s("Invalid from token"));
        from = *parsed;
    }
    std::optional<qint64> to;
    if (ctx.request.hasQuery(s("to"))) {
        to = parseStreamToken(ctx.request.queryValue(s("to")));
        if (!to)
            return HsResponse::badParam(s("Invalid to token"));
    }
    QJsonObject filterJson;
    if (ctx.request.hasQuery(s("filter"))) {
        filterJson = QJsonDocument::fromJson(ctx.request.queryValue(s("filter")).toUtf8()).object();
        if (!isValidFilter(QJsonObject{{s("room"), QJsonObject{{s("timeline"), filterJson}}}}))
            return HsResponse::error(400, s("M_BAD_JSON"), s("Invalid filter"));
    }
    const EventFilter filter(filterJson);

    const std::vector<bool> visible = room.visibleTo(ctx.userId);
    const QSet<QString> ignored = ctx.state.account(ctx.userId)->ignoredUsers();
    std::vector<qsizetype> candidates;
    for (qsizetype i = 0; i < static_cast<qsizetype>(room.events.size()); ++i) {
        const StoredEvent &e = room.events[static_cast<size_t>(i)];
        const bool inRange = backwards ? (e.stream <= from && (!to || e.stream > *to))
                                       : (e.stream > from && (!to || e.stream <= *to));
        if (inRange && visible[static_cast<size_t>(i)])
            candidates.push_back(i);
    }
    if (backwards)
        std::reverse(candidates.begin(), candidates.end());

    const qint64 now = ServerState::nowMs();
    QJsonArray chunk;
    QStringList senders;
    qsizetype used = 0;
    qint64 lastStream = -1;
    for (qsizetype i : candidates) {
        if (chunk.size() >= limit)
            break;
        ++used;
        const StoredEvent &e = room.events[static_cast<size_t>(i)];
        lastStream = e.stream;
        if (!filter.accepts(e) || (!e.isState() && ignored.contains(e.sender)))
            continue;
        chunk.append(room.clientEvent(e, now, true, ctx.accessToken, ctx.userId));
        if (!senders.contains(e.sender))
            senders.append(e.sender);
    }
    QJsonObject response{{s("chunk"), chunk}, {s("start"), streamToken(from)}};
    if (used < static_cast<qsizetype>(candidates.size()) && lastStream >= 0)
        response.insert(s("end"), streamToken(backwards ? lastStream - 1 : lastStream));
    if (filter.lazyLoadMembers) {
        QJsonArray members;
        for (const QString &sender : senders)
            if (const StoredEvent *m = room.stateEvent(s("m.room.member"), sender))
                members.append(m->toClientJson(now, true, ctx.accessToken));
        response.insert(s("state"), members);
    }
    return HsResponse::json(response);
}

HsResponse context(HsContext &ctx)
{
    const auto member = requireMemberOrFormer(ctx, ctx.request.param(s("roomId")));
    if (member.error)
        return *member.error;
    const Room &room = *member.room;
    const qsizetype index = room.indexOf(ctx.request.param(s("eventId")));
    const std::vector<bool> visible = room.visibleTo(ctx.userId);
    if (index < 0 || !visible[static_cast<size_t>(index)])
        return HsResponse::notFound(s("Event not found."));
    const auto limitValue = queryInt(ctx.request, s("limit"), 10);
    if (!limitValue)
        return HsResponse::badParam(s("Invalid limit"));
    // The limit is shared between the events before and after.
    const qint64 before = *limitValue / 2;
    const qint64 afterCount = *limitValue - before;
    const qint64 now = ServerState::nowMs();
    QJsonArray eventsBefore;
    QJsonArray eventsAfter;
    qint64 startStream = room.events[static_cast<size_t>(index)].stream - 1;
    qint64 endStream = room.events[static_cast<size_t>(index)].stream;
    for (qsizetype i = index - 1; i >= 0 && eventsBefore.size() < before; --i) {
        if (!visible[static_cast<size_t>(i)])
            continue;
        eventsBefore.append(room.clientEvent(room.events[static_cast<size_t>(i)], now, true, ctx.accessToken, ctx.userId));
        startStream = room.events[static_cast<size_t>(i)].stream - 1;
    }
    for (qsizetype i = index + 1; i < static_cast<qsizetype>(room.events.size()) && eventsAfter.size() < afterCount; ++i) {
        if (!visible[static_cast<size_t>(i)])
            continue;
        eventsAfter.append(room.clientEvent(room.events[static_cast<size_t>(i)], now, true, ctx.accessToken, ctx.userId));
        endStream = room.events[static_cast<size_t>(i)].stream;
    }
    QJsonArray state;
    const qsizetype lastIndex = index + 1 + eventsAfter.size();
    const StateMap atEnd = room.stateBefore(lastIndex);
    for (qsizetype stateIndex : atEnd)
        state.append(room.events[static_cast<size_t>(stateIndex)].toClientJson(now, true, ctx.accessToken));
    return HsResponse::json(QJsonObject{
        {s("start"), streamToken(startStream)},
        {s("end"), streamToken(endStream)},
        {s("event"), room.clientEvent(room.events[static_cast<size_t>(index)], now, true, ctx.accessToken, ctx.userId)},
        {s("events_before"), eventsBefore},
        {s("events_after"), eventsAfter},
        {s("state"), state},
    });
}

HsResponse members(HsContext &ctx)
{
    const auto member = requireMemberOrFormer(ctx, ctx.request.param(s("roomId")));
    if (member.error)
        return *member.error;
    const QString only = ctx.request.queryValue(s("membership"));
    const QString except = ctx.request.queryValue(s("not_membership"));
    const qint64 now = ServerState::nowMs();
    QJsonArray chunk;
    const Room &room = *member.room;
    StateMap state;
    if (ctx.request.hasQuery(s("at"))) {
        // The members after the room's last event at or before the token
        // (a sync's next_batch or a prev_batch), if the user could see the
        // room's state there.
        const auto at = parseStreamToken(ctx.request.queryValue(s("at")));
        if (!at)
            return HsResponse::error(400, s("M_UNKNOWN"), s("Invalid stream token"));
        qsizetype last = -1;
        for (qsizetype i = 0; i < static_cast<qsizetype>(room.events.size()); ++i)
            if (room.events[static_cast<size_t>(i)].stream <= *at)
                last = i;
        if (last < 0)
            return HsResponse::notFound(s("Can't find event for token"));
        if (!room.visibleTo(ctx.userId)[static_cast<size_t>(last)])
            return HsResponse::forbidden(s("User not allowed to view events in room at token"));
        state = room.stateBefore(last + 1);
    } else {
        state = readableState(room, ctx.userId);
    }
    for (auto it = state.cbegin(); it != state.cend(); ++it) {
        if (it.key().first != QLatin1String("m.room.member"))
            continue;
        const StoredEvent &e = member.room->events[static_cast<size_t>(*it)];
        const QString m = e.content.value(s("membership")).toString();
        if ((!only.isEmpty() && m != only) || (!except.isEmpty() && m == except))
            continue;
        chunk.append(e.toClientJson(now, true, ctx.accessToken));
    }
    return HsResponse::json(QJsonObject{{s("chunk"), chunk}});
}

QJsonObject publicRoomEntry(const Room &room)
{
    QJsonObject o{
        {s("room_id"), room.id},
        {s("num_joined_members"), room.membersWith(s("join")).size()},
        {s("world_readable"),
         room.stateContent(s("m.room.history_visibility")).value(s("history_visibility")).toString()
             == QLatin1String("world_readable")},
        {s("guest_can_join"),
         room.stateContent(s("m.room.guest_access")).value(s("guest_access")).toString() == QLatin1String("can_join")},
        {s("join_rule"), room.stateContent(s("m.room.join_rules")).value(s("join_rule")).toString()},
    };
    const auto copy = [&](const char *type, const char *field, const char *key) {
        const QString v = room.stateContent(s(type)).value(s(field)).toString();
        if (!v.isEmpty())
            o.insert(s(key), v);
    };
    copy("m.room.name", "name", "name");
    copy("m.room.topic", "topic", "topic");
    copy("m.room.canonical_alias", "alias", "canonical_alias");
    copy("m.room.avatar", "url", "avatar_url");
    return o;
}

HsResponse publicRooms(HsContext &ctx)
{
    const QString term = ctx.request.body.value(s("filter")).toObject().value(s("generic_search_term")).toString();
    QJsonArray chunk;
    for (const auto &[id, room] : ctx.state.rooms) {
        if (!room.published)
            continue;
        const QJsonObject entry = publicRoomEntry(room);
        if (!term.isEmpty() && !entry.value(s("name")).toString().contains(term, Qt::CaseInsensitive)
            && !entry.value(s("topic")).toString().contains(term, Qt::CaseInsensitive)
            && !entry.value(s("canonical_alias")).toString().contains(term, Qt::CaseInsensitive))
            continue;
        chunk.append(entry);
    }
    return HsResponse::json(QJsonObject{{s("chunk"), chunk}, {s("total_room_count_estimate"), chunk.size()}});
}

} // namespace

void RoomApi::install(Router &r)
{
    r.add(s("POST"), s("/_matrix/client/{v}/createRoom"), AuthMode::Required, createRoom);
    r.add(s("PUT"), s("/_matrix/client/{v}/rooms/{roomId}/state/{eventType}"), AuthMode::Required, putState);
    r.add(s("PUT"), s("/_matrix/client/{v}/rooms/{roomId}/state/{eventType}/{stateKey}"), AuthMode::Required, putState);
    r.add(s("GET"), s("/_matrix/client/{v}/rooms/{roomId}/state/{eventType}"), AuthMode::Required, getState);
    r.add(s("GET"), s("/_matrix/client/{v}/rooms/{roomId}/state/{eventType}/{stateKey}"), AuthMode::Required, getState);
    r.add(s("GET"), s("/_matrix/client/{v}/rooms/{roomId}/state"), AuthMode::Required, [](HsContext &ctx) {
        const auto member = requireMemberOrFormer(ctx, ctx.request.param(s("roomId")));
        if (member.error)
            return *member.error;
        QJsonArray list;
        const qint64 now = ServerState::nowMs();
        for (qsizetype index : readableState(*member.room, ctx.userId))
            list.append(member.room->events[static_cast<size_t>(index)].toClientJson(now, true, ctx.accessToken));
        return HsResponse::jsonArray(list);
    });
    r.add(s("PUT"), s("/_matrix/client/{v}/rooms/{roomId}/send/{eventType}/{txnId}"), AuthMode::Required, sendMessage);
    r.add(s("PUT"), s("/_matrix/client/{v}/rooms/{roomId}/redact/{eventId}/{txnId}"), AuthMode::Required, redactEvent);
    r.add(s("GET"), s("/_matrix/client/{v}/rooms/{roomId}/messages"), AuthMode::Required, messages);
    r.add(s("GET"), s("/_matrix/client/{v}/rooms/{roomId}/event/{eventId}"), AuthMode::Required, [](HsContext &ctx) {
        const auto member = requireMemberOrFormer(ctx, ctx.request.param(s("roomId")));
        if (member.error)
            return *member.error;
        const qsizetype index = member.room->indexOf(ctx.request.param(s("eventId")));
        if (index < 0 || !member.room->visibleTo(ctx.userId)[static_cast<size_t>(index)])
            return HsResponse::notFound(s("Event not found."));
        return HsResponse::json(
            member.room->clientEvent(member.room->events[static_cast<size_t>(index)], ServerState::nowMs(), true, ctx.accessToken, ctx.userId));
    });
    r.add(s("GET"), s("/_matrix/client/{v}/rooms/{roomId}/members"), AuthMode::Required, members);
    r.add(s("GET"), s("/_matrix/client/{v}/rooms/{roomId}/context/{eventId}"), AuthMode::Required, context);
    r.add(s("GET"), s("/_matrix/client/{v}/directory/list/room/{roomId}"), AuthMode::None, [](HsContext &ctx) {
        const Room *room = ctx.state.room(ctx.request.param(s("roomId")));
        if (!room)
            return HsResponse::notFound(s("Unknown room"));
        return HsResponse::json(QJsonObject{{s("visibility"), room->published ? s("public") : s("private")}});
    });
    r.add(s("PUT"), s("/_matrix/client/{v}/directory/list/room/{roomId}"), AuthMode::Required, [](HsContext &ctx) {
        const auto joined = requireJoined(ctx, ctx.request.param(s("roomId")));
        if (joined.error)
            return *joined.error;
        const QString visibility = ctx.request.body.value(s("visibility")).toString(s("public"));
        if (visibility != QLatin1String("public") && visibility != QLatin1String("private"))
            return HsResponse::badParam(s("Invalid visibility"));
        if (joined.room->powerLevel(ctx.userId) < joined.room->levelForEvent(s("m.room.canonical_alias"), true))
            return HsResponse::forbidden(s("You don't have permission to publish the room"));
        joined.room->published = visibility == QLatin1String("public");
        return HsResponse::empty();
    });
    r.add(s("GET"), s("/_matrix/client/{v}/rooms/{roomId}/joined_members"), AuthMode::Required, [](HsContext &ctx) {
        const auto joined = requireJoined(ctx, ctx.request.param(s("roomId")));
        if (joined.error)
            return *joined.error;
        QJsonObject list;
        for (const QString &userId : joined.room->membersWith(s("join"))) {
            const QJsonObject content = joined.room->stateContent(s("m.room.member"), userId);
            QJsonObject entry;
            if (content.contains(s("displayname")))
                entry.insert(s("display_name"), content.value(s("displayname")));
            if (content.contains(s("avatar_url")))
                entry.insert(s("avatar_url"), content.value(s("avatar_url")));
            list.insert(userId, entry);
        }
        return HsResponse::json(QJsonObject{{s("joined"), list}});
    });
    r.add(s("GET"), s("/_matrix/client/{v}/joined_rooms"), AuthMode::Required, [](HsContext &ctx) {
        return HsResponse::json(
            QJsonObject{{s("joined_rooms"), QJsonArray::fromStringList(ctx.state.roomsOf(ctx.userId, s("join")))}});
    });

    r.add(s("GET"), s("/_matrix/client/{v}/directory/room/{roomAlias}"), AuthMode::Optional, [](HsContext &ctx) {
        const QString alias = ctx.request.param(s("roomAlias"));
        if (!ctx.state.aliases.contains(alias))
            return HsResponse::notFound(s("Room alias %1 not found").arg(alias));
        return HsResponse::json(QJsonObject{{s("room_id"), ctx.state.aliases.value(alias)},
                                            {s("servers"), QJsonArray{ctx.state.serverName}}});
    });
    r.add(s("PUT"), s("/_matrix/client/{v}/directory/room/{roomAlias}"), AuthMode::Required, [](HsContext &ctx) {
        const QString alias = ctx.request.param(s("roomAlias"));
        const QString roomId = ctx.request.body.value(s("room_id")).toString();
        if (!alias.startsWith(QLatin1Char('#')) || !alias.endsWith(QLatin1Char(':') + ctx.state.serverName))
            return HsResponse::badParam(s("Room alias must be local"));
        if (!ctx.state.room(roomId))
            return HsResponse::notFound(s("Unknown room"));
        if (ctx.state.aliases.contains(alias))
            return HsResponse::error(409, s("M_UNKNOWN"), s("Room alias %1 already exists").arg(alias));
        ctx.state.aliases.insert(alias, roomId);
        return HsResponse::empty();
    });
    r.add(s("DELETE"), s("/_matrix/client/{v}/directory/room/{roomAlias}"), AuthMode::Required, [](HsContext &ctx) {
        if (ctx.state.aliases.remove(ctx.request.param(s("roomAlias"))) == 0)
            return HsResponse::notFound(s("Room alias not found"));
        return HsResponse::empty();
    });
    r.add(s("GET"), s("/_matrix/client/{v}/publicRooms"), AuthMode::Optional, publicRooms);
    r.add(s("POST"), s("/_matrix/client/{v}/publicRooms"), AuthMode::Required, publicRooms);
}

} // namespace quelt::tesths
