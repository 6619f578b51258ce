#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <initializer_list>
#include <optional>
#include <variant>

namespace quelt::matrix {

// Typed contents of the events the client understands. Anything else stays
// an UnknownContent and keeps its JSON in MatrixEvent::content.
struct UnknownContent {};
struct MessageContent {
    QString msgtype;
    QString body;
    QString format;
    QString formattedBody;
};
struct MemberContent {
    QString membership;
    QString displayName;
    QString avatarUrl;
    bool isDirect = false;
    QString reason;
};
struct NameContent {
    QString name;
};
struct TopicContent {
    QString topic;
};
struct AvatarContent {
    QString url;
};
struct CreateContent {
    QString creator;
    QString roomType;
    QString roomVersion;
    bool federate = true;
    QString predecessorRoomId;
    // "additional_creators" (room versions that rank creators above levels).
    QStringList additionalCreators;
};
struct JoinRulesContent {
    QString joinRule;
};
struct GuestAccessContent {
    QString guestAccess;
};
struct PowerLevelsContent {
    // Maps: most rooms name a handful of users and event types, and a hash
    // reserves room for dozens at its first entry, in every room.
    QMap<QString, qint64> users;
    qint64 usersDefault = 0;
    QMap<QString, qint64> events;
    qint64 eventsDefault = 0;
    qint64 stateDefault = 50;
    qint64 ban = 50;
    qint64 kick = 50;
    qint64 redact = 50;
    qint64 invite = 0;
    qint64 notificationsRoom = 50;

    qint64 userLevel(const QString &userId) const { return users.value(userId, usersDefault); }
    qint64 eventLevel(const QString &type, bool isState) const
    {
        return events.value(type, isState ? stateDefault : eventsDefault);
    }
};
struct EncryptionContent {
    QString algorithm;
    qint64 rotationPeriodMs = 0;
    qint64 rotationPeriodMsgs = 0;
};
struct PinnedEventsContent {
    QStringList pinned;
};
struct TombstoneContent {
    QString body;
    QString replacementRoom;
};
struct CanonicalAliasContent {
    QString alias;
    QStringList altAliases;
};
struct EncryptedContent {
    QString algorithm;
    QString senderKey;
    QString sessionId;
    QString deviceId;
};
struct RedactionContent {
    QString redacts;
    QString reason;
};

using EventContent = std::variant<UnknownContent, MessageContent, MemberContent, NameContent, TopicContent,
                                  AvatarContent, CreateContent, JoinRulesContent, GuestAccessContent,
                                  PowerLevelsContent, EncryptionContent, PinnedEventsContent, TombstoneContent,
                                  CanonicalAliasContent, EncryptedContent, RedactionContent>;

// A JSON object held as its compact text: a fraction of the memory of a
// parsed QJsonObject (which costs a few hundred bytes per nested object),
// read back when asked. Reads parse the text each time; code that reads
// often keeps the object(). It may be a part of a larger text it shares (an
// event's content within the event's text), which costs no memory of its own.
class CompactJsonObject {
public:
    CompactJsonObject() = default;
    CompactJsonObject(const QJsonObject &object); // NOLINT: stands in for a QJsonObject
    CompactJsonObject(std::initializer_list<QPair<QString, QJsonValue>> members) // NOLINT: as a QJsonObject's
        : CompactJsonObject(QJsonObject(members))
    {
    }
    CompactJsonObject &operator=(std::initializer_list<QPair<QString, QJsonValue>> members)
    {
        return *this = CompactJsonObject(QJsonObject(members));
    }
    // Text that holds one JSON object; nothing is checked.
    static CompactJsonObject fromText(QByteArray text);
    // The object that `text` holds in [begin, end), sharing the text;
    // nothing is checked.
    static CompactJsonObject partOf(const QByteArray &text, qsizetype begin, qsizetype end);

    QJsonObject object() const;
    operator QJsonObject() const { return object(); } // NOLINT
    operator QJsonValue() const { return object(); }  // NOLINT
    // The compact text ("{}" when empty).
    QByteArray text() const;

