#pragma once

// Hostile variants of a JSON answer: one value of the tree swapped at a
// time, for tests that must survive every one of them.

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

namespace quelt::matrix::test {

// Replaces the n-th value of the tree (depth-first, the tree itself first,
// object members in key order) and counts `n` down on the way; false when
// the tree has fewer values.
inline bool replaceNthValue(QJsonValue &value, int &n, const QJsonValue &replacement)
{
    if (n-- == 0) {
        value = replacement;
        return true;
    }
    if (value.isObject()) {
        QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            QJsonValue child = it.value();
            if (replaceNthValue(child, n, replacement)) {
                it.value() = child;
                value = object;
                return true;
            }
        }
    } else if (value.isArray()) {
        QJsonArray array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            QJsonValue child = array.at(i);
            if (replaceNthValue(child, n, replacement)) {
                array.replace(i, child);
                value = array;
                return true;
            }
        }
    }
    return false;
}

} // namespace quelt::matrix::test
