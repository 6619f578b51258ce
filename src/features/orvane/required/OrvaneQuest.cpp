#include "OrvaneQuest.h"

#include <QStringDecoder>

#include <string>
#include <vector>

namespace quelt::orvane {

namespace {

constexpr int kMaxDepth = 64;
// What of a value found in place of the list is kept for the log.
constexpr qsizetype kFoundLimit = 200;

// A JSON value as read, numbers kept as integer or fraction (their values
// are not needed). Object members keep their order; a repeated key reads as
// its last occurrence.
struct Node {
    enum class Kind : unsigned char { null, boolean, integer, fraction, string, array, object };
    Kind kind = Kind::null;
    bool boolean = false;
    qsizetype begin = 0;
    qsizetype end = 0;
    std::string text;
    std::vector<std::string> keys;
    std::vector<Node> values;

    const Node *member(std::string_view key) const
    {
        for (size_t i = keys.size(); i-- > 0;) {
            if (keys[i] == key)
                return &values[i];
        }
        return nullptr;
    }
};

class Reader {
public:
    explicit Reader(QByteArrayView input) : m_in(input) {}

    Node document()
    {
        skipSpace();
        Node root = value(0);
        skipSpace();
        if (m_pos != m_in.size())
            fail("unexpected text after the value");
        return root;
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

    Node value(int depth)
    {
        if (depth > kMaxDepth)
            fail("nesting too deep");
        Node node;
        node.begin = m_pos;
        switch (peek()) {
        case '{': object(node, depth); break;
        case '[': array(node, depth); break;
        case '"':
            node.kind = Node::Kind::string;
            node.text = string();
            break;
        case 't':
            literal("true");
            node.kind = Node::Kind::boolean;
            node.boolean = true;
            break;
        case 'f':
            literal("false");
            node.kind = Node::Kind::boolean;
            break;
        case 'n': literal("null"); break;
        default: number(node); break;
        }
        node.end = m_pos;
        return node;
    }

    void object(Node &node, int depth)
    {
        node.kind = Node::Kind::object;
        ++m_pos;
        skipSpace();
        if (peek() == '}') {
            ++m_pos;
            return;
        }
        for (;;) {
            skipSpace();
            if (peek() != '"')
                fail("expected a key");
            node.keys.push_back(string());
            skipSpace();
            if (peek() != ':')
                fail("expected ':'");
            ++m_pos;
            skipSpace();
            node.values.push_back(value(depth + 1));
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

    void array(Node &node, int depth)
    {
        node.kind = Node::Kind::array;
        ++m_pos;
        skipSpace();
        if (peek() == ']') {
            ++m_pos;
            return;
        }
        for (;;) {
            skipSpace();
            node.values.push_back(value(depth + 1));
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

    std::string string()
    {
        ++m_pos; // the opening quote
        std::string out;
        for (;;) {
            if (m_pos >= m_in.size())
                fail("unterminated string");
            const char c = m_in[m_pos];
            if (c == '"') {
                ++m_pos;
                return out;
            }
            if (static_cast<unsigned char>(c) < 0x20)
                fail("control character in string");
            if (c != '\\') {
                out += c;
                ++m_pos;
                continue;
            }
            ++m_pos;
            const char e = peek();
            ++m_pos;
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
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
                appendUtf8(out, code);
                break;
            }
            default: fail("bad escape");
            }
        }
    }

    void number(Node &node)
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
        case JsonNumberKind::integer: node.kind = Node::Kind::integer; break;
        case JsonNumberKind::fraction: node.kind = Node::Kind::fraction; break;
        case JsonNumberKind::invalid: m_pos = start; fail("bad number");
        }
    }

    QByteArrayView m_in;
    qsizetype m_pos = 0;
};

const char *kindName(Node::Kind kind)
{
    switch (kind) {
    case Node::Kind::null: return "null";
    case Node::Kind::boolean: return "bool";
    case Node::Kind::integer: return "int";
    case Node::Kind::fraction: return "double";
    case Node::Kind::string: return "String";
    case Node::Kind::array: return "List";
    case Node::Kind::object: return "Map";
    }
    return "value";
}

[[noreturn]] void wrongType(const char *key, const Node *found, const char *wanted)
{
    throw QuestsFormatError(QStringLiteral("type '%1' is not a subtype of type '%2' in \"%3\"")
                                .arg(QLatin1String(found ? kindName(found->kind) : "Null"), QLatin1String(wanted),
                                     QLatin1String(key))
                                .toStdString());
}

QString foundText(QByteArrayView body, const Node *found)
{
    if (!found)
        return QStringLiteral("null");
    QString text = QString::fromUtf8(body.sliced(found->begin, found->end - found->begin));
    if (text.size() > kFoundLimit)
        text = text.left(kFoundLimit) + QStringLiteral("…");
    return text;
}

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
    {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString checked = utf8(body);
        if (utf8.hasError())
            throw QuestsFormatError("FormatException: the body is not UTF-8");
    }
    const Node root = Reader(body).document();
    QuestsAnswer answer;
    if (root.kind != Node::Kind::object && root.kind != Node::Kind::null)
        wrongType("body", &root, "Map<String, dynamic>?");
    const Node *list = root.kind == Node::Kind::object ? root.member("quests") : nullptr;
    if (!list || list->kind != Node::Kind::array) {
        answer.found = foundText(body, list);
        return answer;
    }
    answer.listed = true;
    for (const Node &element : list->values) {
        if (element.kind != Node::Kind::object)
            wrongType("quests", &element, "Map<String, dynamic>");
        const Node *typeNode = element.member("type");
        if (!typeNode || typeNode->kind != Node::Kind::string)
            continue;
        const auto type = questTypeFromName(QString::fromStdString(typeNode->text));
        if (!type)
            continue;
        OrvaneQuest quest;
        quest.type = *type;
        const Node *passed = element.member("passed");
        if (!passed || passed->kind != Node::Kind::boolean)
            wrongType("passed", passed, "bool");
        quest.passed = passed->boolean;
        const Node *started = element.member("started_at");
        if (!started || started->kind != Node::Kind::integer)
            wrongType("started_at", started, "int");
        if (*type == OrvaneQuestType::participant) {
            const Node *address = element.member("address");
            if (address && address->kind == Node::Kind::string)
                quest.address = QString::fromStdString(address->text);
            else if (address && address->kind != Node::Kind::null)
                wrongType("address", address, "String?");
        }
        answer.quests.append(std::move(quest));
    }
    return answer;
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
