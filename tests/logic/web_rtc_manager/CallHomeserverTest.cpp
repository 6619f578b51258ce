// Two of our accounts call each other through a homeserver (the test
// homeserver, or QUELT_TEST_HOMESERVER) with real peer connections on
// GStreamer's test sources: ring, answer, media both ways, the peer sees the
// mute, hang up; and a call whose every packet goes through a TURN server.

#include "WebRTCManager.h"
#include "WebRtcCallPeer.h"

#include "AliceAndBob.h"
#include "HomeserverEnv.h"
#include "TestHomeserver.h"
#include "TurnServer.h"

#include "Clock.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::matrix::voip;
using quelt::test::await;

namespace {

// Places one-to-one calls between two managers in the same process, each bound to its own
// signed-in client, and checks what one end does by reading the state of the other. The fixtures
// attach the clients to the managers before the syncs start, so call signalling arrives through
// the homeserver while a test waits. Waiting also runs the event loop, so a test moves on by
// polling a condition and not by sleeping. Media is judged from connection statistics, since the
// sessions report only signalling and state. The relay fixture runs the same flow with settings
// that restrict the calls to relayed candidates.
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

// Needs a session whose peer is a WebRtcCallPeer that already has a connection, because neither
// step is checked. The tests call it only once both ends are Connected.
webrtc::PeerConnection &connectionOf(const std::shared_ptr<CallSession> &session)
{
    return *qobject_cast<WebRtcCallPeer *>(session->peer())->connection();
}

// Re-evaluates the condition while Qt events are processed and returns false when the time runs
// out. A timeout is therefore no failure by itself: the caller has to assert on the result.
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

// The managers belong to the derived class, so they are destroyed before the inherited clients
// whose raw pointers they were given.
class CallHomeserverTest : public quelt::test::AliceAndBob {
protected:
    void SetUp() override
    {
        meet(QStringLiteral("calls"));
        // Both managers are attached before either sync starts, so no call event can arrive while
        // a manager has no client to hear it from.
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
    // Connected only after the ring, so the list holds just the changes from here on. That is why
    // the end of the test looks for Connected and a final Ended and does not compare a whole
    // sequence.
    QObject::connect(incoming.get(), &CallSession::stateChanged, [&](CallState s) { bobStates.append(s); });

    await(incoming->answer());
    // Each end reaches Connected on its own, so one side being there says nothing about the other.
    // The statistics below need a working connection at both.
    ASSERT_TRUE(waitFor([&] {
        return outgoing->state() == CallState::Connected && incoming->state() == CallState::Connected;
    })) << "not connected";

    // The level at one end is the audio sent by the other, so reading both connections covers both
    // directions.
    const auto aliceHears = statsWhen(connectionOf(outgoing), [](const auto &s) { return s.remoteAudioLevel > 0; });
    const auto bobHears = statsWhen(connectionOf(incoming), [](const auto &s) { return s.remoteAudioLevel > 0; });
    // This is the real check for sound, because the polling above also returns after a timeout,
    // then with a level of 0.
    EXPECT_GT(aliceHears.remoteAudioLevel, 0);
    EXPECT_GT(bobHears.remoteAudioLevel, 0);

    outgoing->setMicrophoneMuted(true);
    EXPECT_TRUE(waitFor([&] { return incoming->isRemoteAudioMuted(); })) << "the peer did not see the mute";

    // The callee hangs up, so the caller's session must learn of it from outside and name the
    // remote party as the one who ended the call.
    await(incoming->hangup());
    ASSERT_TRUE(waitFor([&] { return outgoing->isEnded(); }));
    EXPECT_EQ(outgoing->hangupParty(), CallParty::Remote);
    // Compares pointers: the manager must hand out the very session the invite returned. An
    // answered call must also leave the missed-call slot empty.
    EXPECT_EQ(aliceCalls.callEnded(), outgoing);
    EXPECT_EQ(aliceCalls.missedCall(), nullptr);
    EXPECT_EQ(bobStates.last(), CallState::Ended);
    EXPECT_TRUE(bobStates.contains(CallState::Connected));
}

TEST_F(CallHomeserverTest, AnUnansweredCallHungUpIsMissedForTheCallee)
{
    const auto outgoing = await(aliceCalls.inviteToCall(roomId, CallType::Video, bob->userId()));
    // Alice hangs up only after Bob's manager has shown the ring, which makes this a call he saw
    // and did not answer.
    ASSERT_TRUE(waitFor([&] { return bobCalls.newCall() != nullptr; }));
    EXPECT_EQ(bobCalls.newCall()->type(), CallType::Video);
    await(outgoing->hangup());
    ASSERT_TRUE(waitFor([&] { return bobCalls.missedCall() != nullptr; }));
    // One session fills both slots, since an unanswered call is ended and missed at the same time.
    EXPECT_EQ(bobCalls.callEnded(), bobCalls.missedCall());
    EXPECT_EQ(bobCalls.missedCall()->callId(), outgoing->callId());
}

// Relay-only calls: no address of either machine is offered, so the call
// stands or falls with the TURN server the homeserver names. On the test
// homeserver the test starts coturn and gives the server its secret; a real
// homeserver must have been started with one (scripts/test-real-server.sh
// does), else the case is skipped.
class RelayCallHomeserverTest : public quelt::test::AliceAndBob {
protected:
    static webrtc::MediaSettings relayMedia()
    {
        webrtc::MediaSettings settings = loopbackMedia();
        settings.relayOnly = true;
        return settings;
    }

