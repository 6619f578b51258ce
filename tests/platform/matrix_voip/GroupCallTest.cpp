// Group calls over the mesh: reading member state of any shape, expiry, our
// own entry, and member devices of one room connecting pairwise through
// to-device call events, with the devices the state does not list ignored.

#include "GroupCallTestSupport.h"

#include "Await.h"

#include <QJsonArray>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::matrix::voip;
using namespace quelt::matrix::voip::test;
using quelt::test::await;

namespace {

const QString kAlice = QStringLiteral("@alice:x");
const QString kBob = QStringLiteral("@bob:x");
const QString kCarol = QStringLiteral("@carol:x");
const QString kCall = QStringLiteral("!group:x_call");
constexpr qint64 kNow = 1'700'000'000'000;

// JSON numbers in Qt are read as doubles. A time such as 1'700'000'000'000 ms is far below 2^53,
// so it is kept exactly.
QJsonObject entry(const QString &callId, const QString &device, qint64 expires)
{
    return QJsonObject{{QStringLiteral("call_id"), callId},
                       {QStringLiteral("device_id"), device},
                       {QStringLiteral("expires_ts"), double(expires)}};
}

QJsonObject memberships(QJsonArray entries) { return QJsonObject{{QStringLiteral("memberships"), entries}}; }

struct ShapeCase {
    const char *name;
    QString stateKey;
    QJsonObject content;
    int expected;
};

TEST(CallMembershipsTest, EntriesOfAnyShapeAreReadOrLeftOut)
{
    // Each entry is valid and has its own device id, so only the limit per event can shorten the
    // list.
    QJsonArray huge;
    for (int i = 0; i < 10000; ++i)
        huge.append(entry(kCall, QStringLiteral("D%1").arg(i), kNow + 1000));
    // An unusable entry is left out without spoiling its neighbours: in the third row a number, a
    // text and an array go, and the one good entry stays.
    const QList<ShapeCase> cases = {
        {"one well-formed entry", kAlice, memberships({entry(kCall, "DEV", kNow + 1000)}), 1},
        {"no list", kAlice, QJsonObject{{"memberships", "x"}}, 0},
        {"entries that are not objects", kAlice, memberships({1, "a", QJsonArray{}, entry(kCall, "DEV", kNow + 1)}), 1},
        {"call id of another type", kAlice, memberships({QJsonObject{{"call_id", 5}, {"device_id", "D"}, {"expires_ts", 1.0}}}), 0},
        {"no device", kAlice, memberships({QJsonObject{{"call_id", kCall}, {"expires_ts", 1.0}}}), 0},
        {"expiry as text", kAlice, memberships({QJsonObject{{"call_id", kCall}, {"device_id", "D"}, {"expires_ts", "1"}}}), 0},
        {"empty call id", kAlice, memberships({entry("", "DEV", kNow + 1000)}), 0},
        {"call id beyond the bound", kAlice, memberships({entry(QString(kMaxCallIdLength + 1, 'c'), "DEV", kNow + 1)}), 0},
        {"state key of another user", kBob, memberships({entry(kCall, "DEV", kNow + 1000)}), 0},
        {"a huge list is cut", kAlice, QJsonObject{{"memberships", huge}}, kMaxMembershipsPerEvent},
    };
    for (const auto &c : cases) {
        // The second field is the sender, Alice throughout, so the kBob row is a state written by
        // someone other than the user it names. readMemberships gets no current time and so cannot
        // drop expired entries; liveMemberships does that.
        const auto read = readMemberships(MemberState{c.stateKey, kAlice, 5, c.content});
        EXPECT_EQ(read.size(), c.expected) << c.name;
    }
}

TEST(CallMembershipsTest, ExpiredEntriesAreGoneAndCallsComeEarliestFirst)
{
    // Carol's one event holds entries for two calls. Bob's entry ran out 1 ms before kNow, so
    // three of the four entries are live.
    const QList<MemberState> states = {
        {kAlice, kAlice, kNow - 300, memberships({entry("later", "A", kNow + 10)})},
        {kBob, kBob, kNow - 400, memberships({entry("crashed", "B", kNow - 1)})},
        {kCarol, kCarol, kNow - 350, memberships({entry("earlier", "C", kNow + 10), entry("later", "C2", kNow + 10)})},
    };
    const auto live = liveMemberships(states, kNow);
    ASSERT_EQ(live.size(), 3);
    for (const auto &membership : live)
        EXPECT_NE(membership.callId, QStringLiteral("crashed"));
    // Two live entries name "later", but the call is listed once.
    EXPECT_EQ(activeCallIds(states, kNow), (QStringList{"earlier", "later"}));
    EXPECT_TRUE(activeCallIds(states, kNow + 10).isEmpty()) << "an entry counts only before its expiry";
}

TEST(CallMembershipsTest, AnEntryCountsOnlyForAJoinedMemberAndNotBeyondTheLocalBound)
{
    // The writer's expiry is cut to writtenAt + bound, so a far date cannot keep an entry for
    // good. Written bound + 1 ms ago, the cut expiry is kNow - 1 and the entry is gone; written
    // bound - 1 ms ago, it is kNow + 1 and the entry still counts.
    const qint64 bound = kMaxMembershipAge.count();
    struct Case {
        const char *name;
        qint64 writtenAt;
        double expires;
        bool joined;
        bool live;
    };
    const Case cases[] = {
        {"a fresh entry of a member", kNow - 1000, double(kNow + 60000), true, true},
        {"a member who left, was kicked or banned", kNow - 1000, double(kNow + 60000), false, false},
        {"dated far ahead, written a moment ago", kNow - 1000, 9e15, true, true},
        {"dated far ahead, written longer ago than the bound", kNow - bound - 1, 9e15, true, false},
        {"dated far ahead, written just within the bound", kNow - bound + 1, 9e15, true, true},
    };
    for (const auto &c : cases) {
        MemberState state{kAlice, kAlice, c.writtenAt, memberships({QJsonObject{{"call_id", kCall}, {"device_id", "A"},
                                                                                {"expires_ts", c.expires}}})};
        state.joined = c.joined;
        EXPECT_EQ(liveMemberships({state}, kNow).size(), c.live ? 1 : 0) << c.name;
        // The cut is already made when reading, not only when asking for live entries.
        for (const auto &read : readMemberships(state))
            EXPECT_LE(read.expiresTs, c.writtenAt + bound) << c.name;
    }
}

TEST(CallMembershipsTest, OwnEntryKeepsOurOtherLiveDevicesOnly)
{
    // Three entries of Alice's devices: our own in an older call, a live one of her phone and one
    // that has run out. Joining has to replace the first, keep the second and drop the third.
    const QJsonObject current =
        memberships({entry("old", "MINE", kNow + 100), entry("other", "PHONE", kNow + 100), entry("x", "STALE", kNow - 1)});
    const auto joined = readMemberships(
        MemberState{kAlice, kAlice, kNow, ownMembershipContent(current, kAlice, "MINE", kCall, kNow + 600, kNow)});
    ASSERT_EQ(joined.size(), 2);
    EXPECT_EQ(joined[0].deviceId, QStringLiteral("PHONE"));
    EXPECT_EQ(joined[0].expiresTs, kNow + 100) << "our other device's entry is kept as it was";
    EXPECT_EQ(joined[1], (CallMembership{kAlice, kCall, "MINE", kNow + 600, kNow}));
    // Without a call id the content is the one for leaving: our entry goes and none is added, so
    // only the phone's remains.
    const auto left = readMemberships(
        MemberState{kAlice, kAlice, kNow, ownMembershipContent(current, kAlice, "MINE", QString(), 0, kNow)});
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0].deviceId, QStringLiteral("PHONE"));
}

