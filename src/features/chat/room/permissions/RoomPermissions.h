#pragma once

#include "RoomPowerRules.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace quelt::room {

// One row of the permission settings: an entry of the room's power levels,
// either a key of the content itself or an event type inside "events".
struct RoomPermission {
    QString key;
    QString category; // "events", or empty for a key of the content itself
    qint64 level = 0;
    QString localizeKey;

    PermissionRole permissionRole() const { return roleOfLevel(level); }
    QString toString() const;
    bool operator==(const RoomPermission &) const = default;
};

// The nine rows in display order, each at the level the room's current power
// levels give it. Absent entries read the Matrix defaults (events_default and
// invite 0; redact, ban, kick and state events state_default, itself 50), and
// a room without a power-levels event reads what the server enforces there.
QList<RoomPermission> readPermissions(const matrix::Room &room);

// The content to send so the row requires the role's level: a full copy of
// `current` with that one entry set. nullopt when the room has no
// power-levels content to copy from.
std::optional<QJsonObject> powerLevelsWithPermission(const QJsonObject &current, const RoomPermission &row,
                                                     PermissionRole role);

inline const QString kPermissionDeniedMessage = QStringLiteral("You do not have permission to change this setting.");

} // namespace quelt::room