    void SetUp() override
    {
        // There is a local server only when the tests run their own. With an external homeserver
        // this block is skipped, ownTurn stays false and the server's own TURN setup is used.
        if (auto *local = tesths::HomeserverEnv::instance().local()) {
            if (!turn.start())
                GTEST_SKIP() << "coturn (turnserver) is not installed or did not start";
            // Has to happen before the clients are given to the managers, because the managers
            // fetch the TURN credentials at that point.
            local->setTurnServer({turn.uri()}, turn.sharedSecret());
            ownTurn = true;
        }
        meet(QStringLiteral("relay"));
        // Asks the homeserver as a client would, so a server without TURN leads to a skip here and
        // not to a call that times out.
        if (await(alice->getTurnServer()).isEmpty())
            GTEST_SKIP() << "the homeserver names no TURN server";
        aliceCalls.setClient(alice.get());
        bobCalls.setClient(bob.get());
        alice->startSync();
        bob->startSync();
    }

    // GoogleTest runs this even when SetUp skipped, so the flag decides whether there is anything
    // to undo. The environment is shared by the tests of the process, and a later one would
    // otherwise be told of a TURN server that is gone.
    void TearDown() override
    {
        if (ownTurn)
            tesths::HomeserverEnv::instance().local()->setTurnServer({}, {});
    }

    quelt::test::TurnServer turn;
    bool ownTurn = false;
    WebRTCManager aliceCalls{WebRTCManager::webRtcPeers(relayMedia()), Clock::system()};
    WebRTCManager bobCalls{WebRTCManager::webRtcPeers(relayMedia()), Clock::system()};
};

TEST_F(RelayCallHomeserverTest, ARelayOnlyCallConnectsThroughTheTurnServerAndStopsWithoutIt)
{
    // The credentials come when the client is set; a call placed before
    // they are there would offer no candidate at all.
    ASSERT_TRUE(waitFor([&] { return !aliceCalls.voIP()->configuration().value("iceServers").toList().isEmpty() &&
                                     !bobCalls.voIP()->configuration().value("iceServers").toList().isEmpty(); }));
    const auto outgoing = await(aliceCalls.inviteToCall(roomId, CallType::Voice, bob->userId()));
    ASSERT_TRUE(outgoing);
    ASSERT_TRUE(waitFor([&] { return bobCalls.newCall() != nullptr; })) << "no ring";
    const auto incoming = bobCalls.newCall();
    await(incoming->answer());
    ASSERT_TRUE(waitFor([&] {
        return outgoing->state() == CallState::Connected && incoming->state() == CallState::Connected;
    })) << "not connected through the relay";
    EXPECT_GT(statsWhen(connectionOf(outgoing), [](const auto &s) { return s.remoteAudioLevel > 0; }).remoteAudioLevel, 0);
    EXPECT_GT(statsWhen(connectionOf(incoming), [](const auto &s) { return s.remoteAudioLevel > 0; }).remoteAudioLevel, 0);

    // Only a TURN server started by this fixture can be stopped, so against an external homeserver
    // the test goes straight to the hangup.
    if (ownTurn) {
        // Every packet went through the relay: without it nothing arrives.
        turn.stop();
        // The baseline is read after the stop. Packets counted earlier do not matter, only whether
        // the count still grows.
        std::uint64_t last = await(connectionOf(incoming).getStats()).packetsReceived;
        EXPECT_TRUE(waitFor(
            [&] {
                // Spaces the samples a second apart. Two reads in quick succession could be equal
                // even while packets flow, and the check would pass for nothing.
                QTest::qWait(1000);
                const std::uint64_t now = await(connectionOf(incoming).getStats()).packetsReceived;
                // Stores the new count and compares the old one with it. With last at 500 and a
                // reading of 540 the result is false and last becomes 540; a second reading of 540
                // is equal and ends the wait.
                return std::exchange(last, now) == now;
            },
            20'000))
            << "packets still arrive with the TURN server gone";
    }
    // The hangup travels through the homeserver and not through the relay, so it still reaches Bob
    // with the TURN server stopped.
    await(outgoing->hangup());
    EXPECT_TRUE(waitFor([&] { return incoming->isEnded(); }));
}

} // namespace
