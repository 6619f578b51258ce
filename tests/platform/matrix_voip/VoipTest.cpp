// The one-to-one call signalling between accounts sharing an in-memory room:
// when an invite rings, whose events count, glare, lifetimes, ends and what
// the delegate is told, in order.

#include "VoipTestSupport.h"

#include "Await.h"

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::matrix::voip;
using namespace quelt::matrix::voip::test;
using quelt::test::await;

namespace {

const QString kAlice = QStringLiteral("@alice:x");
const QString kBob = QStringLiteral("@bob:x");
const QString kCarol = QStringLiteral("@carol:x");
const QString kRoom = QStringLiteral("!ab:x");
const QString kCarolRoom = QStringLiteral("!cb:x");

// Rooms are plain logs shared by the accounts. What one account sends lands in a log and reaches
// another account at that account's next sync, so the order of the sync calls in a test is the
// order in which the sides learn of things.
class VoipTest : public ::testing::Test {
public:
    VoipTest()
    {
        rooms.insert(kRoom, Room{kRoom, {kAlice, kBob}, false, {}});
        rooms.insert(kCarolRoom, Room{kCarolRoom, {kCarol, kBob}, false, {}});
    }

    // Delivers what the account has not seen yet of its rooms, as one sync.
    void sync(Account &account, qint64 ageMs = 0, QList<std::pair<QString, QString>> leaves = {})
    {
        CallBatch batch;
        batch.leaves = leaves;
        for (auto &room : rooms) {
            if (!room.members.contains(account.signalling->ownUserId()))
                continue;
            // A reference into the map, starting at 0 for a new pair, so the loop below moves the
            // stored position on. Content that cannot be read is skipped but still counts as seen.
            int &seen = m_seen[&account][room.id];
            for (; seen < room.log.size(); ++seen) {
                // The account's own events are not filtered out. They come back as in a real sync,
                // which is also how a second device of the same user learns what the first one
                // did.
                const auto &sent = room.log[seen];
                auto content = readCallContent(sent.type, sent.content);
                if (content)
                    batch.events.append(CallEvent{room.id, sent.sender, ageMs, *content});
            }
        }
        // Delivered after the logs have been read, so whatever the account sends in response waits
        // in the log for a later sync, its own included.
        account.signalling->deliver(batch);
    }
    // Writes straight into the log, past any account's own checks, so a test can forge the sender,
    // replay an event or speak for someone who is not in the room.
    void inject(const QString &roomId, const QString &sender, const QString &type, QJsonObject content)
    {
        rooms[roomId].log.append(SentEvent{roomId, sender, type, content});
    }
    QStringList typesSent(const QString &roomId, const QString &sender) const
    {
        QStringList types;
        for (const auto &e : rooms[roomId].log)
            if (e.sender == sender)
                types.append(e.type);
        return types;
    }
    std::shared_ptr<CallSession> call(Account &from, const QString &roomId = kRoom, const QString &to = kBob,
                                      CallType type = CallType::Voice)
    {
        return await(from.voip.inviteToCall(roomId, type, to));
    }
    // The cast is unchecked and relies on the session's peer having been made as a ScriptedPeer by
    // the test delegate.
    static ScriptedPeer *peerOf(const std::shared_ptr<CallSession> &session)
    {
        return static_cast<ScriptedPeer *>(session->peer());
    }

