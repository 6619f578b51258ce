#include "RoomPowerRules.h"

#include <QJsonArray>

namespace quelt::room {

namespace {

const QString kPowerLevelsType = QStringLiteral("m.room.power_levels");

// "room_version" read as an integer; 0 when it is not a plain number.
int roomVersionNumber(const QString &version)
{
    bool ok = false;
    const int number = version.toInt(&ok);
    return ok ? number : 0;
}

} // namespace

QString toString(PermissionRole role)
{
    switch (role) {
    case PermissionRole::administration:
        return QStringLiteral("PermissionRole.administration");
    case PermissionRole::moderation:
        return QStringLiteral("PermissionRole.moderation");
    case PermissionRole::user:
        break;
    }
    return QStringLiteral("PermissionRole.user");
}

qint64 levelOfRole(PermissionRole role)
{
    switch (role) {
    case PermissionRole::administration:
        return 100;
    case PermissionRole::moderation:
        return 50;
    case PermissionRole::user:
        break;
    }
    return 0;
}

PermissionRole roleOfLevel(qint64 level)
{
    if (level >= 100)
        return PermissionRole::administration;
    if (level >= 50)
        return PermissionRole::moderation;
    return PermissionRole::user;
}

RoomPowerReading::RoomPowerReading(const matrix::Room &room, QString ownUserId)
    : m_content(room.powerLevels())
    , m_ownUserId(std::move(ownUserId))
    , m_hasEvent(room.stateEvent(kPowerLevelsType) != nullptr)
    , m_joined(room.membership() == QLatin1String("join"))
{
    if (const auto *create = room.stateEvent(QStringLiteral("m.room.create"))) {
        m_createSender = create->sender;
        if (const auto content = create->as<matrix::CreateContent>();
            content && roomVersionNumber(content->roomVersion) > 11) {
            m_creators << create->sender << content->additionalCreators;
        }
    }
    // Asked for every member row: taken once per reading.
    m_ownLevel = userLevel(m_ownUserId);
    m_mayChangePowerLevels = maySendState(QStringLiteral("m.room.power_levels"));
}

qint64 RoomPowerReading::userLevel(const QString &userId) const
{
    if (m_creators.contains(userId))
        return kCreatorLevel;
    // The client's reading already applies "users", then "users_default",
    // and without a power-levels event gives the creator 100.
    return m_content.userLevel(userId);
}

bool RoomPowerReading::mayBan() const { return m_joined && ownLevel() >= m_content.ban; }

bool RoomPowerReading::mayKick() const { return m_joined && ownLevel() >= m_content.kick; }

bool RoomPowerReading::maySendState(const QString &type) const
{
    return m_joined && ownLevel() >= m_content.eventLevel(type, true);
}

bool RoleRules::canChangeUserRole(const RoomPowerReading &reading, const QString &memberId,
                                  PermissionRole role) const
{
    if (!reading.mayChangePowerLevels())
        return false;
    const auto current = permissions.constFind(memberId);
    if (current == permissions.constEnd() || *current == role)
        return false;
    // An administrator's role is changed by nobody but that administrator.
    if (*current == PermissionRole::administration)
        return memberId == reading.ownUserId();
    if (role == PermissionRole::administration)
        return canAddAdmins();
    return true;
}

bool RoleRules::canUnBanUser(const RoomPowerReading &reading, const MemberRef &member) const
{
    if (!reading.mayBan() || member.membership != QLatin1String("ban"))
        return false;
    const auto role = permissions.constFind(member.id());
    return role == permissions.constEnd() || *role != PermissionRole::administration || canAddAdmins();
}

bool RoleRules::canChange(const RoomPowerReading &reading, const MemberRef &member) const
{
    if (canUnBanUser(reading, member))
        return true;
    const QString id = member.id();
    const bool isAdmin = permissions.value(id, PermissionRole::user) == PermissionRole::administration;
    const bool isSelf = id == reading.ownUserId();
    if ((!isAdmin || isSelf) && (reading.mayKick() || reading.mayBan()))
        return true;
    for (const auto role : {PermissionRole::administration, PermissionRole::moderation, PermissionRole::user}) {
        if (canChangeUserRole(reading, id, role))
            return true;
    }
    return false;
}

bool RoleRules::canChangeListUsersRole(const RoomPowerReading &reading, const QStringList &memberIds,
                                       PermissionRole role) const
{
    for (const auto &id : memberIds) {
        if (!canChangeUserRole(reading, id, role))
            return false;
    }
    return true;
}

bool RoleRules::canUnbanUsersList(const RoomPowerReading &reading, const QList<MemberRef> &members) const
{
    for (const auto &member : members) {
        if (!canUnBanUser(reading, member))
            return false;
    }
    return true;
}

QJsonObject powerLevelsWithMember(const QJsonObject &current, const QStringList &creatorsWithoutEvent,
                                  const QString &memberId, PermissionRole role)
{
    QJsonObject content = current; // a value copy: the room's own state stays untouched
    QJsonObject users;
    if (const auto existing = content.value(QLatin1String("users")); existing.isObject())
        users = existing.toObject();
    if (current.isEmpty()) {
        for (const auto &creator : creatorsWithoutEvent)
            users.insert(creator, 100);
    }
    users.insert(memberId, levelOfRole(role));
    content.insert(QLatin1String("users"), users);
    return content;
}

bool syncCarriesPowerLevels(const matrix::SyncResponse &sync, const QString &roomId)
{
    for (const auto &joined : sync.joined) {
        if (joined.roomId != roomId)
            continue;
        const auto isPowerLevels = [](const matrix::MatrixEvent &event) { return event.type == kPowerLevelsType; };
        if (std::any_of(joined.timeline.begin(), joined.timeline.end(), isPowerLevels)
            || std::any_of(joined.state.begin(), joined.state.end(), isPowerLevels))
            return true;
    }
    return false;
}

} // namespace quelt::room