    bool isEmpty() const;
    // Whether both are held in one text (an event's content and its text).
    bool sharesTextWith(const CompactJsonObject &other) const
    {
        return !m_text.isEmpty() && m_text.constData() == other.m_text.constData();
    }
    qsizetype size() const { return object().size(); }
    QStringList keys() const { return object().keys(); }
    QVariantMap toVariantMap() const { return object().toVariantMap(); }
    bool contains(QLatin1String key) const { return object().contains(key); }
    bool contains(const QString &key) const { return object().contains(key); }
    QJsonValue value(QLatin1String key) const { return object().value(key); }
    QJsonValue value(const QString &key) const { return object().value(key); }
    QJsonValue operator[](QLatin1String key) const { return value(key); }
    QJsonValue operator[](const QString &key) const { return value(key); }
    void insert(const QString &key, const QJsonValue &value);
    void remove(const QString &key);

    friend bool operator==(const CompactJsonObject &a, const CompactJsonObject &b)
    {
        return a.view() == b.view() || a.object() == b.object();
    }
    friend bool operator==(const CompactJsonObject &a, const QJsonObject &b) { return a.object() == b; }
    friend bool operator==(const QJsonObject &a, const CompactJsonObject &b) { return a == b.object(); }
    friend bool operator!=(const CompactJsonObject &a, const CompactJsonObject &b) { return !(a == b); }
    friend bool operator!=(const CompactJsonObject &a, const QJsonObject &b) { return !(a == b); }
    friend bool operator!=(const QJsonObject &a, const CompactJsonObject &b) { return !(a == b); }

private:
    // This object's text within m_text (all of it unless a part was taken).
    QByteArrayView view() const;

    QByteArray m_text; // empty for {}
    // Where this object lies in m_text when it is a part of it (m_size < 0:
    // the whole text). 32 bits: one event's text is far below 2 GiB.
    qint32 m_begin = 0;
    qint32 m_size = -1;
};

// One room event (or stripped state event of an invitation). The JSON it was
// read from is kept (compactly) so it can be stored and handed on unchanged;
// the fields below are read from it once, and the content and "unsigned"
// as read are parts of that text, parsed when asked.
struct MatrixEvent {
    QString eventId;
    QString type;
    QString sender;
    QString roomId;
    std::optional<QString> stateKey;
    qint64 originServerTs = 0;
    CompactJsonObject content;
    CompactJsonObject unsignedData; // mostly small ("age", "transaction_id")
    QString transactionId; // from "unsigned", set on the sender's own events
    CompactJsonObject json;

    bool isState() const { return stateKey.has_value(); }
    // The event a redaction takes away; empty for any other event.
    QString redacts() const;
    bool isRedacted() const { return unsignedData.contains(QLatin1String("redacted_because")); }
    // The redaction event that emptied this one, when it was redacted.
    std::optional<QJsonObject> redactedBecause() const;
    // Content before this state change ("unsigned" first, then the old
    // top-level place); empty when there was none.
    QJsonObject prevContent() const;
    // From "m.relates_to": "m.replace", "m.annotation", "m.thread" … or
    // "m.in_reply_to" for a plain reply; empty when unrelated.
    QString relationshipType() const;
    QString relationshipEventId() const;
    // "m.sticker" for stickers, else the content's "msgtype" ("m.text" when
    // missing).
    QString messageType() const;
    // A file, image, audio or video message that carries its media.
    bool hasAttachment() const;

    // The content read as its type's fields, each time it is asked: few
    // places read them, while holding them read in every event of every
    // room (with their strings) cost more than the event's own text.
    EventContent typedContent() const;
    // The content as T; nullopt when the event is of another type.
    template <typename T>
    std::optional<T> as() const
    {
        EventContent typed = typedContent();
        if (auto *content = std::get_if<T>(&typed))
            return std::move(*content);
        return std::nullopt;
    }

    enum class Shape {
        Room,     // a full room event: id, sender and time required
        Stripped, // stripped state of an invitation: type, state key, sender, content
    };
    // Reads an event; nullopt (with a reason) when required fields are
    // missing or of the wrong type.
    static std::optional<MatrixEvent> fromJson(const QJsonObject &json, const QString &roomId, Shape shape,
                                               QString *error = nullptr);
    // The same from an event's text (as stored), which is kept as it is:
    // a room event when it has an "event_id", else stripped state.
    static std::optional<MatrixEvent> fromJsonText(const QByteArray &text, const QString &roomId,
                                                   QString *error = nullptr);
};

EventContent parseContent(const QString &type, const QJsonObject &content);

// Account data (global or per room): type and content.
struct AccountDataEvent {
    QString type;
    QJsonObject content;
};

bool isValidUserId(const QString &userId);
bool isValidRoomId(const QString &roomId);
bool isValidRoomAlias(const QString &alias);

} // namespace quelt::matrix