    FakeClock clock;
    // Declared, like the clock, before the accounts, whose initialisers take both. The constructor
    // body fills in the rooms after the accounts exist.
    QHash<QString, Room> rooms;
    Account alice{kAlice, rooms, clock};
    Account bob{kBob, rooms, clock};
    // Same user id as bob but a separate account object, standing for a second device.
    Account bobElsewhere{kBob, rooms, clock};
    Account carol{kCarol, rooms, clock};

private:
    // Keyed by the account's address, not by user id, so bob and bobElsewhere each read the logs
    // at their own pace.
    QHash<Account *, QHash<QString, int>> m_seen;
};

// One row of the ringing table. An empty invitee stands for bob, and an empty before leaves the
// room as the invite found it.
struct RingCase {
    const char *name;
    std::function<void(VoipTest &, Account &)> before;  // after the invite, before bob's sync
    qint64 ageMs;
    QString invitee;
    bool rings;
};

class VoipRingTest : public VoipTest, public ::testing::WithParamInterface<RingCase> {};

TEST_P(VoipRingTest, RingsOnlyForALiveInviteMeantForUs)
{
    const auto &c = GetParam();
    const auto placed = call(alice, kRoom, c.invitee.isEmpty() ? kBob : c.invitee);
    if (c.before)
        c.before(*this, alice);
    // The age applies to each event of the sync, which lets a row make the invite old without
    // moving the clock.
    sync(bob, c.ageMs);
    if (c.rings) {
        EXPECT_EQ(bob.delegate.reports, QStringList{"new " + placed->callId()}) << c.name;
        ASSERT_TRUE(bob.voip.currentCall());
        EXPECT_TRUE(bob.voip.currentCall()->isRinging());
        EXPECT_EQ(bob.voip.currentCall()->opponentUserId(), kAlice);
    } else {
        EXPECT_TRUE(bob.delegate.reports.isEmpty()) << c.name << ": " << bob.delegate.reports.join(',').toStdString();
        EXPECT_FALSE(bob.voip.currentCall()) << c.name;
    }
}

// The two age rows fix the edge: at 89000 ms the invite still rings, at 90000 ms it has run out,
// so the limit itself no longer counts as live. The room rows change the room after alice has
// called, so it is bob's side that has to turn the invite down.
const RingCase kRingCases[] = {
    {"a fresh invite", {}, 0, {}, true},
    {"an invite that is old but still live", {}, 89000, {}, true},
    {"an invite past its lifetime", {}, 90000, {}, false},
    {"an invite hung up later in the same sync",
     [](VoipTest &, Account &caller) { await(caller.voip.currentCall()->hangup()); }, 0, {}, false},
    {"an invite in a room with a third member",
     [](VoipTest &t, Account &) { t.rooms[kRoom].members.append(kCarol); }, 0, {}, false},
    {"an invite in a public room", [](VoipTest &t, Account &) { t.rooms[kRoom].isPublic = true; }, 0, {}, false},
    {"an invite for another user", {}, 0, kCarol, false},
};

INSTANTIATE_TEST_SUITE_P(Table, VoipRingTest, ::testing::ValuesIn(kRingCases));

// The first sync holds both the invite and its hang-up, so nothing rings. The replay then comes
// without a hang-up behind it, and stays silent only if bob's side remembered the call id from
// that first sync.
TEST_F(VoipTest, AnInviteHungUpInItsOwnSyncDoesNotRingWhenSeenAgain)
{
    const auto placed = call(alice);
    await(placed->hangup());
    sync(bob);
    const auto invite = rooms[kRoom].log.first();
    inject(kRoom, kAlice, invite.type, invite.content);
    sync(bob);
    EXPECT_TRUE(bob.delegate.reports.isEmpty());
}

TEST_F(VoipTest, TwoAccountsConnectMuteAndHangUp)
{
    const auto outgoing = call(alice);
    EXPECT_EQ(alice.delegate.reports, QStringList{"new " + outgoing->callId()});
    EXPECT_EQ(outgoing->state(), CallState::InviteSent);
    sync(bob);
    const auto incoming = bob.voip.currentCall();
    ASSERT_TRUE(incoming);
    QList<CallState> bobStates;
    // Connected once the call is already ringing, so the list checked at the end starts with the
    // step after ringing.
    QObject::connect(incoming.get(), &CallSession::stateChanged, [&](CallState s) { bobStates.append(s); });

    await(incoming->answer());
    EXPECT_EQ(incoming->state(), CallState::Connecting);
    // Alice's side stays at InviteSent until this sync brings the answer. Taking it, she fixes the
    // opponent's party id and sends the select-answer event, which bob reads at his next sync.
    sync(alice);
    EXPECT_EQ(outgoing->state(), CallState::Connecting);
    EXPECT_EQ(outgoing->opponentPartyId(), incoming->partyId());
    EXPECT_EQ(peerOf(outgoing)->remoteAnswers.size(), 1);
    EXPECT_TRUE(typesSent(kRoom, kAlice).contains(type::kSelectAnswer));
    peerOf(outgoing)->connectNow();
    peerOf(incoming)->connectNow();
    // Brings bob the select-answer after his peer is up; it names his own party, so it must not
    // disturb the connected call.
    sync(bob);
    EXPECT_EQ(incoming->state(), CallState::Connected);
    EXPECT_EQ(outgoing->state(), CallState::Connected);

    outgoing->setMicrophoneMuted(true);
    EXPECT_TRUE(peerOf(outgoing)->audioMuted);
    // Muting acts on the local peer at once, but the other side learns of it through an event and
    // so needs a sync.
    sync(bob);
    EXPECT_TRUE(incoming->isRemoteAudioMuted());
    outgoing->setMicrophoneMuted(false);
    sync(bob);
    EXPECT_FALSE(incoming->isRemoteAudioMuted());

    await(incoming->hangup());
    sync(alice);
    EXPECT_TRUE(outgoing->isEnded());
    EXPECT_EQ(outgoing->hangupParty(), CallParty::Remote);
    EXPECT_EQ(outgoing->hangupReason(), reason::kUserHangup);
    EXPECT_TRUE(peerOf(outgoing)->closed);
    // No "missed" entry follows, although the remote side hung up: the call had been answered.
    EXPECT_EQ(alice.delegate.reports, (QStringList{"new " + outgoing->callId(), "ended " + outgoing->callId()}));
    EXPECT_EQ(bobStates, (QList<CallState>{CallState::WaitLocalMedia, CallState::CreateAnswer, CallState::Connecting,
                                           CallState::Connected, CallState::Ended}));
}

// For the called side an unanswered call gives two reports after "new", and their order matters:
// first "ended", then "missed".
TEST_F(VoipTest, UnansweredRemoteHangupIsEndedThenMissed)
{
    const auto outgoing = call(alice);
    sync(bob);
    await(outgoing->hangup());
    sync(bob);
    const QString id = outgoing->callId();
    EXPECT_EQ(bob.delegate.reports, (QStringList{"new " + id, "ended " + id, "missed " + id}));
    // Our own hang-up of a call that never connected is no missed call.
    EXPECT_EQ(alice.delegate.reports, (QStringList{"new " + id, "ended " + id}));
}

// A hang-up counts when both the user and the party id fit the call. The first forged one has the
// right user with a wrong party, the second the right party with a wrong user, and neither may
// stop the ringing.
TEST_F(VoipTest, OnlyTheCallsPeerMovesIt)
{
    const auto outgoing = call(alice);
    sync(bob);
    const auto incoming = bob.voip.currentCall();
    ASSERT_TRUE(incoming);
    const QJsonObject otherParty{{"call_id", outgoing->callId()}, {"party_id", "someoneelse"}, {"version", "1"}};
    const QJsonObject carolsParty{{"call_id", outgoing->callId()}, {"party_id", outgoing->partyId()}, {"version", "1"}};
    inject(kRoom, kAlice, type::kHangup, otherParty);
    inject(kRoom, kCarol, type::kHangup, carolsParty);
    sync(bob);
    EXPECT_TRUE(incoming->isRinging());

    // An answer from someone who is not the invitee does not connect.
    QJsonObject answer = carolsParty;
    answer.insert("party_id", "carolparty");
    answer.insert("answer", QJsonObject{{"type", "answer"}, {"sdp", "v=0"}});
    // The answer is well formed and carries the right call id, so the sender alone is the ground
    // for ignoring it.
    inject(kRoom, kCarol, type::kAnswer, answer);
    sync(alice);
    EXPECT_EQ(outgoing->state(), CallState::InviteSent);
    EXPECT_TRUE(peerOf(outgoing)->remoteAnswers.isEmpty());
}

// Both of bob's devices ring. The answer of one reaches the other as an event from its own user
// under a different party id, which ends the ringing there without a "missed" report, since the
// user did take the call.
TEST_F(VoipTest, AnswerOnOurOtherDeviceStopsTheRinging)
{
    const auto outgoing = call(alice);
    sync(bob);
    sync(bobElsewhere);
    const auto here = bob.voip.currentCall();
    const auto there = bobElsewhere.voip.currentCall();
    ASSERT_TRUE(here && there);
    await(there->answer());
    sync(bob);
    EXPECT_TRUE(here->isEnded());
    EXPECT_EQ(here->hangupReason(), reason::kAnsweredElsewhere);
    const QString id = outgoing->callId();
    EXPECT_EQ(bob.delegate.reports, (QStringList{"new " + id, "ended " + id}));
    // Alice has to sync first: her select-answer must be in the log before the answering device
    // reads it. That device then stays at Connecting, as no peer is connected in this test.
    sync(alice);
    sync(bobElsewhere);
    EXPECT_EQ(outgoing->opponentPartyId(), there->partyId());
    EXPECT_EQ(there->state(), CallState::Connecting);
}

// While bob is in a call, a second invite is refused for him without any action of his. The
// delegate gets neither "new" nor "ended" for it, just "missed", and the current call stays the
// first one.
TEST_F(VoipTest, ASecondIncomingCallIsRejectedAndOnlyMissed)
{
    const auto first = call(alice);
    sync(bob);
    await(bob.voip.currentCall()->answer());
    const auto second = call(carol, kCarolRoom, kBob);
    sync(bob);
    EXPECT_EQ(bob.delegate.reports, (QStringList{"new " + first->callId(), "missed " + second->callId()}));
    EXPECT_EQ(bob.voip.currentCall()->callId(), first->callId());
    EXPECT_TRUE(typesSent(kCarolRoom, kBob).contains(type::kReject));
    sync(carol);
    EXPECT_TRUE(second->isEnded());
    EXPECT_EQ(second->hangupReason(), reason::kRejected);
    // The caller hears a refusal: its call ended unanswered by the peer.
    EXPECT_EQ(carol.delegate.reports,
              (QStringList{"new " + second->callId(), "ended " + second->callId(), "missed " + second->callId()}));
}

class VoipGlareTest : public VoipTest, public ::testing::WithParamInterface<bool> {};

// Both invites are in the log before either side syncs, so each side finds a foreign invite while
// its own is pending. Both must settle on the same call without asking each other, whichever reads
// first.
TEST_P(VoipGlareTest, BothCallingAtOnceConnectsOneCall)
{
    const bool aliceSyncsFirst = GetParam();
    const auto fromAlice = call(alice, kRoom, kBob);
    const auto fromBob = call(bob, kRoom, kAlice);
    // Answers to one sync are read at a later one, so a single round is not enough. Three rounds
    // leave time for the invites, then the winning call's answer, then what follows from it.
    for (int round = 0; round < 3; ++round) {
        if (aliceSyncsFirst) {
            sync(alice);
            sync(bob);
        } else {
            sync(bob);
            sync(alice);
        }
    }
    const auto aliceCall = alice.voip.currentCall();
    const auto bobCall = bob.voip.currentCall();
    ASSERT_TRUE(aliceCall && bobCall);
    EXPECT_EQ(aliceCall->callId(), bobCall->callId());
    // The smaller call id wins. Both sides know both ids, so the comparison gives them the same
    // result: of "a1" and "b1", each side keeps "a1".
    EXPECT_EQ(aliceCall->callId(), std::min(fromAlice->callId(), fromBob->callId()));
    EXPECT_EQ(aliceCall->state(), CallState::Connecting);
    EXPECT_EQ(bobCall->state(), CallState::Connecting);
    // The loser's invite is withdrawn where it rang, not only dropped here.
    const auto &loser = fromAlice->callId() < fromBob->callId() ? fromBob : fromAlice;
    // Compares the shared pointers, that is, the session itself and not its id.
    const QString loserUser = loser == fromAlice ? kAlice : kBob;
    EXPECT_TRUE(loser->isEnded());
    EXPECT_EQ(loser->hangupReason(), reason::kReplaced);
    // Sender, type, call id and reason must fit in one single event; a hang-up for the other call,
    // or one with another reason, does not count.
    bool withdrawn = false;
    for (const auto &sent : rooms[kRoom].log)
        withdrawn = withdrawn || (sent.sender == loserUser && sent.type == type::kHangup &&
                                  sent.content.value("call_id").toString() == loser->callId() &&
                                  sent.content.value("reason").toString() == reason::kReplaced);
    EXPECT_TRUE(withdrawn) << "no hang-up for the replaced invite";
}

INSTANTIATE_TEST_SUITE_P(EitherOrder, VoipGlareTest, ::testing::Bool());

// The age of the invite is taken off its lifetime. It arrives 80000 ms old with 90000 ms to live,
// so 10000 ms remain: after 9999 ms it still rings, and one more millisecond ends it.
TEST_F(VoipTest, RingingEndsWhenTheInviteRunsOut)
{
    const auto outgoing = call(alice);
    sync(bob, 80000);
    const auto incoming = bob.voip.currentCall();
    ASSERT_TRUE(incoming);
    clock.advance(std::chrono::milliseconds(9999));
    EXPECT_TRUE(incoming->isRinging());
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(incoming->isEnded());
    const QString id = outgoing->callId();
    EXPECT_EQ(bob.delegate.reports, (QStringList{"new " + id, "ended " + id, "missed " + id}));
}

// A lifetime named by the sender is capped. The forged invite asks for 86400000 ms, yet the
// ringing stops at kInviteLifetime.
TEST_F(VoipTest, AnInviteWithADayOfLifetimeRingsNoLongerThanOurOwnBound)
{
    const auto outgoing = call(alice);
    QJsonObject content = rooms[kRoom].log.last().content;
    // The genuine invite is removed before bob's first sync, so he sees just the altered one.
    // Removing an entry he had already read would leave his stored position past the end of the
    // log.
    rooms[kRoom].log.removeLast();
    content.insert(QStringLiteral("lifetime"), 24.0 * 3600 * 1000);
    inject(kRoom, kAlice, type::kInvite, content);
    sync(bob);
    const auto incoming = bob.voip.currentCall();
    ASSERT_TRUE(incoming);
    clock.advance(VoIP::kInviteLifetime - std::chrono::milliseconds(1));
    EXPECT_TRUE(incoming->isRinging());
    // Alice's own call runs out at this moment too, but bob does not sync again, so his call ends
    // through his own timer and not through her hang-up.
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(incoming->isEnded());
    EXPECT_EQ(incoming->hangupReason(), reason::kInviteTimeout);
}

// One row of the waiting table: how long alice's side may go without a connection, and the reason
// it must give when that time is over.
struct WaitCase {
    const char *name;
    bool connectFirst;  // connected, then the connection drops
    std::chrono::milliseconds bound;
    QString reason;
};

class VoipConnectWaitTest : public VoipTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(VoipConnectWaitTest, AConnectionThatDoesNotComeUpEndsTheCallOnBothSides)
{
    const auto &c = GetParam();
    const auto outgoing = call(alice);
    sync(bob);
    const auto incoming = bob.voip.currentCall();
    ASSERT_TRUE(incoming);
    await(incoming->answer());
    sync(alice);
    ASSERT_EQ(outgoing->state(), CallState::Connecting);
    if (c.connectFirst) {
        peerOf(outgoing)->connectNow();
        peerOf(incoming)->connectNow();
        ASSERT_EQ(outgoing->state(), CallState::Connected);
        // A longer wait than the bound while connected changes nothing.
        clock.advance(c.bound * 2);
        // The waiting time starts here, at the drop. The time spent connected must not count, or
        // the call would end too early.
        peerOf(outgoing)->drop();
    }
    clock.advance(c.bound - std::chrono::milliseconds(1));
    EXPECT_FALSE(outgoing->isEnded()) << c.name;
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(outgoing->isEnded()) << c.name;
    EXPECT_EQ(outgoing->hangupReason(), c.reason) << c.name;
    EXPECT_EQ(typesSent(kRoom, kAlice).last(), type::kHangup) << c.name;
    // In the dropped case bob's peer has not lost its connection, so it is the hang-up in the room
    // that ends his call.
    sync(bob);
    EXPECT_TRUE(incoming->isEnded()) << c.name << ": the other side was not told";
}

const WaitCase kWaitCases[] = {
    {"never connected", false, CallSession::kConnectTimeout, reason::kIceFailed},
    {"connected, then dropped for good", true, CallSession::kReconnectTimeout, reason::kIceTimeout},
};

INSTANTIATE_TEST_SUITE_P(Table, VoipConnectWaitTest, ::testing::ValuesIn(kWaitCases));

// Coming back must cancel the pending timeout. The drop is mended at half the allowed time, then
// twice that time passes; a timer left running would end the call in that stretch. Alice does not
// sync again, so nothing bob sends can affect the result.
TEST_F(VoipTest, ADroppedConnectionThatComesBackKeepsTheCall)
{
    const auto outgoing = call(alice);
    sync(bob);
    await(bob.voip.currentCall()->answer());
    sync(alice);
    peerOf(outgoing)->connectNow();
    peerOf(outgoing)->drop();
    clock.advance(CallSession::kReconnectTimeout / 2);
    peerOf(outgoing)->connectNow();
    clock.advance(CallSession::kReconnectTimeout * 2);
    EXPECT_EQ(outgoing->state(), CallState::Connected);
}

// The caller's side ends by its own clock and tells the room. An outgoing call that runs out is
// not reported as missed, unlike an incoming one.
TEST_F(VoipTest, AnUnansweredOutgoingCallHangsUpAtItsLifetime)
{
    const auto outgoing = call(alice);
    clock.advance(VoIP::kInviteLifetime);
    EXPECT_TRUE(outgoing->isEnded());
    EXPECT_EQ(outgoing->hangupReason(), reason::kInviteTimeout);
    EXPECT_EQ(typesSent(kRoom, kAlice).last(), type::kHangup);
    EXPECT_EQ(alice.delegate.reports, (QStringList{"new " + outgoing->callId(), "ended " + outgoing->callId()}));
}

TEST_F(VoipTest, CandidatesGoOutInBatchesAndArriveBounded)
{
    const auto outgoing = call(alice);
    auto *peer = peerOf(outgoing);
    for (int i = 0; i < 3; ++i)
        peer->gather(QStringLiteral("candidate:%1 1 UDP 1 127.0.0.1 %2 typ host").arg(i).arg(5000 + i));
    // Gathered candidates wait for a short while so that several share one event: nothing has been
    // sent yet, and after 200 ms the three go out together.
    EXPECT_EQ(typesSent(kRoom, kAlice).count(type::kCandidates), 0);
    clock.advance(std::chrono::milliseconds(200));
    EXPECT_EQ(typesSent(kRoom, kAlice).count(type::kCandidates), 1);
    peer->gather(QString());  // end of candidates goes at once
    EXPECT_EQ(typesSent(kRoom, kAlice).count(type::kCandidates), 2);
    EXPECT_EQ(rooms[kRoom].log.last().content.value("candidates").toArray().last().toObject().value("candidate"), "");

    sync(bob);
    const auto incoming = bob.voip.currentCall();
    ASSERT_TRUE(incoming);
    await(incoming->answer());
    // Both candidate events arrived while the call was still ringing and must not be lost before
    // the answer: three gathered candidates and the end marker make four.
    EXPECT_EQ(peerOf(incoming)->remoteCandidates.size(), 4);
    for (int batch = 0; batch < 4; ++batch) {
        QJsonArray list;
        for (int i = 0; i < kMaxCandidatesPerEvent; ++i)
            list.append(QJsonObject{{"candidate", "candidate:9 1 UDP 1 127.0.0.1 9 typ host"}, {"sdpMLineIndex", 0}});
        // The forged events carry the call's real id and party id, otherwise they would be ignored
        // for that and the limit would not be tested.
        inject(kRoom, kAlice, type::kCandidates,
               QJsonObject{{"call_id", outgoing->callId()}, {"party_id", outgoing->partyId()}, {"version", "1"},
                           {"candidates", list}});
    }
    sync(bob);
    // The limit is for the whole call, not per event: the four from before count towards it, and
    // what goes beyond is dropped.
    EXPECT_EQ(peerOf(incoming)->remoteCandidates.size(), kMaxRemoteCandidates);
}

TEST_F(VoipTest, ThePeerLeavingTheRoomEndsTheCall)
{
    const auto outgoing = call(alice);
    sync(bob);
    await(bob.voip.currentCall()->answer());
    sync(alice);
    peerOf(outgoing)->connectNow();
    // A leave is a pair of room and user. It ends the call with no hang-up event from bob, counts
    // as the remote side's doing, and gives no "missed" report because the call had been answered.
    sync(alice, 0, {{kRoom, kBob}});
    EXPECT_TRUE(outgoing->isEnded());
    EXPECT_EQ(outgoing->hangupParty(), CallParty::Remote);
    EXPECT_EQ(alice.delegate.reports, (QStringList{"new " + outgoing->callId(), "ended " + outgoing->callId()}));
}

TEST_F(VoipTest, IceRestartRenegotiatesWithThePeer)
{
    const auto outgoing = call(alice);
    sync(bob);
    const auto incoming = bob.voip.currentCall();
    await(incoming->answer());
    sync(alice);
    // The restart sends a new offer as a negotiate event straight away, with nothing awaited. Bob
    // answers it at his sync, and alice's next sync brings that answer, so each side has handled
    // two descriptions: the first and the renewed one.
    alice.voip.restartIceOnAllCalls();
    EXPECT_TRUE(peerOf(outgoing)->restarted);
    EXPECT_EQ(typesSent(kRoom, kAlice).last(), type::kNegotiate);
    sync(bob);
    EXPECT_EQ(peerOf(incoming)->remoteOffers.size(), 2);
    sync(alice);
    EXPECT_EQ(peerOf(outgoing)->remoteAnswers.size(), 2);
}

TEST_F(VoipTest, EventsAfterTheEndAndReusedCallIdsAreIgnored)
{
    const auto outgoing = call(alice);
    sync(bob);
    const auto incoming = bob.voip.currentCall();
    await(incoming->reject());
    sync(alice);
    EXPECT_TRUE(outgoing->isEnded());
    // The count is kept because the rejected call has already left its reports; what matters is
    // that the replay adds none.
    const int reports = bob.delegate.reports.size();
    // The same invite again (a replayed event) rings nothing.
    const auto invite = rooms[kRoom].log.first();
    inject(kRoom, kAlice, invite.type, invite.content);
    inject(kRoom, kAlice, type::kHangup,
           QJsonObject{{"call_id", outgoing->callId()}, {"party_id", outgoing->partyId()}, {"version", "1"}});
    sync(bob);
    EXPECT_EQ(bob.delegate.reports.size(), reports);
    EXPECT_FALSE(bob.voip.currentCall());
}

TEST_F(VoipTest, TheTurnServerReachesThePeerConfiguration)
{
    alice.signalling->turn = matrix::TurnServer{{"turn:127.0.0.1:3478?transport=udp"}, "u", "p", std::chrono::seconds(600)};
    // Has to come before the call, since a peer gets its configuration when it is created and the
    // check below reads what was handed over then.
    await(alice.voip.refreshTurnServer());
    call(alice);
    const auto servers = alice.delegate.configurations.last().value("iceServers").toList();
    ASSERT_EQ(servers.size(), 1);
    EXPECT_EQ(servers[0].toMap().value("urls").toStringList(), QStringList{"turn:127.0.0.1:3478?transport=udp"});
    EXPECT_EQ(alice.delegate.configurations.last().value("sdpSemantics"), "unified-plan");
    // Asked again before the ttl runs out.
    alice.signalling->turn.uris = QStringList{"turn:127.0.0.2:3478"};
    // 540 s is nine tenths of the 600 s lifetime. The changed address must show up by then, so the
    // new request was made while the old credentials were still valid.
    clock.advance(std::chrono::seconds(540));
    EXPECT_EQ(alice.voip.configuration().value("iceServers").toList()[0].toMap().value("urls").toStringList(),
              QStringList{"turn:127.0.0.2:3478"});
}

TEST_F(VoipTest, AServerWithoutTurnIsAskedOnceAMinuteNotInALoop)
{
    // Synapse without TURN answers an empty object: no servers, no lifetime.
    alice.signalling->turn = matrix::TurnServer{};
    await(alice.voip.refreshTurnServer());
    const int first = alice.signalling->turnRequests;
    clock.advance(std::chrono::minutes(10));
    // Ten minutes at one request a minute give ten; nine is accepted for a request that falls
    // right on the edge. The upper bound catches a loop caused by the missing lifetime, the lower
    // one catches giving up after the first empty answer.
    EXPECT_LE(alice.signalling->turnRequests - first, 10);
    EXPECT_GE(alice.signalling->turnRequests - first, 9);
}

} // namespace
