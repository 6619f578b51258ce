/*
 * Turns the JSON of Matrix events into MatrixEvent values and reads typed content back out of them
 * on request. Both entry points, fromJson and fromJsonText, go through readEvent, which checks and
 * copies the plain fields, and then keepText, which stores the text and points content and
 * "unsigned" into it. CompactJsonObject is the storage underneath: it holds text, parses it on
 * each read and writes fresh text on each change. Accessors such as relationshipType and
 * typedContent therefore parse again on every call. The string helpers let many events share one
 * buffer for names, senders and keys.
 */
#include "MatrixEvent.h"

#include "JsonMembers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>

#include <array>
#include <limits>

namespace quelt::matrix {

namespace {

// A missing key and a value that is not a string both come back as an empty string, so callers
// cannot tell them apart.
QString str(const QJsonObject &object, QLatin1String key) { return object.value(key).toString(); }

// Canonical JSON integers lie within ±(2^53 - 1); anything beyond is clamped
// so a hostile level never overflows a conversion.
constexpr double kMaxCanonicalInt = 9007199254740991.0;

qint64 clampedLevel(double value)
{
    // NaN compares false with everything, so it would pass both limits below and reach the cast,
    // where converting it is undefined.
    if (!(value == value)) // NaN
        return 0;
    if (value > kMaxCanonicalInt)
        value = kMaxCanonicalInt;
    if (value < -kMaxCanonicalInt)
        value = -kMaxCanonicalInt;
    // The cast cuts towards zero: 50.9 becomes 50 and -0.5 becomes 0.
    return static_cast<qint64>(value);
}

// An event time as an integer (fractions cut off); nothing when it is not a
// number or beyond the canonical range, where converting it would overflow.
std::optional<qint64> timestampOf(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // Written as a negated range check so that NaN, which fails both comparisons, is refused too.
    if (!(number >= -kMaxCanonicalInt && number <= kMaxCanonicalInt))
        return std::nullopt;
    return static_cast<qint64>(number);
}

// The fallback covers a missing key, another JSON type and a string that is not a whole number:
// "50" gives 50, while "high" or "50.5" gives the fallback.
qint64 integer(const QJsonObject &object, QLatin1String key, qint64 fallback)
{
    const auto value = object.value(key);
    if (value.isDouble())
        return clampedLevel(value.toDouble());
    // Some servers send power levels as strings of digits.
    if (value.isString()) {
        bool ok = false;
        const qint64 parsed = value.toString().toLongLong(&ok);
        // Going through double loses nothing within ±(2^53 - 1), and larger values are clamped
        // anyway.
        if (ok)
            return clampedLevel(static_cast<double>(parsed));
    }
    return fallback;
}

// Entries that are neither numbers nor whole numbers in a string are left out rather than stored
// as 0, so PowerLevelsContent falls back to its default for them. With {"@a:x": 100, "@b:x": "50",
// "@c:x": true} the map holds 100 and 50, and @c:x gets usersDefault.
QMap<QString, qint64> levelMap(const QJsonObject &object)
{
    QMap<QString, qint64> out;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const auto value = it.value();
        if (value.isDouble())
            out.insert(it.key(), clampedLevel(value.toDouble()));
        else if (value.isString()) {
            bool ok = false;
            const qint64 parsed = value.toString().toLongLong(&ok);
            if (ok)
                out.insert(it.key(), clampedLevel(static_cast<double>(parsed)));
        }
    }
    return out;
}

// A value that is not an array gives an empty list. Items that are not strings are skipped; order
// and duplicates stay.
QStringList stringList(const QJsonValue &value)
{
    QStringList out;
    for (const auto &item : value.toArray()) {
        if (item.isString())
            out << item.toString();
    }
    return out;
}

// Event types and message types come from a short list: each known one is
// one shared string instead of a copy in every event.
QString sharedName(const QString &name)
{
    // Built once, on first use, and only read afterwards, so threads can look names up without a
    // lock.
    static const QSet<QString> known = {
        QStringLiteral("m.room.message"),     QStringLiteral("m.room.member"),
        QStringLiteral("m.room.encrypted"),   QStringLiteral("m.room.create"),
        QStringLiteral("m.room.power_levels"), QStringLiteral("m.room.join_rules"),
        QStringLiteral("m.room.history_visibility"), QStringLiteral("m.room.guest_access"),
        QStringLiteral("m.room.name"),        QStringLiteral("m.room.topic"),
        QStringLiteral("m.room.avatar"),      QStringLiteral("m.room.encryption"),
        QStringLiteral("m.room.canonical_alias"), QStringLiteral("m.room.pinned_events"),
        QStringLiteral("m.room.redaction"),   QStringLiteral("m.room.tombstone"),
        QStringLiteral("m.room.server_acl"),  QStringLiteral("m.reaction"),
        QStringLiteral("m.sticker"),          QStringLiteral("m.space.child"),
        QStringLiteral("m.space.parent"),     QStringLiteral("m.text"),
        QStringLiteral("m.notice"),           QStringLiteral("m.emote"),
        QStringLiteral("m.image"),            QStringLiteral("m.file"),
        QStringLiteral("m.audio"),            QStringLiteral("m.video"),
        QStringLiteral("m.location"),         QStringLiteral("m.megolm.v1.aes-sha2"),
        QStringLiteral("join"),               QStringLiteral("invite"),
        QStringLiteral("leave"),              QStringLiteral("ban"),
        QStringLiteral("org.matrix.custom.html"),
    };
    const auto it = known.constFind(name);
    // Returning the set's own element is what shares the buffer; returning the equal argument
    // would keep a second copy alive. Unknown names pass through unchanged.
    return it == known.cend() ? name : *it;
}

// Senders, rooms and member keys repeat from one event to the next: the
// events read one after another on a thread share those strings.
QString recentString(const QString &value)
{
    // Each thread has its own ring of eight strings, so no lock is needed. The slots start as null
    // strings, which compare equal to "", so an empty value may come back null; readEvent still
    // wraps it in the optional, so an empty state key counts as present.
    thread_local std::array<QString, 8> recent;
    thread_local std::size_t next = 0;
    for (const auto &seen : recent)
        if (seen == value)
            return seen;
    // Overwrites the slot filled longest ago, however recently it was matched: the ninth distinct
    // value replaces the first.
    recent[next++ % recent.size()] = value;
    return value;
}

// Drops a text's spare room, if it has any. Qt's squeeze copies a shared text
// even when it has none, and then both copies are kept (an event's content
// and "unsigned" share the event's text).
void tighten(QByteArray &text)
{
    if (text.capacity() > text.size())
        text.squeeze();
}

QByteArray compactText(const QJsonObject &object)
{
    // An empty object is stored as no text at all, the form CompactJsonObject uses for {}.
    if (object.isEmpty())
        return {};
    QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Compact);
    tighten(text);
    return text;
}

} // namespace

