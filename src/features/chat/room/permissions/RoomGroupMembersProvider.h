#pragma once

#include "Clock.h"
#include "RoomPowerRules.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <memory>

namespace quelt::matrix {
class MatrixClient;
struct SyncUpdate;
} // namespace quelt::matrix

namespace quelt::room {

// Completed once by the first power-levels sync of the room after it was put
// in place, or by the time limit.
class PowerLevelsSyncWait : public QObject {
    Q_OBJECT
public:
    bool isDone() const { return m_done; }
    bool confirmed() const { return m_confirmed; }
    void complete(bool confirmed);

signals:
    void finished();

private:
    bool m_done = false;
    bool m_confirmed = false;
};

// The role state of one group room's members screen: each loaded member's
// role, the rules on what the signed-in user may do to a member, and the role
// change of one member with its wait for the confirming sync.
class RoomGroupMembersProvider : public QObject {
    Q_OBJECT
public:
    // How long a role change waits for the sync that carries it.
    static constexpr std::chrono::seconds kConfirmWait{30};

    RoomGroupMembersProvider(matrix::MatrixClient &client, QString roomId, Clock &clock = Clock::system(),
                             QObject *parent = nullptr);
    ~RoomGroupMembersProvider() override;

    const QString &roomId() const { return m_roomId; }
    QString ownUserId() const;
    const QHash<QString, PermissionRole> &permissions() const { return m_rules.permissions; }
    PermissionRole ownPermission() const { return m_rules.ownPermission; }

    // Maps every joined member the client knows to its role.
    void readRolesFromRoomState();

    bool canAddAdmins() const { return m_rules.canAddAdmins(); }
    bool canBan() const;
    bool canKick() const;
    bool canChangeUserRole(const QString &memberId, PermissionRole role) const;
    bool canUnBanUser(const MemberRef &member) const;
    bool canChange(const MemberRef &member) const;
    bool canChangeListUsersRole(const QStringList &memberIds, PermissionRole role) const;
    bool canUnbanUsersList(const QList<MemberRef> &members) const;

    // Sends the power-levels change and records the role once a sync carried
    // it. Never throws: refusals and failures are logged and leave the old
    // role; a change the rules forbid sends nothing. Returns whether the role
    // was recorded.
    QCoro::Task<bool> setMemberPowerLevel(QString memberId, PermissionRole role);

signals:
    // A role change gave up waiting for its sync: the roles were re-read
    // from the room state.
    void confirmTimedOut();

private:
    RoomPowerReading reading() const;
    void onSynced(const matrix::SyncUpdate &update);

    QPointer<matrix::MatrixClient> m_client;
    QString m_roomId;
    Clock &m_clock;
    RoleRules m_rules;
    std::shared_ptr<PowerLevelsSyncWait> m_powerLevelsSynced;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace quelt::room
