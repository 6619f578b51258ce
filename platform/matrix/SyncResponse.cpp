#include "SyncResponse.h"

#include "MatrixException.h"
#include "JsonMembers.h"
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

// One joined room; nullopt (counted as skipped) when it is malformed.
std::optional<JoinedRoomUpdate> readJoined(const QString &roomId, const QJsonValue &value, int &skipped)
{
    if (!value.isObject() || !isValidRoomId(roomId)) {
        ++skipped;
        qCWarning(lcMatrixSync) << "skipped a malformed joined room";
        return std::nullopt;
    }
    const auto object = value.toObject();
    JoinedRoomUpdate room;
    room.roomId = roomId;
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
    return room;
}

std::optional<InvitedRoomUpdate> readInvited(const QString &roomId, const QJsonValue &value, int &skipped)
{
    if (!value.isObject() || !isValidRoomId(roomId)) {
        ++skipped;
        return std::nullopt;
    }
    InvitedRoomUpdate room;
    room.roomId = roomId;
    room.inviteState = readEvents(value.toObject().value(QLatin1String("invite_state")), room.roomId,
                                  MatrixEvent::Shape::Stripped, skipped);
    return room;
}

std::optional<LeftRoomUpdate> readLeft(const QString &roomId, const QJsonValue &value, int &skipped)
{
    if (!value.isObject() || !isValidRoomId(roomId)) {
        ++skipped;
        return std::nullopt;
    }
    const auto object = value.toObject();
    LeftRoomUpdate room;
    room.roomId = roomId;
    room.state = readEvents(object.value(QLatin1String("state")), room.roomId, MatrixEvent::Shape::Room, skipped, true);
    room.timeline = readEvents(object.value(QLatin1String("timeline")), room.roomId, MatrixEvent::Shape::Room, skipped);
    room.accountData = readAccountData(object.value(QLatin1String("account_data")), skipped);
    return room;
}

// Rooms are independent: a large first sync is read on all cores. `read`
// turns an entry's key and value into a room; `value` gives an entry's value
// (its tree is dropped as soon as its room is read).
template <typename Update, typename Entry, typename ValueOf>
void readRooms(std::vector<Entry> &entries, QList<Update> &into, int &skipped, ValueOf value,
               std::optional<Update> (*read)(const QString &, const QJsonValue &, int &))
{
    struct Slot {
        Entry *entry;
        std::optional<Update> room;
        int skipped = 0;
        bool failed = false;
    };
    std::vector<Slot> readings;
    readings.reserve(entries.size());
    for (auto &entry : entries)
        readings.push_back({&entry, std::nullopt, 0, false});
    auto readOne = [&value, read](Slot &slot) {
        try {
            slot.room = read(slot.entry->key, value(*slot.entry), slot.skipped);
        } catch (const JsonMalformed &) {
            slot.failed = true;
        }
    };
    if (readings.size() > 16)
        QtConcurrent::blockingMap(readings, readOne);
    else
        std::for_each(readings.begin(), readings.end(), readOne);
    into.reserve(into.size() + static_cast<qsizetype>(readings.size()));
    for (auto &slot : readings) {
        if (slot.failed)
            throw JsonMalformed("malformed room");
        skipped += slot.skipped;
        if (slot.room)
            into.append(std::move(*slot.room));
    }
}

// The answer's parts besides its rooms.
void readRest(SyncResponse &sync, const QJsonObject &json)
{
    int &skipped = sync.skippedEvents;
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
}

// Members as a parsed object would hold them: sorted by key, the last of
// repeated keys winning.
void sortMembers(std::vector<JsonMemberSpan> &members)
{
    std::stable_sort(members.begin(), members.end(),
                     [](const JsonMemberSpan &a, const JsonMemberSpan &b) { return a.key < b.key; });
    std::vector<JsonMemberSpan> kept;
    kept.reserve(members.size());
    for (std::size_t i = 0; i < members.size(); ++i)
        if (i + 1 == members.size() || members[i + 1].key != members[i].key)
            kept.push_back(std::move(members[i]));
    members = std::move(kept);
}

