#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <stdexcept>
#include <utility>
#include <vector>

namespace quelt::matrix {

// Text that is not the JSON it should be.
class JsonMalformed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Well-formed text the reader still cannot take: a tree nested deeper than
// it reads, or strings that are not UTF-8. Only the value it is thrown for is
// lost; the text around it can be read.
class JsonUnreadable : public JsonMalformed {
public:
    using JsonMalformed::JsonMalformed;
};

// One member of a JSON object: its key and where its value lies in the text
// the object was read from.
struct JsonMemberSpan {
    QString key;
    qsizetype begin = 0;
    qsizetype end = 0;
};

// Reads the members of the JSON object that `text` holds in [begin, end)
// without building the object, so a very large answer can be read one
// member at a time, each member's own tree dropped before the next is read.
// Only the object's own structure is checked (keys, separators, brackets);
// each value is checked when it is parsed with jsonValueAt(). Members come in
// the text's order, repeated keys included. Throws JsonMalformed on text
// that is not such an object, or on anything after it but white space.
std::vector<JsonMemberSpan> jsonObjectMembers(const QByteArray &text, qsizetype begin, qsizetype end);

// Where each element of the JSON array that `text` holds in [begin, end)
// lies, checked as jsonObjectMembers() checks an object: only the array's
// own structure. Throws JsonMalformed on text that is not such an array.
std::vector<std::pair<qsizetype, qsizetype>> jsonArrayElements(const QByteArray &text, qsizetype begin, qsizetype end);

// Whether the value at [begin, end) is an object (its first character).
bool jsonIsObjectAt(const QByteArray &text, qsizetype begin, qsizetype end);

// The JSON value in [begin, end); throws JsonMalformed when it is not
// one well-formed value (JsonUnreadable when it is too deep or not UTF-8).
QJsonValue jsonValueAt(const QByteArray &text, qsizetype begin, qsizetype end);

} // namespace quelt::matrix
