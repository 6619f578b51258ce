#pragma once

#include "Room.h"
#include "SyncResponse.h"
#include "UserInfoModel.h"

#include <QList>
#include <QString>

#include <optional>

namespace quelt::room {

enum class JoinRules { publicRoom, knock, invite, privateRoom, restricted, knockRestricted };

// The room's join rule read by name; public for none or an unknown one.
JoinRules joinRulesOf(const QString &joinRule);

// One group as the group info screen shows it.
struct RoomInfoModel {
    QList<matrix::RoomMember> participants; // join, invite and knock
    QString roomId;
    QString roomName;
    QString roomChar;
    JoinRules joinRules = JoinRules::publicRoom;
    std::optional<QString> roomAvatarUrl;
    std::optional<QString> inviteLink;
    std::optional<QString> topic;

    friend bool operator==(const RoomInfoModel &a, const RoomInfoModel &b);
    QString toString() const;
};

// The header editor's picture, name and letter.
struct EditPhotoModel {
    QString roomId;
    QString roomName;
    QString roomChar;
    std::optional<QString> roomAvatarUrl;

    friend bool operator==(const EditPhotoModel &, const EditPhotoModel &) = default;
    QString toString() const;
};

// "Group" for a room without a name (or an empty one), else the name.
QString groupNameOf(const QString &name);
// The name's first character (a whole surrogate pair), "G" for an empty one.
QString groupCharOf(const QString &name);

// The header and settings block read a group as private only once its info
// is loaded and its join rule is private or invite.
bool isPrivateGroup(const std::optional<RoomInfoModel> &info);

// The members the screen lists: join, invite and knock, in the room's order.
QList<matrix::RoomMember> groupParticipants(const matrix::Room &room);

// The member count of the header's kind line: "0 members", "1 member", "N members".
QString membersCountText(qint64 count);

// How many rows the member list shows and the "And N more" line under them
// (empty when none): at most `limit` rows and never more than the joined
// count, which is all the more line counts.
struct ShownMemberRows {
    int rows = 0;
    QString moreText;
};
ShownMemberRows shownMemberRows(int listedRows, qint64 joinedCount, int limit = 20);

// The status a member row shows for a membership other than join; nullopt
// for join (presence decides).
std::optional<UserStatus> statusOfMembership(const QString &membership);
// Presence read as a row status: online, unavailable as recently, else offline.
UserStatus rowStatusOfPresence(const QString &presence);

// The token gate's chain label: "venom" for an "everscale" gate on a Venom
// network, else the stored blockchain text.
QString chainLabel(const QString &blockchain, bool isVenom);

// The changes a save sends: only non-empty fields that differ from the room's
// current values; the picture is deleted, replaced or left.
struct GroupEditPlan {
    enum class Picture { keep, remove, upload };
    Picture picture = Picture::keep;
    std::optional<QString> name;
    std::optional<QString> topic;

    bool isEmpty() const { return picture == Picture::keep && !name && !topic; }
};
GroupEditPlan planGroupEdit(const matrix::Room &room, bool hasPhoto, bool deletePicture, const QString &name,
                            const QString &topic);

// A processed sync names the room among its joined, invited or left rooms.
bool syncNamesRoom(const matrix::SyncResponse &sync, const QString &roomId);

} // namespace quelt::room
