#include "JsonMembers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>


namespace quelt::matrix {

namespace {

[[noreturn]] void malformed(const char *why) { throw JsonMalformed(why); }

[[noreturn]] void malformed(const QJsonParseError &error)
{
    if (error.error == QJsonParseError::DeepNesting || error.error == QJsonParseError::IllegalUTF8String)
        throw JsonUnreadable(error.error == QJsonParseError::DeepNesting ? "nested too deep" : "not UTF-8");
    throw JsonMalformed("malformed value");
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

qsizetype skipSpace(const QByteArray &text, qsizetype at, qsizetype end)
{
    while (at < end && isSpace(text.at(at)))
        ++at;
    return at;
}

// From an opening quote to just past its closing one.
qsizetype skipString(const QByteArray &text, qsizetype at, qsizetype end)
{
    const char *data = text.constData();
    for (++at; at < end; ++at) {
        if (data[at] == '"')
            return at + 1;
        if (data[at] == '\\')
            ++at;
    }
    malformed("unterminated string");
}

// From a value's first character to just past it. Brackets are counted, not
// matched by kind: a value whose brackets do not match fails when it is
// parsed.
qsizetype skipValue(const QByteArray &text, qsizetype at, qsizetype end)
{
    if (at >= end)
        malformed("missing value");
    const char *data = text.constData();
    const char first = data[at];
    if (first == '"')
        return skipString(text, at, end);
    if (first == '{' || first == '[') {
        qsizetype depth = 0;
        while (at < end) {
            const char c = data[at];
            if (c == '"') {
                at = skipString(text, at, end);
                continue;
            }
            if (c == '{' || c == '[')
                ++depth;
            else if ((c == '}' || c == ']') && --depth == 0)
                return at + 1;
            ++at;
        }
        malformed("unterminated object or array");
    }
    const qsizetype start = at;
    while (at < end && !isSpace(data[at]) && data[at] != ',' && data[at] != '}' && data[at] != ']')
        ++at;
    if (at == start)
        malformed("missing value");
    return at;
}

QString keyAt(const QByteArray &text, qsizetype begin, qsizetype end)
{
    // Most keys are plain ASCII without escapes: read them as they are.
    bool plain = true;
    for (qsizetype i = begin + 1; i + 1 < end && plain; ++i) {
        const auto c = static_cast<unsigned char>(text.at(i));
        plain = c >= 0x20 && c < 0x7f && c != '\\';
    }
    if (plain)
        return QString::fromLatin1(text.constData() + begin + 1, end - begin - 2);
    const QJsonValue value = jsonValueAt(text, begin, end);
    if (!value.isString())
        malformed("malformed key");
    return value.toString();
}

} // namespace

bool jsonIsObjectAt(const QByteArray &text, qsizetype begin, qsizetype end)
{
    begin = skipSpace(text, begin, end);
    return begin < end && text.at(begin) == '{';
}

std::vector<JsonMemberSpan> jsonObjectMembers(const QByteArray &text, qsizetype begin, qsizetype end)
{
    std::vector<JsonMemberSpan> members;
    qsizetype at = skipSpace(text, begin, end);
    if (at >= end || text.at(at) != '{')
        malformed("not an object");
    at = skipSpace(text, at + 1, end);
    if (at < end && text.at(at) == '}') {
        at = skipSpace(text, at + 1, end);
    } else {
        for (;;) {
            if (at >= end || text.at(at) != '"')
                malformed("expected a key");
            const qsizetype keyEnd = skipString(text, at, end);
            QString key = keyAt(text, at, keyEnd);
            at = skipSpace(text, keyEnd, end);
            if (at >= end || text.at(at) != ':')
                malformed("expected a colon");
            at = skipSpace(text, at + 1, end);
            const qsizetype valueEnd = skipValue(text, at, end);
            members.push_back({std::move(key), at, valueEnd});
            at = skipSpace(text, valueEnd, end);
            if (at < end && text.at(at) == ',') {
                at = skipSpace(text, at + 1, end);
                continue;
            }
            if (at < end && text.at(at) == '}') {
                at = skipSpace(text, at + 1, end);
                break;
            }
            malformed("expected a comma or the object's end");
        }
    }
    if (at != end)
        malformed("garbage after the object");
    return members;
}

std::vector<std::pair<qsizetype, qsizetype>> jsonArrayElements(const QByteArray &text, qsizetype begin, qsizetype end)
{
    std::vector<std::pair<qsizetype, qsizetype>> elements;
    qsizetype at = skipSpace(text, begin, end);
    if (at >= end || text.at(at) != '[')
        malformed("not an array");
    at = skipSpace(text, at + 1, end);
    if (at < end && text.at(at) == ']') {
        at = skipSpace(text, at + 1, end);
    } else {
        for (;;) {
            const qsizetype valueEnd = skipValue(text, at, end);
            elements.emplace_back(at, valueEnd);
            at = skipSpace(text, valueEnd, end);
            if (at < end && text.at(at) == ',') {
                at = skipSpace(text, at + 1, end);
                continue;
            }
            if (at < end && text.at(at) == ']') {
                at = skipSpace(text, at + 1, end);
                break;
            }
            malformed("expected a comma or the array's end");
        }
    }
    if (at != end)
        malformed("garbage after the array");
    return elements;
}

QJsonValue jsonValueAt(const QByteArray &text, qsizetype begin, qsizetype end)
{
    begin = skipSpace(text, begin, end);
    QJsonParseError error;
    if (begin < end && (text.at(begin) == '{' || text.at(begin) == '[')) {
        // Read in place: no copy of a large value.
        const auto document =
            QJsonDocument::fromJson(QByteArray::fromRawData(text.constData() + begin, end - begin), &error);
        if (error.error != QJsonParseError::NoError)
            malformed(error);
        return document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
    }
    // A string, number or literal is only a document inside an array.
    QByteArray wrapped;
    wrapped.reserve(end - begin + 2);
    wrapped.append('[').append(text.constData() + begin, end - begin).append(']');
    const auto document = QJsonDocument::fromJson(wrapped, &error);
    if (error.error != QJsonParseError::NoError)
        malformed(error);
    if (document.array().size() != 1)
        malformed("malformed value");
    return document.array().at(0);
}

} // namespace quelt::matrix