CompactJsonObject::CompactJsonObject(const QJsonObject &object) : m_text(compactText(object)) {}

CompactJsonObject CompactJsonObject::fromText(QByteArray text)
{
    CompactJsonObject out;
    // Only the exact spelling "{}" is turned into the empty form. Other spellings, such as "{ }",
    // are kept as given, and isEmpty() finds out by parsing.
    if (text != "{}") {
        tighten(text);
        out.m_text = std::move(text);
    }
    return out;
}

// Needs 0 <= begin <= end <= text.size(). For {"content":{"a":1}} the content is [11, 18), stored
// as m_begin 11 and m_size 7.
CompactJsonObject CompactJsonObject::partOf(const QByteArray &text, qsizetype begin, qsizetype end)
{
    const QByteArrayView part = QByteArrayView(text).sliced(begin, end - begin);
    if (part == "{}")
        return {};
    // A range that covers everything is stored as whole text (m_size stays -1), so text() can hand
    // out the buffer without copying.
    if (begin == 0 && end == text.size())
        return fromText(text);
    CompactJsonObject out;
    // Offsets past the 32-bit limit do not fit the fields, so the part gets its own copy of the
    // bytes and no longer shares text with the event.
    if (end > std::numeric_limits<qint32>::max()) {
        out.m_text = part.toByteArray();
        return out;
    }
    // This copies a reference, not the bytes. The whole event text stays in memory for as long as
    // one part of it is held.
    out.m_text = text;
    out.m_begin = qint32(begin);
    out.m_size = qint32(end - begin);
    return out;
}

QByteArrayView CompactJsonObject::view() const
{
    // For an empty object this is an empty view, not "{}"; text() is the method that supplies the
    // braces.
    if (m_size < 0)
        return m_text;
    return QByteArrayView(m_text).sliced(m_begin, m_size);
}

