#pragma once

#include "MatrixEvent.h"
#include "Room.h"
#include "SyncResponse.h"

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace quelt::room {

// The three roles of a group member, in display order.
enum class PermissionRole { administration = 0, moderation = 1, user = 2 };

QString toString(PermissionRole role); // "PermissionRole.moderation"

// The level written for a role: 100, 50 or 0.
qint64 levelOfRole(PermissionRole role);
// The role read from a level: 100 and above administration, 50 to 99
// moderation, anything lower (negative levels too) user.
PermissionRole roleOfLevel(qint64 level);

inline const QString kUnknownMemberId = QStringLiteral("@unknown:unknown");

// The level the room's creators hold in room versions that rank them above
// every power level.
constexpr qint64 kCreatorLevel = 9007199254740991;

// A reading of one room's power levels taken at one moment, for the signed-in
// user. Cheap to build; take a fresh one whenever the room may have changed.
class RoomPowerReading {
public:
    RoomPowerReading(const matrix::Room &room, QString ownUserId);

    const QString &ownUserId() const { return m_ownUserId; }
    qint64 userLevel(const QString &userId) const;
    qint64 ownLevel() const { return m_ownLevel; }

    bool mayBan() const;
    bool mayKick() const;
    bool maySendState(const QString &type) const;
    bool mayChangePowerLevels() const { return m_mayChangePowerLevels; }

    const matrix::PowerLevelsContent &content() const { return m_content; }
    bool hasPowerLevelsEvent() const { return m_hasEvent; }

private:
    matrix::PowerLevelsContent m_content;
    QString m_ownUserId;
    QStringList m_creators;     // ranked above every level (new room versions)
    QString m_createSender;     // 100 when the room has no power-levels event
    bool m_hasEvent = false;
    bool m_joined = false;
    qint64 m_ownLevel = 0;
    bool m_mayChangePowerLevels = false;
};

struct MemberRef {
    QString userId; // empty when the member event had no state key
    QString membership;

    QString id() const { return userId.isEmpty() ? kUnknownMemberId : userId; }
};

// Whose role the signed-in user may change, and whom they may remove, block
// or unblock. `ownPermission` is the user's role when the members screen
// opened; the other rights follow the live reading handed in.
struct RoleRules {
    QHash<QString, PermissionRole> permissions; // loaded members only
    PermissionRole ownPermission = PermissionRole::user;

    bool canAddAdmins() const { return ownPermission == PermissionRole::administration; }
    bool canChangeUserRole(const RoomPowerReading &reading, const QString &memberId, PermissionRole role) const;
    bool canUnBanUser(const RoomPowerReading &reading, const MemberRef &member) const;
    bool canChange(const RoomPowerReading &reading, const MemberRef &member) const;
    bool canChangeListUsersRole(const RoomPowerReading &reading, const QStringList &memberIds,
                                PermissionRole role) const;
    bool canUnbanUsersList(const RoomPowerReading &reading, const QList<MemberRef> &members) const;
};

// The power-levels content to send so that one member holds the role's level:
// a full copy of `current` (unknown keys kept) with that one `users` entry
// set. Without a power-levels event (`current` empty) the room's creators keep
// the 100 they hold implicitly, so the first written event locks nobody out.
QJsonObject powerLevelsWithMember(const QJsonObject &current, const QStringList &creatorsWithoutEvent,
                                  const QString &memberId, PermissionRole role);

// A processed sync confirms a power-levels change of the room when the room's
// joined entry carries an m.room.power_levels event, in its timeline or (a
// limited sync) in its state section.
bool syncCarriesPowerLevels(const matrix::SyncResponse &sync, const QString &roomId);

} // namespace quelt::room