// Three devices of three users share one world, which holds the room's state and the messages
// under way, and one fake clock. Tests hand over messages and state changes with pump() or a
// direct deliver call and move the time by hand, so they decide the order of events.
class GroupCallTest : public ::testing::Test {
protected:
    GroupCallTest()
    {
        world.members = {kAlice, kBob, kCarol};
        alice = std::make_unique<MemberDevice>(kAlice, "A1", world, clock);
        bob = std::make_unique<MemberDevice>(kBob, "B1", world, clock);
        carol = std::make_unique<MemberDevice>(kCarol, "C1", world, clock);
    }

    // Joins kCall the way a client would: get or create the call, send our entry, then pump so
    // that the devices see it and exchange their call events. The clock moves on one second
    // afterwards, so two devices do not enter at the same moment. Tests that need messages to stay
    // undelivered call enter() on the group call themselves.
    std::shared_ptr<GroupCall> enter(MemberDevice &device)
    {
        auto call = await(device.voip.fetchOrCreateGroupCall(world.roomId, kCall, std::make_shared<MeshBackend>()));
        await(call->enter());
        pump(world, all());
        clock.advance(std::chrono::seconds(1));
        return call;
    }
    QList<MemberDevice *> all() { return {alice.get(), bob.get(), carol.get()}; }
    // The peers are scripted; this reports the connection for each peer the device has created,
    // which the tests do before expecting a session to be Connected.
    static void connectAll(MemberDevice &device)
    {
        for (auto *peer : device.delegate.peers)
            peer->connectNow();
    }
    // Follows the order of participants(), so comparisons check that order too. A participant
    // without a session, such as ourselves, is passed over.
    static QStringList connectedTo(const std::shared_ptr<GroupCall> &call)
    {
        QStringList ids;
        for (const auto &participant : call->participants()) {
            const auto session = call->sessionOf(participant.id);
            if (session && session->state() == CallState::Connected)
                ids.append(participant.id);
        }
        return ids;
    }
    // A to-device invite as another device would send it.
    void inviteFrom(MemberDevice &to, const QString &user, const QString &device, const QString &callId,
                    const QString &confId = kCall)
    {
        CallInvite invite;
        invite.callId = callId;
        invite.partyId = QStringLiteral("p") + callId;
        invite.version = QStringLiteral("1");
        invite.offer = CallDescription{QStringLiteral("offer"), QStringLiteral("v=0\r\nm=audio 9 RTP 96\r\n")};
        invite.lifetimeMs = 60000;
        // conf_id names the group call and is added by hand, so a test can also name another call.
        QJsonObject content = toJson(invite);
        content.insert(QStringLiteral("conf_id"), confId);
        // Goes straight to the receiving device, past the outbox, so the sender's own device knows
        // nothing of it.
        to.signalling->deliver(ToDeviceCall{user, device, type::kInvite, content});
    }

