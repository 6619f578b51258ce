#include "RoomGroupMembersProvider.h"

#include "MatrixClient.h"

#include <QCoroSignal>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcRoomMembers, "quelt.room.members")

namespace quelt::room {

namespace {

// Stands in for a room the client no longer knows: not joined, so no right.
const matrix::Room &noRoom()
{
    static const matrix::Room room = [] {
        matrix::Room r;
        r.setMembership(QStringLiteral("leave"));
        return r;
    }();
    return room;
}

QStringList implicitCreators(const matrix::Room &room)
{
    if (const auto *create = room.stateEvent(QStringLiteral("m.room.create")))
        return {create->sender};
    return {};
}

} // namespace

void PowerLevelsSyncWait::complete(bool confirmed)
{
    if (m_done)
        return;
    m_done = true;
    m_confirmed = confirmed;
    emit finished();
}

RoomGroupMembersProvider::RoomGroupMembersProvider(matrix::MatrixClient &client, QString roomId, Clock &clock,
                                                   QObject *parent)
    : QObject(parent)
    , m_client(&client)
    , m_roomId(std::move(roomId))
    , m_clock(clock)
{
    connect(&client, &matrix::MatrixClient::synced, this, &RoomGroupMembersProvider::onSynced);
    // The own role is taken once, when the screen opens.
    m_rules.ownPermission = roleOfLevel(reading().ownLevel());
    readRolesFromRoomState();
}

RoomGroupMembersProvider::~RoomGroupMembersProvider()
{
    *m_alive = false;
    if (m_powerLevelsSynced)
        m_powerLevelsSynced->complete(false);
}

QString RoomGroupMembersProvider::ownUserId() const { return m_client ? m_client->userId() : QString(); }

RoomPowerReading RoomGroupMembersProvider::reading() const
{
    const auto *room = m_client ? m_client->room(m_roomId) : nullptr;
    return RoomPowerReading(room ? *room : noRoom(), ownUserId());
}

void RoomGroupMembersProvider::readRolesFromRoomState()
{
    m_rules.permissions.clear();
    const auto *room = m_client ? m_client->room(m_roomId) : nullptr;
    if (!room)
        return;
    const RoomPowerReading now(*room, ownUserId());
    for (const auto &member : room->members(QStringLiteral("join"))) {
        const QString id = member.userId.isEmpty() ? kUnknownMemberId : member.userId;
        m_rules.permissions.insert(id, roleOfLevel(now.userLevel(id)));
    }
}

bool RoomGroupMembersProvider::canBan() const { return reading().mayBan(); }
bool RoomGroupMembersProvider::canKick() const { return reading().mayKick(); }

bool RoomGroupMembersProvider::canChangeUserRole(const QString &memberId, PermissionRole role) const
{
    return m_rules.canChangeUserRole(reading(), memberId, role);
}

bool RoomGroupMembersProvider::canUnBanUser(const MemberRef &member) const
{
    return m_rules.canUnBanUser(reading(), member);
}

bool RoomGroupMembersProvider::canChange(const MemberRef &member) const
{
    return m_rules.canChange(reading(), member);
}

bool RoomGroupMembersProvider::canChangeListUsersRole(const QStringList &memberIds, PermissionRole role) const
{
    return m_rules.canChangeListUsersRole(reading(), memberIds, role);
}

bool RoomGroupMembersProvider::canUnbanUsersList(const QList<MemberRef> &members) const
{
    return m_rules.canUnbanUsersList(reading(), members);
}

void RoomGroupMembersProvider::onSynced(const matrix::SyncUpdate &update)
{
    if (update.sync && m_powerLevelsSynced && syncCarriesPowerLevels(*update.sync, m_roomId))
        m_powerLevelsSynced->complete(true);
}

QCoro::Task<bool> RoomGroupMembersProvider::setMemberPowerLevel(QString memberId, PermissionRole role)
{
    if (!canChangeUserRole(memberId, role))
        co_return false;
    auto alive = m_alive;
    auto wait = std::make_shared<PowerLevelsSyncWait>();
    if (m_powerLevelsSynced)
        m_powerLevelsSynced->complete(false);
    m_powerLevelsSynced = wait;
    auto timer = m_clock.createTimer();
    timer->setSingleShot(true);
    QObject::connect(timer.get(), &ClockTimer::timeout, wait.get(), [w = wait.get()] { w->complete(false); });
    try {
        const auto *room = m_client ? m_client->room(m_roomId) : nullptr;
        if (!room)
            throw std::runtime_error("the room is not known to the client");
        const auto *event = room->stateEvent(QStringLiteral("m.room.power_levels"));
        const auto content = powerLevelsWithMember(event ? event->content : QJsonObject(), implicitCreators(*room),
                                                   memberId, role);
        QPointer<matrix::MatrixClient> client = m_client;
        co_await client->setRoomState(m_roomId, QStringLiteral("m.room.power_levels"), QString(), content);
        if (!*alive)
            co_return false;
        timer->start(kConfirmWait);
        if (!wait->isDone())
            co_await qCoro(wait.get(), &PowerLevelsSyncWait::finished);
        if (!*alive)
            co_return false;
        if (!wait->confirmed()) {
            // No sync carried it in time (or a newer change took the slot):
            // whatever the room state now says is what the screen shows.
            qCInfo(lcRoomMembers) << "No confirming sync for a role change; roles re-read from room state";
            readRolesFromRoomState();
            emit confirmTimedOut();
            co_return false;
        }
        m_rules.permissions.insert(memberId, role);
        co_return true;
    } catch (const std::exception &error) {
        if (*alive)
            qCWarning(lcRoomMembers) << "Error setting member power level:" << error.what();
    }
    co_return false;
}

} // namespace quelt::room
