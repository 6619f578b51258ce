// An independent member (matrix-nio) in one of our groups: it sets a name and
// a picture that our user screen shows, and sees itself removed, blocked and
// unblocked by our members screen.

#include "Await.h"
#include "HomeserverEnv.h"
#include "HttpTransport.h"
#include "MatrixClient.h"
#include "NioPeer.h"
#include "RoomGroupMembersViewModel.h"
#include "RoomUserModel.h"
#include "SignedInClient.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QUuid>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::room;
using quelt::matrix::MatrixClient;
using quelt::matrix::test::NioPeer;
using quelt::tesths::HomeserverEnv;
using quelt::test::await;

namespace {

#define ASSERT_OK(answer) ASSERT_TRUE((answer).value("ok").toBool()) << (answer).value("error").toString().toStdString()

bool syncUntil(MatrixClient &client, const std::function<bool()> &done)
{
    QDeadlineTimer deadline(30'000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        await(client.oneShotSync());
        QCoreApplication::processEvents();
    }
    return true;
}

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

TEST(MembersPeer, ANioMemberIsShownRemovedBlockedAndUnblockedByOurScreens)
{
    const QString reason = NioPeer::unavailableReason();
    if (!reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    matrix::QtHttpTransport transport;
    auto me = tesths::registerAndSignIn("g3peerowner", transport);
    auto &client = *me.client;
    await(client.oneShotSync());
    NioPeer peer;
    ASSERT_TRUE(peer.start());
    const QJsonObject login =
        peer.call("login", {{"base_url", HomeserverEnv::instance().baseUrl().toString()},
                            {"user", "g3nio" + QUuid::createUuid().toString(QUuid::Id128).left(8)},
                            {"password", "nio-peer-password"},
                            {"register", true}});
    ASSERT_OK(login);
    const QString peerId = login.value("user_id").toString();
    const auto profile = peer.call("set_profile", {{"displayname", "Nia <i>Peer</i>"}, {"avatar", tinyPng()}});
    ASSERT_OK(profile);
    const QString avatarMxc = profile.value("avatar_url").toString();
    ASSERT_TRUE(avatarMxc.startsWith("mxc://"));

    matrix::CreateRoomRequest create;
    create.preset = "public_chat";
    create.invite = {peerId};
    const QString roomId = await(client.createRoom(create));
    ASSERT_OK(peer.call("join", {{"room_id", roomId}}));
    const auto peerJoined = [&] {
        const auto *room = client.room(roomId);
        const auto member = room ? room->member(peerId) : std::nullopt;
        return member && member->membership == "join";
    };
    ASSERT_TRUE(syncUntil(client, peerJoined));

    // Our user screen shows the name and picture the peer set.
    RoomUserModel::Services services;
    services.client = &client;
    QStringList errors;
    services.onError = [&](std::exception_ptr) { errors << "failed"; };
    RoomUserModel userModel(services);
    const auto info = await(userModel.fetchUserInfo(peerId));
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
        vm.toggleSelect(peerId);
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
    await(provider.unBan({peerId}));
    ASSERT_OK(peer.call("join", {{"room_id", roomId}, {"wait_invite", false}}));
    ASSERT_OK(peer.call("wait_membership", {{"room_id", roomId}, {"membership", "join"}}));
}
