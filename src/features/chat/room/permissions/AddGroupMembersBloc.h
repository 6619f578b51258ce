#pragma once

#include "Bloc.h"
#include "LinkSettings.h"
#include "MemberCandidates.h"
#include "UnionText.h"

#include <QPointer>

#include <variant>

namespace quelt::matrix {
class MatrixClient;
}

namespace quelt::room {

namespace detail {
inline QString usersText(const QList<MemberCandidate> &users)
{
    QStringList ids;
    for (const auto &user : users)
        ids << user.userId;
    return QLatin1Char('[') + ids.join(QStringLiteral(", ")) + QLatin1Char(']');
}
} // namespace detail

struct AddMembersGetUserList {
    static constexpr const char *unionName = "AddGroupMembersEvent";
    static constexpr const char *memberName = "getUserList";
    bool operator==(const AddMembersGetUserList &) const = default;
};
struct AddMembersGetRoomMembers {
    static constexpr const char *unionName = "AddGroupMembersEvent";
    static constexpr const char *memberName = "getRoomMembers";
    bool operator==(const AddMembersGetRoomMembers &) const = default;
};
struct AddMembersSearch {
    static constexpr const char *unionName = "AddGroupMembersEvent";
    static constexpr const char *memberName = "search";
    QString text;
    QString fields() const { return FieldList().add("text", text); }
    bool operator==(const AddMembersSearch &) const = default;
};
struct AddMembersInviteToGroup {
    static constexpr const char *unionName = "AddGroupMembersEvent";
    static constexpr const char *memberName = "inviteToGroup";
    QList<MemberCandidate> users;
    QString fields() const { return QStringLiteral("users: ") + detail::usersText(users); }
    bool operator==(const AddMembersInviteToGroup &) const = default;
};
struct AddMembersGetRoomInviteLink {
    static constexpr const char *unionName = "AddGroupMembersEvent";
    static constexpr const char *memberName = "getRoomInviteLink";
    bool operator==(const AddMembersGetRoomInviteLink &) const = default;
};
using AddGroupMembersEvent = std::variant<AddMembersGetUserList, AddMembersGetRoomMembers, AddMembersSearch,
                                          AddMembersInviteToGroup, AddMembersGetRoomInviteLink>;

struct AddMembersInitial {
    static constexpr const char *unionName = "AddGroupMembersState";
    static constexpr const char *memberName = "initial";
    bool operator==(const AddMembersInitial &) const = default;
};
struct AddMembersLoading {
    static constexpr const char *unionName = "AddGroupMembersState";
    static constexpr const char *memberName = "loading";
    bool operator==(const AddMembersLoading &) const = default;
};
struct AddMembersLoaded {
    static constexpr const char *unionName = "AddGroupMembersState";
    static constexpr const char *memberName = "loaded";
    QList<MemberCandidate> users;
    QString fields() const { return QStringLiteral("users: ") + detail::usersText(users); }
    bool operator==(const AddMembersLoaded &) const = default;
};
struct AddMembersRoomMembers {
    static constexpr const char *unionName = "AddGroupMembersState";
    static constexpr const char *memberName = "roomMembers";
    QList<MemberCandidate> users;
    QString fields() const { return QStringLiteral("users: ") + detail::usersText(users); }
    bool operator==(const AddMembersRoomMembers &) const = default;
};
struct AddMembersInvited {
    static constexpr const char *unionName = "AddGroupMembersState";
    static constexpr const char *memberName = "invited";
    bool operator==(const AddMembersInvited &) const = default;
};
struct AddMembersError {
    static constexpr const char *unionName = "AddGroupMembersState";
    static constexpr const char *memberName = "error";
    QString message;
    QString fields() const { return FieldList().add("message", message); }
    bool operator==(const AddMembersError &) const = default;
};
struct AddMembersRoomInviteLink {
    static constexpr const char *unionName = "AddGroupMembersState";
    static constexpr const char *memberName = "roomInviteLink";
    QString link;
    QString fields() const { return FieldList().add("link", link); }
    bool operator==(const AddMembersRoomInviteLink &) const = default;
};
using AddGroupMembersState = std::variant<AddMembersInitial, AddMembersLoading, AddMembersLoaded, AddMembersRoomMembers,
                                          AddMembersInvited, AddMembersError, AddMembersRoomInviteLink>;

// Where the picker's candidates come from and where its invitations go.
class IAddMembersRepository {
public:
    virtual ~IAddMembersRepository() = default;
    virtual QList<MemberCandidate> getContacts() = 0;
    virtual QList<MemberCandidate> search(const QString &text) = 0;
    virtual QList<MemberCandidate> getRoomUsers() = 0;
    // One invitation after another; the first failure ends it.
    virtual QCoro::Task<> inviteToGroup(QList<MemberCandidate> users) = 0;
    virtual QCoro::Task<QString> getRoomInviteLink() = 0;
};

// The picker over the signed-in client's local rooms: for a group being
// created (no room) or for an existing group room (its members left out,
// invitations and invite link).
class ClientAddMembersRepository final : public IAddMembersRepository {
public:
    // `recommendationRoomIds` gives the rooms of the recommendations tab at
    // the moment of each call.
    ClientAddMembersRepository(matrix::MatrixClient &client, QString roomId, LinkSettings links,
                               std::function<QSet<QString>()> recommendationRoomIds = {});

    QList<MemberCandidate> getContacts() override;
    QList<MemberCandidate> search(const QString &text) override;
    QList<MemberCandidate> getRoomUsers() override;
    QCoro::Task<> inviteToGroup(QList<MemberCandidate> users) override;
    QCoro::Task<QString> getRoomInviteLink() override;

    // A candidate's presence as the client holds it ("online",
    // "unavailable", "offline"); empty when the client has none.
    QString cachedPresence(const QString &userId) const;
    // Asks the server only for the users the client holds no presence for;
    // returns how many were asked. Failures leave a user without presence.
    QCoro::Task<int> fetchMissingPresence(QStringList userIds);

private:
    QPointer<matrix::MatrixClient> m_client;
    QString m_roomId; // empty while a group is being created
    LinkSettings m_links;
    std::function<QSet<QString>()> m_recommendationRoomIds;
};

class AddGroupMembersBloc final : public Bloc<AddGroupMembersEvent, AddGroupMembersState> {
    Q_OBJECT
public:
    explicit AddGroupMembersBloc(IAddMembersRepository &repository, QObject *parent = nullptr);

protected:
    QCoro::Task<> onEvent(AddGroupMembersEvent event) override;
    std::optional<AddGroupMembersState> errorStateFor(const std::exception_ptr &error) override;
    bool isKnownFailure(const std::exception_ptr &error) const override;

private:
    IAddMembersRepository &m_repository;
};

} // namespace quelt::room
