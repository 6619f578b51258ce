#pragma once

#include <QString>

#include <optional>

namespace quelt {

// What a toast carries back when it is clicked: the room (and the event) it
// was raised for.
struct NotificationPayload {
    QString roomId;
    QString eventId;

    // The JSON text {"room_id": …, "event_id": …}, in that order.
    QString toJson() const;
    // The room id of a payload text; nullopt when the member is missing or
    // null. Throws std::invalid_argument when the text is not a JSON object.
    static std::optional<QString> roomIdOf(const QString &json);
};

// The toast slot of a room: every toast of one room has the same id, so a
// newer one replaces the older. A fixed 32-bit FNV-1a hash of the room id,
// the same in every run.
quint32 notificationId(const QString &roomId);

} // namespace quelt
