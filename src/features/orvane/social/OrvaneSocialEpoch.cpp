#include "OrvaneSocialEpoch.h"

#include <limits>
#include <string_view>

namespace quelt::orvane {

namespace {

constexpr int kMaxDepth = 64;
constexpr qsizetype kFoundLimit = 200;
// The range of date-times: 100,000,000 days either side of 1970.
constexpr qint64 kMaxMilliseconds = 8'640'000'000'000'000;

enum class Kind : unsigned char { missing, null, boolean, integer, fraction, string, array, object };

const char *kindName(Kind kind)
{
    switch (kind) {
    case Kind::missing:
    case Kind::null: return "Null";
    case Kind::boolean: return "bool";
    case Kind::integer: return "int";
    case Kind::fraction: return "double";
    case Kind::string: return "String";
    case Kind::array: return "List";
    case Kind::object: return "Map";
    }
    return "value";
}

// One scalar member as read: its kind and, for the kinds kept, its value.
struct Scalar {
    Kind kind = Kind::missing;
    bool boolean = false;
    qint64 integer = 0;
    QString text;
};

// A strict JSON reader over the body's bytes that builds only the epochs:
// every other value is checked and stepped over.
class Reader {
public:
    Reader(QByteArrayView input, SocialEpochsLimits limits) : m_in(input), m_limits(limits) {}

    QList<OrvaneSocialEpoch> document()
    {
        skipSpace();
        QList<OrvaneSocialEpoch> epochs;
        if (peek() != '[') {
            const qsizetype begin = m_pos;
            skipValue(0);
            const qsizetype end = m_pos;
            finish();
            QString found = QString::fromUtf8(m_in.sliced(begin, end - begin));
            if (found.size() > kFoundLimit)
                found = found.left(kFoundLimit) + QStringLiteral("…");
            throw SocialEpochsFormatError(("Invalid quests format: " + found).toStdString());
        }
        ++m_pos;
        skipSpace();
        if (peek() == ']') {
            ++m_pos;
        } else {
            for (;;) {
                skipSpace();
                if (epochs.size() >= m_limits.maxEpochs)
                    fail("too many epochs");
                epochs.append(epoch());
                skipSpace();
                if (peek() == ',') {
                    ++m_pos;
                    continue;
                }
                if (peek() == ']') {
                    ++m_pos;
                    break;
                }
                fail("expected ',' or ']'");
            }
        }
        finish();
        return epochs;
    }

private:
    [[noreturn]] void fail(const char *what) const
    {
        throw SocialEpochsFormatError(
            QStringLiteral("FormatException: %1 at offset %2").arg(QLatin1String(what)).arg(m_pos).toStdString());
    }
    [[noreturn]] static void wrongType(const char *key, Kind found, const char *wanted)
    {
        throw SocialEpochsFormatError(QStringLiteral("type '%1' is not a subtype of type '%2' in \"%3\"")
                                          .arg(QLatin1String(kindName(found)), QLatin1String(wanted),
                                               QLatin1String(key))
                                          .toStdString());
    }

    void finish()
    {
        skipSpace();
        if (m_pos != m_in.size())
            fail("unexpected text after the value");
    }

    char peek() const { return m_pos < m_in.size() ? m_in[m_pos] : '\0'; }

    void skipSpace()
    {
        while (m_pos < m_in.size()) {
            const char c = m_in[m_pos];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                return;
            ++m_pos;
        }
    }

    void literal(std::string_view word)
    {
        if (m_in.size() - m_pos < qsizetype(word.size()) ||
            std::string_view(m_in.data() + m_pos, word.size()) != word)
            fail("unexpected character");
        m_pos += qsizetype(word.size());
    }

    // Walks the members of the object at the reading position, calling
    // `member(key)` with the position on each value; the callee reads the
    // value.
    template <typename F>
    void members(F member)
    {
        ++m_pos; // '{'
        skipSpace();
        if (peek() == '}') {
            ++m_pos;
            return;
        }
        for (;;) {
            skipSpace();
            if (peek() != '"')
                fail("expected a key");
            const std::string_view key = readKey();
            skipSpace();
            if (peek() != ':')
                fail("expected ':'");
            ++m_pos;
            skipSpace();
            member(key);
            skipSpace();
            if (peek() == ',') {
                ++m_pos;
                continue;
            }
            if (peek() == '}') {
                ++m_pos;
                return;
            }
            fail("expected ',' or '}'");
        }
    }

