// Two of our accounts call each other through a homeserver (the test
// homeserver, or QUELT_TEST_HOMESERVER) with real peer connections on
// GStreamer's test sources: ring, answer, media both ways, the peer sees the
// mute, hang up.

#include "WebRTCManager.h"
#include "WebRtcCallPeer.h"

#include "AliceAndBob.h"

#include "Clock.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::matrix::voip;
using quelt::test::await;

namespace {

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

webrtc::PeerConnection &connectionOf(const std::shared_ptr<CallSession> &session)
{
    return *qobject_cast<WebRtcCallPeer *>(session->peer())->connection();
}

bool waitFor(const std::function<bool()> &done, int ms = 60'000) { return QTest::qWaitFor(done, ms); }

webrtc::RtcStats statsWhen(webrtc::PeerConnection &connection, const std::function<bool(const webrtc::RtcStats &)> &ok)
{
    webrtc::RtcStats stats;
    waitFor([&] {
        stats = await(connection.getStats());
        return ok(stats);
    });
    return stats;
}

class CallHomeserverTest : public quelt::test::AliceAndBob {
protected:
    void SetUp() override
    {
        meet(QStringLiteral("calls"));
        aliceCalls.setClient(alice.get());
        bobCalls.setClient(bob.get());
        alice->startSync();
        bob->startSync();
    }

    WebRTCManager aliceCalls{WebRTCManager::webRtcPeers(loopbackMedia()), Clock::system()};
    WebRTCManager bobCalls{WebRTCManager::webRtcPeers(loopbackMedia()), Clock::system()};
};

TEST_F(CallHomeserverTest, RingAnswerMediaBothWaysMuteAndHangUp)
{
    QList<CallState> bobStates;
    const auto outgoing = await(aliceCalls.inviteToCall(roomId, CallType::Voice, bob->userId()));
    ASSERT_TRUE(outgoing);
    ASSERT_TRUE(waitFor([&] { return bobCalls.newCall() != nullptr; })) << "no ring";
    const auto incoming = bobCalls.newCall();
    EXPECT_EQ(incoming->callId(), outgoing->callId());
    EXPECT_TRUE(incoming->isRinging());
    QObject::connect(incoming.get(), &CallSession::stateChanged, [&](CallState s) { bobStates.append(s); });

    await(incoming->answer());
    ASSERT_TRUE(waitFor([&] {
        return outgoing->state() == CallState::Connected && incoming->state() == CallState::Connected;
    })) << "not connected";

    const auto aliceHears = statsWhen(connectionOf(outgoing), [](const auto &s) { return s.remoteAudioLevel > 0; });
    const auto bobHears = statsWhen(connectionOf(incoming), [](const auto &s) { return s.remoteAudioLevel > 0; });
    EXPECT_GT(aliceHears.remoteAudioLevel, 0);
    EXPECT_GT(bobHears.remoteAudioLevel, 0);

    outgoing->setMicrophoneMuted(true);
    EXPECT_TRUE(waitFor([&] { return incoming->isRemoteAudioMuted(); })) << "the peer did not see the mute";

    await(incoming->hangup());
    ASSERT_TRUE(waitFor([&] { return outgoing->isEnded(); }));
    EXPECT_EQ(outgoing->hangupParty(), CallParty::Remote);
    EXPECT_EQ(aliceCalls.callEnded(), outgoing);
    EXPECT_EQ(aliceCalls.missedCall(), nullptr);
    EXPECT_EQ(bobStates.last(), CallState::Ended);
    EXPECT_TRUE(bobStates.contains(CallState::Connected));
}

TEST_F(CallHomeserverTest, AnUnansweredCallHungUpIsMissedForTheCallee)
{
    const auto outgoing = await(aliceCalls.inviteToCall(roomId, CallType::Video, bob->userId()));
    ASSERT_TRUE(waitFor([&] { return bobCalls.newCall() != nullptr; }));
    EXPECT_EQ(bobCalls.newCall()->type(), CallType::Video);
    await(outgoing->hangup());
    ASSERT_TRUE(waitFor([&] { return bobCalls.missedCall() != nullptr; }));
    EXPECT_EQ(bobCalls.callEnded(), bobCalls.missedCall());
    EXPECT_EQ(bobCalls.missedCall()->callId(), outgoing->callId());
}

} // namespace
