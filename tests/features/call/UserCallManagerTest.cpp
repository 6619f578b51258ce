// The one-to-one call manager over the call manager, with scripted
// signalling and peers: tones, the call screen, the window raise, answer
// and end, the second call while one is live, and the application state.

#include "UserCallManager.h"

#include "CallDevicesHelper.h"
#include "CallHelper.h"
#include "WebRTCManager.h"

#include "VoipTestSupport.h"

#include <Await.h>

#include <QFile>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::call;
using namespace quelt::matrix::voip;
using namespace quelt::matrix::voip::test;
using quelt::test::await;

namespace {

const QString kMe = QStringLiteral("@me:x");
const QString kPeer = QStringLiteral("@peer:x");
const QString kOther = QStringLiteral("@other:x");
const QString kRoom = QStringLiteral("!mp:x");
const QString kOtherRoom = QStringLiteral("!op:x");

// Writes into a log shared with the window callbacks, so a test can compare tones, screen and
// raise as one ordered list. A play() after release() leaves no entry, just as a released player
// makes no sound. The log is held by reference and has to outlive the player.
class RecordingTone final : public ITonePlayer {
public:
    RecordingTone(QString name, QStringList &log) : m_name(std::move(name)), m_log(log) {}
    void play() override
    {
        if (!released)
            m_log.append(m_name + " play");
    }
    void stop() override { playingStops++; }
    void release() override { released = true; }
    bool released = false;
    int playingStops = 0;

private:
    QString m_name;
    QStringList &m_log;
};

// An empty device list keeps the machine's real microphones and cameras out of the tests.
class NoDevices final : public ICallDeviceSource {
public:
    QList<MediaDeviceInfo> enumerateDevices() override { return {}; }
    void setDeviceChangeHandler(std::function<void(const QString &)>) override {}
};

// Our side is webRtc with the manager on top, and the far side is two accounts with their own
// VoIP. They meet in rooms: what a side sends is appended to a room's log, and sync() carries the
// log to us.
class UserCallManagerTest : public ::testing::Test {
protected:
    UserCallManagerTest()
        : webRtc([](const QVariantMap &) -> std::unique_ptr<ICallPeer> { return std::make_unique<ScriptedPeer>(); },
                 clock),
          helper(QDBusConnection(QStringLiteral("quelt-no-bus"))),
          devices(std::make_shared<NoDevices>())
    {
        // We share one room with each caller, so calls from peer and other arrive in different
        // rooms and their logs can be checked separately.
        rooms.insert(kRoom, Room{kRoom, {kMe, kPeer}, false, {}});
        rooms.insert(kOtherRoom, Room{kOtherRoom, {kMe, kOther}, false, {}});
        auto signalling = std::make_unique<RoomSignalling>(kMe, rooms);
        mine = signalling.get();
        webRtc.useSignalling(std::move(signalling));
    }

    // Each test builds the manager itself, since some need a call that rings before the manager
    // exists or an application that starts inactive.
    std::unique_ptr<UserCallManager> makeManager(bool appActive = true)
    {
        UserCallManager::Parts parts;
        parts.webRtc = &webRtc;
        parts.helper = &helper;
        parts.devices = &devices;
        parts.clock = &clock;
        auto ringtone = std::make_unique<RecordingTone>("ringtone", log);
        auto calling = std::make_unique<RecordingTone>("calling", log);
        ringtonePlayer = ringtone.get();
        parts.ringtone = std::move(ringtone);
        parts.calling = std::move(calling);
        parts.window.openCallScreen = [this](CallType type) {
            log.append(type == CallType::Video ? "screen video" : "screen voice");
            return true;
        };
        parts.window.raise = [this] { log.append("raise"); };
        parts.appActive = appActive;
        return std::make_unique<UserCallManager>(std::move(parts));
    }

    // Delivers what we have not seen yet, as one sync.
    void sync()
    {
        // Collects the unseen log entries of all rooms into one batch and remembers per room how
        // far it got: after an invite at index 0 the count is 1, and the next sync starts there.
        // Our own entries come back too, with us as sender. Content that cannot be read is skipped
        // but still counts as seen.
        CallBatch batch;
        for (auto &room : rooms) {
            int &seen = m_seen[room.id];
            for (; seen < room.log.size(); ++seen) {
                const auto &sent = room.log[seen];
                if (auto content = readCallContent(sent.type, sent.content))
                    batch.events.append(CallEvent{room.id, sent.sender, 0, *content});
            }
        }
        // The batch reaches our side only, so the far accounts learn nothing from sync().
        mine->deliver(batch);
        // The manager's start steps wait on the event loop once.
        QCoreApplication::processEvents();
    }

