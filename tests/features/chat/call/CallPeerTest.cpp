// An independent member (matrix-nio) calls us, hangs up and rejects, and
// joins and leaves a group call through its membership state event, all
// written as any client would and stored by the homeserver: the list shows
// each one as the user would see it.

#include "Await.h"
#include "ChatMessagesListModel.h"
#include "ClientRoomEventSource.h"
#include "MatrixClient.h"
#include "MessageItemsBuilder.h"
#include "NioPeerFixture.h"
#include "QmlTestHelper.h"
#include "Room.h"

#include <QJsonArray>
#include <QQuickItem>

#include <gtest/gtest.h>

using namespace quelt;
using quelt::test::await;
using quelt::test::QmlTestHelper;

namespace {

// Adds nothing to the fixture; it gives these tests their own suite name. The client, the peer and
// the room come from the base class.
class CallPeer : public test::NioPeerFixture {};

// The audio section is there in both forms, and only the video form appends an "m=video" section.
// No stream metadata is sent, so the list has to tell the two calls apart by the SDP alone.
QJsonObject invite(const QString &callId, bool video)
{
    QString sdp = "v=0\r\no=- 4242 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n"
                  "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\nc=IN IP4 0.0.0.0\r\na=rtpmap:111 opus/48000/2\r\n";
    if (video)
        sdp += "m=video 9 UDP/TLS/RTP/SAVPF 96\r\nc=IN IP4 0.0.0.0\r\na=rtpmap:96 VP8/90000\r\n";
    return {{"call_id", callId},
            {"party_id", "nioparty"},
            {"version", "1"},
            {"lifetime", 60000},
            {"offer", QJsonObject{{"type", "offer"}, {"sdp", sdp}}}};
}

TEST_F(CallPeer, AnotherMembersCallsShowAsTheyHappened)
{
    // The setup helpers use fatal assertions, which only return from the helper itself. The
    // wrapper ends the test as well, so later steps do not run on a half finished setup.
    ASSERT_NO_FATAL_FAILURE(signInUs("calls"));
    auto &client = *me.client;
    ASSERT_NO_FATAL_FAILURE(registerPeer("callnio"));
    ASSERT_OK(peer.call("set_profile", {{"displayname", "Nio Caller"}}));
    matrix::CreateRoomRequest create;
    // Members may write their own call membership.
    create.powerLevelContentOverride = QJsonObject{{"events", QJsonObject{{"com.famedly.call.member", 0}}}};
    ASSERT_NO_FATAL_FAILURE(openRoom(create));

    const auto send = [&](const QString &type, const QJsonObject &content) {
        return peer.call("send_event", {{"room_id", roomId}, {"type", type}, {"content", content}});
    };
    // The sending order is part of the test: the list is read back newest first, and the expected
    // texts further down are this sequence in reverse.
    ASSERT_OK(send("m.call.invite", invite("video-call", true)));
    ASSERT_OK(send("m.call.hangup", {{"call_id", "video-call"}, {"party_id", "nioparty"}, {"version", "1"}}));
    ASSERT_OK(send("m.call.invite", invite("voice-call", false)));
    ASSERT_OK(send("m.call.reject", {{"call_id", "voice-call"}, {"party_id", "nioparty"}, {"version", "1"}}));
    // The peer's own user id is the state key, so each call replaces that member's previous
    // membership in the room state.
    const auto membership = [&](const QJsonArray &memberships) {
        return peer.call("set_state", {{"room_id", roomId},
                                       {"type", "com.famedly.call.member"},
                                       {"state_key", peerUser},
                                       {"content", QJsonObject{{"memberships", memberships}}}});
    };
    const QJsonObject joined = membership(QJsonArray{QJsonObject{{"call_id", "group-1"},
                                                                 {"scope", "m.room"},
                                                                 {"application", "m.call"},
                                                                 {"device_id", "NIODEVICE"},
                                                                 {"expires", 3600000}}});
    ASSERT_OK(joined);
    // An empty list means leaving. From here on the state no longer names group-1, yet the
    // replaced event must still show as the start of the call.
    const QJsonObject left = membership(QJsonArray{});
    ASSERT_OK(left);
    const QString joinedId = joined.value("event_id").toString();
    const QString leftId = left.value("event_id").toString();

    // The events as the homeserver stores them, and the room's state.
    await(client.oneShotSync());
    const matrix::Room *room = client.room(roomId);
    ASSERT_NE(room, nullptr);
    ClientRoomEventSource source(client);
    QList<ChatUiModel> items;
    std::optional<QString> from;
    // Walks back from the newest event, handing each page's end token to the next request. A
    // missing token means the beginning of the room was reached, and the limit of five pages keeps
    // the loop finite.
    for (int page = 0; page < 5; ++page) {
        const auto chunk = await(source.messages(roomId, from, "b", QString()));
        for (const auto &event : chunk.chunk) {
            // Events of other kinds, such as the room's creation and its joins, are passed over,
            // so items keeps only calls, newest first.
            if (isUserCallEvent(event))
                items << ChatUserCallMessageUiModel{std::make_shared<const matrix::MatrixEvent>(event)};
            else if (isGroupCallEvent(event))
                items << ChatGroupCallMessageUiModel{std::make_shared<const matrix::MatrixEvent>(event)};
        }
        if (!chunk.end)
            break;
        from = chunk.end;
    }
    // Two invites, a hangup, a reject and two membership changes. The count is checked first, so
    // an event the homeserver or the filters dropped shows up here and not as a missing item
    // later.
    ASSERT_EQ(items.size(), 6);

    ChatMessagesListModel model;
    model.setUserId(client.userId());
    model.setRoomId(roomId);
    model.setRoom(room);
    // The source was created before the model and therefore outlives it, which the bare pointer
    // needs.
    model.setEventSource(&source, nullptr);
    model.setItems({.topItems = items});
    QmlTestHelper view;
    ASSERT_NE(view.load(QStringLiteral("import QtQuick\nimport Quelt.Features.Chat.Message\nChatMessagesList {}"),
                        {{"listModel", QVariant::fromValue<QObject *>(&model)}}, {600, 900}),
              nullptr);

    QStringList calls;
    // Only the one-to-one calls are collected here, in list order; the two group call items are
    // checked on their own below.
    for (const auto &item : items) {
        const auto *call = std::get_if<ChatUserCallMessageUiModel>(&item);
        if (!call)
            continue;
        QQuickItem *view_ = nullptr;
        ASSERT_TRUE(QmlTestHelper::waitFor([&] { return (view_ = view.find("userCall_" + call->event->eventId)); }));
        calls << QmlTestHelper::findBelow(view_, "userCallText")->property("text").toString();
    }
    // Newest first.
    EXPECT_EQ(calls, (QStringList{"Call Rejected", "Incoming Voice Call", "Call Ended", "Incoming Video Call"}));

    QQuickItem *start = nullptr;
    QQuickItem *leave = nullptr;
    // The ids come from the homeserver's replies to set_state, which ties each check to the very
    // event that joined or left.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return (start = view.find("groupCall_" + joinedId)) != nullptr; }));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return (leave = view.find("groupCall_" + leftId)) != nullptr; }));
    EXPECT_TRUE(QmlTestHelper::findBelow(start, "groupCallStartBubble")->isVisible());
    EXPECT_EQ(QmlTestHelper::findBelow(start, "groupCallTitle")->property("text").toString(),
              "Nio Caller has started group call");
    EXPECT_EQ(QmlTestHelper::findBelow(leave, "systemText")->property("text").toString(),
              "Nio Caller left the group call");
    view.saveScreenshot("calls_from_peer");
}

} // namespace
