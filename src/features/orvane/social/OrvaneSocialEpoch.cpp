/*
 * Parses a JSON body into epochs with their rooms, straight from the bytes and without building a
 * document tree. readSocialEpochs() makes a Reader, whose document() walks the array; epoch() and
 * room() first gather the raw values of an object and convert them only after its end, so the
 * order of keys does not matter. The cursor underneath holds the read position, so each value must
 * be read or skipped exactly once. A wrong type, a date out of range or an exceeded limit throws,
 * and the caller gets no partial list.
 */
#include "OrvaneSocialEpoch.h"

#include "StrictJsonCursor.h"

#include <limits>
#include <string_view>

namespace quelt::orvane {

namespace {

// Counted in UTF-16 units of the quoted text; it bounds the error message, not the body.
constexpr qsizetype kFoundLimit = 200;
// The range of date-times: 100,000,000 days either side of 1970.
constexpr qint64 kMaxMilliseconds = 8'640'000'000'000'000;

using Kind = JsonKind;
using Scalar = JsonScalar;

// A strict JSON reader over the body's bytes that builds only the epochs:
// every other value is checked and stepped over.
class Reader : private StrictJsonCursor<SocialEpochsFormatError> {
public:
    Reader(QByteArrayView input, SocialEpochsLimits limits) : StrictJsonCursor(input), m_limits(limits) {}

    QList<OrvaneSocialEpoch> document()
    {
        skipSpace();
        QList<OrvaneSocialEpoch> epochs;
        if (peek() != '[') {
            const qsizetype begin = position();
            // Stepping over the whole value finds where it ends, so the message can quote it. A
            // value of 500 characters is quoted as its first 200 and an ellipsis.
            skipValue(0);
            const qsizetype end = position();
            finish();
            QString found = source(begin, end);
            if (found.size() > kFoundLimit)
                found = found.left(kFoundLimit) + QStringLiteral("…");
            throw SocialEpochsFormatError(("Invalid quests format: " + found).toStdString());
        }
        elements([&] {
            // Tested before the element is read: with a limit of 2 the third epoch fails unread.
            if (epochs.size() >= m_limits.maxEpochs)
                fail("too many epochs");
            epochs.append(epoch());
        });
        finish();
        return epochs;
    }

private:
    // Throws and never returns, so code after a call may count on the type having been right.
    [[noreturn]] static void wrongType(const char *key, Kind found, const char *wanted)
    {
        throw SocialEpochsFormatError(jsonWrongType(key, found, wanted).toStdString());
    }

    // Reads a member's value; an integer beyond 64 bits is no integer to
    // the server's readers.
    Scalar scalar()
    {
        Scalar value = StrictJsonCursor::scalar(3);
        // required() then rejects such a number as a wrong type and never uses its `integer`.
        if (value.kind == Kind::integer && value.wide)
            value.kind = Kind::fraction;
        return value;
    }

    OrvaneSocialEpoch epoch()
    {
        if (peek() != '{') {
            const Kind kind = skipValue(1);
            wrongType("epochs", kind, "Map<String, dynamic>");
        }
        // Values are only gathered during the walk; a key that never comes must leave its Scalar
        // at the kind missing for the checks below to work.
        Scalar id, start, end, completed, started, points, title, description;
        bool roomsSeen = false;
        Kind roomsKind = Kind::missing;
        QList<OrvaneSocialRoom> rooms;
        members([&](std::string_view key) {
            if (key == "id")
                id = scalar();
            else if (key == "startDate")
                start = scalar();
            else if (key == "endDate")
                end = scalar();
            else if (key == "completed")
                completed = scalar();
            else if (key == "started")
                started = scalar();
            else if (key == "totalPoints")
                points = scalar();
            else if (key == "title")
                title = scalar();
            else if (key == "description")
                description = scalar();
            else if (key == "rooms") {
                roomsSeen = true;
                // A repeated "rooms" key replaces the rooms read before, though these still count
                // towards the limit.
                rooms.clear();
                if (peek() == '[') {
                    roomsKind = Kind::array;
                    readRooms(rooms);
                } else {
                    roomsKind = skipValue(2);
                }
            } else
                skipValue(2);
        });
        OrvaneSocialEpoch epoch;
        // With several bad members the first in this order is reported, whatever their order in
        // the body. An error inside a room comes sooner still, thrown while the rooms are read.
        epoch.id = required(id, "id");
        epoch.startDate = date(required(start, "startDate"));
        epoch.endDate = date(required(end, "endDate"));
        epoch.completed = flag(completed, "completed");
        epoch.started = flag(started, "started");
        epoch.totalPoints = optionalInteger(points, "totalPoints").value_or(0);
        epoch.title = optionalText(title, "title");
        // Checked for its type only; the text is dropped, as the epoch has no place for it.
        optionalText(description, "description");
        if (!roomsSeen || roomsKind != Kind::array)
            wrongType("rooms", roomsSeen ? roomsKind : Kind::missing, "List<dynamic>");
        epoch.rooms = std::move(rooms);
        return epoch;
    }

