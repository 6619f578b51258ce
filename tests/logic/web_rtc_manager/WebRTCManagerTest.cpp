// The call manager's values and its ICE restarts on connectivity changes,
// over scripted signalling and peers.

#include "WebRTCManager.h"

#include "VoipTestSupport.h"

#include "Await.h"

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::matrix::voip;
using namespace quelt::matrix::voip::test;
using quelt::test::await;

namespace {

// The local user and the one being called, and the only room they share. The fixture's signalling
// speaks as Alice, and the answer is delivered with Bob as its sender.
const QString kAlice = QStringLiteral("@alice:x");
const QString kBob = QStringLiteral("@bob:x");
const QString kRoom = QStringLiteral("!ab:x");

class WebRTCManagerTest : public ::testing::Test {
protected:
    // The factory keeps a raw pointer to each peer before handing over ownership, so tests can
    // read its offer count and closed flag. Such a pointer is good only while the peer itself
    // lives.
    WebRTCManagerTest()
        : manager(
              [this](const QVariantMap &) -> std::unique_ptr<ICallPeer> {
                  auto peer = std::make_unique<ScriptedPeer>();
                  peers.append(peer.get());
                  return peer;
              },
              clock)
    {
        rooms.insert(kRoom, Room{kRoom, {kAlice, kBob}, false, {}});
        // The raw pointer is taken before the move, since the unique_ptr is empty afterwards.
        // Answers are injected through it.
        auto signalling = std::make_unique<RoomSignalling>(kAlice, rooms);
        aliceSignalling = signalling.get();
        manager.useSignalling(std::move(signalling));
    }

    // A call of ours that the peer answered.
    std::shared_ptr<CallSession> answeredCall()
    {
        const auto call = await(manager.inviteToCall(kRoom, CallType::Voice, kBob));
        const auto &invite = rooms[kRoom].log.first();
        Q_UNUSED(invite);
        // The answer carries the id of the call just made, so it is matched to that session and
        // not taken for another one's.
        QJsonObject answer{{"call_id", call->callId()}, {"party_id", "bobparty"}, {"version", "1"},
                           {"answer", QJsonObject{{"type", "answer"}, {"sdp", "v=0"}}}};
        CallBatch batch;
        batch.events.append(CallEvent{kRoom, kBob, 0, *readCallContent(type::kAnswer, answer)});
        aliceSignalling->deliver(batch);
        return call;
    }

    // The clock, rooms and peers are declared before the manager, so they exist when its
    // constructor and factory use them and are destroyed after it.
    FakeClock clock;
    QHash<QString, Room> rooms;
    QList<ScriptedPeer *> peers;
    WebRTCManager manager;
    RoomSignalling *aliceSignalling = nullptr;
};

// One row of the table. `restarts` is read with the index of `reports`, so both lists need the
// same length.
struct RestartCase {
    const char *name;
    std::optional<QString> initial;  // the first answer; none: no answer yet
    QStringList reports;             // "!" stands for an error of the source
    QList<bool> restarts;            // after each report
};

class WebRTCManagerRestartTest : public WebRTCManagerTest, public ::testing::WithParamInterface<RestartCase> {};

TEST_P(WebRTCManagerRestartTest, RestartsIceOnlyWhenAKindIsGained)
{
    const auto &c = GetParam();
    // Reported before the call exists, so it only sets the kinds that later reports are compared
    // with.
    if (c.initial)
        manager.onConnectivity(*c.initial);
    const auto call = answeredCall();
    auto *peer = peers.last();
    // Offers made while setting up the call are counted in the starting value, so only an increase
    // after a report means a restart.
    int offers = peer->offers;
    for (int i = 0; i < c.reports.size(); ++i) {
        if (c.reports[i] == QLatin1String("!"))
            manager.onConnectivityError();
        else
            manager.onConnectivity(c.reports[i]);
        // The count is carried forward, so each report is judged alone: with "wifi vpn", "vpn", ""
        // only the first raises it, giving true, false, false.
        const bool restarted = peer->offers > offers;
        offers = peer->offers;
        EXPECT_EQ(restarted, c.restarts[i]) << c.name << ", report " << i;
    }
}

// An empty report leaves no kinds known, so "wifi" after it is a gain although it was there
// before.
const RestartCase kRestartCases[] = {
    {"the same kinds", QStringLiteral("wifi"), {"wifi"}, {false}},
    {"a kind gained, then lost, then none", QStringLiteral("wifi"), {"wifi vpn", "vpn", ""}, {true, false, false}},
    {"nothing, then a kind again", QStringLiteral("wifi"), {"", "wifi"}, {false, true}},
    {"a report before the first answer", std::nullopt, {"wifi"}, {true}},
    {"an error forgets the kinds", QStringLiteral("wifi"), {"!", "wifi"}, {false, true}},
};

INSTANTIATE_TEST_SUITE_P(Table, WebRTCManagerRestartTest, ::testing::ValuesIn(kRestartCases));

TEST_F(WebRTCManagerTest, ValuesNotifyOncePerSession)
{
    int ended = 0;
    int created = 0;
    QObject::connect(&manager, &WebRTCManager::callEndedChanged, [&] { ++ended; });
    QObject::connect(&manager, &WebRTCManager::newCallChanged, [&] { ++created; });
    const auto call = answeredCall();
    EXPECT_EQ(manager.newCall(), call);
    EXPECT_EQ(created, 1);
    // Reporting the same session twice must notify once. The session itself has not hung up yet,
    // so the manager still refuses a new call until hangup() below.
    manager.handleCallEnded(call);
    manager.handleCallEnded(call);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(manager.callEnded(), call);
    EXPECT_FALSE(manager.canHandleNewCall());
    await(call->hangup());
    EXPECT_TRUE(manager.canHandleNewCall());
    // The hang-up's own report was the same session again.
    EXPECT_EQ(ended, 1);
}

TEST_F(WebRTCManagerTest, WithoutAnAccountThereIsNoCall)
{
    WebRTCManager bare([](const QVariantMap &) { return std::make_unique<ScriptedPeer>(); }, clock);
    EXPECT_EQ(await(bare.inviteToCall(kRoom, CallType::Voice, kBob)), nullptr);
    EXPECT_FALSE(bare.canHandleNewCall());
    // Nothing is expected here beyond getting through the report without an account or a call.
    bare.onConnectivity(QStringLiteral("wifi"));
}

} // namespace

namespace {

TEST_F(WebRTCManagerTest, AnotherAccountEndsTheCallsOfThePreviousOne)
{
    const auto call = answeredCall();
    ASSERT_FALSE(call->isEnded());
    QHash<QString, Room> otherRooms;
    // Replacing the signalling ends the running call at once. The test's shared pointer keeps the
    // session readable afterwards.
    manager.useSignalling(std::make_unique<RoomSignalling>(QStringLiteral("@other:x"), otherRooms));
    EXPECT_TRUE(call->isEnded());
    EXPECT_TRUE(peers.first()->closed);
    EXPECT_EQ(manager.callEnded(), call);
    EXPECT_TRUE(manager.canHandleNewCall());
}

} // namespace
