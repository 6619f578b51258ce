#include "AddGroupMembersBloc.h"

#include "Await.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::room;
using quelt::test::await;

namespace {

MemberCandidate user(const QString &id) { return {id, id.mid(1), {}, QStringLiteral("join")}; }

// Invitations go through one at a time; the users listed in `refused` fail.
class FakeRepository final : public IAddMembersRepository {
public:
    QList<MemberCandidate> getContacts() override { return contacts; }
    QList<MemberCandidate> search(const QString &text) override
    {
        searches << text;
        return matchingCandidates(contacts, text);
    }
    QList<MemberCandidate> getRoomUsers() override { return {}; }
    QCoro::Task<> inviteToGroup(QList<MemberCandidate> users) override
    {
        for (const auto &u : users) {
            if (refused.contains(u.userId))
                throw std::runtime_error(("invite refused: " + u.userId).toStdString());
            invited << u.userId;
        }
        co_return;
    }
    QCoro::Task<QString> getRoomInviteLink() override
    {
        if (linkFails)
            throw std::runtime_error("no link");
        co_return QStringLiteral("https://example.org/#/room/!abc:example.org");
    }

    QList<MemberCandidate> contacts{user("@ann:x"), user("@bob:x")};
    QStringList searches;
    QStringList invited;
    QSet<QString> refused;
    bool linkFails = false;
};

QStringList statesOf(AddGroupMembersBloc &bloc, const AddGroupMembersEvent &event)
{
    QStringList states;
    QObject::connect(&bloc, &BlocBase::stateChanged, &bloc, [&] { states << bloc.stateText(); });
    await(bloc.dispatch(event));
    QObject::disconnect(&bloc, &BlocBase::stateChanged, &bloc, nullptr);
    return states;
}

} // namespace

TEST(AddGroupMembersBloc, InvitationsStopAtTheFirstFailure)
{
    const struct {
        const char *name;
        QList<MemberCandidate> users;
        QSet<QString> refused;
        QStringList invited;
        QStringList states;
    } cases[] = {
        {"second of three refused",
         {user("@a:x"), user("@b:x"), user("@c:x")},
         {"@b:x"},
         {"@a:x"},
         {"AddGroupMembersState.loading()", "AddGroupMembersState.error(message: invite refused: @b:x)"}},
        {"all accepted",
         {user("@a:x"), user("@b:x")},
         {},
         {"@a:x", "@b:x"},
         {"AddGroupMembersState.loading()", "AddGroupMembersState.invited()"}},
        {"nobody", {}, {}, {}, {"AddGroupMembersState.loading()", "AddGroupMembersState.invited()"}},
    };
    for (const auto &c : cases) {
        FakeRepository repository;
        repository.refused = c.refused;
        AddGroupMembersBloc bloc(repository);
        EXPECT_EQ(statesOf(bloc, AddMembersInviteToGroup{c.users}), c.states) << c.name;
        EXPECT_EQ(repository.invited, c.invited) << c.name;
    }
}

TEST(AddGroupMembersBloc, ListsAndTheInviteLink)
{
    FakeRepository repository;
    AddGroupMembersBloc bloc(repository);
    EXPECT_EQ(statesOf(bloc, AddMembersGetUserList{}),
              (QStringList{"AddGroupMembersState.loading()", "AddGroupMembersState.loaded(users: [@ann:x, @bob:x])"}));
    EXPECT_EQ(statesOf(bloc, AddMembersSearch{"@an"}),
              (QStringList{"AddGroupMembersState.loading()", "AddGroupMembersState.loaded(users: [@ann:x])"}));
    // No loading before the room's members.
    EXPECT_EQ(statesOf(bloc, AddMembersGetRoomMembers{}), (QStringList{"AddGroupMembersState.roomMembers(users: [])"}));
    EXPECT_EQ(statesOf(bloc, AddMembersGetRoomInviteLink{}),
              (QStringList{"AddGroupMembersState.loading()",
                           "AddGroupMembersState.roomInviteLink(link: https://example.org/#/room/!abc:example.org)"}));
    repository.linkFails = true;
    EXPECT_EQ(statesOf(bloc, AddMembersGetRoomInviteLink{}),
              (QStringList{"AddGroupMembersState.loading()", "AddGroupMembersState.error(message: no link)"}));
    EXPECT_EQ(unionText(AddGroupMembersEvent{AddMembersSearch{"al"}}), QStringLiteral("AddGroupMembersEvent.search(text: al)"));
}