QJsonObject CompactJsonObject::object() const
{
    if (m_text.isEmpty())
        return {};
    // Text that does not parse yields an empty object without any error.
    if (m_size < 0)
        return QJsonDocument::fromJson(m_text).object();
    // The part is read in place: no copy of it is made.
    const QByteArrayView part = view();
    // The raw array does not own its bytes. It lives only for this statement, during which m_text
    // keeps them in place.
    return QJsonDocument::fromJson(QByteArray::fromRawData(part.data(), part.size())).object();
}

QByteArray CompactJsonObject::text() const
{
    if (m_text.isEmpty())
        return QByteArrayLiteral("{}");
    // Whole text is returned as a shared buffer, while a part is copied out so that the result
    // holds nothing of the surrounding event.
    return m_size < 0 ? m_text : view().toByteArray();
}

// The cheap test settles the usual case; the parse catches text such as "{ }" that is stored but
// has no members.
bool CompactJsonObject::isEmpty() const { return m_text.isEmpty() || object().isEmpty(); }

// Parses, changes and serialises the whole object, so a series of inserts is cheaper on a
// QJsonObject. The assignment replaces the text and resets the range, so a part becomes a text of
// its own: inserting into an event's content leaves the event's json as it was.
void CompactJsonObject::insert(const QString &key, const QJsonValue &value)
{
    auto changed = object();
    changed.insert(key, value);
    *this = changed;
}

// Detaches from a shared text just as insert does. Removing the last member brings the object back
// to the empty form.
void CompactJsonObject::remove(const QString &key)
{
    auto changed = object();
    changed.remove(key);
    *this = changed;
}

// Picks the struct by exact event type and never fails: fields that are missing or of the wrong
// JSON type get empty strings or the defaults given here. Types without a branch, such as
// m.sticker and m.reaction, end as UnknownContent.
EventContent parseContent(const QString &type, const QJsonObject &c)
{
    if (type == QLatin1String("m.room.message"))
        return MessageContent{sharedName(str(c, QLatin1String("msgtype"))), str(c, QLatin1String("body")),
                              sharedName(str(c, QLatin1String("format"))), str(c, QLatin1String("formatted_body"))};
    if (type == QLatin1String("m.room.member"))
        return MemberContent{sharedName(str(c, QLatin1String("membership"))), str(c, QLatin1String("displayname")),
                             str(c, QLatin1String("avatar_url")), c.value(QLatin1String("is_direct")).toBool(false),
                             str(c, QLatin1String("reason"))};
    if (type == QLatin1String("m.room.name"))
        return NameContent{str(c, QLatin1String("name"))};
    if (type == QLatin1String("m.room.topic"))
        return TopicContent{str(c, QLatin1String("topic"))};
    if (type == QLatin1String("m.room.avatar"))
        return AvatarContent{str(c, QLatin1String("url"))};
    if (type == QLatin1String("m.room.create")) {
        CreateContent out;
        out.creator = str(c, QLatin1String("creator"));
        out.roomType = str(c, QLatin1String("type"));
        // The version "1" stands in only when the key is absent. A room_version that is present
        // but not a string reads as empty.
        out.roomVersion = c.contains(QLatin1String("room_version")) ? str(c, QLatin1String("room_version"))
                                                                    : QStringLiteral("1");
        out.federate = c.value(QLatin1String("m.federate")).toBool(true);
        // Each step tolerates a missing or wrongly typed value by giving an empty object, so a
        // room without a predecessor ends up with an empty id.
        out.predecessorRoomId = c.value(QLatin1String("predecessor")).toObject().value(QLatin1String("room_id")).toString();
        out.additionalCreators = stringList(c.value(QLatin1String("additional_creators")));
        return out;
    }
    if (type == QLatin1String("m.room.join_rules"))
        return JoinRulesContent{str(c, QLatin1String("join_rule"))};
    if (type == QLatin1String("m.room.guest_access"))
        return GuestAccessContent{str(c, QLatin1String("guest_access"))};
    if (type == QLatin1String("m.room.power_levels")) {
        PowerLevelsContent out;
        out.users = levelMap(c.value(QLatin1String("users")).toObject());
        // The fallbacks match the defaults in PowerLevelsContent and must stay in step with them.
        // With {"users_default": 10, "users": {"@a:x": 100}}, userLevel gives 100 for @a:x and 10
        // for others, while state events need 50.
        out.usersDefault = integer(c, QLatin1String("users_default"), 0);
        out.events = levelMap(c.value(QLatin1String("events")).toObject());
        out.eventsDefault = integer(c, QLatin1String("events_default"), 0);
        out.stateDefault = integer(c, QLatin1String("state_default"), 50);
        out.ban = integer(c, QLatin1String("ban"), 50);
        out.kick = integer(c, QLatin1String("kick"), 50);
        out.redact = integer(c, QLatin1String("redact"), 50);
        out.invite = integer(c, QLatin1String("invite"), 0);
        out.notificationsRoom = integer(c.value(QLatin1String("notifications")).toObject(), QLatin1String("room"), 50);
        return out;
    }
    // The fallbacks are seven days in milliseconds (7 × 24 × 3600 × 1000) and 100 messages. They
    // apply only here; a default-constructed EncryptionContent holds zeros.
    if (type == QLatin1String("m.room.encryption"))
        return EncryptionContent{str(c, QLatin1String("algorithm")),
                                 integer(c, QLatin1String("rotation_period_ms"), 604800000),
                                 integer(c, QLatin1String("rotation_period_msgs"), 100)};
    if (type == QLatin1String("m.room.pinned_events"))
        return PinnedEventsContent{stringList(c.value(QLatin1String("pinned")))};
    if (type == QLatin1String("m.room.tombstone"))
        return TombstoneContent{str(c, QLatin1String("body")), str(c, QLatin1String("replacement_room"))};
    if (type == QLatin1String("m.room.canonical_alias"))
        return CanonicalAliasContent{str(c, QLatin1String("alias")), stringList(c.value(QLatin1String("alt_aliases")))};
    if (type == QLatin1String("m.room.encrypted"))
        return EncryptedContent{str(c, QLatin1String("algorithm")), str(c, QLatin1String("sender_key")),
                                str(c, QLatin1String("session_id")), str(c, QLatin1String("device_id"))};
    if (type == QLatin1String("m.room.redaction"))
        return RedactionContent{str(c, QLatin1String("redacts")), str(c, QLatin1String("reason"))};
    return UnknownContent{};
}

