#include "RoomGroupMembersProvider.h"

#include "MatrixClient.h"
#include "MatrixUriExt.h"
#include "SyncResponse.h"

#include <algorithm>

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

bool syncCarriesMembership(const matrix::SyncResponse &sync, const QString &roomId)
{
    const auto isMember = [](const matrix::MatrixEvent &event) { return event.type == QLatin1String("m.room.member"); };
    for (const auto &joined : sync.joined) {
        if (joined.roomId == roomId)
            return std::any_of(joined.timeline.begin(), joined.timeline.end(), isMember) ||
                   std::any_of(joined.state.begin(), joined.state.end(), isMember);
    }
    return false;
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
    // Syncs name only the members their events need: the list shows those
    // at once and the whole list once the client has fetched it.
    connect(&client, &matrix::MatrixClient::roomMembersLoaded, this, [this](const QString &roomId) {
        if (roomId == m_roomId && !m_processing && !m_disposed)
            loadMembers(false);
    });
    client.fetchMembersInBackground(m_roomId);
    // The own role is taken once, when the screen opens.
    m_rules.ownPermission = roleOfLevel(reading().ownLevel());
    readRolesFromRoomState();
    loadMembers(true);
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
    invalidateLists();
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
    if (!update.sync)
        return;
    if (m_powerLevelsSynced && syncCarriesPowerLevels(*update.sync, m_roomId))
        m_powerLevelsSynced->complete(true);
    // Someone joined, left or was removed: the list follows (a running bulk
    // action reloads at its end anyway).
    if (!m_loading && !m_processing && !m_disposed && syncCarriesMembership(*update.sync, m_roomId))
        loadMembers(false);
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
        const auto content = powerLevelsWithMember(event ? event->content.object() : QJsonObject(), implicitCreators(*room),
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
        invalidateLists();
        co_return true;
    } catch (const std::exception &error) {
        if (*alive)
            qCWarning(lcRoomMembers) << "Error setting member power level:" << error.what();
    }
    co_return false;
}

QList<GroupMember> sortedGroupMembers(const QList<matrix::RoomMember> &joined)
{
    QList<GroupMember> loaded;
    loaded.reserve(joined.size());
    for (const auto &member : joined) {
        GroupMember row;
        row.userId = member.userId;
        row.displayName = member.displayName;
        row.avatarUrl = member.avatarUrl;
        row.name = !member.displayName.isEmpty() ? member.displayName
                   : !member.userId.isEmpty()    ? member.userId
                                                 : kUnknownMemberId;
        row.lowerName = member.displayName.toLower();
        row.lowerId = member.userId.toLower();
        loaded.append(std::move(row));
    }
    std::stable_sort(loaded.begin(), loaded.end(),
                     [](const GroupMember &a, const GroupMember &b) { return a.name < b.name; });
    return loaded;
}

FilteredMemberLists filterGroupMembers(const QList<GroupMember> &members,
                                       const QHash<QString, PermissionRole> &roles, const QString &lowerQuery)
{
    FilteredMemberLists out;
    const bool all = lowerQuery.isEmpty();
    for (const auto &m : members) {
        if (!all && !RoomGroupMembersProvider::matches(m, lowerQuery))
            continue;
        out.members.append(m);
        switch (roles.value(m.id(), PermissionRole::user)) {
        case PermissionRole::administration:
            out.admins.append(m);
            break;
        case PermissionRole::moderation:
            out.moderators.append(m);
            break;
        case PermissionRole::user:
            break;
        }
    }
    return out;
}

void RoomGroupMembersProvider::notify()
{
    if (!m_disposed)
        emit changed();
}

void RoomGroupMembersProvider::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    if (m_client)
        disconnect(m_client, nullptr, this, nullptr);
}

QCoro::Task<> RoomGroupMembersProvider::loadMembers(bool cache)
{
    // The client's list answers both forms of the request: it holds every
    // member once fetched (asked for when the screen opened), and is
    // re-read when that completes.
    Q_UNUSED(cache);
    m_loading = true;
    notify();
    try {
        const auto *room = m_client ? m_client->room(m_roomId) : nullptr;
        if (!room)
            throw std::runtime_error("the room is not known to the client");
        const RoomPowerReading now(*room, ownUserId());
        QList<GroupMember> loaded = sortedGroupMembers(room->members(QStringLiteral("join")));
        QHash<QString, PermissionRole> roles;
        roles.reserve(loaded.size());
        for (const auto &member : loaded)
            roles.insert(member.id(), roleOfLevel(now.userLevel(member.id())));
        m_members = std::move(loaded);
        m_rules.permissions = std::move(roles);
        invalidateLists();
    } catch (const std::exception &error) {
        qCWarning(lcRoomMembers).noquote() << "Error loading members:" << error.what();
    }
    m_loading = false;
    notify();
    co_return;
}

void RoomGroupMembersProvider::searchMembers(const std::optional<QString> &text)
{
    if (text)
        m_searchQuery = text->toLower();
    else
        m_searchQuery.reset();
    invalidateLists();
    notify();
}

bool RoomGroupMembersProvider::matches(const GroupMember &member, const QString &lowerQuery)
{
    return member.lowerName.contains(lowerQuery) || member.lowerId.contains(lowerQuery);
}