    OrvaneSocialEpoch epoch()
    {
        if (peek() != '{') {
            const Kind kind = skipValue(1);
            wrongType("epochs", kind, "Map<String, dynamic>");
        }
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
        epoch.id = required(id, "id");
        epoch.startDate = date(required(start, "startDate"));
        epoch.endDate = date(required(end, "endDate"));
        epoch.completed = flag(completed, "completed");
        epoch.started = flag(started, "started");
        epoch.totalPoints = optionalInteger(points, "totalPoints").value_or(0);
        epoch.title = optionalText(title, "title");
        optionalText(description, "description");
        if (!roomsSeen || roomsKind != Kind::array)
            wrongType("rooms", roomsSeen ? roomsKind : Kind::missing, "List<dynamic>");
        epoch.rooms = std::move(rooms);
        return epoch;
    }

    void readRooms(QList<OrvaneSocialRoom> &rooms)
    {
        ++m_pos; // '['
        skipSpace();
        if (peek() == ']') {
            ++m_pos;
            return;
        }
        for (;;) {
            skipSpace();
            if (++m_roomCount > m_limits.maxRooms)
                fail("too many rooms");
            rooms.append(room());
            skipSpace();
            if (peek() == ',') {
                ++m_pos;
                continue;
            }
            if (peek() == ']') {
                ++m_pos;
                return;
            }
            fail("expected ',' or ']'");
        }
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
    static std::optional<qint64> optionalInteger(const Scalar &value, const char *key)
    {
        if (value.kind == Kind::missing || value.kind == Kind::null)
            return std::nullopt;
        return required(value, key);
    }
    static bool flag(const Scalar &value, const char *key)
    {
        if (value.kind == Kind::missing || value.kind == Kind::null)
            return false;
        if (value.kind != Kind::boolean)
            wrongType(key, value.kind, "bool?");
        return value.boolean;
    }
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

    // Reads the value at the reading position: scalars are kept, arrays and
    // objects are checked and stepped over.
    Scalar scalar()
    {
        Scalar out;
        switch (peek()) {
        case '"':
            out.kind = Kind::string;
            out.text = readString();
            return out;
        case 't':
            literal("true");
            out.kind = Kind::boolean;
            out.boolean = true;
            return out;
        case 'f':
            literal("false");
            out.kind = Kind::boolean;
            return out;
        case 'n':
            literal("null");
            out.kind = Kind::null;
            return out;
        case '[':
        case '{': out.kind = skipValue(3); return out;
        default: out.kind = number(&out.integer); return out;
        }
    }

    Kind skipValue(int depth)
    {
        if (depth > kMaxDepth)
            fail("nesting too deep");
        switch (peek()) {
        case '{': {
            members([&](std::string_view) { skipValue(depth + 1); });
            return Kind::object;
        }
        case '[': {
            ++m_pos;
            skipSpace();
            if (peek() == ']') {
                ++m_pos;
                return Kind::array;
            }
            for (;;) {
                skipSpace();
                skipValue(depth + 1);
                skipSpace();
                if (peek() == ',') {
                    ++m_pos;
                    continue;
                }
                if (peek() == ']') {
                    ++m_pos;
                    return Kind::array;
                }
                fail("expected ',' or ']'");
            }
        }
        case '"': skipString(); return Kind::string;
        case 't': literal("true"); return Kind::boolean;
        case 'f': literal("false"); return Kind::boolean;
        case 'n': literal("null"); return Kind::null;
        default: return number(nullptr);
        }
    }

    // A JSON number; an integer literal (no fraction, no exponent) must fit
    // 64 bits, as the server's integers do, and is then kept in `value`.
    Kind number(qint64 *value)
    {
        const qsizetype start = m_pos;
        bool negative = false;
        if (peek() == '-') {
            negative = true;
            ++m_pos;
        }
        const auto digit = [this] { return m_pos < m_in.size() && m_in[m_pos] >= '0' && m_in[m_pos] <= '9'; };
        if (!digit())
            fail("unexpected character");
        // Gathered as a negative number, whose range holds the smallest
        // 64-bit value too.
        qint64 magnitude = 0;
        bool fits = true;
        if (m_in[m_pos] == '0') {
            ++m_pos;
        } else {
            while (digit()) {
                const int d = m_in[m_pos] - '0';
                if (magnitude < (std::numeric_limits<qint64>::min() + d) / 10)
                    fits = false;
                else
                    magnitude = magnitude * 10 - d;
                ++m_pos;
            }
        }
        bool integer = true;
        if (peek() == '.') {
            ++m_pos;
            if (!digit())
                fail("bad number");
            while (digit())
                ++m_pos;
            integer = false;
        }
        if (peek() == 'e' || peek() == 'E') {
            ++m_pos;
            if (peek() == '+' || peek() == '-')
                ++m_pos;
            if (!digit())
                fail("bad number");
            while (digit())
                ++m_pos;
            integer = false;
        }
        const char after = peek();
        if ((after >= '0' && after <= '9') || after == '.' || after == '-' || after == '+') {
            m_pos = start;
            fail("bad number");
        }
        if (!integer)
            return Kind::fraction;
        if (!negative && magnitude == std::numeric_limits<qint64>::min())
            fits = false;
        // An integer beyond 64 bits is no integer to the server's readers.
        if (!fits)
            return Kind::fraction;
        if (value)
            *value = negative ? magnitude : -magnitude;
        return Kind::integer;
    }

    // A key as its raw bytes: the keys looked for have no escapes, so a key
    // with one is simply no match.
    std::string_view readKey()
    {
        const qsizetype begin = m_pos + 1;
        const bool plain = skipString();
        if (!plain)
            return std::string_view("\\");
        return std::string_view(m_in.data() + begin, size_t(m_pos - 1 - begin));
    }

    // Steps over the string at the reading position, checking it; true when
    // it holds no escape.
    bool skipString()
    {
        ++m_pos; // the opening quote
        bool plain = true;
        for (;;) {
            if (m_pos >= m_in.size())
                fail("unterminated string");
            const auto byte = static_cast<unsigned char>(m_in[m_pos]);
            if (byte == '"') {
                ++m_pos;
                return plain;
            }
            if (byte < 0x20)
                fail("control character in string");
            if (byte >= 0x80) {
                m_pos += utf8Sequence(m_pos);
                continue;
            }
            if (byte == '\\') {
                plain = false;
                ++m_pos;
                switch (peek()) {
                case '"':
                case '\\':
                case '/':
                case 'b':
                case 'f':
                case 'n':
                case 'r':
                case 't': ++m_pos; break;
                case 'u':
                    ++m_pos;
                    hex4();
                    break;
                default: fail("bad escape");
                }
                continue;
            }
            ++m_pos;
        }
    }

    QString readString()
    {
        const qsizetype begin = m_pos + 1;
        if (skipString())
            return QString::fromUtf8(m_in.sliced(begin, m_pos - 1 - begin));
        // With escapes: decoded piece by piece (already checked above).
        QString out;
        qsizetype i = begin;
        const qsizetype end = m_pos - 1;
        qsizetype run = i;
        const auto flush = [&](qsizetype upTo) {
            if (upTo > run)
                out += QString::fromUtf8(m_in.sliced(run, upTo - run));
        };
        while (i < end) {
            if (m_in[i] != '\\') {
                ++i;
                continue;
            }
            flush(i);
            const char e = m_in[i + 1];
            i += 2;
            switch (e) {
            case 'b': out += QChar(u'\b'); break;
            case 'f': out += QChar(u'\f'); break;
            case 'n': out += QChar(u'\n'); break;
            case 'r': out += QChar(u'\r'); break;
            case 't': out += QChar(u'\t'); break;
            case 'u': {
                char16_t unit = 0;
                for (int k = 0; k < 4; ++k)
                    unit = char16_t(unit * 16 + hexValue(m_in[i + k]));
                i += 4;
                out += QChar(unit);
                break;
            }
            default: out += QLatin1Char(e); break;
            }
            run = i;
        }
        flush(end);
        // Lone surrogates stand as the replacement character.
        for (qsizetype k = 0; k < out.size(); ++k) {
            const QChar c = out.at(k);
            if (c.isHighSurrogate() && k + 1 < out.size() && out.at(k + 1).isLowSurrogate()) {
                ++k;
                continue;
            }
            if (c.isSurrogate())
                out[k] = QChar(QChar::ReplacementCharacter);
        }
        return out;
    }

    static int hexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return c - 'A' + 10;
    }

