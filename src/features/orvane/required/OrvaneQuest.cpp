#include "OrvaneQuest.h"

#include <string>
#include <string_view>
#include <vector>

namespace quelt::orvane {

namespace {

constexpr int kMaxDepth = 64;
// What of a value found in place of the list is kept for the log.
constexpr qsizetype kFoundLimit = 200;

enum class Kind : unsigned char { null, boolean, integer, fraction, string, array, object };

// One member of a record as read: its kind, where it stands, its truth for a
// boolean and its text for the strings that are kept.
struct Field {
    bool present = false;
    Kind kind = Kind::null;
    bool boolean = false;
    std::string text;
};

// The quest list of one "quests" member: its records, or the first fault
// that fails the load if this member turns out to be the one that counts (a
// repeated key reads as its last occurrence, as JSON readers do).
struct ListRead {
    QList<OrvaneQuest> quests;
    std::optional<QString> fault;
};

const char *kindName(Kind kind)
{
    switch (kind) {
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

QString wrongType(const char *key, const Field &found, const char *wanted)
{
    return QStringLiteral("type '%1' is not a subtype of type '%2' in \"%3\"")
        .arg(QLatin1String(found.present ? kindName(found.kind) : "Null"), QLatin1String(wanted), QLatin1String(key));
}

// A strict JSON reader over the body's bytes that builds nothing it is not
// asked for: values are checked and stepped over, and only the quest list's
// records are taken apart.
class Reader {
public:
    explicit Reader(QByteArrayView input) : m_in(input)
    {
        for (OrvaneQuestType type : kQuestOrder)
            m_names.push_back(questTypeName(type).toStdString());
    }

    QuestsAnswer document()
    {
        skipSpace();
        QuestsAnswer answer;
        std::optional<ListRead> list;
        qsizetype foundBegin = -1;
        qsizetype foundEnd = -1;
        std::optional<QString> rootFault;
        if (peek() == '{') {
            ++m_pos;
            skipSpace();
            if (peek() == '}') {
                ++m_pos;
            } else {
                std::string key;
                for (;;) {
                    skipSpace();
                    if (peek() != '"')
                        fail("expected a key");
                    readString(&key);
                    skipSpace();
                    if (peek() != ':')
                        fail("expected ':'");
                    ++m_pos;
                    skipSpace();
                    if (key == "quests") {
                        if (peek() == '[') {
                            list = readList();
                            foundBegin = -1;
                        } else {
                            list.reset();
                            foundBegin = m_pos;
                            skipValue(1);
                            foundEnd = m_pos;
                        }
                    } else {
                        skipValue(1);
                    }
                    skipSpace();
                    if (peek() == ',') {
                        ++m_pos;
                        continue;
                    }
                    if (peek() == '}') {
                        ++m_pos;
                        break;
                    }
                    fail("expected ',' or '}'");
                }
            }
        } else {
            Field root;
            root.present = true;
            root.kind = skipValue(0);
            if (root.kind != Kind::null)
                rootFault = wrongType("body", root, "Map<String, dynamic>?");
        }
        skipSpace();
        if (m_pos != m_in.size())
            fail("unexpected text after the value");
        if (rootFault)
            throw QuestsFormatError(rootFault->toStdString());
        if (list) {
            if (list->fault)
                throw QuestsFormatError(list->fault->toStdString());
            answer.listed = true;
            answer.quests = std::move(list->quests);
            return answer;
        }
        if (foundBegin < 0) {
            answer.found = QStringLiteral("null");
        } else {
            answer.found = QString::fromUtf8(m_in.sliced(foundBegin, foundEnd - foundBegin));
            if (answer.found.size() > kFoundLimit)
                answer.found = answer.found.left(kFoundLimit) + QStringLiteral("…");
        }
        return answer;
    }

private:
    [[noreturn]] void fail(const char *what) const
    {
        throw QuestsFormatError(QStringLiteral("FormatException: %1 at offset %2")
                                    .arg(QLatin1String(what))
                                    .arg(m_pos)
                                    .toStdString());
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

    void literal(const char *word)
    {
        for (const char *c = word; *c; ++c) {
            if (peek() != *c)
                fail("unexpected character");
            ++m_pos;
        }
    }

    // Checks the value at the reading position and steps over it.
    Kind skipValue(int depth, bool *boolean = nullptr, std::string *text = nullptr)
    {
        if (depth > kMaxDepth)
            fail("nesting too deep");
        switch (peek()) {
        case '{': {
            ++m_pos;
            skipSpace();
            if (peek() == '}') {
                ++m_pos;
                return Kind::object;
            }
            for (;;) {
                skipSpace();
                if (peek() != '"')
                    fail("expected a key");
                readString(nullptr);
                skipSpace();
                if (peek() != ':')
                    fail("expected ':'");
                ++m_pos;
                skipSpace();
                skipValue(depth + 1);
                skipSpace();
                if (peek() == ',') {
                    ++m_pos;
                    continue;
                }
                if (peek() == '}') {
                    ++m_pos;
                    return Kind::object;
                }
                fail("expected ',' or '}'");
            }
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
        case '"': readString(text); return Kind::string;
        case 't':
            literal("true");
            if (boolean)
                *boolean = true;
            return Kind::boolean;
        case 'f':
            literal("false");
            if (boolean)
                *boolean = false;
            return Kind::boolean;
        case 'n': literal("null"); return Kind::null;
        default: return number();
        }
    }

    ListRead readList()
    {
        ListRead list;
        ++m_pos; // '['
        skipSpace();
        if (peek() == ']') {
            ++m_pos;
            return list;
        }
        std::string key;
        Field type, passed, started, address;
        for (;;) {
            skipSpace();
            if (peek() != '{') {
                Field element;
                element.present = true;
                element.kind = skipValue(2);
                if (!list.fault)
                    list.fault = wrongType("quests", element, "Map<String, dynamic>");
            } else {
                type = passed = started = address = Field();
                ++m_pos;
                skipSpace();
                if (peek() == '}') {
                    ++m_pos;
                } else {
                    for (;;) {
                        skipSpace();
                        if (peek() != '"')
                            fail("expected a key");
                        readString(&key);
                        skipSpace();
                        if (peek() != ':')
                            fail("expected ':'");
                        ++m_pos;
                        skipSpace();
                        Field *field = key == "type"         ? &type
                                       : key == "passed"     ? &passed
                                       : key == "started_at" ? &started
                                       : key == "address"    ? &address
                                                             : nullptr;
                        if (field) {
                            *field = Field();
                            field->present = true;
                            const bool keepText = field == &type || field == &address;
                            field->kind = skipValue(3, &field->boolean, keepText ? &field->text : nullptr);
                        } else {
                            skipValue(3);
                        }
                        skipSpace();
                        if (peek() == ',') {
                            ++m_pos;
                            continue;
                        }
                        if (peek() == '}') {
                            ++m_pos;
                            break;
                        }
                        fail("expected ',' or '}'");
                    }
                }
                if (!list.fault)
                    take(list, type, passed, started, address);
            }
            skipSpace();
            if (peek() == ',') {
                ++m_pos;
                continue;
            }
            if (peek() == ']') {
                ++m_pos;
                return list;
            }
            fail("expected ',' or ']'");
        }
    }

    void take(ListRead &list, const Field &type, const Field &passed, const Field &started, const Field &address)
    {
        if (!type.present || type.kind != Kind::string)
            return;
        std::optional<OrvaneQuestType> known;
        for (size_t i = 0; i < m_names.size(); ++i) {
            if (type.text == m_names[i]) {
                known = kQuestOrder[i];
                break;
            }
        }
        if (!known)
            return;
        OrvaneQuest quest;
        quest.type = *known;
        if (!passed.present || passed.kind != Kind::boolean) {
            list.fault = wrongType("passed", passed, "bool");
            return;
        }
        quest.passed = passed.boolean;
        if (!started.present || started.kind != Kind::integer) {
            list.fault = wrongType("started_at", started, "int");
            return;
        }
        if (*known == OrvaneQuestType::participant && address.present) {
            if (address.kind == Kind::string) {
                quest.address = QString::fromStdString(address.text);
            } else if (address.kind != Kind::null) {
                list.fault = wrongType("address", address, "String?");
                return;
            }
        }
        list.quests.append(std::move(quest));
    }

    int hex4()
    {
        int code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = peek();
            int digit = -1;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            if (digit < 0)
                fail("bad \\u escape");
            code = code * 16 + digit;
            ++m_pos;
        }
        return code;
    }

    static void appendUtf8(std::string &out, char32_t code)
    {
        if (code < 0x80) {
            out += char(code);
        } else if (code < 0x800) {
            out += char(0xC0 | (code >> 6));
            out += char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += char(0xE0 | (code >> 12));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        } else {
            out += char(0xF0 | (code >> 18));
            out += char(0x80 | ((code >> 12) & 0x3F));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        }
    }

    // Reads a string at the reading position; its decoded text goes to `out`
    // when given.
    void readString(std::string *out)
    {
        ++m_pos; // the opening quote
        if (out)
            out->clear();
        for (;;) {
            if (m_pos >= m_in.size())
                fail("unterminated string");
            const char c = m_in[m_pos];
            if (c == '"') {
                ++m_pos;
                return;
            }
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20)
                fail("control character in string");
            if (byte >= 0x80) {
                const qsizetype length = utf8Sequence(m_pos);
                if (out)
                    out->append(m_in.data() + m_pos, size_t(length));
                m_pos += length;
                continue;
            }
            if (c != '\\') {
                if (out)
                    *out += c;
                ++m_pos;
                continue;
            }
            ++m_pos;
            const char e = peek();
            ++m_pos;
            char plain = 0;
            switch (e) {
            case '"': plain = '"'; break;
            case '\\': plain = '\\'; break;
            case '/': plain = '/'; break;
            case 'b': plain = '\b'; break;
            case 'f': plain = '\f'; break;
            case 'n': plain = '\n'; break;
            case 'r': plain = '\r'; break;
            case 't': plain = '\t'; break;
            case 'u': {
                char32_t code = char32_t(hex4());
                if (code >= 0xD800 && code <= 0xDBFF && peek() == '\\' && m_pos + 1 < m_in.size() &&
                    m_in[m_pos + 1] == 'u') {
                    const qsizetype back = m_pos;
                    m_pos += 2;
                    const int low = hex4();
                    if (low >= 0xDC00 && low <= 0xDFFF)
                        code = 0x10000 + ((code - 0xD800) << 10) + char32_t(low - 0xDC00);
                    else
                        m_pos = back;
                }
                // A lone surrogate stands as the replacement character.
                if (code >= 0xD800 && code <= 0xDFFF)
                    code = 0xFFFD;
                if (out)
                    appendUtf8(*out, code);
                continue;
            }
            default: fail("bad escape");
            }
            if (out)
                *out += plain;
        }
    }

    // The length of the well-formed UTF-8 sequence at `at` (no overlong
    // forms, no surrogates, nothing above U+10FFFF); fails otherwise.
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

    Kind number()
    {
        const qsizetype start = m_pos;
        while (m_pos < m_in.size()) {
            const char c = m_in[m_pos];
            if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E')
                ++m_pos;
            else
                break;
        }
        if (m_pos == start)
            fail("unexpected character");
        switch (classifyJsonNumber(m_in.sliced(start, m_pos - start))) {
        case JsonNumberKind::integer: return Kind::integer;
        case JsonNumberKind::fraction: return Kind::fraction;
        case JsonNumberKind::invalid: break;
        }
        m_pos = start;
        fail("bad number");
    }

    QByteArrayView m_in;
    qsizetype m_pos = 0;
    std::vector<std::string> m_names;
};

} // namespace

QString questTypeName(OrvaneQuestType type)
{
    switch (type) {
    case OrvaneQuestType::wallet: return QStringLiteral("wallet");
    case OrvaneQuestType::participant: return QStringLiteral("participant");
    case OrvaneQuestType::room2: return QStringLiteral("room2");
    case OrvaneQuestType::room1: return QStringLiteral("room1");
    case OrvaneQuestType::room3: return QStringLiteral("room3");
    }
    return {};
}

std::optional<OrvaneQuestType> questTypeFromName(QStringView name)
{
    for (OrvaneQuestType type : kQuestOrder) {
        if (name == questTypeName(type))
            return type;
    }
    return std::nullopt;
}

QString taskStatusName(OrvaneTaskStatus status)
{
    switch (status) {
    case OrvaneTaskStatus::open: return QStringLiteral("open");
    case OrvaneTaskStatus::completed: return QStringLiteral("completed");
    case OrvaneTaskStatus::disabled: return QStringLiteral("disabled");
    }
    return {};
}

QString taskImage(OrvaneQuestType type)
{
    switch (type) {
    case OrvaneQuestType::wallet: return QStringLiteral("assets/images/orvane/task_create_wallet.png");
    case OrvaneQuestType::participant: return QStringLiteral("assets/images/orvane/task_confirm_wallet.png");
    case OrvaneQuestType::room1: return QStringLiteral("assets/images/orvane/task_join_room_1.png");
    case OrvaneQuestType::room2: return QStringLiteral("assets/images/orvane/task_join_room_2.png");
    case OrvaneQuestType::room3: return QStringLiteral("assets/images/orvane/task_join_room_3.png");
    }
    return {};
}

JsonNumberKind classifyJsonNumber(QByteArrayView s)
{
    qsizetype i = 0;
    const qsizetype n = s.size();
    auto digit = [&](qsizetype at) { return at < n && s[at] >= '0' && s[at] <= '9'; };
    if (i < n && s[i] == '-')
        ++i;
    if (!digit(i))
        return JsonNumberKind::invalid;
    if (s[i] == '0') {
        ++i;
    } else {
        while (digit(i))
            ++i;
    }
    bool integer = true;
    if (i < n && s[i] == '.') {
        ++i;
        if (!digit(i))
            return JsonNumberKind::invalid;
        while (digit(i))
            ++i;
        integer = false;
    }
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-'))
            ++i;
        if (!digit(i))
            return JsonNumberKind::invalid;
        while (digit(i))
            ++i;
        integer = false;
    }
    if (i != n)
        return JsonNumberKind::invalid;
    return integer ? JsonNumberKind::integer : JsonNumberKind::fraction;
}

QuestsAnswer readQuestsAnswer(const QByteArray &body)
{
    // The structure is ASCII, so a byte beyond it is only allowed inside a
    // string, where the reader checks that it is UTF-8.
    return Reader(body).document();
}

QList<OrvaneTask> buildTasks(const QList<OrvaneQuest> &quests)
{
    bool walletPassed = false;
    for (const OrvaneQuest &quest : quests) {
        if (quest.type == OrvaneQuestType::wallet && quest.passed) {
            walletPassed = true;
            break;
        }
    }
    QList<OrvaneTask> tasks;
    tasks.reserve(qsizetype(kQuestOrder.size()));
    for (OrvaneQuestType type : kQuestOrder) {
        OrvaneTask task;
        task.type = type;
        task.image = taskImage(type);
        const OrvaneQuest *record = nullptr;
        for (const OrvaneQuest &quest : quests) {
            if (quest.type == type) {
                record = &quest;
                break;
            }
        }
        if (record) {
            task.status = record->passed ? OrvaneTaskStatus::completed : OrvaneTaskStatus::open;
            if (type == OrvaneQuestType::participant)
                task.address = record->address;
        } else {
            task.status = type == OrvaneQuestType::wallet || walletPassed ? OrvaneTaskStatus::open
                                                                          : OrvaneTaskStatus::disabled;
        }
        tasks.append(std::move(task));
    }
    return tasks;
}

} // namespace quelt::orvane
