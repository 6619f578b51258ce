// An independent member (matrix-nio) in one of our groups: it sets a name and
// a picture that our user screen shows, and sees itself removed, blocked and
// unblocked by our members screen.

#include "Await.h"
#include "MatrixClient.h"
#include "NioPeerFixture.h"
#include "RoomGroupMembersViewModel.h"
#include "RoomUserModel.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::room;
using quelt::test::await;
using quelt::test::syncUntil;

namespace {

class MembersPeer : public test::NioPeerFixture {};

QString tinyPng()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(bytes.toBase64());
}

} // namespace

TEST_F(MembersPeer, ANioMemberIsShownRemovedBlockedAndUnblockedByOurScreens)
{
    ASSERT_NO_FATAL_FAILURE(signInUs("g3peerowner"));
    auto &client = *me.client;
    ASSERT_NO_FATAL_FAILURE(registerPeer("g3nio"));
    const auto profile = peer.call("set_profile", {{"displayname", "Nia <i>Peer</i>"}, {"avatar", tinyPng()}});
    ASSERT_OK(profile);
    const QString avatarMxc = profile.value("avatar_url").toString();
    ASSERT_TRUE(avatarMxc.startsWith("mxc://"));

    matrix::CreateRoomRequest create;
    create.preset = "public_chat";
    ASSERT_NO_FATAL_FAILURE(openRoom(create));
    const auto peerJoined = [&] {
        const auto *room = client.room(roomId);
        const auto member = room ? room->member(peerUser) : std::nullopt;
        return member && member->membership == "join";
    };
    ASSERT_TRUE(syncUntil(client, peerJoined));

    // Our user screen shows the name and picture the peer set.
    RoomUserModel::Services services;
    services.client = &client;
    QStringList errors;
    services.onError = [&](std::exception_ptr) { errors << "failed"; };
    RoomUserModel userModel(services);
    const auto info = await(userModel.fetchUserInfo(peerUser));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->displayName, "Nia <i>Peer</i>");
    ASSERT_TRUE(info->avatarUrl.has_value());
    EXPECT_TRUE(info->avatarUrl->contains(avatarMxc.mid(6))) << info->avatarUrl->toStdString();
    EXPECT_TRUE(info->presence.has_value());
    EXPECT_FALSE(info->directRoomId.has_value());
    EXPECT_TRUE(errors.isEmpty());
    // A malformed id gives no profile and goes to the error handler.
    EXPECT_FALSE(await(userModel.fetchUserInfo("not a user id")).has_value());
    EXPECT_EQ(errors.size(), 1);

    const auto texts = [](const QString &key, const QVariant &) { return key; };
    const auto act = [&](const QString &kind) {
        RoomGroupMembersViewModel vm(std::make_unique<RoomGroupMembersProvider>(client, roomId), texts);
        vm.toggleSelect(peerUser);
        vm.requestAction(kind);
        ASSERT_EQ(vm.dialog().value("kind").toString(), kind);
        vm.answerDialog(true);
        QDeadlineTimer deadline(30'000);
        while ((vm.busy() || vm.selectedCount() > 0) && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        EXPECT_EQ(vm.selectedCount(), 0);
    };

    act("kick");
    ASSERT_OK(peer.call("wait_membership", {{"room_id", roomId}, {"membership", "leave"}}));
    ASSERT_OK(peer.call("join", {{"room_id", roomId}, {"wait_invite", false}}));
    ASSERT_TRUE(syncUntil(client, peerJoined));

    act("ban");
    ASSERT_OK(peer.call("wait_membership", {{"room_id", roomId}, {"membership", "ban"}}));
    EXPECT_FALSE(peer.call("join", {{"room_id", roomId}, {"wait_invite", false}}).value("ok").toBool());

    // A blocked member is not listed, so unblocking goes through the
    // provider with the member's id.
    RoomGroupMembersProvider provider(client, roomId);
    await(provider.unBan({peerUser}));
    ASSERT_OK(peer.call("join", {{"room_id", roomId}, {"wait_invite", false}}));
    ASSERT_OK(peer.call("wait_membership", {{"room_id", roomId}, {"membership", "join"}}));
}
