#include "SyncResponse.h"

#include "MatrixException.h"
#include "JsonMembers.h"
#include "MatrixHttp.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <mutex>
#include <vector>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace quelt::matrix {

Q_LOGGING_CATEGORY(lcMatrixSync, "quelt.matrix.sync", QtWarningMsg)

namespace {

// Homeservers refuse events over 64 KiB; with what the server adds for the
// reader (bundled edits, the redaction that emptied it) an event's text
// stays far below this.
constexpr qsizetype kLargestEvent = 1024 * 1024;

// The notice a timeline event that cannot be taken is shown as: its id,
// sender and time, none of its content, type or state key (a state change
// that cannot be read must not pass for an empty one).
QJsonObject standInFor(const QJsonValue &eventId, const QJsonValue &sender, const QJsonValue &originServerTs)
{
    QJsonObject standIn{{QStringLiteral("event_id"), eventId},
                        {QStringLiteral("type"), QStringLiteral("m.room.message")},
                        {QStringLiteral("content"),
                         QJsonObject{{QStringLiteral("msgtype"), QStringLiteral("m.notice")},
                                     {QStringLiteral("body"), SyncResponse::unreadableEventText()}}},
                        {QStringLiteral("unsigned"), QJsonObject{{SyncResponse::unreadableEventMark(), true}}}};
    if (!sender.isUndefined())
        standIn.insert(QStringLiteral("sender"), sender);
    if (!originServerTs.isUndefined())
        standIn.insert(QStringLiteral("origin_server_ts"), originServerTs);
    return standIn;
}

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
        if (event->json.text().size() > kLargestEvent) {
            // Far beyond what a homeserver relays: a hostile or broken one.
            // Read on every look at it, it would hold whoever looks.
            ++skipped;
            if (stateOnly || shape != MatrixEvent::Shape::Room) {
                qCWarning(lcMatrixSync).noquote() << "left out an oversized event in" << roomId;
                continue;
            }
            qCWarning(lcMatrixSync).noquote() << "set aside an oversized event" << event->eventId << "in" << roomId;
            event = MatrixEvent::fromJson(standInFor(event->eventId, event->sender, event->originServerTs), roomId,
                                          shape, &why);
            if (!event)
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

// Where the value in [begin, end) starts, past white space.
qsizetype firstCharAt(const QByteArray &text, qsizetype begin, qsizetype end)
{
    while (begin < end && (text.at(begin) == ' ' || text.at(begin) == '\n' || text.at(begin) == '\t' ||
                           text.at(begin) == '\r'))
        ++begin;
    return begin;
}

// What can still be read of a timeline event the reader cannot take (a tree
// deeper than it reads, text that is not UTF-8), as standInFor() shows it,
// so it shows where it belongs.
std::optional<QJsonObject> unreadableStandIn(const QByteArray &text, qsizetype begin, qsizetype end)
{
    if (!jsonIsObjectAt(text, begin, end))
        return std::nullopt;
    QJsonObject standIn;
    try {
        for (const auto &member : jsonObjectMembers(text, begin, end)) {
            if (member.key != QLatin1String("event_id") && member.key != QLatin1String("sender") &&
                member.key != QLatin1String("origin_server_ts"))
                continue;
            try {
                standIn.insert(member.key, jsonValueAt(text, member.begin, member.end));
            } catch (const JsonMalformed &) {
                return std::nullopt;
            }
        }
    } catch (const JsonMalformed &) {
        return std::nullopt;
    }
    if (!standIn.value(QLatin1String("event_id")).isString())
        return std::nullopt;
    return standInFor(standIn.value(QLatin1String("event_id")), standIn.value(QLatin1String("sender")),
                      standIn.value(QLatin1String("origin_server_ts")));
}

// A value of the answer that the reader cannot take whole, read again one
// member at a time down to its events: only what cannot be read is lost, and
// one hostile or broken event cannot keep a room, or the whole account, from
// loading. `levels`: how many nested objects may be opened on the way to an
// "events" list. `timeline`: the events are a room's timeline, where an
// unreadable event is shown as such instead of left out. Throws
// JsonMalformed when the value is not JSON at all (the answer is then
// refused as a whole).
QJsonObject readAroundUnreadable(const QByteArray &text, qsizetype begin, qsizetype end, int levels, bool timeline,
                                 const QString &where, int &skipped)
{
    if (!jsonIsObjectAt(text, begin, end))
        throw JsonUnreadable("unreadable value");
    QJsonObject out;
    for (const auto &member : jsonObjectMembers(text, begin, end)) {
        try {
            out.insert(member.key, jsonValueAt(text, member.begin, member.end));
            continue;
        } catch (const JsonUnreadable &) {
        }
        const qsizetype at = firstCharAt(text, member.begin, member.end);
        if (member.key == QLatin1String("events") && at < member.end && text.at(at) == '[') {
            QJsonArray events;
            for (const auto &[from, to] : jsonArrayElements(text, member.begin, member.end)) {
                try {
                    events.append(jsonValueAt(text, from, to));
                    continue;
                } catch (const JsonUnreadable &) {
                }
                ++skipped;
                std::optional<QJsonObject> standIn = timeline ? unreadableStandIn(text, from, to) : std::nullopt;
                if (standIn) {
                    qCWarning(lcMatrixSync).noquote()
                        << "set aside an unreadable event" << standIn->value(QLatin1String("event_id")).toString()
                        << "in" << where;
                    events.append(*standIn);
                } else {
                    qCWarning(lcMatrixSync).noquote() << "left out an unreadable event in" << where;
                }
            }
            out.insert(member.key, events);
        } else if (levels > 0 && at < member.end && text.at(at) == '{') {
            out.insert(member.key, readAroundUnreadable(text, member.begin, member.end, levels - 1,
                                                        timeline || member.key == QLatin1String("timeline"), where,
                                                        skipped));
        } else {
            ++skipped;
            qCWarning(lcMatrixSync).noquote() << "left out an unreadable" << member.key << "in" << where;
        }
    }
    return out;
}

// An entry of the answer (a room, or a part beside the rooms), read around
// what cannot be read in it.
QJsonValue readEntry(const QByteArray &text, const JsonMemberSpan &member, int levels, int &skipped)
{
    try {
        return jsonValueAt(text, member.begin, member.end);
    } catch (const JsonUnreadable &) {
    }
    return readAroundUnreadable(text, member.begin, member.end, levels, false, member.key, skipped);
}

// Gives the pages of a region of an answer's text back to the system once
// every room in them has been read, while the others are still being read.
// For a text this parse alone holds (reading a page given back gives zeros,
// and the text is not read there again). Rooms are told read in any order,
// from any thread; pages go back up to the first room not yet read.
class ReadTextPages {
public:
    // `begins`: where each room lies in the text, in the text's order.
    ReadTextPages(const QByteArray &text, qsizetype regionBegin, qsizetype regionEnd, std::vector<qsizetype> begins)
        : m_text(text), m_regionEnd(regionEnd), m_begins(std::move(begins)), m_read(m_begins.size(), 0),
          m_givenBackTo(regionBegin)
    {
    }

    const QByteArray &text() const { return m_text; }

    void read(std::size_t index)
    {
        std::lock_guard lock(m_mutex);
        m_read[index] = 1;
        if (index != m_frontier)
            return;
        while (m_frontier < m_read.size() && m_read[m_frontier])
            ++m_frontier;
        giveBackTo(m_frontier < m_begins.size() ? m_begins[m_frontier] : m_regionEnd);
    }

    bool anyGivenBack() const
    {
        std::lock_guard lock(m_mutex);
        return m_anyGivenBack;
    }

private:
    void giveBackTo(qsizetype end)
    {
#ifdef Q_OS_LINUX
        static const quintptr page = quintptr(sysconf(_SC_PAGESIZE));
        const auto base = reinterpret_cast<quintptr>(m_text.constData());
        // Whole pages only: the pages at the region's ends hold text read
        // elsewhere (or the allocator's own records).
        const quintptr from = (base + quintptr(m_givenBackTo) + page - 1) / page * page;
        const quintptr to = (base + quintptr(end)) / page * page;
        if (to <= from)
            return;
        if (madvise(reinterpret_cast<void *>(from), to - from, MADV_DONTNEED) == 0) {
            m_anyGivenBack = true;
            m_givenBackTo = qsizetype(to - base);
        }
#else
        Q_UNUSED(end);
#endif
    }

    const QByteArray &m_text;
    const qsizetype m_regionEnd;
    const std::vector<qsizetype> m_begins;
    mutable std::mutex m_mutex;
    std::vector<char> m_read;
    std::size_t m_frontier = 0;
    qsizetype m_givenBackTo;
    bool m_anyGivenBack = false;
};

// A part of an answer's text whose pages may be given back once read.
struct TextRegion {
    const QByteArray *text;
    qsizetype begin;
    qsizetype end;
};

// Why the value at [begin, end) is not JSON, in the words of a whole answer
// that failed there.
QString malformedReason(const QByteArray &text, qsizetype begin, qsizetype end)
{
    QJsonParseError error;
    QJsonDocument::fromJson(QByteArray::fromRawData(text.constData() + begin, end - begin), &error);
    return QStringLiteral("malformed JSON answer: %1").arg(error.errorString());
}

// Rooms are independent: a large first sync is read on all cores. `read`
// turns an entry's key and value into a room; `value` gives an entry's value
// (its tree is dropped as soon as its room is read).
template <typename Update, typename Entry, typename ValueOf>
void readRooms(std::vector<Entry> &entries, QList<Update> &into, int &skipped, ValueOf value,
               std::optional<Update> (*read)(const QString &, const QJsonValue &, int &),
               const TextRegion *giveBack = nullptr)
{
    // Entries read from the text know where they lie in it.
    constexpr bool inTextOrder = std::is_same_v<Entry, JsonMemberSpan>;
    struct Slot {
        Entry *entry;
        std::size_t place = 0; // in the text's order
        std::optional<Update> room;
        int skipped = 0;
        bool failed = false;
    };
    std::vector<Slot> readings;
    readings.reserve(entries.size());
    for (auto &entry : entries)
        readings.push_back({&entry, 0, std::nullopt, 0, false});
    // Read in the text's order when its pages are to be given back;
    // handed on in the entries' order.
    std::vector<Slot *> inText;
    inText.reserve(readings.size());
    for (auto &slot : readings)
        inText.push_back(&slot);
    std::optional<ReadTextPages> pages;
    if constexpr (inTextOrder) {
        if (giveBack) {
            std::stable_sort(inText.begin(), inText.end(),
                             [](const Slot *a, const Slot *b) { return a->entry->begin < b->entry->begin; });
            std::vector<qsizetype> begins;
            begins.reserve(inText.size());
            for (std::size_t i = 0; i < inText.size(); ++i) {
                inText[i]->place = i;
                begins.push_back(inText[i]->entry->begin);
            }
            pages.emplace(*giveBack->text, giveBack->begin, giveBack->end, std::move(begins));
        }
    }
    auto readOne = [&value, read, &pages](Slot *slot) {
        try {
            slot->room = read(slot->entry->key, value(*slot->entry, slot->skipped), slot->skipped);
        } catch (const JsonMalformed &) {
            slot->failed = true;
        }
        if (pages)
            pages->read(slot->place);
    };
    if (inText.size() <= 16) {
        std::for_each(inText.begin(), inText.end(), readOne);
    } else if (!pages) {
        QtConcurrent::blockingMap(inText, readOne);
    } else {
        // A few thousand rooms at a time: all cores still read, and no
        // core runs far ahead of the others (a whole map hands each core
        // blocks of thousands of rooms, and a slow block holds back every
        // page after it until it ends).
        constexpr std::size_t kStride = 1024;
        for (std::size_t from = 0; from < inText.size(); from += kStride) {
            std::vector<Slot *> stride(inText.begin() + from, inText.begin() + std::min(inText.size(), from + kStride));
            QtConcurrent::blockingMap(stride, readOne);
        }
    }
    into.reserve(into.size() + static_cast<qsizetype>(readings.size()));
    for (const Slot *slot : inText) {
        if (!slot->failed)
            continue;
        // Pages given back cannot be read again as a whole: the first room
        // in the text that is not JSON says why, as the whole answer would.
        if constexpr (inTextOrder) {
            if (pages && pages->anyGivenBack())
                throw MatrixException(MatrixException::Kind::BadResponse,
                                      malformedReason(pages->text(), slot->entry->begin, slot->entry->end));
        }
        throw JsonMalformed("malformed room");
    }
    for (auto &slot : readings) {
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
// `giveBack`: the text is this parse's alone, and the pages of its joined
// rooms go back to the system as those rooms are read.
SyncResponse parseByRoom(const QByteArray &body, bool giveBack)
{
    auto members = jsonObjectMembers(body, 0, body.size());
    sortMembers(members);
    QJsonObject rest;
    std::optional<JsonMemberSpan> rooms;
    SyncResponse sync;
    for (const auto &member : members) {
        if (member.key == QLatin1String("rooms"))
            rooms = member;
        else if (member.key == QLatin1String("next_batch"))
            rest.insert(member.key, jsonValueAt(body, member.begin, member.end));
        else
            rest.insert(member.key, readEntry(body, member, 1, sync.skippedEvents));
    }
    const auto next = rest.value(QLatin1String("next_batch"));
    if (!next.isString() || next.toString().isEmpty())
        throw MatrixException(MatrixException::Kind::BadResponse, QStringLiteral("sync answer without next_batch"));
    sync.nextBatch = next.toString();
    int &skipped = sync.skippedEvents;
    std::vector<JsonMemberSpan> join, invite, leave;
    std::optional<TextRegion> joinRegion;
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
                if (into == &join && giveBack)
                    joinRegion = TextRegion{&body, section.begin, section.end};
            } else {
                // Not read, but still checked: the answer is well formed or refused.
                try {
                    jsonValueAt(body, section.begin, section.end);
                } catch (const JsonUnreadable &) {
                    qCWarning(lcMatrixSync).noquote() << "left out the unreadable rooms section" << section.key;
                }
            }
        }
    } else if (rooms) {
        jsonValueAt(body, rooms->begin, rooms->end);
    }
    // A room's timeline, state and other parts are two levels down.
    const auto valueOf = [&body](const JsonMemberSpan &member, int &skippedHere) {
        return readEntry(body, member, 2, skippedHere);
    };
    // The joined rooms last: once their pages start going back, nothing
    // else is read from the text.
    readRooms<InvitedRoomUpdate>(invite, sync.invited, skipped, valueOf, &readInvited);
    readRooms<LeftRoomUpdate>(leave, sync.left, skipped, valueOf, &readLeft);
    readRooms<JoinedRoomUpdate>(join, sync.joined, skipped, valueOf, &readJoined,
                                joinRegion ? &*joinRegion : nullptr);
    readRest(sync, rest);
    return sync;
}

} // namespace

