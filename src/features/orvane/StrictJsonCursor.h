#pragma once

// A reading position over a JSON text, for readers that build their records
// straight from the bytes and step over everything else. The whole text is
// checked as it is read: well-formed UTF-8 only (no overlong forms, no
// surrogates, nothing above U+10FFFF), no control characters in strings,
// numbers in JSON's own grammar, nesting at most kMaxDepth deep. A fault is
// thrown as Error("FormatException: <what> at offset <n>"), worded as the
// quest server's own readers word theirs.

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include <limits>
#include <string>
#include <string_view>

namespace quelt::orvane {

enum class JsonKind : unsigned char { missing, null, boolean, integer, fraction, string, array, object };

// The type a reader of the server's kind names for a value of this kind.
inline const char *jsonKindName(JsonKind kind)
{
    switch (kind) {
    case JsonKind::missing:
    case JsonKind::null: return "Null";
    case JsonKind::boolean: return "bool";
    case JsonKind::integer: return "int";
    case JsonKind::fraction: return "double";
    case JsonKind::string: return "String";
    case JsonKind::array: return "List";
    case JsonKind::object: return "Map";
    }
    return "value";
}

// The message of a member of the wrong type.
inline QString jsonWrongType(const char *key, JsonKind found, const char *wanted)
{
    return QStringLiteral("type '%1' is not a subtype of type '%2' in \"%3\"")
        .arg(QLatin1String(jsonKindName(found)), QLatin1String(wanted), QLatin1String(key));
}

// One value as read: its kind and, for scalars, its value. `wide` marks an
// integer literal beyond 64 bits, whose `integer` is then not kept.
struct JsonScalar {
    JsonKind kind = JsonKind::missing;
    bool boolean = false;
    qint64 integer = 0;
    bool wide = false;
    QString text;
};

template <typename Error>
class StrictJsonCursor {
public:
    static constexpr int kMaxDepth = 64;

    explicit StrictJsonCursor(QByteArrayView input) : m_in(input) {}

    [[noreturn]] void fail(const char *what) const
    {
        throw Error(
            QStringLiteral("FormatException: %1 at offset %2").arg(QLatin1String(what)).arg(m_pos).toStdString());
    }

    char peek() const { return m_pos < m_in.size() ? m_in[m_pos] : '\0'; }
    qsizetype position() const { return m_pos; }
    // The text between two reading positions, as it stands in the input.
    QString source(qsizetype begin, qsizetype end) const { return QString::fromUtf8(m_in.sliced(begin, end - begin)); }

    void skipSpace()
    {
        while (m_pos < m_in.size()) {
            const char c = m_in[m_pos];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                return;
            ++m_pos;
        }
    }

    // Nothing but white space may follow the document's value.
    void finish()
    {
        skipSpace();
        if (m_pos != m_in.size())
            fail("unexpected text after the value");
    }

    // Walks the members of the object at the reading position, calling
    // `member(key)` with the position on each value; the callee reads or
    // skips the value. Keys are compared decoded.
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

    // Walks the elements of the array at the reading position, calling
    // `element()` with the position on each; the callee reads or skips it.
    template <typename F>
    void elements(F element)
    {
        ++m_pos; // '['
        skipSpace();
        if (peek() == ']') {
            ++m_pos;
            return;
        }
        for (;;) {
            skipSpace();
            element();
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

    // Reads the value at the reading position: scalars are kept, arrays and
    // objects are checked and stepped over.
    JsonScalar scalar(int depth)
    {
        JsonScalar out;
        switch (peek()) {
        case '"':
            out.kind = JsonKind::string;
            out.text = readString();
            return out;
        case 't':
            literal("true");
            out.kind = JsonKind::boolean;
            out.boolean = true;
            return out;
        case 'f':
            literal("false");
            out.kind = JsonKind::boolean;
            return out;
        case 'n':
            literal("null");
            out.kind = JsonKind::null;
            return out;
        case '[':
        case '{': out.kind = skipValue(depth); return out;
        default: out.kind = number(&out.integer, &out.wide); return out;
        }
    }

    // Checks the value at the reading position and steps over it.
    JsonKind skipValue(int depth)
    {
        if (depth > kMaxDepth)
            fail("nesting too deep");
        switch (peek()) {
        case '{': members([&](std::string_view) { skipValue(depth + 1); }); return JsonKind::object;
        case '[': elements([&] { skipValue(depth + 1); }); return JsonKind::array;
        case '"': skipString(); return JsonKind::string;
        case 't': literal("true"); return JsonKind::boolean;
        case 'f': literal("false"); return JsonKind::boolean;
        case 'n': literal("null"); return JsonKind::null;
        default: return number(nullptr, nullptr);
        }
    }

    // A JSON number: an integer literal (no fraction, no exponent) is kept in
    // `value` when it fits 64 bits; `wide` tells when it does not.
    JsonKind number(qint64 *value, bool *wide)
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
            return JsonKind::fraction;
        if (!negative && magnitude == std::numeric_limits<qint64>::min())
            fits = false;
        if (wide)
            *wide = !fits;
        if (value && fits)
            *value = negative ? magnitude : -magnitude;
        return JsonKind::integer;
    }

    // The string at the reading position, decoded; a lone surrogate escape
    // stands as the replacement character.
    QString readString()
    {
        const qsizetype begin = m_pos + 1;
        if (skipString())
            return QString::fromUtf8(m_in.sliced(begin, m_pos - 1 - begin));
        return decode(begin, m_pos - 1);
    }

private:
    std::string_view readKey()
    {
        const qsizetype begin = m_pos + 1;
        if (skipString())
            return std::string_view(m_in.data() + begin, size_t(m_pos - 1 - begin));
        m_key = decode(begin, m_pos - 1).toStdString();
        return m_key;
    }

    void literal(std::string_view word)
    {
        if (m_in.size() - m_pos < qsizetype(word.size()) || std::string_view(m_in.data() + m_pos, word.size()) != word)
            fail("unexpected character");
        m_pos += qsizetype(word.size());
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

    // Decodes the string body between two positions, already checked by
    // skipString.
    QString decode(qsizetype begin, qsizetype end) const
    {
        QString out;
        qsizetype i = begin;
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
    qsizetype m_pos = 0;
    std::string m_key;
};

} // namespace quelt::orvane
