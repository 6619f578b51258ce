#include "SyncResponse.h"

#include "MatrixException.h"
#include "MatrixHttp.h"

#include <QJsonArray>
#include <QLoggingCategory>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <vector>

namespace quelt::matrix {

Q_LOGGING_CATEGORY(lcMatrixSync, "quelt.matrix.sync", QtWarningMsg)

namespace {

// `stateOnly`: the section holds state, so an event without a state key is
// malformed there.
QList<MatrixEvent> readEvents(const QJsonValue &container, const QString &roomId, MatrixEvent::Shape shape,
                              int &skipped, bool stateOnly = false)
{
    QList<MatrixEvent> out;
    const auto events = container.toObject().value(QLatin1String("events")).toArray();
    out.reserve(events.size());
    for (const auto &value : events) {
        QString why;
        std::optional<MatrixEvent> event;
        if (value.isObject())
            event = MatrixEvent::fromJson(value.toObject(), roomId, shape, &why);
        else
            why = QStringLiteral("not an object");
        if (event && stateOnly && !event->stateKey) {
            event.reset();
            why = QStringLiteral("state event without state_key");
        }
        if (!event) {
            ++skipped;
            qCWarning(lcMatrixSync) << "skipped a malformed event in" << roomId << ":" << why;
            continue;
        }
        out.append(std::move(*event));
    }
    return out;
}

QList<AccountDataEvent> readAccountData(const QJsonValue &container, int &skipped)
{
    QList<AccountDataEvent> out;
    for (const auto &value : container.toObject().value(QLatin1String("events")).toArray()) {
        const auto object = value.toObject();
        const auto type = object.value(QLatin1String("type"));
        const auto content = object.value(QLatin1String("content"));
        if (!type.isString() || type.toString().isEmpty() || !content.isObject()) {
            ++skipped;
            qCWarning(lcMatrixSync) << "skipped a malformed account data event";
            continue;
        }
        out.append({type.toString(), content.toObject()});
    }
    return out;
}

std::optional<qint64> optionalInt(const QJsonObject &object, QLatin1String key)
{
    const auto value = object.value(key);
    if (value.isDouble())
        return static_cast<qint64>(value.toDouble());
    return std::nullopt;
}

QStringList strings(const QJsonValue &value)
{
    QStringList out;
    for (const auto &item : value.toArray())
        if (item.isString())
            out << item.toString();
    return out;
}

void readEphemeral(const QJsonValue &container, JoinedRoomUpdate &room, int &skipped)
{
    for (const auto &value : container.toObject().value(QLatin1String("events")).toArray()) {
        const auto event = value.toObject();
        const auto type = event.value(QLatin1String("type")).toString();
        const auto content = event.value(QLatin1String("content")).toObject();
        if (type == QLatin1String("m.typing")) {
            room.typing = strings(content.value(QLatin1String("user_ids")));
        } else if (type == QLatin1String("m.receipt")) {
            // content: event id -> receipt type -> user id -> {ts, thread_id}
            for (auto e = content.begin(); e != content.end(); ++e) {
                const auto types = e.value().toObject();
                for (auto t = types.begin(); t != types.end(); ++t) {
                    const auto users = t.value().toObject();
                    for (auto u = users.begin(); u != users.end(); ++u) {
                        const auto data = u.value().toObject();
                        room.receipts.append({e.key(), t.key(), u.key(),
                                              static_cast<qint64>(data.value(QLatin1String("ts")).toDouble()),
                                              data.value(QLatin1String("thread_id")).toString()});
                    }
                }
            }
        } else if (type.isEmpty()) {
            ++skipped;
        }
    }
}

} // namespace

bool SyncResponse::mentionsRoom(const QString &roomId) const
{
    for (const auto &room : joined)
        if (room.roomId == roomId)
            return true;
    for (const auto &room : invited)
        if (room.roomId == roomId)
            return true;
    for (const auto &room : left)
        if (room.roomId == roomId)
            return true;
    return false;
}

SyncResponse SyncResponse::parse(const QByteArray &body) { return fromJson(MatrixHttp::parseObject(body)); }

SyncResponse SyncResponse::fromJson(const QJsonObject &json)
{
    SyncResponse sync;
    const auto next = json.value(QLatin1String("next_batch"));
    if (!next.isString() || next.toString().isEmpty())
        throw MatrixException(MatrixException::Kind::BadResponse, QStringLiteral("sync answer without next_batch"));
    sync.nextBatch = next.toString();
    int &skipped = sync.skippedEvents;

    const auto rooms = json.value(QLatin1String("rooms")).toObject();
    const auto join = rooms.value(QLatin1String("join")).toObject();
    // Rooms are independent: a large first sync is read on all cores.
    struct Entry {
        QString roomId;
        QJsonValue value;
        std::optional<JoinedRoomUpdate> room;
        int skipped = 0;
    };
    std::vector<Entry> entries;
    entries.reserve(join.size());
    for (auto it = join.begin(); it != join.end(); ++it)
        entries.push_back({it.key(), it.value(), std::nullopt, 0});
    auto readRoom = [](Entry &entry) {
        if (!entry.value.isObject() || !isValidRoomId(entry.roomId)) {
            ++entry.skipped;
            qCWarning(lcMatrixSync) << "skipped a malformed joined room";
            return;
        }
        int &skipped = entry.skipped;
        const auto object = entry.value.toObject();
        JoinedRoomUpdate room;
        room.roomId = entry.roomId;
        room.state = readEvents(object.value(QLatin1String("state")), room.roomId, MatrixEvent::Shape::Room, skipped, true);
        const auto timeline = object.value(QLatin1String("timeline")).toObject();
        room.timeline = readEvents(timeline, room.roomId, MatrixEvent::Shape::Room, skipped);
        room.limited = timeline.value(QLatin1String("limited")).toBool(false);
        room.prevBatch = timeline.value(QLatin1String("prev_batch")).toString();
        const auto summary = object.value(QLatin1String("summary")).toObject();
        if (summary.contains(QLatin1String("m.heroes")))
            room.summary.heroes = strings(summary.value(QLatin1String("m.heroes")));
        room.summary.joinedMemberCount = optionalInt(summary, QLatin1String("m.joined_member_count"));
        room.summary.invitedMemberCount = optionalInt(summary, QLatin1String("m.invited_member_count"));
        readEphemeral(object.value(QLatin1String("ephemeral")), room, skipped);
        room.accountData = readAccountData(object.value(QLatin1String("account_data")), skipped);
        const auto counts = object.value(QLatin1String("unread_notifications")).toObject();
        room.notificationCount = optionalInt(counts, QLatin1String("notification_count"));
        room.highlightCount = optionalInt(counts, QLatin1String("highlight_count"));
        entry.room = std::move(room);
    };
    if (entries.size() > 16)
        QtConcurrent::blockingMap(entries, readRoom);
    else
        std::for_each(entries.begin(), entries.end(), readRoom);
    sync.joined.reserve(static_cast<qsizetype>(entries.size()));
    for (auto &entry : entries) {
        skipped += entry.skipped;
        if (entry.room)
            sync.joined.append(std::move(*entry.room));
    }

    const auto invite = rooms.value(QLatin1String("invite")).toObject();
    for (auto it = invite.begin(); it != invite.end(); ++it) {
        if (!it.value().isObject() || !isValidRoomId(it.key())) {
            ++skipped;
            continue;
        }
        InvitedRoomUpdate room;
        room.roomId = it.key();
        room.inviteState = readEvents(it.value().toObject().value(QLatin1String("invite_state")), room.roomId,
                                      MatrixEvent::Shape::Stripped, skipped);
        sync.invited.append(std::move(room));
    }

    const auto leave = rooms.value(QLatin1String("leave")).toObject();
    for (auto it = leave.begin(); it != leave.end(); ++it) {
        if (!it.value().isObject() || !isValidRoomId(it.key())) {
            ++skipped;
            continue;
        }
        const auto object = it.value().toObject();
        LeftRoomUpdate room;
        room.roomId = it.key();
        room.state = readEvents(object.value(QLatin1String("state")), room.roomId, MatrixEvent::Shape::Room, skipped, true);
        room.timeline = readEvents(object.value(QLatin1String("timeline")), room.roomId, MatrixEvent::Shape::Room, skipped);
        room.accountData = readAccountData(object.value(QLatin1String("account_data")), skipped);
        sync.left.append(std::move(room));
    }

    sync.accountData = readAccountData(json.value(QLatin1String("account_data")), skipped);
    for (const auto &value : json.value(QLatin1String("to_device")).toObject().value(QLatin1String("events")).toArray()) {
        const auto object = value.toObject();
        if (!object.value(QLatin1String("type")).isString() || !object.value(QLatin1String("content")).isObject()) {
            ++skipped;
            continue;
        }
        sync.toDevice.append(object);
    }
    const auto deviceLists = json.value(QLatin1String("device_lists")).toObject();
    sync.deviceListsChanged = strings(deviceLists.value(QLatin1String("changed")));
    sync.deviceListsLeft = strings(deviceLists.value(QLatin1String("left")));
    for (const auto &value : json.value(QLatin1String("presence")).toObject().value(QLatin1String("events")).toArray()) {
        const auto object = value.toObject();
        const auto sender = object.value(QLatin1String("sender")).toString();
        const auto content = object.value(QLatin1String("content")).toObject();
        if (sender.isEmpty() || object.value(QLatin1String("type")).toString() != QLatin1String("m.presence")) {
            ++skipped;
            continue;
        }
        PresenceUpdate presence{sender, content.value(QLatin1String("presence")).toString(),
                                content.value(QLatin1String("status_msg")).toString(),
                                optionalInt(content, QLatin1String("last_active_ago")), std::nullopt};
        if (content.value(QLatin1String("currently_active")).isBool())
            presence.currentlyActive = content.value(QLatin1String("currently_active")).toBool();
        sync.presence.append(presence);
    }
    const auto otk = json.value(QLatin1String("device_one_time_keys_count")).toObject();
    for (auto it = otk.begin(); it != otk.end(); ++it)
        if (it.value().isDouble())
            sync.oneTimeKeyCounts.insert(it.key(), static_cast<qint64>(it.value().toDouble()));
    if (const auto fallback = json.value(QLatin1String("device_unused_fallback_key_types")); fallback.isArray())
        sync.unusedFallbackKeyTypes = strings(fallback);
    return sync;
}

} // namespace quelt::matrix
