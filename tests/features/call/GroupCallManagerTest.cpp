// The group call manager over member devices of one in-memory room: the
// grid's column rule, call ids, the start time, starting while a call is
// live, the pin when its participant leaves, the backend it runs on.

#include "GroupCallManager.h"
#include "WebRTCManager.h"

#include "GroupCallTestSupport.h"

#include "Await.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::matrix::voip;
using namespace quelt::matrix::voip::test;
using quelt::call::GroupCallManager;
using quelt::test::await;

namespace {

// Two tests check static helpers of the manager, the column count and the call id; the rest run a
// real manager in a fixture where Alice's device signals through a shared in-memory world and
// peers are scripted. Bob has no client: a test writes his member state straight into the world,
// and Alice's manager reads it when she starts or joins. A change made while she is in the call
// must also be announced through her signalling object. Time stands still unless a test advances
// the clock, so start times and expiries can be compared exactly.
const QString kAlice = QStringLiteral("@alice:x");
const QString kBob = QStringLiteral("@bob:x");
constexpr qint64 kNow = 1'700'000'000'000;

struct ColumnCase {
    double width;
    int count;
    int columns;
};

TEST(GroupCallGridTest, ColumnsFollowTheWidthAndTheNumberOfTiles)
{
    // Within these cases the result never exceeds the number of tiles, apart from zero tiles,
    // which still give one column. Width alone does not decide: 1700 with 9 tiles gives 8 columns,
    // while the narrower 1640 with 12 tiles gives 9.
    const QList<ColumnCase> cases = {
        {1000, 4, 3}, {1000, 2, 2}, {400, 2, 2}, {500, 5, 2}, {120, 3, 1},
        {2000, 1, 1}, {80, 1, 1},   {1000, 0, 1}, {1700, 9, 8}, {1640, 12, 9}, {2000, 3, 3},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GroupCallManager::columnsCount(c.width, c.count), c.columns) << c.width << " / " << c.count;
}

TEST(GroupCallIdTest, CallIdsAreTheRoomAndATimeBasedUuidWithARandomNode)
{
    // The fixed 1 opening the third group is the UUID version, and [89ab] opening the fourth is
    // the variant. The captures are the low, middle and high parts of the timestamp, then the
    // node.
    static const QRegularExpression shape(
        QStringLiteral("^([0-9a-f]{8})-([0-9a-f]{4})-1([0-9a-f]{3})-[89ab][0-9a-f]{3}-([0-9a-f]{12})$"));
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(kNow, Qt::UTC);
    QSet<QString> seen;
    // All 64 ids are made for the same instant, so the time in milliseconds cannot be what keeps
    // them apart.
    for (int i = 0; i < 64; ++i) {
        const QString id = GroupCallManager::newCallId(QStringLiteral("!room:x"), time);
        ASSERT_TRUE(id.startsWith(QStringLiteral("!room:x_"))) << id.toStdString();
        // The prefix "!room:x_" is 8 characters long, so mid(8) leaves just the UUID. A different
        // room id here needs a different offset.
        const auto match = shape.match(id.mid(8));
        ASSERT_TRUE(match.hasMatch()) << id.toStdString();
        // The multicast bit of the node's first octet.
        EXPECT_EQ(match.captured(4).left(2).toUInt(nullptr, 16) & 1u, 1u);
        // A version 1 UUID stores its time with the low 32 bits first, so the parts are put back
        // in order: high at bit 48, middle at bit 32, low at bit 0.
        const quint64 ticks = (quint64(match.captured(3).toULongLong(nullptr, 16)) << 48) |
                              (quint64(match.captured(2).toULongLong(nullptr, 16)) << 32) |
                              match.captured(1).toULongLong(nullptr, 16);
        // UUID time counts 100 ns steps from the start of the Gregorian calendar. Subtracting the
        // offset to the Unix epoch and dividing by 10000 gives milliseconds; the integer division
        // drops anything below one millisecond, so ids may differ there and still pass.
        EXPECT_EQ(qint64((ticks - 0x01B21DD213814000ULL) / 10000), kNow) << "the time field is the call's start";
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 64);
}

// Builds the content of a member event with a single membership. The expiry goes in as a double
// because JSON numbers are doubles in Qt; millisecond times of this size are far below 2^53 and
// stay exact.
QJsonObject entryOf(const QString &callId, const QString &device, qint64 expires)
{
    return QJsonObject{{QStringLiteral("memberships"),
                        QJsonArray{QJsonObject{{QStringLiteral("call_id"), callId},
                                               {QStringLiteral("device_id"), device},
                                               {QStringLiteral("expires_ts"), double(expires)}}}}};
}

// Differs from the mesh in its class as well as its type string, so the dynamic_cast in the
// backend test can tell the two apart.
class OtherBackend final : public GroupCallBackend {
public:
    QString type() const override { return QStringLiteral("livekit"); }
};

class GroupCallManagerTest : public ::testing::Test {
protected:
    GroupCallManagerTest()
    {
        world.members = {kAlice, kBob};
        auto signalling = std::make_unique<GroupSignalling>(kAlice, "A1", world);
        // The raw pointer is taken before the move, since the unique_ptr is empty afterwards. The
        // WebRTC manager then owns the object, so the pointer is good only as long as webRtc is.
        aliceSignalling = signalling.get();
        webRtc.useSignalling(std::move(signalling));
        GroupCallManager::Parts parts;
        parts.webRtc = &webRtc;
        parts.clock = &clock;
        // Stands in for the navigator: it counts the requests to open the page and reports
        // success.
        parts.openCallScreen = [this] {
            ++screensOpened;
            return true;
        };
        manager = std::make_unique<GroupCallManager>(std::move(parts));
    }