// The answer read one room at a time out of its text: the text's tree is
// never built whole (for a first sync of many rooms several times the
// answer's size), and each room's tree is dropped once the room is read.
SyncResponse parseByRoom(const QByteArray &body)
{
    auto members = jsonObjectMembers(body, 0, body.size());
    sortMembers(members);
    QJsonObject rest;
    std::optional<JsonMemberSpan> rooms;
    for (const auto &member : members) {
        if (member.key == QLatin1String("rooms"))
            rooms = member;
        else
            rest.insert(member.key, jsonValueAt(body, member.begin, member.end));
    }
    SyncResponse sync;
    const auto next = rest.value(QLatin1String("next_batch"));
    if (!next.isString() || next.toString().isEmpty())
        throw MatrixException(MatrixException::Kind::BadResponse, QStringLiteral("sync answer without next_batch"));
    sync.nextBatch = next.toString();
    int &skipped = sync.skippedEvents;
    std::vector<JsonMemberSpan> join, invite, leave;
    if (rooms && jsonIsObjectAt(body, rooms->begin, rooms->end)) {
        auto sections = jsonObjectMembers(body, rooms->begin, rooms->end);
        sortMembers(sections);
        for (const auto &section : sections) {
            std::vector<JsonMemberSpan> *into = section.key == QLatin1String("join")     ? &join
                                                : section.key == QLatin1String("invite") ? &invite
                                                : section.key == QLatin1String("leave")  ? &leave
                                                                                         : nullptr;
            if (into && jsonIsObjectAt(body, section.begin, section.end)) {
                *into = jsonObjectMembers(body, section.begin, section.end);
                sortMembers(*into);
            } else {
                // Not read, but still checked: the answer is well formed or refused.
                jsonValueAt(body, section.begin, section.end);
            }
        }
    } else if (rooms) {
        jsonValueAt(body, rooms->begin, rooms->end);
    }
    const auto valueOf = [&body](const JsonMemberSpan &member) { return jsonValueAt(body, member.begin, member.end); };
    readRooms<JoinedRoomUpdate>(join, sync.joined, skipped, valueOf, &readJoined);
    readRooms<InvitedRoomUpdate>(invite, sync.invited, skipped, valueOf, &readInvited);
    readRooms<LeftRoomUpdate>(leave, sync.left, skipped, valueOf, &readLeft);
    readRest(sync, rest);
    return sync;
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

SyncResponse SyncResponse::parse(const QByteArray &body)
{
    try {
        return parseByRoom(body);
    } catch (const JsonMalformed &) {
        // Not well formed somewhere: the whole answer's parse gives the
        // reason (and reads it, should it be sound after all).
    }
    return fromJson(MatrixHttp::parseObject(body));
}

SyncResponse SyncResponse::fromJson(const QJsonObject &json)
{
    SyncResponse sync;
    const auto next = json.value(QLatin1String("next_batch"));
    if (!next.isString() || next.toString().isEmpty())
        throw MatrixException(MatrixException::Kind::BadResponse, QStringLiteral("sync answer without next_batch"));
    sync.nextBatch = next.toString();
    int &skipped = sync.skippedEvents;
    struct Entry {
        QString key;
        QJsonValue value;
    };
    const auto entriesOf = [](const QJsonObject &section) {
        std::vector<Entry> entries;
        entries.reserve(section.size());
        for (auto it = section.begin(); it != section.end(); ++it)
            entries.push_back({it.key(), it.value()});
        return entries;
    };
    const auto valueOf = [](const Entry &entry) { return entry.value; };
    const auto rooms = json.value(QLatin1String("rooms")).toObject();
    auto join = entriesOf(rooms.value(QLatin1String("join")).toObject());
    auto invite = entriesOf(rooms.value(QLatin1String("invite")).toObject());
    auto leave = entriesOf(rooms.value(QLatin1String("leave")).toObject());
    readRooms<JoinedRoomUpdate>(join, sync.joined, skipped, valueOf, &readJoined);
    readRooms<InvitedRoomUpdate>(invite, sync.invited, skipped, valueOf, &readInvited);
    readRooms<LeftRoomUpdate>(leave, sync.left, skipped, valueOf, &readLeft);
    readRest(sync, json);
    return sync;
}

} // namespace quelt::matrix
