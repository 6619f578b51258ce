/*
 * Turns Matrix room data into the values the group info screen shows, and compares and prints
 * those values. The functions keep no state and change none of their arguments, so they can be
 * called in any order. Reading a room gives names, letters, member lists, counts and statuses;
 * planGroupEdit goes the other way and works out which edits differ from the room. Unknown input
 * falls back to a default instead of failing.
 */
#include "RoomGroupValues.h"

#include <QStringList>

namespace quelt::room {

// The comparison is exact and case-sensitive: "knock_restricted" gives knockRestricted, while
// "Invite" or an empty text ends up as publicRoom.
JoinRules joinRulesOf(const QString &joinRule)
{
    if (joinRule == QLatin1String("knock"))
        return JoinRules::knock;
    if (joinRule == QLatin1String("invite"))
        return JoinRules::invite;
    if (joinRule == QLatin1String("private"))
        return JoinRules::privateRoom;
    if (joinRule == QLatin1String("restricted"))
        return JoinRules::restricted;
    if (joinRule == QLatin1String("knock_restricted"))
        return JoinRules::knockRestricted;
    return JoinRules::publicRoom;
}

namespace {

// For printing only. It does not reverse joinRulesOf: knockRestricted prints as "knockRestricted",
// which joinRulesOf would read as public.
QString joinRulesName(JoinRules rules)
{
    // There is no default branch, so compilers that check enum switches can point out a rule added
    // later without a name.
    switch (rules) {
    case JoinRules::knock:
        return QStringLiteral("knock");
    case JoinRules::invite:
        return QStringLiteral("invite");
    case JoinRules::privateRoom:
        return QStringLiteral("private");
    case JoinRules::restricted:
        return QStringLiteral("restricted");
    case JoinRules::knockRestricted:
        return QStringLiteral("knockRestricted");
    case JoinRules::publicRoom:
        break;
    }
    return QStringLiteral("public");
}

// Keeps a missing value apart from an empty one: the first prints "null", the second prints
// nothing.
QString optionalText(const std::optional<QString> &value) { return value ? *value : QStringLiteral("null"); }

} // namespace

// Members are compared by position and by four fields only, so the same members in another order
// make the models unequal.
bool operator==(const RoomInfoModel &a, const RoomInfoModel &b)
{
    const auto sameMember = [](const matrix::RoomMember &x, const matrix::RoomMember &y) {
        return x.userId == y.userId && x.membership == y.membership && x.displayName == y.displayName &&
               x.avatarUrl == y.avatarUrl;
    };
    if (a.participants.size() != b.participants.size())
        return false;
    // The sizes are equal by now, so one index is valid in both lists.
    for (qsizetype i = 0; i < a.participants.size(); ++i) {
        if (!sameMember(a.participants[i], b.participants[i]))
            return false;
    }
    return a.roomId == b.roomId && a.roomName == b.roomName && a.roomChar == b.roomChar &&
           a.joinRules == b.joinRules && a.roomAvatarUrl == b.roomAvatarUrl && a.inviteLink == b.inviteLink &&
           a.topic == b.topic;
}

QString RoomInfoModel::toString() const
{
    QStringList ids;
    for (const auto &member : participants)
        ids << member.userId;
    // All values go into one arg() call, which fills the places in a single pass. With chained
    // calls, a room named "%1" would have its own text replaced.
    return QStringLiteral("RoomInfoModel(participants: [%1], roomId: %2, roomName: %3, roomChar: %4, joinRules: %5, "
                          "roomAvatarUrl: %6, inviteLink: %7, topic: %8)")
        .arg(ids.join(QStringLiteral(", ")), roomId, roomName, roomChar, joinRulesName(joinRules),
             optionalText(roomAvatarUrl), optionalText(inviteLink), optionalText(topic));
}

QString EditPhotoModel::toString() const
{
    return QStringLiteral("EditPhotoModel(roomId: %1, roomName: %2, roomChar: %3, roomAvatarUrl: %4)")
        .arg(roomId, roomName, roomChar, optionalText(roomAvatarUrl));
}

QString groupNameOf(const QString &name) { return name.isEmpty() ? QStringLiteral("Group") : name; }

QString groupCharOf(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("G");
    // QString counts UTF-16 units, and an emoji takes two. Cutting after one unit would leave half
    // a character, so a leading pair gives length 2 and "Team" gives 1.
    const int length = name.size() > 1 && name.at(0).isHighSurrogate() && name.at(1).isLowSurrogate() ? 2 : 1;
    return name.left(length);
}

bool isPrivateGroup(const std::optional<RoomInfoModel> &info)
{
    return info && (info->joinRules == JoinRules::privateRoom || info->joinRules == JoinRules::invite);
}

// Members who left or were banned are dropped, as is any membership not named here.
QList<matrix::RoomMember> groupParticipants(const matrix::Room &room)
{
    QList<matrix::RoomMember> out;
    for (const auto &member : room.members()) {
        if (member.membership == QLatin1String("join") || member.membership == QLatin1String("invite") ||
            member.membership == QLatin1String("knock"))
            out << member;
    }
    return out;
}

QString membersCountText(qint64 count)
{
    if (count == 1)
        return QStringLiteral("1 member");
    return QStringLiteral("%1 members").arg(count);
}

// With 25 listed, 30 joined and a limit of 20, `shown` is 20: 20 rows and "And 10 more". With only
// 5 listed, the rows fall to 5 but the line still says 10, since it counts from the joined number.
// With 12 listed and 10 joined, 10 rows show and no line.
ShownMemberRows shownMemberRows(int listedRows, qint64 joinedCount, int limit)
{
    // A negative count is taken as zero, which gives no rows and no line.
    const qint64 joined = std::max<qint64>(joinedCount, 0);
    const qint64 shown = std::min<qint64>(joined, limit);
    ShownMemberRows out;
    out.rows = int(std::min<qint64>(shown, std::max(listedRows, 0)));
    if (shown < joined)
        out.moreText = QStringLiteral("And %1 more").arg(joined - shown);
    return out;
}

// An unknown or empty membership also gives nullopt, so callers treat it like a joined member and
// go on to presence.
std::optional<UserStatus> statusOfMembership(const QString &membership)
{
    if (membership == QLatin1String("ban"))
        return UserStatus::ban;
    if (membership == QLatin1String("invite"))
        return UserStatus::invite;
    if (membership == QLatin1String("knock"))
        return UserStatus::knock;
    if (membership == QLatin1String("leave"))
        return UserStatus::leave;
    return std::nullopt;
}

UserStatus rowStatusOfPresence(const QString &presence)
{
    if (presence == QLatin1String("online"))
        return UserStatus::online;
    if (presence == QLatin1String("unavailable"))
        return UserStatus::recently;
    return UserStatus::offline;
}

QString chainLabel(const QString &blockchain, bool isVenom)
{
    if (isVenom && blockchain == QLatin1String("everscale"))
        return QStringLiteral("venom");
    return blockchain;
}

GroupEditPlan planGroupEdit(const matrix::Room &room, bool hasPhoto, bool deletePicture, const QString &name,
                            const QString &topic)
{
    GroupEditPlan plan;
    // Deleting wins: with both flags set the plan removes the picture and the photo is not
    // uploaded.
    if (deletePicture)
        plan.picture = GroupEditPlan::Picture::remove;
    else if (hasPhoto)
        plan.picture = GroupEditPlan::Picture::upload;
    // An emptied field means no change, so a plan can replace a name or topic but not clear one.
    // If nothing differs, isEmpty() is true.
    if (!name.isEmpty() && name != room.name())
        plan.name = name;
    if (!topic.isEmpty() && topic != room.topic())
        plan.topic = topic;
    return plan;
}

// One mention in any of the three lists is enough; what changed in the room is not looked at.
bool syncNamesRoom(const matrix::SyncResponse &sync, const QString &roomId)
{
    for (const auto &room : sync.joined) {
        if (room.roomId == roomId)
            return true;
    }
    for (const auto &room : sync.invited) {
        if (room.roomId == roomId)
            return true;
    }
    for (const auto &room : sync.left) {
        if (room.roomId == roomId)
            return true;
    }
    return false;
}

} // namespace quelt::room
