#include "NotificationPayload.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <stdexcept>

namespace quelt {

namespace {

// One JSON string literal, escaped as the JSON writer does.
QString jsonString(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

} // namespace

QString NotificationPayload::toJson() const
{
    return QStringLiteral("{\"room_id\":") + jsonString(roomId) + QStringLiteral(",\"event_id\":") +
           jsonString(eventId) + QLatin1Char('}');
}

std::optional<QString> NotificationPayload::roomIdOf(const QString &json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw std::invalid_argument("the notification payload is not a JSON object");
    const QJsonValue roomId = document.object().value(QLatin1String("room_id"));
    if (roomId.isUndefined() || roomId.isNull())
        return std::nullopt;
    if (!roomId.isString())
        throw std::invalid_argument("the notification's room id is not text");
    return roomId.toString();
}

quint32 notificationId(const QString &roomId)
{
    quint32 hash = 2166136261u;
    for (const char byte : roomId.toUtf8()) {
        hash ^= quint8(byte);
        hash *= 16777619u;
    }
    return hash;
}

} // namespace quelt