    void readRooms(QList<OrvaneSocialRoom> &rooms)
    {
        elements([&] {
            // Counted over the whole body and not per epoch: with a limit of 3 and two rooms in
            // each epoch, the second epoch's second room fails.
            if (++m_roomCount > m_limits.maxRooms)
                fail("too many rooms");
            rooms.append(room());
        });
    }

    OrvaneSocialRoom room()
    {
        if (peek() != '{') {
            const Kind kind = skipValue(3);
            wrongType("rooms", kind, "Map<String, dynamic>");
        }
        Scalar id, roomId, completed, started, points, start, end, title, description;
        members([&](std::string_view key) {
            if (key == "id")
                id = scalar();
            else if (key == "roomId")
                roomId = scalar();
            else if (key == "completed")
                completed = scalar();
            else if (key == "started")
                started = scalar();
            else if (key == "points")
                points = scalar();
            else if (key == "startDate")
                start = scalar();
            else if (key == "endDate")
                end = scalar();
            else if (key == "title")
                title = scalar();
            else if (key == "description")
                description = scalar();
            else
                skipValue(4);
        });
        OrvaneSocialRoom room;
        room.id = required(id, "id");
        if (roomId.kind != Kind::string)
            wrongType("roomId", roomId.kind, "String");
        room.roomId = std::move(roomId.text);
        room.completed = flag(completed, "completed");
        room.started = flag(started, "started");
        room.points = required(points, "points");
        // Unlike an epoch's, a room's dates may be absent; roomDateLine() then uses the epoch's.
        if (const auto seconds = optionalInteger(start, "startDate"))
            room.startDate = date(*seconds);
        if (const auto seconds = optionalInteger(end, "endDate"))
            room.endDate = date(*seconds);
        room.title = optionalText(title, "title");
        optionalText(description, "description");
        return room;
    }

    static qint64 required(const Scalar &value, const char *key)
    {
        if (value.kind != Kind::integer)
            wrongType(key, value.kind, "int");
        return value.integer;
    }
    // Absent and null both mean no value, but any other kind still goes through required(): 5.0 is
    // an error, not a gap.
    static std::optional<qint64> optionalInteger(const Scalar &value, const char *key)
    {
        if (value.kind == Kind::missing || value.kind == Kind::null)
            return std::nullopt;
        return required(value, key);
    }
    // No conversion takes place: 0 or "true" throws instead of becoming a flag.
    static bool flag(const Scalar &value, const char *key)
    {
        if (value.kind == Kind::missing || value.kind == Kind::null)
            return false;
        if (value.kind != Kind::boolean)
            wrongType(key, value.kind, "bool?");
        return value.boolean;
    }
    // Takes the Scalar by non-const reference because the text is moved out, so each value can be
    // read only once.
    static std::optional<QString> optionalText(Scalar &value, const char *key)
    {
        if (value.kind == Kind::missing || value.kind == Kind::null)
            return std::nullopt;
        if (value.kind != Kind::string)
            wrongType(key, value.kind, "String?");
        return std::move(value.text);
    }
    // Seconds to an instant; the range is checked before the
    // multiplication, which could otherwise overflow. Kept in UTC: the
    // conversion to local time costs more than the whole reading, so it is
    // left to the few dates that are shown.
    static QDateTime date(qint64 seconds)
    {
        const std::optional<qint64> ms = secondsToMilliseconds(seconds);
        if (!ms)
            throw SocialEpochsFormatError(
                QStringLiteral("Invalid argument: the date %1 is out of range").arg(seconds).toStdString());
        return QDateTime::fromMSecsSinceEpoch(*ms, Qt::UTC);
    }

    SocialEpochsLimits m_limits;
    qsizetype m_roomCount = 0;
};

} // namespace

std::optional<qint64> secondsToMilliseconds(qint64 seconds)
{
    // The limit is 8,640,000,000,000 seconds: that value still gives kMaxMilliseconds, one more
    // gives nothing. Comparing with -limit avoids negating `seconds`, which would overflow for the
    // lowest qint64.
    constexpr qint64 limit = kMaxMilliseconds / 1000;
    if (seconds > limit || seconds < -limit)
        return std::nullopt;
    return seconds * 1000;
}

QList<OrvaneSocialEpoch> readSocialEpochs(QByteArrayView body, SocialEpochsLimits limits)
{
    // A Reader keeps its position and room count, so each body needs a new one.
    return Reader(body, limits).document();
}

} // namespace quelt::orvane