    // The order of these members matters: world takes the clock and the devices take both, and
    // destruction runs in reverse, so the devices go first.
    FakeClock clock{QDateTime::fromMSecsSinceEpoch(kNow, Qt::UTC)};
    GroupWorld world{clock};
    std::unique_ptr<MemberDevice> alice;
    std::unique_ptr<MemberDevice> bob;
    std::unique_ptr<MemberDevice> carol;
};

TEST_F(GroupCallTest, ThreeDevicesConnectEveryPairOnce)
{
    const auto a = enter(*alice);
    EXPECT_EQ(alice->delegate.reports, QStringList{"new " + kCall});
    EXPECT_TRUE(a->hasLocalStream());
    EXPECT_EQ(a->participants().size(), 1);
    const auto b = enter(*bob);
    const auto c = enter(*carol);
    for (auto *device : all())
        connectAll(*device);
    pump(world, all());

    EXPECT_EQ(connectedTo(a), (QStringList{bob->id(), carol->id()}));
    EXPECT_EQ(connectedTo(b), (QStringList{alice->id(), carol->id()}));
    EXPECT_EQ(connectedTo(c), (QStringList{alice->id(), bob->id()}));
    // One peer connection per pair and side: no device called another twice.
    EXPECT_EQ(alice->delegate.peers.size(), 2);
    EXPECT_EQ(bob->delegate.peers.size(), 2);
    EXPECT_EQ(carol->delegate.peers.size(), 2);
    EXPECT_EQ(a->participants().first().id, alice->id()) << "we come first";
}

