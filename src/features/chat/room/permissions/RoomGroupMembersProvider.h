#pragma once

#include "Clock.h"
#include "RoomPowerRules.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <memory>
#include <optional>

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

// One joined member as the members screen lists it, with the lower-case
// forms the search compares, made once per load.
struct GroupMember {
    QString userId; // empty when the member event had no state key
    QString displayName;
    QString avatarUrl;
    QString name; // display name, else id, else the unknown id
    QString lowerName; // lower-case display name ("" without one)
    QString lowerId;

    QString id() const { return userId.isEmpty() ? kUnknownMemberId : userId; }
};

// The members in name order (display name, else id, else the unknown id),
// compared by plain code units: upper case before lower case, no locale.
QList<GroupMember> sortedGroupMembers(const QList<matrix::RoomMember> &joined);

// The three tab lists for a lower-cased query (empty: no search).
struct FilteredMemberLists {
    QList<GroupMember> members;
    QList<GroupMember> moderators;
    QList<GroupMember> admins;
};
FilteredMemberLists filterGroupMembers(const QList<GroupMember> &members,
                                       const QHash<QString, PermissionRole> &roles, const QString &lowerQuery);

// What a selection of members allows, recomputed when the selection changes.
struct SelectionFlags {
    bool canKick = false;
    bool canBan = false;
    bool canUnban = false;
    bool canSetAdmin = false;
    bool canSetModerator = false;
    bool canSetUser = false;

    // Unblocking alone does not show the action bar.
    bool bottomBarVisible() const { return canBan || canKick || canSetAdmin || canSetModerator || canSetUser; }
    friend bool operator==(const SelectionFlags &, const SelectionFlags &) = default;
};

// The state of one group room's members screen: the joined members in name
// order with their roles, the search over them and its three filtered lists,
// the rules on what the signed-in user may do to a member, the role change of
// one member with its wait for the confirming sync, and the bulk actions
// that change, remove, block or unblock members one at a time.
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

    // --- Members list ---
    const QList<GroupMember> &members() const { return m_members; }
    const std::optional<QString> &searchQuery() const { return m_searchQuery; }
    bool isLoading() const { return m_loading; }
    bool isProcessing() const { return m_processing; }
    bool isDisposed() const { return m_disposed; }

    // Reads the joined members, sorts them by name in code-unit order and
    // maps each to its role. Never throws: a failure is logged and leaves
    // the lists as they were. `cache` is whether fetched member events may be
    // kept by the client.
    QCoro::Task<> loadMembers(bool cache = true);
    // Lower-cases the text (none or empty: no search) and notifies.
    void searchMembers(const std::optional<QString> &text);

    // Each kept in name order; the filtered ones are worked out once per
    // query, load and role change, not at each read.
    QList<GroupMember> admins() const;
    QList<GroupMember> moderators() const;
    const QList<GroupMember> &filteredMembers() const;
    const QList<GroupMember> &filteredModerators() const;
    const QList<GroupMember> &filteredAdmins() const;
    static bool matches(const GroupMember &member, const QString &lowerQuery);

    // The homeserver address of a member picture's square thumbnail; empty
    // for no picture or an address that is not an mxc one.
    QString thumbnailUrl(const QString &mxc, int side) const;

    // What the members selected (in selection order) allow.
    SelectionFlags selectionFlags(const QList<MemberRef> &selected) const;

    // Bulk actions, one member after the other; each returns at once while a
    // load or another bulk action runs. They never throw: a member that may
    // not be changed is skipped, a refused request is logged and the next
    // member follows. Ban, kick and unban reload the members once at the end.
    QCoro::Task<> setMembersPermissionRole(QStringList memberIds, PermissionRole role);
    QCoro::Task<> ban(QStringList memberIds);
    QCoro::Task<> kick(QStringList memberIds);
    QCoro::Task<> unBan(QStringList memberIds);

    // After it nothing is notified; running bulk actions finish their
    // requests quietly.
    void dispose();

signals:
    // Members, roles, the search or the busy flags changed.
    void changed();
    // A role change gave up waiting for its sync: the roles were re-read
    // from the room state.
    void confirmTimedOut();

private:
    enum class MemberAction { ban, kick, unban };

    RoomPowerReading reading() const;
    void onSynced(const matrix::SyncUpdate &update);
    void notify();
    void invalidateLists() { m_listsDirty = true; }
    void rebuildLists() const;
    QCoro::Task<> runMemberAction(QStringList memberIds, MemberAction action);

    QPointer<matrix::MatrixClient> m_client;
    QString m_roomId;
    Clock &m_clock;
    RoleRules m_rules;
    std::shared_ptr<PowerLevelsSyncWait> m_powerLevelsSynced;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    QList<GroupMember> m_members;
    std::optional<QString> m_searchQuery;
    bool m_loading = false;
    bool m_processing = false;
    bool m_disposed = false;
    mutable bool m_listsDirty = true;
    mutable FilteredMemberLists m_filtered;
};

} // namespace quelt::room
