#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace quelt::kestrom {

// Loose reads of decoded JSON: a value of another type than the one wanted
// is reported on the debug log and read as absent, so one odd field does not
// abort a whole read. T is one of bool, double, qint64, QString,
// QJsonObject, QJsonArray.
namespace detail {
void reportCastFailure(const QJsonValue &value, const char *wanted);
}

template <typename T>
std::optional<T> castTo(const QJsonValue &value)
{
    if (value.isNull() || value.isUndefined())
        return std::nullopt;
    if constexpr (std::is_same_v<T, bool>) {
        if (value.isBool())
            return value.toBool();
        detail::reportCastFailure(value, "bool");
    } else if constexpr (std::is_same_v<T, double>) {
        if (value.isDouble())
            return value.toDouble();
        detail::reportCastFailure(value, "double");
    } else if constexpr (std::is_same_v<T, qint64>) {
        // Only whole numbers are integers.
        if (value.isDouble() && value.toDouble() == double(value.toInteger()))
            return value.toInteger();
        detail::reportCastFailure(value, "int");
    } else if constexpr (std::is_same_v<T, QString>) {
        if (value.isString())
            return value.toString();
        detail::reportCastFailure(value, "String");
    } else if constexpr (std::is_same_v<T, QJsonObject>) {
        if (value.isObject())
            return value.toObject();
        detail::reportCastFailure(value, "Map<String, dynamic>");
    } else {
        static_assert(std::is_same_v<T, QJsonArray>, "castTo reads JSON types only");
        if (value.isArray())
            return value.toArray();
        detail::reportCastFailure(value, "List");
    }
    return std::nullopt;
}

inline std::optional<QString> castToString(const QJsonValue &value) { return castTo<QString>(value); }
inline QJsonObject castJsonMap(const QJsonValue &value) { return castTo<QJsonObject>(value).value_or(QJsonObject{}); }
// The list as it is (its elements are read with castTo when used); an
// empty list for null or a value that is not a list.
inline QJsonArray castJsonList(const QJsonValue &value) { return castTo<QJsonArray>(value).value_or(QJsonArray{}); }

} // namespace quelt::kestrom