TEST_F(GroupCallTest, EventsOnlyCountFromListedDevicesOfThisCall)
{
    const auto b = enter(*bob);
    enter(*alice);
    // Alice's entry has already given Bob a session, so the count is compared with this value
    // rather than with zero.
    const int before = int(bob->delegate.peers.size());
    // A device of Alice's that the state does not list, another call, and
    // a user not in the call at all.
    inviteFrom(*bob, kAlice, "ROGUE", "c1");
    inviteFrom(*bob, kAlice, "A1", "c2", QStringLiteral("!group:x_other"));
    inviteFrom(*bob, QStringLiteral("@mallory:x"), "M1", "c3");
    EXPECT_EQ(int(bob->delegate.peers.size()), before);
    EXPECT_EQ(b->sessions().size(), 1);
}

TEST_F(GroupCallTest, AFloodOfOffersKeepsOneSessionPerDevice)
{
    // Bob sorts after Alice: Alice's device calls, Bob's answers.
    enter(*alice);
    const auto b = enter(*bob);
    const auto first = b->sessionOf(alice->id());
    ASSERT_TRUE(first);
    // Each invite has a new call id and comes from a listed device of this call, so only the rule
    // of one session per device can hold them back. The session must also be the same object as
    // before, not a replacement.
    for (int i = 0; i < 200; ++i)
        inviteFrom(*bob, kAlice, "A1", QStringLiteral("flood%1").arg(i));
    EXPECT_EQ(b->sessions().size(), 1);
    EXPECT_EQ(b->sessionOf(alice->id()), first);
}

TEST_F(GroupCallTest, LeavingWithdrawsTheEntryAndEndsTheOthersSessions)
{
    const auto a = enter(*alice);
    const auto b = enter(*bob);
    connectAll(*alice);
    connectAll(*bob);
    pump(world, all());
    ASSERT_EQ(connectedTo(b), QStringList{alice->id()});

    await(a->leave());
    EXPECT_TRUE(a->isEnded());
    EXPECT_EQ(alice->delegate.reports, (QStringList{"new " + kCall, "ended " + kCall}));
    EXPECT_EQ(alice->delegate.liveWhenReported, QList<bool>{true});
    // The entry is gone from the room's state as soon as leave() has finished, before anything is
    // pumped to the others.
    EXPECT_TRUE(readMemberships(world.states.value(kAlice)).isEmpty());
    pump(world, all());
    EXPECT_EQ(b->participants().size(), 1) << "only Bob is left";
    EXPECT_TRUE(b->sessions().isEmpty());
    EXPECT_EQ(bob->delegate.ended.size(), 1) << "the session with Alice is reported ended";
    // Bob's entry keeps the call alive in the room, so Alice still sees it as active after
    // leaving.
    EXPECT_EQ(alice->voip.activeGroupCallIds(world.roomId), QStringList{kCall});
}

TEST_F(GroupCallTest, JoiningACallWeLeftEntersItAgain)
{
    const auto a = enter(*alice);
    const auto b = enter(*bob);
    await(a->leave());
    pump(world, all());
    // The first call object has ended, so fetching has to make a new one, although the call id is
    // the same and still active in the room.
    const auto again = enter(*alice);
    ASSERT_NE(again, a) << "the ended call was handed back";
    EXPECT_EQ(again->state(), GroupCallState::Entered);
    EXPECT_TRUE(alice->voip.hasOwnGroupMembership(world.roomId));
    // The first stay's peers are gone: only the sessions' own connect.
    for (const auto &call : {again, b}) {
        // connectAll would go through delegate.peers, which also counts the peers of earlier
        // sessions; the current ones are reached through the sessions instead.
        for (const auto &session : call->sessions())
            static_cast<ScriptedPeer *>(session->peer())->connectNow();
    }
    pump(world, all());
    EXPECT_EQ(connectedTo(again), QStringList{bob->id()});
    EXPECT_EQ(connectedTo(b), QStringList{alice->id()});
}