QString MatrixEvent::redacts() const
{
    if (type != QLatin1String("m.room.redaction"))
        return {};
    // The redacted id moved into the content in later room versions.
    const auto top = json.value(QLatin1String("redacts"));
    // A string at the top level wins even when it is empty; the content is consulted only when the
    // top level has no string.
    return top.isString() ? top.toString() : content.value(QLatin1String("redacts")).toString();
}

EventContent MatrixEvent::typedContent() const { return parseContent(type, content.object()); }

namespace {

// The fields of an event from its parsed JSON, but for its content and
// "unsigned" (handed back parsed) and its text, which the caller sets.
std::optional<MatrixEvent> readEvent(const QJsonObject &json, const QString &roomId, MatrixEvent::Shape shape,
                                     QString *error, QJsonObject &content, QJsonObject &unsignedData)
{
    // Checks run in order and the first failure is the one reported. The content output may
    // already be filled by then, so callers use it only when an event came back.
    auto fail = [error](const char *why) -> std::optional<MatrixEvent> {
        if (error)
            *error = QString::fromLatin1(why);
        return std::nullopt;
    };
    MatrixEvent event;
    const auto type = json.value(QLatin1String("type"));
    if (!type.isString() || type.toString().isEmpty())
        return fail("missing type");
    event.type = sharedName(type.toString());
    const auto contentValue = json.value(QLatin1String("content"));
    if (!contentValue.isObject())
        return fail("content is not an object");
    content = contentValue.toObject();
    const auto sender = json.value(QLatin1String("sender"));
    if (!sender.isString())
        return fail("missing sender");
    event.sender = recentString(sender.toString());
    // Three outcomes: a string, even "", makes this a state event; absent or null makes it an
    // ordinary one; another type rejects the event.
    const auto stateKey = json.value(QLatin1String("state_key"));
    if (stateKey.isString())
        event.stateKey = recentString(stateKey.toString());
    else if (!stateKey.isUndefined() && !stateKey.isNull())
        return fail("state_key is not a string");
    if (shape == MatrixEvent::Shape::Room) {
        const auto id = json.value(QLatin1String("event_id"));
        if (!id.isString() || id.toString().isEmpty())
            return fail("missing event_id");
        event.eventId = id.toString();
        const auto ts = timestampOf(json.value(QLatin1String("origin_server_ts")));
        if (!ts)
            return fail("missing origin_server_ts");
        event.originServerTs = *ts;
    } else {
        // Stripped state may lack an id and a time, which then read as "" and 0, but without a
        // state key it could not be placed in the room's state.
        if (!event.stateKey)
            return fail("stripped state without state_key");
        event.eventId = json.value(QLatin1String("event_id")).toString();
        event.originServerTs = timestampOf(json.value(QLatin1String("origin_server_ts"))).value_or(0);
    }
    const auto ownRoom = json.value(QLatin1String("room_id"));
    // The event's own room_id wins over the caller's. When they are equal the caller's string is
    // used, so events of one room share its buffer.
    event.roomId = ownRoom.isString() && ownRoom.toString() != roomId ? recentString(ownRoom.toString()) : roomId;
    unsignedData = json.value(QLatin1String("unsigned")).toObject();
    event.transactionId = unsignedData.value(QLatin1String("transaction_id")).toString();
    return event;
}

// Sets the event's text, and its content and "unsigned" as the parts of
// that text they are, so the event holds them once. Where the text does not
// hold each of them once as an object (repeated keys, text that is not one
// object alone), they are held on their own, as read.
void keepText(MatrixEvent &event, QByteArray text, const QJsonObject &content, const QJsonObject &unsignedData)
{
    // Must come before parts are taken. Squeezing may move the bytes into a new buffer, and doing
    // that once other references exist would leave the parts and json with separate copies.
    tighten(text);
    const JsonMemberSpan *contentPart = nullptr;
    const JsonMemberSpan *unsignedPart = nullptr;
    bool partsHold = true;
    // contentPart and unsignedPart point into this vector, so it has to outlive them and must not
    // change after the loop starts.
    std::vector<JsonMemberSpan> members;
    try {
        members = jsonObjectMembers(text, 0, text.size());
    } catch (const JsonMalformed &) {
        // members stays empty, so the loop does nothing and both objects fall back to their parsed
        // form.
        partsHold = false;
    }
    for (const auto &member : members) {
        const JsonMemberSpan **part = member.key == QLatin1String("content")    ? &contentPart
                                      : member.key == QLatin1String("unsigned") ? &unsignedPart
                                                                                : nullptr;
        if (!part)
            continue;
        // One flag serves both members: a repeated "content", or an "unsigned" that is a number,
        // makes both be stored separately. Which of two repeated keys the parser picked is then
        // kept, instead of guessing a span.
        if (*part || !jsonIsObjectAt(text, member.begin, member.end))
            partsHold = false;
        *part = &member;
    }
    if (partsHold && contentPart)
        event.content = CompactJsonObject::partOf(text, contentPart->begin, contentPart->end);
    else
        event.content = content;
    // An event without "unsigned" takes the second branch, where unsignedData is already an empty
    // object.
    if (partsHold && unsignedPart)
        event.unsignedData = CompactJsonObject::partOf(text, unsignedPart->begin, unsignedPart->end);
    else
        event.unsignedData = unsignedData;
    // Comes last because the move empties text, which the parts above are cut from. The text is
    // stored even when the parts are held separately.
    event.json = CompactJsonObject::fromText(std::move(text));
}

} // namespace