QList<GroupMember> RoomGroupMembersProvider::admins() const
{
    QList<GroupMember> out;
    for (const auto &m : m_members)
        if (m_rules.permissions.value(m.id(), PermissionRole::user) == PermissionRole::administration)
            out.append(m);
    return out;
}

QList<GroupMember> RoomGroupMembersProvider::moderators() const
{
    QList<GroupMember> out;
    for (const auto &m : m_members)
        if (m_rules.permissions.value(m.id(), PermissionRole::user) == PermissionRole::moderation)
            out.append(m);
    return out;
}

void RoomGroupMembersProvider::rebuildLists() const
{
    if (!m_listsDirty)
        return;
    m_listsDirty = false;
    m_filtered = filterGroupMembers(m_members, m_rules.permissions, m_searchQuery.value_or(QString()));
}

const QList<GroupMember> &RoomGroupMembersProvider::filteredMembers() const
{
    rebuildLists();
    return m_filtered.members;
}

const QList<GroupMember> &RoomGroupMembersProvider::filteredModerators() const
{
    rebuildLists();
    return m_filtered.moderators;
}

const QList<GroupMember> &RoomGroupMembersProvider::filteredAdmins() const
{
    rebuildLists();
    return m_filtered.admins;
}

QString RoomGroupMembersProvider::thumbnailUrl(const QString &mxc, int side) const
{
    if (mxc.isEmpty() || !m_client)
        return {};
    return MatrixUriExt::getThumbnailUriV1(QUrl(mxc), m_client->cachedMediaEndpoints(), side, side)
        .toString(QUrl::FullyEncoded);
}

SelectionFlags RoomGroupMembersProvider::selectionFlags(const QList<MemberRef> &selected) const
{
    SelectionFlags flags;
    if (selected.isEmpty())
        return flags;
    QStringList ids;
    QStringList admins;
    for (const auto &member : selected) {
        ids.append(member.id());
        if (m_rules.permissions.value(member.id(), PermissionRole::user) == PermissionRole::administration)
            admins.append(member.id());
    }
    const RoomPowerReading now = reading();
    flags.canUnban = m_rules.canUnbanUsersList(now, selected);
    if (m_rules.ownPermission == PermissionRole::administration && admins.size() == 1 &&
        admins.first() == ownUserId()) {
        flags.canKick = true;
        flags.canBan = true;
        flags.canSetModerator = true;
        flags.canSetUser = true;
        return flags;
    }
    if (!admins.isEmpty())
        return flags;
    flags.canKick = now.mayKick();
    flags.canBan = now.mayBan();
    flags.canSetAdmin = m_rules.canChangeListUsersRole(now, ids, PermissionRole::administration);
    flags.canSetModerator = m_rules.canChangeListUsersRole(now, ids, PermissionRole::moderation);
    flags.canSetUser = m_rules.canChangeListUsersRole(now, ids, PermissionRole::user);
    return flags;
}

QCoro::Task<> RoomGroupMembersProvider::setMembersPermissionRole(QStringList memberIds, PermissionRole role)
{
    if (m_loading || m_processing)
        co_return;
    auto alive = m_alive;
    m_processing = true;
    notify();
    for (const auto &id : memberIds) {
        // Each change waits for its confirming sync before the next is sent.
        co_await setMemberPowerLevel(id, role);
        if (!*alive)
            co_return;
    }
    m_processing = false;
    notify();
}

QCoro::Task<> RoomGroupMembersProvider::ban(QStringList memberIds)
{
    return runMemberAction(std::move(memberIds), MemberAction::ban);
}

QCoro::Task<> RoomGroupMembersProvider::kick(QStringList memberIds)
{
    return runMemberAction(std::move(memberIds), MemberAction::kick);
}

QCoro::Task<> RoomGroupMembersProvider::unBan(QStringList memberIds)
{
    return runMemberAction(std::move(memberIds), MemberAction::unban);
}

QCoro::Task<> RoomGroupMembersProvider::runMemberAction(QStringList memberIds, MemberAction action)
{
    if (m_loading || m_processing)
        co_return;
    auto alive = m_alive;
    QPointer<matrix::MatrixClient> client = m_client;
    const QString roomId = m_roomId;
    m_processing = true;
    notify();
    for (const auto &id : memberIds) {
        if (!*alive || !client)
            break;
        // The right is read live: it may have gone since the screen opened.
        const bool allowed = action == MemberAction::kick ? canKick() : canBan();
        if (!allowed)
            continue;
        try {
            switch (action) {
            case MemberAction::ban:
                co_await client->banUser(roomId, id);
                break;
            case MemberAction::kick:
                co_await client->kickUser(roomId, id);
                break;
            case MemberAction::unban:
                co_await client->unbanUser(roomId, id);
                break;
            }
        } catch (const std::exception &error) {
            const char *what = action == MemberAction::ban    ? "Error on ban user "
                               : action == MemberAction::kick ? "Error on kick user "
                                                              : "Error on unban user ";
            qCWarning(lcRoomMembers).noquote().nospace() << what << id << ": " << error.what();
        }
    }
    if (!*alive)
        co_return;
    co_await loadMembers(false);
    if (!*alive)
        co_return;
    m_processing = false;
    notify();
}

} // namespace quelt::room