TEST_F(GroupCallTest, AMemberWhoLeavesMidSetupIsDropped)
{
    const auto a = enter(*alice);
    // Not the enter() helper: its pump would deliver Alice's invite and let Bob answer.
    auto b = await(bob->voip.fetchOrCreateGroupCall(world.roomId, kCall, std::make_shared<MeshBackend>()));
    await(b->enter());
    // Alice sees Bob's entry and calls; Bob's device is gone before answering.
    alice->signalling->deliverStateChange();
    ASSERT_TRUE(a->sessionOf(bob->id()));
    // Throws away Alice's invite, so Bob never answers it. The second clear drops whatever leaving
    // sends, and Alice learns of it from the room's state alone.
    world.outbox.clear();
    await(b->leave());
    world.outbox.clear();
    alice->signalling->deliverStateChange();
    EXPECT_FALSE(a->sessionOf(bob->id()));
    EXPECT_EQ(a->participants().size(), 1);
    EXPECT_FALSE(a->isEnded());
}

TEST_F(GroupCallTest, AMemberRemovedFromTheRoomStopsReceivingAndIsNotAnswered)
{
    const auto a = enter(*alice);
    const auto b = enter(*bob);
    const auto c = enter(*carol);
    for (auto *device : all())
        connectAll(*device);
    pump(world, all());
    ASSERT_EQ(connectedTo(a), (QStringList{bob->id(), carol->id()}));
    ASSERT_EQ(connectedTo(c).size(), 2);
    const auto toCarol = a->sessionOf(carol->id());
    ASSERT_TRUE(toCarol);

    // Kicked: her entry is still in the room's state, her membership is not.
    world.members.removeAll(kCarol);
    // Carol's device is left out, so the others must notice the removal without her taking part.
    pump(world, {alice.get(), bob.get()});
    EXPECT_TRUE(toCarol->isEnded()) << "our media still goes to her";
    EXPECT_FALSE(a->sessionOf(carol->id()));
    EXPECT_FALSE(b->sessionOf(carol->id()));
    EXPECT_EQ(a->participants().size(), 2);
    EXPECT_EQ(connectedTo(a), QStringList{bob->id()});

    // Whatever her device still sends is not answered.
    const int peers = int(alice->delegate.peers.size());
    // C1 is still listed in the state, so the list alone would let this invite through; the lost
    // room membership is what shuts it out.
    inviteFrom(*alice, kCarol, "C1", "after-kick");
    EXPECT_EQ(int(alice->delegate.peers.size()), peers);
    EXPECT_FALSE(a->sessionOf(carol->id()));
    EXPECT_FALSE(alice->voip.activeGroupCallIds(world.roomId).isEmpty()) << "the others' call goes on";
}

TEST_F(GroupCallTest, AStaleEntryOfACrashedClientIsNoParticipant)
{
    // Placed straight into the room's state: the entry ran out 1 ms before kNow, as if Carol's
    // client had stopped without leaving.
    world.states.insert(kCarol, MemberState{kCarol, kCarol, kNow - 100000, memberships({entry(kCall, "C1", kNow - 1)})});
    const auto a = enter(*alice);
    EXPECT_EQ(a->participants().size(), 1);
    EXPECT_TRUE(a->sessions().isEmpty());
    EXPECT_FALSE(alice->voip.activeGroupCallIds(world.roomId).isEmpty());
    await(a->leave());
    EXPECT_TRUE(alice->voip.activeGroupCallIds(world.roomId).isEmpty()) << "the stale entry does not keep the call";
}