QJsonObject SyncResponse::readHistoryAnswer(const QByteArray &body, QLatin1String timelineKey)
{
    QJsonObject out;
    try {
        for (const auto &member : jsonObjectMembers(body, 0, body.size())) {
            const qsizetype at = firstCharAt(body, member.begin, member.end);
            const bool list = at < member.end && body.at(at) == '[';
            if (member.key == timelineKey && list) {
                // Event by event, so one that cannot be taken costs only
                // itself, and one far larger than a server relays is never
                // read whole.
                QJsonArray events;
                for (const auto &[from, to] : jsonArrayElements(body, member.begin, member.end)) {
                    if (to - from <= kLargestEvent) {
                        try {
                            events.append(jsonValueAt(body, from, to));
                            continue;
                        } catch (const JsonUnreadable &) {
                        }
                    }
                    if (std::optional<QJsonObject> standIn = unreadableStandIn(body, from, to)) {
                        qCWarning(lcMatrixSync).noquote() << "set aside an unreadable event"
                                                          << standIn->value(QLatin1String("event_id")).toString()
                                                          << "in a page of history";
                        events.append(*standIn);
                    } else {
                        qCWarning(lcMatrixSync).noquote() << "left out an unreadable event in a page of history";
                    }
                }
                out.insert(member.key, events);
                continue;
            }
            try {
                out.insert(member.key, jsonValueAt(body, member.begin, member.end));
                continue;
            } catch (const JsonUnreadable &) {
            }
            if (!list) {
                qCWarning(lcMatrixSync).noquote() << "left out the unreadable" << member.key << "of a page of history";
                continue;
            }
            // Anything else listed (the page's state) keeps what reads.
            QJsonArray kept;
            for (const auto &[from, to] : jsonArrayElements(body, member.begin, member.end)) {
                try {
                    kept.append(jsonValueAt(body, from, to));
                } catch (const JsonUnreadable &) {
                    qCWarning(lcMatrixSync).noquote() << "left out an unreadable entry of" << member.key
                                                      << "in a page of history";
                }
            }
            out.insert(member.key, kept);
        }
    } catch (const JsonUnreadable &error) {
        throw MatrixException(MatrixException::Kind::BadResponse,
                              QStringLiteral("unreadable answer: %1").arg(QString::fromUtf8(error.what())));
    } catch (const JsonMalformed &error) {
        throw MatrixException(MatrixException::Kind::BadResponse,
                              QStringLiteral("malformed JSON answer: %1").arg(QString::fromUtf8(error.what())));
    }
    return out;
}

QString SyncResponse::unreadableEventText()
{
    return QStringLiteral("This event cannot be read.");
}

QString SyncResponse::unreadableEventMark()
{
    return QStringLiteral("chat.quelt.unreadable");
}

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

SyncResponse SyncResponse::parse(QByteArray &&body)
{
    const QByteArray text = std::move(body);
    if (!text.isDetached())
        return parse(text);
    try {
        return parseByRoom(text, true);
    } catch (const JsonMalformed &) {
        // Thrown before any page went back: the text is whole.
    }
    return fromJson(MatrixHttp::parseObject(text));
}

SyncResponse SyncResponse::parse(const QByteArray &body)
{
    try {
        return parseByRoom(body, false);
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
    const auto valueOf = [](const Entry &entry, int &) { return entry.value; };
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
