// With an independent member (matrix-nio): its typing, presence and pins
// reach our app bar and pinned strip; our typing reaches it and is
// withdrawn when the screen closes; our unpin reaches its room state.

#include "Await.h"
#include "ConversationModel.h"
#include "IPinnedRoom.h"
#include "MatrixClient.h"
#include "NioPeerFixture.h"
#include "PinnedMessagesModel.h"
#include "Room.h"

#include <QDeadlineTimer>
#include <QJsonArray>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::chat;
using matrix::MatrixClient;
using quelt::matrix::test::NioPeer;
using quelt::test::await;
using quelt::test::syncUntil;

namespace {

class ConversationPeer : public test::NioPeerFixture {};

bool peerUntil(NioPeer &peer, const std::function<bool(const QJsonObject &)> &done, const QString &roomId,
               qint64 limitMs = 20'000)
{
    QDeadlineTimer deadline(limitMs);
    while (!deadline.hasExpired()) {
        const QJsonObject answer = peer.call("typing_users", {{"room_id", roomId}});
        if (done(answer))
            return true;
    }
    return false;
}

TEST_F(ConversationPeer, TypingPresenceAndPinsOfANioMemberReachTheConversation)
{
    ASSERT_NO_FATAL_FAILURE(registerPeer("nio"));

    auto alice = tesths::registerAndSignIn("c3peer", transport).client;
    matrix::CreateRoomRequest create;
    create.preset = "private_chat";
    create.name = "Peer Room";
    create.invite = {peerUser};
    const QString roomId = await(alice->createRoom(create));
    ASSERT_OK(peer.call("join", {{"room_id", roomId}}));
    ASSERT_TRUE(syncUntil(*alice, [&] {
        const auto *room = alice->room(roomId);
        return room && room->members("join").size() == 2;
    }));
    matrix::OutgoingMessage first;
    first.body = "first";
    matrix::OutgoingMessage second;
    second.body = "second";
    const QString firstId = await(alice->sendMessage(roomId, first));
    const QString secondId = await(alice->sendMessage(roomId, second));

    auto model = std::make_unique<ConversationModel>();
    ConversationModel::Services services;
    services.client = alice.get();
    model->open(std::move(services), roomId);
    ASSERT_TRUE(syncUntil(*alice, [&] { return model->phase() == QLatin1String("live"); }));

    // Its typing shows, and goes when it stops.
    ASSERT_OK(peer.call("set_typing", {{"room_id", roomId}, {"typing", true}}));
    EXPECT_TRUE(syncUntil(*alice, [&] { return !model->typingName().isEmpty(); }));
    EXPECT_EQ(model->typingOthers(), 0);
    ASSERT_OK(peer.call("set_typing", {{"room_id", roomId}, {"typing", false}}));
    EXPECT_TRUE(syncUntil(*alice, [&] { return model->typingName().isEmpty(); }));

    // Its presence reaches the online count, whatever ours is.
    ASSERT_OK(peer.call("set_presence", {{"presence", "offline"}}));
    ASSERT_TRUE(syncUntil(*alice, [&] {
        const auto presence = alice->cachedPresence(peerUser);
        return presence && presence->presence == QLatin1String("offline") && model->onlineCount() >= 0;
    }));
    const int without = model->onlineCount();
    ASSERT_OK(peer.call("set_presence", {{"presence", "online"}}));
    EXPECT_TRUE(syncUntil(*alice, [&] { return model->onlineCount() == without + 1; })) << model->onlineCount();

    // Its pins reach the strip, the newest first (moderators may pin).
    auto levels = await(alice->getRoomState(roomId, QStringLiteral("m.room.power_levels")));
    QJsonObject users = levels.value(QStringLiteral("users")).toObject();
    users.insert(peerUser, 50);
    levels.insert(QStringLiteral("users"), users);
    await(alice->setRoomState(roomId, QStringLiteral("m.room.power_levels"), QString(), levels));
    PinnedMessagesModel pins;
    pins.setRoom(std::make_shared<ClientPinnedRoom>(*alice), roomId);
    QObject::connect(model.get(), &ConversationModel::headerChanged, &pins,
                     [&] { pins.setPinnedIds(model->pinnedIds()); });
    ASSERT_OK(peer.call("set_state", {{"room_id", roomId},
                                      {"type", "m.room.pinned_events"},
                                      {"content", QJsonObject{{"pinned", QJsonArray{firstId, secondId}}}}}));
    ASSERT_TRUE(syncUntil(*alice, [&] { return pins.count() == 2; }));
    EXPECT_EQ(pins.pages().at(0).toMap().value("eventId").toString(), secondId);
    EXPECT_EQ(pins.pages().at(1).toMap().value("text").toString(), QStringLiteral("first"));

    // Our unpin reaches its room state.
    pins.unpin(firstId);
    ASSERT_TRUE(syncUntil(*alice, [&] { return !pins.busy() && model->pinnedIds() == QStringList{secondId}; }));
    const QJsonObject state = peer.call("room_state", {{"room_id", roomId}, {"type", "m.room.pinned_events"}});
    ASSERT_OK(state);
    EXPECT_EQ(state.value("content").toObject().value("pinned").toArray(), QJsonArray{secondId});

    // Our typing reaches it, and closing withdraws it.
    model->composerTextChanged(QStringLiteral("typing to nio"));
    const auto aliceTyping = [&](const QJsonObject &answer) {
        return answer.value("users").toArray().contains(alice->userId());
    };
    EXPECT_TRUE(peerUntil(peer, aliceTyping, roomId));
    model.reset();
    EXPECT_TRUE(peerUntil(peer, [&](const QJsonObject &answer) { return !aliceTyping(answer); }, roomId, 10'000));
    EXPECT_EQ(peer.call("quit").value("ok").toBool(), true);
}

} // namespace