TEST_F(GroupCallTest, AnEntryRunsOutAtItsExpiryWithoutAStateChange)
{
    const auto a = enter(*alice);
    // Bob's client crashed after joining: nothing withdraws its entry.
    const qint64 expiry = clock.now().toMSecsSinceEpoch() + 60000;
    world.states.insert(kBob, MemberState{kBob, kBob, clock.now().toMSecsSinceEpoch(), memberships({entry(kCall, "B1", expiry)})});
    pump(world, all());
    ASSERT_EQ(a->participants().size(), 2);
    ASSERT_TRUE(a->sessionOf(bob->id()));
    // Carol is not in the call; her chat shows it.
    ASSERT_EQ(carol->voip.groupMemberships(world.roomId).size(), 2);
    // Created after the pump, so they count only what the expiry itself sets off. Carol is watched
    // as well because a device outside the call has to notice it too.
    QSignalSpy aliceTold(&alice->voip, &VoIP::groupCallMembersChanged);
    QSignalSpy carolTold(&carol->voip, &VoIP::groupCallMembersChanged);

    // Stops 1 ms before the expiry. The next step adds that last millisecond; nothing is pumped in
    // between, so the change can only come from the passing of time.
    clock.advance(std::chrono::milliseconds(expiry - clock.now().toMSecsSinceEpoch() - 1));
    EXPECT_EQ(a->participants().size(), 2);
    EXPECT_EQ(aliceTold.count() + carolTold.count(), 0);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(a->participants().size(), 1);
    EXPECT_FALSE(a->sessionOf(bob->id())) << "the session with the gone device ends";
    EXPECT_EQ(aliceTold.count(), 1);
    EXPECT_EQ(carolTold.count(), 1);
    EXPECT_EQ(carol->voip.groupMemberships(world.roomId).size(), 1);
    // Alice's own entry is renewed; nothing else runs out, nothing is told.
    clock.advance(kMembershipLifetime * 2);
    EXPECT_EQ(aliceTold.count(), 1);
}

TEST_F(GroupCallTest, AFailedSessionIsPlacedAgainWithABoundedBackOff)
{
    const auto a = enter(*alice);
    const auto b = enter(*bob);
    connectAll(*alice);
    connectAll(*bob);
    pump(world, all());
    ASSERT_EQ(connectedTo(a), QStringList{bob->id()});
    // Looks the peer up afresh, since each new call has a new one; gives null while there is no
    // session.
    const auto peerOf = [](const std::shared_ptr<GroupCall> &call, const QString &id) {
        const auto session = call->sessionOf(id);
        return session ? static_cast<ScriptedPeer *>(session->peer()) : nullptr;
    };
    const auto fail = [&] {
        // Alice's side (she places the call: her id sorts first) loses
        // the connection for good.
        emit peerOf(a, bob->id())->stateChanged(PeerState::Failed);
        // The grace period has to run out before the session counts as lost. The pump then takes
        // the hang-up to Bob.
        clock.advance(CallSession::kFailureGrace);
        pump(world, all());
    };
    const int placedBefore = int(alice->delegate.peers.size());
    // Each failure in a row waits twice as long, up to the bound.
    const QList<int> waits{1, 2, 4, 8, 16, 30, 30};
    for (const int wait : waits) {
        fail();
        ASSERT_FALSE(a->sessionOf(bob->id()));
        EXPECT_FALSE(b->sessionOf(alice->id())) << "Bob's side heard the hang-up";
        // Stopping 1 ms short and then adding it pins the wait to the millisecond.
        clock.advance(std::chrono::seconds(wait) - std::chrono::milliseconds(1));
        // A member-state change meanwhile does not cut the wait short.
        pump(world, all());
        EXPECT_FALSE(a->sessionOf(bob->id())) << "placed before " << wait << " s";
        clock.advance(std::chrono::milliseconds(1));
        ASSERT_TRUE(a->sessionOf(bob->id())) << "not placed again after " << wait << " s";
        pump(world, all());
        ASSERT_TRUE(b->sessionOf(alice->id())) << "Bob answers the new call";
    }
    // One new peer per wait, seven in all: a retry neither comes twice nor is skipped.
    EXPECT_EQ(alice->delegate.peers.size(), placedBefore + waits.size());
    EXPECT_EQ(bob->delegate.peers.size(), 1 + waits.size()) << "Bob never places a call himself";
    // Connected again: the next failure waits the first step again.
    peerOf(a, bob->id())->connectNow();
    peerOf(b, alice->id())->connectNow();
    pump(world, all());
    ASSERT_EQ(connectedTo(a), QStringList{bob->id()});
    fail();
    // Without the reset the wait would still be 30 s, and no session would be there yet.
    clock.advance(GroupCall::kRetryFirst);
    EXPECT_TRUE(a->sessionOf(bob->id()));
    // Bob leaves while Alice waits to call again: no call is placed.
    fail();
    await(b->leave());
    pump(world, all());
    // The longest wait there is has passed, so a retry still pending would have run by now.
    clock.advance(GroupCall::kRetryLongest);
    EXPECT_FALSE(a->sessionOf(bob->id()));
    EXPECT_EQ(a->participants().size(), 1);
}

