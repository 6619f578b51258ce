/*
 * Turns a room's power levels into yes-or-no rights for one user. readRoomGroupRights reads the
 * user's level once and compares it with the level each action needs; every edit and invite also
 * requires joined membership.
 */
#include "RoomGroupRights.h"

#include "RoomPowerRules.h"

namespace quelt::room {

namespace {

const QString kPowerLevels = QStringLiteral("m.room.power_levels");

} // namespace

qint64 memberLevel(const matrix::Room &room, const QString &userId)
{
    return RoomPowerReading(room, userId).ownLevel();
}

RoomGroupRights readRoomGroupRights(const matrix::Room &room, const RoomGroupRightsInput &input)
{
    const RoomPowerReading reading(room, input.ownUserId);
    const bool joined = room.membership() == QLatin1String("join");
    const bool hasPowerLevels = room.stateEvent(kPowerLevels) != nullptr;
    const auto &levels = reading.content();
    const qint64 own = reading.ownLevel();

    // Without a power-levels event every member may send anything.
    const auto mayState = [&](const QString &type) {
        // The own level must reach the needed one: with 50 needed, 50 passes and 49 does not.
        // Without the event the threshold is 0.
        return joined && own >= (hasPowerLevels ? levels.eventLevel(type, true) : 0);
    };
    const auto mayMessage = [&](const QString &type) {
        return joined && own >= (hasPowerLevels ? levels.eventLevel(type, false) : 0);
    };

    RoomGroupRights rights;
    rights.canEditName = mayState(QStringLiteral("m.room.name"));
    rights.canEditTopic = mayState(QStringLiteral("m.room.topic"));
    rights.canEditAvatar = mayState(QStringLiteral("m.room.avatar"));
    rights.canChangePermissions = mayState(kPowerLevels);
    rights.canInvite = joined && own >= (hasPowerLevels ? levels.invite : 0);
    // Unlike the rights above, this does not depend on being joined.
    rights.isOwner = !input.ownUserId.isEmpty() && own == 100;

    const bool encrypted = room.isEncrypted();
    // In an encrypted room messages go out as m.room.encrypted, so that type's level decides. A
    // tombstone, which marks a replaced room, rules out sending.
    const bool maySend = (!encrypted || input.encryptionReady) && !room.tombstone().has_value() &&
                         mayMessage(encrypted ? QStringLiteral("m.room.encrypted") : QStringLiteral("m.room.message"));
    rights.isReadonly = !maySend || input.oneWayRecommendation;
    return rights;
}

} // namespace quelt::room