std::optional<MatrixEvent> MatrixEvent::fromJson(const QJsonObject &json, const QString &roomId, Shape shape,
                                                 QString *error)
{
    // Filled by readEvent and passed on to keepText, which needs them when the spans cannot be
    // used.
    QJsonObject content, unsignedData;
    auto event = readEvent(json, roomId, shape, error, content, unsignedData);
    if (event)
        keepText(*event, compactText(json), content, unsignedData);
    return event;
}

std::optional<MatrixEvent> MatrixEvent::fromJsonText(const QByteArray &text, const QString &roomId, QString *error)
{
    const auto document = QJsonDocument::fromJson(text);
    // Malformed text parses to a null document, so it ends here with the same message as an array.
    if (!document.isObject()) {
        if (error)
            *error = QStringLiteral("not a JSON object");
        return std::nullopt;
    }
    const auto json = document.object();
    // The key's presence decides, not its value: {"event_id": 5} is read as a room event and then
    // refused for its id, rather than passing as stripped state.
    const auto shape = json.contains(QLatin1String("event_id")) ? Shape::Room : Shape::Stripped;
    QJsonObject content, unsignedData;
    auto event = readEvent(json, roomId, shape, error, content, unsignedData);
    if (event)
        keepText(*event, text, content, unsignedData);
    return event;
}

