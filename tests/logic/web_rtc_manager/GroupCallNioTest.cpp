// An independent member, matrix-nio, reads our call-member entry as a plain
// state event: its shape while we are in the call, and withdrawn after.

#include "WebRTCManager.h"

#include "Await.h"
#include "Clock.h"
#include "NioPeerFixture.h"

#include <QDateTime>
#include <QJsonArray>

#include <gtest/gtest.h>

using namespace quelt;
using quelt::test::await;

namespace {

// Enters a group call as its only member and has an outside client read the resulting state event
// from the room. It reads once while we are in the call and once after leaving, with no polling in
// between, so enter and leave must have stored their change on the homeserver by the time their
// tasks complete.
class GroupCallNio : public test::NioPeerFixture {};

TEST_F(GroupCallNio, NioReadsOurEntryAndItsWithdrawal)
{
    // A fatal assertion inside a helper only returns from that helper. The wrapper ends the test
    // too, so later steps do not run on a half-built setup.
    ASSERT_NO_FATAL_FAILURE(registerPeer("nio-gc"));
    ASSERT_NO_FATAL_FAILURE(signInUsWithStore("gc-me"));
    ASSERT_NO_FATAL_FAILURE(openRoom());
    ASSERT_TRUE(test::syncUntilJoined(*me.client, roomId, peerUser));
    webrtc::MediaSettings media;
    media.sources = webrtc::MediaSourceMode::Test;
    WebRTCManager calls(WebRTCManager::webRtcPeers(media), Clock::system());
    calls.setClient(me.client.get());
    const QString callId = roomId + QStringLiteral("_nio");
    const auto call = await(calls.startGroupCall(roomId, callId));
    ASSERT_TRUE(call);
    await(call->enter());

    // The state key is our user id, so this reads the one event that holds our memberships in the
    // room.
    const QJsonObject read = peer.call("room_state", {{"room_id", roomId},
                                                      {"type", "com.famedly.call.member"},
                                                      {"state_key", me.client->userId()}});
    ASSERT_OK(read);
    const QJsonArray entries = read.value("content").toObject().value("memberships").toArray();
    // Checked before first() is used, which needs a non-empty array.
    ASSERT_EQ(entries.size(), 1);
    const QJsonObject entry = entries.first().toObject();
    EXPECT_EQ(entry.value("call_id").toString(), callId);
    EXPECT_EQ(entry.value("device_id").toString(), me.client->deviceId());
    EXPECT_EQ(entry.value("application").toString(), "m.call");
    EXPECT_EQ(entry.value("scope").toString(), "m.room");
    // A missing or non-numeric value would turn into 0 below, so the type is checked first. JSON
    // numbers are doubles in Qt, which hold millisecond timestamps exactly.
    ASSERT_TRUE(entry.value("expires_ts").isDouble());
    EXPECT_GT(qint64(entry.value("expires_ts").toDouble()), QDateTime::currentMSecsSinceEpoch());

    await(call->leave());
    const QJsonObject after = peer.call("room_state", {{"room_id", roomId},
                                                       {"type", "com.famedly.call.member"},
                                                       {"state_key", me.client->userId()}});
    ASSERT_OK(after);
    // Passes for an empty list as well as for a missing one, as Qt turns an absent value into an
    // empty array. The check above keeps a failed read from looking like a withdrawal.
    EXPECT_TRUE(after.value("content").toObject().value("memberships").toArray().isEmpty());
}

} // namespace