TEST_F(GroupCallTest, OurEntryIsRenewedWhileInTheCall)
{
    const auto a = enter(*alice);
    const int sends = world.stateSends;
    const qint64 firstExpiry = readMemberships(world.states.value(kAlice)).first().expiresTs;
    // Half the lifetime is enough for the renewal to fall due, and it is sent exactly once.
    clock.advance(kMembershipLifetime / 2);
    EXPECT_EQ(world.stateSends, sends + 1);
    const auto renewed = readMemberships(world.states.value(kAlice));
    ASSERT_EQ(renewed.size(), 1);
    EXPECT_GT(renewed.first().expiresTs, firstExpiry);
    // An entry renewed only once would run out within three lifetimes, so the renewal has to
    // repeat.
    clock.advance(kMembershipLifetime * 3);
    EXPECT_TRUE(alice->voip.hasOwnGroupMembership(world.roomId));
}

TEST_F(GroupCallTest, JoiningNeedsTheRightToSendMemberState)
{
    // Bob can neither send member state nor change the levels, so he is refused with the levels
    // untouched. Carol cannot send it either, but she may change the levels, which happens once
    // while she fetches the call.
    world.mayNotSend = {kBob, kCarol};
    world.mayChangeLevels = {kCarol};
    EXPECT_THROW(await(bob->voip.fetchOrCreateGroupCall(world.roomId, kCall, std::make_shared<MeshBackend>())),
                 std::exception);
    EXPECT_EQ(world.levelChanges, 0);
    // Who may change the levels lets members send it first.
    const auto c = await(carol->voip.fetchOrCreateGroupCall(world.roomId, kCall, std::make_shared<MeshBackend>()));
    EXPECT_TRUE(c);
    EXPECT_EQ(world.levelChanges, 1);
}

TEST_F(GroupCallTest, AnEntryThatCannotBeSentLeavesTheCallIdle)
{
    alice->signalling->failStateSends = true;
    auto a = await(alice->voip.fetchOrCreateGroupCall(world.roomId, kCall, std::make_shared<MeshBackend>()));
    // The failure reaches the caller and the call ends up Idle with no "new" report, so nothing is
    // announced that the room does not have.
    EXPECT_THROW(await(a->enter()), std::exception);
    EXPECT_EQ(a->state(), GroupCallState::Idle);
    EXPECT_TRUE(alice->delegate.reports.isEmpty());
}

TEST_F(GroupCallTest, MutingReachesEverySession)
{
    const auto a = enter(*alice);
    enter(*bob);
    enter(*carol);
    a->setAudioMuted(true);
    a->setVideoMuted(true);
    // Muting is set once on the call, after the others have entered, and has to reach sessions
    // that already exist.
    for (const auto &session : a->sessions()) {
        EXPECT_TRUE(session->isMicrophoneMuted());
        EXPECT_TRUE(session->isLocalVideoMuted());
    }
}

} // namespace