// Stricter than isRedacted(), which looks only for the key: when redacted_because is not an
// object, that returns true and this returns nullopt.
std::optional<QJsonObject> MatrixEvent::redactedBecause() const
{
    const auto value = unsignedData.value(QLatin1String("redacted_because"));
    if (!value.isObject())
        return std::nullopt;
    return value.toObject();
}

QJsonObject MatrixEvent::prevContent() const
{
    const auto inUnsigned = unsignedData.value(QLatin1String("prev_content"));
    // An empty object in "unsigned" counts as found and stops the search.
    if (inUnsigned.isObject())
        return inUnsigned.toObject();
    return json.value(QLatin1String("prev_content")).toObject();
}

// rel_type goes before a reply. For {"rel_type": "m.thread", "event_id": "$a", "m.in_reply_to":
// {"event_id": "$b"}} this gives "m.thread", and relationshipEventId gives "$a", so the two
// describe the same relation.
QString MatrixEvent::relationshipType() const
{
    const auto relates = content.value(QLatin1String("m.relates_to")).toObject();
    const auto type = relates.value(QLatin1String("rel_type")).toString();
    if (!type.isEmpty())
        return type;
    if (relates.value(QLatin1String("m.in_reply_to")).toObject().contains(QLatin1String("event_id")))
        return QStringLiteral("m.in_reply_to");
    return {};
}

QString MatrixEvent::relationshipEventId() const
{
    const auto relates = content.value(QLatin1String("m.relates_to")).toObject();
    const auto id = relates.value(QLatin1String("event_id")).toString();
    if (!id.isEmpty())
        return id;
    return relates.value(QLatin1String("m.in_reply_to")).toObject().value(QLatin1String("event_id")).toString();
}

// Looks at no event type but m.sticker, so a member event without a msgtype also gives "m.text";
// callers that care check type first. An empty msgtype string is returned as it is.
QString MatrixEvent::messageType() const
{
    if (type == QLatin1String("m.sticker"))
        return type;
    const auto msgtype = content.value(QLatin1String("msgtype"));
    return msgtype.isString() ? msgtype.toString() : QStringLiteral("m.text");
}

bool MatrixEvent::hasAttachment() const
{
    const auto kind = messageType();
    const bool mediaType = kind == QLatin1String("m.image") || kind == QLatin1String("m.file") ||
                           kind == QLatin1String("m.audio") || kind == QLatin1String("m.video") ||
                           kind == QLatin1String("m.sticker");
    // Plain media carries a "url" string and encrypted media a "file" object. An m.image with
    // neither has no attachment. Testing the kind first spares other messages these further parses
    // of the content.
    return mediaType && (content.value(QLatin1String("url")).isString() || content.value(QLatin1String("file")).isObject());
}

// The part before the first colon may not be empty or hold a colon, while the part after it may,
// so "@a:x.org:8448" passes and "@a" does not. The limit counts UTF-16 units and is tested before
// the pattern runs.
bool isValidUserId(const QString &userId)
{
    static const QRegularExpression re(QStringLiteral("^@[^:\\s]+:[^\\s]+$"));
    return userId.size() <= 255 && re.match(userId).hasMatch();
}

// No colon is required, so both "!abc" and "!abc:x.org" pass.
bool isValidRoomId(const QString &roomId)
{
    static const QRegularExpression re(QStringLiteral("^![^\\s]+$"));
    return roomId.size() <= 255 && re.match(roomId).hasMatch();
}

// Follows the user id rule with "#" in front: "#room:x.org" passes, "#room" does not.
bool isValidRoomAlias(const QString &alias)
{
    static const QRegularExpression re(QStringLiteral("^#[^:\\s]+:[^\\s]+$"));
    return alias.size() <= 255 && re.match(alias).hasMatch();
}

} // namespace quelt::matrix
