#pragma once

// Small helpers shared by the sources of MatrixClient.

#include "MatrixEvent.h"
#include "MatrixException.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace quelt::matrix::detail {

inline void requireRoom(const QString &roomId)
{
    if (!isValidRoomId(roomId))
        throw MatrixException(MatrixException::Kind::InvalidArgument, QStringLiteral("not a room id: ") + roomId);
}

inline void requireEventId(const QString &eventId)
{
    if (eventId.isEmpty())
        throw MatrixException(MatrixException::Kind::InvalidArgument, QStringLiteral("no event id"));
}

// A text member the answer must carry.
inline QString requiredString(const QJsonObject &object, QLatin1String key)
{
    const auto value = object.value(key);
    if (!value.isString() || value.toString().isEmpty())
        throw MatrixException(MatrixException::Kind::BadResponse,
                              QStringLiteral("answer without \"%1\"").arg(QString(key)));
    return value.toString();
}

inline std::optional<QString> optionalString(const QJsonObject &object, const char *key)
{
    const auto value = object.value(QLatin1String(key));
    if (!value.isString() || value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}

// Events of an answer array; unreadable ones are left out so one bad event
// never costs the page.
inline QList<MatrixEvent> readEvents(const QJsonValue &value, const QString &roomId)
{
    QList<MatrixEvent> out;
    const auto array = value.toArray();
    out.reserve(array.size());
    for (const auto &item : array) {
        if (!item.isObject())
            continue;
        if (auto event = MatrixEvent::fromJson(item.toObject(), roomId, MatrixEvent::Shape::Room))
            out.append(std::move(*event));
    }
    return out;
}

} // namespace quelt::matrix::detail
