// The member picker over a signed-in client on the test homeserver: contacts
// from the account's direct chats, and invitations that stop at the first
// refusal.

#include "AddGroupMembersBloc.h"
#include "Await.h"
#include "HttpTransport.h"
#include "MatrixClient.h"
#include "SignedInClient.h"
#include "ClientSync.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::room;
using quelt::matrix::MatrixClient;
using quelt::test::await;

namespace {

using quelt::test::syncUntil;

QStringList idsOf(const QList<MemberCandidate> &candidates)
{
    QStringList ids;
    for (const auto &c : candidates)
        ids << c.userId;
    ids.sort();
    return ids;
}

QString membershipOn(MatrixClient &reader, const QString &roomId, const QString &userId)
{
    const auto state = await(reader.getRoomState(roomId, "m.room.member", userId));
    return state.value("membership").toString();
}

} // namespace

TEST(PickerHomeserver, ContactsComeFromDirectChatsAndInvitationsStopAtTheFirstRefusal)
{
    matrix::QtHttpTransport transport;
    auto alice = tesths::registerAndSignIn("pick-alice", transport).client;
    auto bob = tesths::registerAndSignIn("pick-bob", transport).client;
    auto dave = tesths::registerAndSignIn("pick-dave", transport).client;
    auto erin = tesths::registerAndSignIn("pick-erin", transport).client;
    await(alice->oneShotSync());
    for (auto *partner : {bob.get(), erin.get()})
        await(alice->startDirectChat(partner->userId()));

    // A group where Dave is banned: inviting him is refused.
    matrix::CreateRoomRequest create;
    create.preset = "private_chat";
    create.name = "Group";
    const QString group = await(alice->createRoom(create));
    await(alice->banUser(group, dave->userId(), QString()));
    ASSERT_TRUE(syncUntil(*alice, [&] {
        return alice->room(group) && alice->directChatPartner(alice->room(group)->id()).isEmpty()
            && alice->rooms().size() >= 3;
    }));

    ClientAddMembersRepository repository(*alice, group, LinkSettings{});
    EXPECT_EQ(idsOf(repository.getContacts()), (QStringList{bob->userId(), erin->userId()}));
    EXPECT_EQ(idsOf(repository.search("@" + erin->userId().mid(1, 6))), (QStringList{erin->userId()}));
    EXPECT_TRUE(repository.getRoomUsers().isEmpty());

    // Presence: asked of the server only for candidates the client lacks (a
    // server that shares presence in its syncs may have given some already).
    const QStringList partners{bob->userId(), erin->userId()};
    int lacking = 0;
    for (const QString &partner : partners)
        lacking += repository.cachedPresence(partner).isEmpty() ? 1 : 0;
    EXPECT_EQ(await(repository.fetchMissingPresence(partners)), lacking);
    EXPECT_FALSE(repository.cachedPresence(bob->userId()).isEmpty());
    EXPECT_EQ(await(repository.fetchMissingPresence(partners)), 0);

    AddGroupMembersBloc bloc(repository);
    QStringList states;
    QObject::connect(&bloc, &BlocBase::stateChanged, &bloc, [&] { states << bloc.stateText(); });
    const auto candidate = [](const QString &id) { return MemberCandidate{id, {}, {}, {}}; };
    await(bloc.dispatch(AddMembersInviteToGroup{
        {candidate(bob->userId()), candidate(dave->userId()), candidate(erin->userId())}}));
    ASSERT_EQ(states.size(), 2);
    EXPECT_EQ(states.at(0), QStringLiteral("AddGroupMembersState.loading()"));
    EXPECT_TRUE(states.at(1).startsWith(QStringLiteral("AddGroupMembersState.error(message: "))) << states.at(1).toStdString();

    EXPECT_EQ(membershipOn(*alice, group, bob->userId()), QStringLiteral("invite"));
    EXPECT_THROW(membershipOn(*alice, group, erin->userId()), std::exception) << "never invited";

    // The link names the room with its colons readable; a room of the test
    // server, which the web invite page does not serve, is a public permalink.
    const auto link = await(repository.getRoomInviteLink());
    EXPECT_TRUE(link.startsWith(LinkSettings{}.permalinkBase + QStringLiteral("#/"))) << link.toStdString();
    EXPECT_FALSE(link.contains("%3A"));
}