    // The peer's VoIP places a call to us.
    std::shared_ptr<CallSession> peerCalls(Account &from, const QString &room, CallType type = CallType::Voice)
    {
        return await(from.voip.inviteToCall(room, type, kMe));
    }

    FakeClock clock;
    QHash<QString, Room> rooms;
    WebRTCManager webRtc;
    CallHelper helper;
    CallDevicesHelper devices;
    RoomSignalling *mine = nullptr;
    RecordingTone *ringtonePlayer = nullptr;
    QStringList log;
    // The accounts are built from rooms and clock, so they have to be declared after both.
    Account peer{kPeer, rooms, clock};
    Account other{kOther, rooms, clock};

private:
    QHash<QString, int> m_seen;
};

TEST_F(UserCallManagerTest, IncomingCallRingsOpensTheScreenAndRaisesTheWindow)
{
    auto manager = makeManager();
    peerCalls(peer, kRoom, CallType::Video);
    sync();
    ASSERT_TRUE(manager->callExists());
    EXPECT_TRUE(manager->canAnswer());
    EXPECT_EQ(manager->activeCallProcessStatus(), UserCallManager::CallProcessStatus::calling);
    // The whole list is compared, which fixes the order and also shows that the calling tone
    // stayed silent.
    EXPECT_EQ(log, (QStringList{"ringtone play", "screen video", "raise"}));
    EXPECT_TRUE(manager->isPlaying());

    await(manager->start());
    EXPECT_FALSE(manager->isPlaying());
    EXPECT_EQ(manager->activeCallProcessStatus(), UserCallManager::CallProcessStatus::connecting);
    // The scripted peer does not connect by itself, so the status stays at connecting until this
    // line.
    static_cast<ScriptedPeer *>(manager->call()->peer())->connectNow();
    EXPECT_EQ(manager->activeCallProcessStatus(), UserCallManager::CallProcessStatus::started);
    // The clock has not moved since the connection, so the two times are equal to the millisecond.
    EXPECT_EQ(manager->connectionTime(), clock.now());

    // end() on a connected call hangs it up.
    await(manager->end());
    EXPECT_EQ(rooms[kRoom].log.last().type, type::kHangup);
    EXPECT_FALSE(manager->callExists());
    EXPECT_EQ(manager->activeCallProcessStatus(), UserCallManager::CallProcessStatus::finished);
}

TEST_F(UserCallManagerTest, OutgoingCallPlaysTheCallingToneUntilConnectingWithoutARaise)
{
    auto manager = makeManager();
    await(manager->inviteUserToCall(kRoom, kPeer, CallType::Voice));
    // The room is not known to a manager without a client: nothing placed.
    EXPECT_FALSE(manager->callExists());
    // The call is placed below the manager, directly on webRtc, and the manager has to take it up
    // from there.
    const auto call = await(webRtc.inviteToCall(kRoom, CallType::Voice, kPeer));
    QCoreApplication::processEvents();
    ASSERT_TRUE(manager->callExists());
    EXPECT_EQ(manager->activeCallProcessStatus(), UserCallManager::CallProcessStatus::dialing);
    EXPECT_EQ(log, (QStringList{"calling play", "screen voice"}));
    // The peer answers: the tone stops at connecting.
    peer.signalling->deliver(CallBatch{{CallEvent{kRoom, kMe, 0, *readCallContent(rooms[kRoom].log.first().type,
                                                                                   rooms[kRoom].log.first().content)}},
                                       {},
                                       {}});
    await(peer.voip.currentCall()->answer());
    sync();
    EXPECT_FALSE(manager->isPlaying());
    EXPECT_EQ(manager->activeCallProcessStatus(), UserCallManager::CallProcessStatus::connecting);
}

TEST_F(UserCallManagerTest, EndRejectsARingingCall)
{
    auto manager = makeManager();
    peerCalls(peer, kRoom);
    sync();
    // There was no start() before this, so end() declines the call. The same method on a connected
    // call sends a hangup instead.
    await(manager->end());
    EXPECT_EQ(rooms[kRoom].log.last().type, type::kReject);
    EXPECT_FALSE(manager->callExists());
    EXPECT_FALSE(manager->isPlaying());
}

TEST_F(UserCallManagerTest, RemoteHangupOfARingingCallEndsItOnce)
{
    auto manager = makeManager();
    const auto call = peerCalls(peer, kRoom);
    sync();
    int changes = 0;
    // Connected only after the call rings, so the count covers just what the hangup brings.
    QObject::connect(manager.get(), &UserCallManager::changed, [&] { ++changes; });
    // The caller ends its own session, and our side hears of it with the next sync.
    await(call->hangup());
    sync();
    // Ended, then missed: the end steps ran for the first report only.
    EXPECT_EQ(webRtc.missedCall(), webRtc.callEnded());
    EXPECT_FALSE(manager->callExists());
    EXPECT_EQ(changes, 2);  // the state change, then one clean-up
}

TEST_F(UserCallManagerTest, ASecondCallWhileOneIsLiveLeavesTheLiveCall)
{
    auto manager = makeManager();
    const auto first = peerCalls(peer, kRoom);
    sync();
    await(manager->start());
    const auto second = peerCalls(other, kOtherRoom);
    sync();
    // The ids are compared because first is the caller's session object, not the one our manager
    // holds.
    EXPECT_EQ(manager->call()->callId(), first->callId());
    EXPECT_TRUE(manager->callExists());
    EXPECT_EQ(webRtc.missedCall()->callId(), second->callId());
    // The second caller is turned away in its own room, and the live call's room is left alone.
    EXPECT_EQ(rooms[kOtherRoom].log.last().type, type::kReject);
}

TEST_F(UserCallManagerTest, BecomingActiveOpensTheScreenAndRingsAgain)
{
    auto manager = makeManager(false);
    peerCalls(peer, kRoom);
    sync();
    // While the application is inactive the call rings and raises the window, but the screen is
    // held back.
    EXPECT_EQ(log, (QStringList{"ringtone play", "raise"}));
    manager->onApplicationStateChanged(Qt::ApplicationInactive);
    EXPECT_EQ(log.size(), 2);
    manager->onApplicationStateChanged(Qt::ApplicationActive);
    // Still playing: the ringtone is not started twice.
    EXPECT_EQ(log, (QStringList{"ringtone play", "raise", "screen voice"}));
    // Once the screen has reported itself shown, going inactive and active again adds nothing, so
    // the log stays at three entries.
    manager->onCallScreenShow();
    manager->onApplicationStateChanged(Qt::ApplicationInactive);
    manager->onApplicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(log.size(), 3);
}

TEST_F(UserCallManagerTest, ACallThatRangBeforeTheManagerIsPickedUp)
{
    peerCalls(peer, kRoom);
    // The invite is delivered while no manager is there to hear it, so the manager has to find the
    // ringing call in webRtc when it is made.
    sync();
    auto manager = makeManager();
    // Nothing is synced after the manager is built, so the event loop has to be turned here for
    // its start steps to run.
    QCoreApplication::processEvents();
    EXPECT_TRUE(manager->canAnswer());
    EXPECT_EQ(log.first(), "ringtone play");
}

TEST_F(UserCallManagerTest, NoSoundAfterTheWindowCloses)
{
    auto manager = makeManager();
    manager->onMainWindowClosing();
    peerCalls(peer, kRoom);
    sync();
    // Looks for the tone alone, since the screen and the raise may still be logged.
    EXPECT_FALSE(log.contains("ringtone play"));
}

} // namespace

namespace {

// Uses the real players and the real resource paths instead of the recording tones, so a missing
// or wrong sound file shows up here.
TEST(CallTones, BothTonesAreInTheResourcesAndPlayUntilReleased)
{
    for (const QString &path : {UserCallManager::kRingtone, UserCallManager::kCallingTone}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        // An MPEG audio frame (or an ID3 tag) opens the file.
        const QByteArray head = file.read(3);
        // An MPEG frame starts with eleven set bits: a first byte of 0xFF, then three high bits,
        // so 0xFB passes as 0xFB & 0xE0 = 0xE0. The casts matter because a signed char of 0xFF
        // would compare as -1.
        EXPECT_TRUE(head.startsWith("ID3") || (uchar(head[0]) == 0xFF && (uchar(head[1]) & 0xE0) == 0xE0))
            << path.toStdString();
        // Checks only that the calls can be made in this order, play() after release() included.
        // Nothing is asserted about the sound.
        auto player = makeTonePlayer(path);
        player->play();
        player->stop();
        player->release();
        player->play();  // nothing after the release
    }
}

} // namespace