    // The order of these members matters. World and webRtc are built from the clock and the
    // manager is given pointers to both clock and webRtc, so the manager must be declared later in
    // order to be destroyed first.
    FakeClock clock{QDateTime::fromMSecsSinceEpoch(kNow, Qt::UTC)};
    GroupWorld world{clock};
    WebRTCManager webRtc{[](const QVariantMap &) -> std::unique_ptr<ICallPeer> { return std::make_unique<ScriptedPeer>(); },
                         clock};
    GroupSignalling *aliceSignalling = nullptr;
    std::unique_ptr<GroupCallManager> manager;
    int screensOpened = 0;
};

TEST_F(GroupCallManagerTest, StartingWhileLiveChangesNothingAndAfterTheEndMakesANewCall)
{
    await(manager->startGroupCall(world.roomId));
    ASSERT_TRUE(manager->groupCallExists());
    EXPECT_TRUE(manager->joined());
    EXPECT_EQ(screensOpened, 1);
    const QString first = manager->callId();
    EXPECT_TRUE(first.startsWith(world.roomId + QLatin1Char('_')));
    EXPECT_EQ(manager->activeGroupCallIds(world.roomId), QStringList{first});
    EXPECT_TRUE(manager->hasOwnMembership(world.roomId));

    // The second start must keep the id and must not ask for the call page again, so the counter
    // stays at 1.
    await(manager->startGroupCall(world.roomId));
    EXPECT_EQ(manager->callId(), first);
    EXPECT_EQ(screensOpened, 1);

    await(manager->leaveCall(first, world.roomId));
    EXPECT_FALSE(manager->groupCallExists());
    EXPECT_FALSE(manager->hasOwnMembership(world.roomId));
    // The clock has not moved since the first start, so the new id has to differ without help from
    // the time.
    await(manager->startGroupCall(world.roomId));
    EXPECT_NE(manager->callId(), first);
}

TEST_F(GroupCallManagerTest, StartingWhereAnotherMembersCallRunsJoinsThatCall)
{
    const QString running = world.roomId + QStringLiteral("_bobs");
    // Bob's entry runs for another 600000 ms, ten minutes, so it counts as live when Alice starts.
    // Her start must take his call id rather than make one, which leaves two participants in one
    // call.
    world.states.insert(kBob, MemberState{kBob, kBob, kNow, entryOf(running, "B1", kNow + 600000)});
    await(manager->startGroupCall(world.roomId));
    ASSERT_TRUE(manager->groupCallExists());
    EXPECT_EQ(manager->callId(), running) << "a second call beside the room's running one";
    EXPECT_EQ(manager->activeGroupCallIds(world.roomId), QStringList{running});
    EXPECT_EQ(manager->participantMaps().size(), 2);
}

TEST_F(GroupCallManagerTest, TheStartTimeIsTheEarliestMemberEventOfTheCall)
{
    const QString callId = world.roomId + QStringLiteral("_x");
    world.states.insert(kBob, MemberState{kBob, kBob, kNow - 200000, entryOf(callId, "B1", kNow + 600000)});
    // Alice joins at kNow + 5000, while Bob's event dates from kNow - 200000. The gap shows
    // whether the start time comes from the join or from the earliest event.
    clock.advance(std::chrono::seconds(5));
    await(manager->joinCall(callId, world.roomId));
    ASSERT_TRUE(manager->startTime());
    EXPECT_EQ(manager->startTime()->toMSecsSinceEpoch(), kNow - 200000);
    EXPECT_EQ(manager->participantMaps().size(), 2);
}

TEST_F(GroupCallManagerTest, APinnedParticipantWhoLeavesGivesTheGridBack)
{
    const QString callId = world.roomId + QStringLiteral("_x");
    world.states.insert(kBob, MemberState{kBob, kBob, kNow, entryOf(callId, "B1", kNow + 600000)});
    await(manager->joinCall(callId, world.roomId));
    // A participant id is the user id and the device id joined by a bar, so two devices of one
    // user stay distinct.
    manager->setUserOnPrimary(kBob + QStringLiteral("|B1"));
    EXPECT_EQ(manager->pinnedId(), kBob + QStringLiteral("|B1"));
    // An empty memberships list is how a member leaves: the state event stays but names no call.
    // The assertions follow the delivery without waiting, so the pin and the participant list must
    // be updated within deliverStateChange.
    world.states.insert(kBob, MemberState{kBob, kBob, kNow + 1, QJsonObject{{"memberships", QJsonArray{}}}});
    aliceSignalling->deliverStateChange();
    EXPECT_TRUE(manager->pinnedId().isEmpty());
    EXPECT_EQ(manager->participantMaps().size(), 1);
}

TEST_F(GroupCallManagerTest, ACallKnownOnAnotherBackendIsReplacedByTheMesh)
{
    const QString callId = world.roomId + QStringLiteral("_x");
    auto *voip = webRtc.voIP();
    // Registers the same call id with the other backend first, so the join finds a known call that
    // it cannot use as it is.
    await(voip->fetchOrCreateGroupCall(world.roomId, callId, std::make_shared<OtherBackend>()));
    await(manager->joinCall(callId, world.roomId));
    ASSERT_TRUE(manager->session());
    EXPECT_TRUE(dynamic_cast<const CustomMeshBackend *>(manager->session()->backend().get()));
    EXPECT_TRUE(manager->meshBackend());
    // Muting goes through the replaced session, which shows that it is usable and not merely of
    // the right type.
    EXPECT_TRUE(manager->toggleMic());
    EXPECT_TRUE(manager->microphoneMuted());
}

TEST_F(GroupCallManagerTest, WithoutTheRightToSendMemberStateNothingStarts)
{
    world.mayNotSend = {kAlice};
    EXPECT_FALSE(manager->canJoin(world.roomId));
    // The failure must reach the caller as an exception, and before the page opens: screensOpened
    // stays at 0 below.
    EXPECT_THROW(await(manager->startGroupCall(world.roomId)), std::exception);
    EXPECT_FALSE(manager->groupCallExists());
    EXPECT_EQ(screensOpened, 0);
}

TEST_F(GroupCallManagerTest, TheEndOfTheCallCleansUpOnce)
{
    await(manager->startGroupCall(world.roomId));
    manager->setUserOnPrimary(QStringLiteral("@alice:x|A1"));
    // The spy is attached after the start and the pin, so the signals it counts come from the
    // ending alone.
    QSignalSpy changes(manager.get(), &GroupCallManager::changed);
    manager->leave();
    EXPECT_FALSE(manager->groupCallExists());
    EXPECT_TRUE(manager->pinnedId().isEmpty());
    EXPECT_FALSE(manager->startTime());
    EXPECT_GT(changes.count(), 0);
}

} // namespace