    void hex4()
    {
        for (int i = 0; i < 4; ++i) {
            const char c = peek();
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
                fail("bad \\u escape");
            ++m_pos;
        }
    }

    // The length of the well-formed UTF-8 sequence at `at`; fails otherwise.
    qsizetype utf8Sequence(qsizetype at) const
    {
        const auto byte = [&](qsizetype i) { return i < m_in.size() ? static_cast<unsigned char>(m_in[i]) : 0u; };
        const unsigned lead = byte(at);
        qsizetype length = 0;
        unsigned low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else {
            fail("the body is not UTF-8");
        }
        const unsigned second = byte(at + 1);
        if (second < low || second > high)
            fail("the body is not UTF-8");
        for (qsizetype i = 2; i < length; ++i) {
            const unsigned next = byte(at + i);
            if (next < 0x80 || next > 0xBF)
                fail("the body is not UTF-8");
        }
        return length;
    }

    QByteArrayView m_in;
    SocialEpochsLimits m_limits;
    qsizetype m_pos = 0;
    qsizetype m_roomCount = 0;
};

} // namespace

std::optional<qint64> secondsToMilliseconds(qint64 seconds)
{
    constexpr qint64 limit = kMaxMilliseconds / 1000;
    if (seconds > limit || seconds < -limit)
        return std::nullopt;
    return seconds * 1000;
}

QList<OrvaneSocialEpoch> readSocialEpochs(QByteArrayView body, SocialEpochsLimits limits)
{
    return Reader(body, limits).document();
}

} // namespace quelt::orvane
