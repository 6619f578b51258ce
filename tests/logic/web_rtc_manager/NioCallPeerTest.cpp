// Calls with an independent peer: matrix-nio with python3-aiortc
// (tests/peers/nio/call_peer.py) in a room it shares with us, on the
// homeserver of the test environment. It answers our call and calls us;
// audio goes both ways; either side hangs up.

#include "WebRTCManager.h"
#include "WebRtcCallPeer.h"

#include "NioPeerFixture.h"

#include "Clock.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::matrix::voip;
using quelt::test::await;

namespace {

// Calls between our manager and a separate peer process, once in each direction. Our side runs on
// the event loop and is observed by waiting, while the peer acts only when the test sends it a
// command and reports back in the reply. Each test therefore alternates between the two: place or
// answer, check the audio at both ends, then let one side hang up and the other confirm it. The
// fixture brings the peer into the room before our manager gets its client and the sync starts.
webrtc::MediaSettings loopbackMedia()
{
    webrtc::MediaSettings settings;
    settings.sources = webrtc::MediaSourceMode::Test;
    settings.width = 320;
    settings.height = 240;
    settings.framerate = 15;
    settings.localAddresses = {QStringLiteral("127.0.0.1")};
    return settings;
}

bool waitFor(const std::function<bool()> &done, int ms = 60'000) { return QTest::qWaitFor(done, ms); }

// Returns the first level above zero, or 0 if none came in time, so the caller's comparison is the
// actual check. The session must already have a WebRTC connection.
double heardLevel(const std::shared_ptr<CallSession> &session)
{
    auto *connection = qobject_cast<WebRtcCallPeer *>(session->peer())->connection();
    double level = 0;
    waitFor([&] {
        level = await(connection->getStats()).remoteAudioLevel;
        return level > 0;
    });
    return level;
}

class NioCallPeerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A machine without what the peer needs skips these tests, while a peer that is available
        // but does not start fails them.
        const QString reason = matrix::test::NioPeer::unavailableReason();
        if (!reason.isEmpty())
            GTEST_SKIP() << reason.toStdString();
        ASSERT_TRUE(peer.start()) << peer.diagnostics().toStdString();
        const QJsonObject login = quelt::test::registerNioUser(peer, QStringLiteral("callpeer"));
        ASSERT_OK(login);
        peerUser = login.value("user_id").toString();
        me = tesths::registerAndSignIn(QStringLiteral("callme"), transport);
        await(me.client->oneShotSync());
        matrix::CreateRoomRequest create;
        create.preset = QStringLiteral("private_chat");
        create.invite << peerUser;
        roomId = await(me.client->createRoom(create));
        // The peer does not join by itself; it has to be told. The sync after this makes sure our
        // client has seen the join before a call is placed.
        ASSERT_OK(peer.call("join", {{"room_id", roomId}}));
        ASSERT_TRUE(quelt::test::syncUntilJoined(*me.client, roomId, peerUser));
        calls.setClient(me.client.get());
        me.client->startSync();
    }

    // Declared before the user and the manager and so destroyed after both, as the client works
    // over it.
    matrix::QtHttpTransport transport;
    tesths::SignedInUser me;
    matrix::test::NioPeer peer{QStringLiteral(QUELT_CALL_PEER_SCRIPT)};
    QString peerUser;
    QString roomId;
    WebRTCManager calls{WebRTCManager::webRtcPeers(loopbackMedia()), Clock::system()};
};

TEST_F(NioCallPeerTest, ThePeerAnswersOurCallAudioGoesBothWaysAndItHangsUp)
{
    const auto outgoing = await(calls.inviteToCall(roomId, CallType::Voice, peerUser));
    ASSERT_TRUE(outgoing);
    // Sent after the invite has been awaited, so there is a call in the room for the peer to
    // answer. The matching id shows that it answered this one.
    const QJsonObject answered = peer.call("call_answer", {{"room_id", roomId}});
    ASSERT_OK(answered);
    EXPECT_EQ(answered.value("call_id").toString(), outgoing->callId());
    ASSERT_TRUE(waitFor([&] { return outgoing->state() == CallState::Connected; }))
        << peer.diagnostics().toStdString();
    // Here the peer measures what it hears from us; the next check measures what we hear from it.
    // Together they cover both directions.
    ASSERT_OK(peer.call("call_report", {{"min_level", 0.001}}));
    EXPECT_GT(heardLevel(outgoing), 0);

    outgoing->setMicrophoneMuted(true);
    // The mute is confirmed by the peer, so it must have left our side in a form that an
    // independent client understands.
    ASSERT_OK(peer.call("call_mute_seen"));

    ASSERT_OK(peer.call("call_hangup"));
    ASSERT_TRUE(waitFor([&] { return outgoing->isEnded(); }));
    EXPECT_EQ(outgoing->hangupParty(), CallParty::Remote);
    // The reason comes from the peer's own hangup event and must match our constant.
    EXPECT_EQ(outgoing->hangupReason(), reason::kUserHangup);
}

TEST_F(NioCallPeerTest, ThePeerCallsUsWeAnswerAudioGoesBothWaysAndWeHangUp)
{
    const QJsonObject placed = peer.call("call_invite", {{"room_id", roomId}, {"invitee", me.client->userId()}});
    ASSERT_OK(placed);
    ASSERT_TRUE(waitFor([&] { return calls.newCall() != nullptr; })) << "no ring";
    const auto incoming = calls.newCall();
    // The peer chose this id, so the match shows that our ring belongs to its invite.
    EXPECT_EQ(incoming->callId(), placed.value("call_id").toString());
    EXPECT_TRUE(incoming->isRinging());
    await(incoming->answer());
    // The peer reads our answer while it waits for media.
    ASSERT_OK(peer.call("call_report", {{"min_level", 0.001}}));
    // Checked only after the peer's report, because the peer handles our answer during that
    // command and the connection cannot complete before.
    ASSERT_TRUE(waitFor([&] { return incoming->state() == CallState::Connected; }))
        << peer.diagnostics().toStdString();
    EXPECT_GT(heardLevel(incoming), 0);

    await(incoming->hangup());
    const QJsonObject end = peer.call("call_wait_end");
    ASSERT_OK(end);
    // The peer returns the reason as it read it, so this compares our constant with what was
    // really sent.
    EXPECT_EQ(end.value("reason").toString(), reason::kUserHangup);
}

} // namespace
