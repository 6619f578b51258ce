#pragma once

#include "Room.h"

#include <QString>

namespace quelt::room {

// What the signed-in user may do in a group, read from the room's power
// levels at one moment. Take a fresh reading whenever a view asks: power
// levels change with every sync.
struct RoomGroupRights {
    bool canEditName = false;
    bool canEditTopic = false;
    bool canEditAvatar = false;
    bool canChangePermissions = false;
    bool canInvite = false;
    // Exactly level 100: a higher level (a creator of a newer room version)
    // does not count.
    bool isOwner = false;
    // No right to send ordinary messages, or a one-way recommendation.
    bool isReadonly = true;

    bool canEdit() const { return canEditName || canEditTopic || canEditAvatar; }
};

struct RoomGroupRightsInput {
    QString ownUserId;
    // The client's end-to-end encryption is ready (matters in encrypted rooms).
    bool encryptionReady = false;
    // A recommendation for this room exists and is one-way.
    bool oneWayRecommendation = false;
};

RoomGroupRights readRoomGroupRights(const matrix::Room &room, const RoomGroupRightsInput &input);

// A member's level as the room's power levels give it.
qint64 memberLevel(const matrix::Room &room, const QString &userId);

} // namespace quelt::room
