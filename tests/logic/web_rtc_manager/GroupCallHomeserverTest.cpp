// Three of our accounts in one group call through a homeserver (the test
// homeserver, or QUELT_TEST_HOMESERVER) with real peer connections on
// GStreamer's test sources: encrypted to-device messages name their sender's
// device, the members' entries, video between every pair, leaving.

#include "WebRTCManager.h"
#include "WebRtcCallPeer.h"

#include "Await.h"
#include "ClientSync.h"
#include "HttpTransport.h"
#include "MatrixClient.h"
#include "MatrixStore.h"
#include "SignedInClient.h"

#include "Clock.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::matrix::voip;
using quelt::test::await;

namespace {

// Runs three encrypted clients, each with its own manager, through one group call in a private
// room. The fixture signs the members in, gets them all into the room and only then attaches the
// managers and starts the continuous syncs. The call test lets the members enter one after
// another, each waiting until the room state seen through its own sync allows it, and then counts
// connected sessions and received video frames. A separate test uses the clients alone to check
// the encrypted to-device messages.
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

// Returns false on a timeout, so callers assert on it. Events are processed between the checks,
// which is what lets all three clients sync during a wait.
bool waitFor(const std::function<bool()> &done, int ms = 90'000) { return QTest::qWaitFor(done, ms); }

// Gives null for an empty session, another kind of peer or a peer without a connection, so the
// caller must check before use.
webrtc::PeerConnection *connectionOf(const std::shared_ptr<CallSession> &session)
{
    auto *peer = session ? qobject_cast<WebRtcCallPeer *>(session->peer()) : nullptr;
    return peer ? peer->connection() : nullptr;
}

// Takes the key by value because a coroutine keeps its parameters in its own frame; a reference
// could outlive the key it points to.
QCoro::Task<QByteArray> storedKey(QByteArray key) { co_return key; }

// Call events travel Olm-encrypted: the members' clients have encryption,
// each with a store and a pickle key of its own.
class GroupCallHomeserverTest : public ::testing::Test {
protected:
    // Registers an account and returns its client after a first sync. The prefix also names the
    // store file, so two members of one test must not share it.
    std::unique_ptr<matrix::MatrixClient> member(const QString &prefix)
    {
        const auto user = tesths::HomeserverEnv::instance().registerUser(prefix);
        // Throws because GoogleTest's ASSERT macros return without a value and cannot be used in a
        // function that returns a client.
        if (user.userId.isEmpty())
            throw std::runtime_error("no user registered");
        auto config = tesths::quietClientConfig(user.userId);
        // Made once and captured by value, so each request for the pickle key gets the same bytes,
        // also after this function has returned.
        const QByteArray key = QUuid::createUuid().toByteArray();
        config.pickleKey = [key](QString) { return storedKey(key); };
        std::shared_ptr<matrix::MatrixStore> store = matrix::MatrixStore::open(m_dir.filePath(prefix + QStringLiteral(".db")), "key-" + prefix);
        auto client = tesths::signIn(user, transport, config, store);
        await(client->oneShotSync());
        return client;
    }

    void SetUp() override
    {
        alice = member(QStringLiteral("group-alice"));
        bob = member(QStringLiteral("group-bob"));
        carol = member(QStringLiteral("group-carol"));
        ASSERT_TRUE(alice->hasEncryption() && bob->hasEncryption() && carol->hasEncryption());
        matrix::CreateRoomRequest create;
        create.preset = "private_chat";
        create.invite = {bob->userId(), carol->userId()};
        roomId = await(alice->createRoom(create));
        ASSERT_TRUE(quelt::test::joinWhenInvited({bob.get(), carol.get()}, roomId));
        // Alice's own view of the room must contain both joins before she starts a call, as the
        // members joined through their clients and not hers.
        ASSERT_TRUE(quelt::test::syncUntilJoined(*alice, roomId, bob->userId()));
        ASSERT_TRUE(quelt::test::syncUntilJoined(*alice, roomId, carol->userId()));
        // As the syncs start only afterwards, the managers see the call events from the first
        // continuous sync on.
        aliceCalls.setClient(alice.get());
        bobCalls.setClient(bob.get());
        carolCalls.setClient(carol.get());
        alice->startSync();
        bob->startSync();
        carol->startSync();
    }

    // Members are destroyed in reverse order: first the managers, then the clients, then the
    // transport, and last this directory with the store files the clients had open.
    QTemporaryDir m_dir;
    matrix::QtHttpTransport transport;
    std::unique_ptr<matrix::MatrixClient> alice;
    std::unique_ptr<matrix::MatrixClient> bob;
    std::unique_ptr<matrix::MatrixClient> carol;
    QString roomId;
    WebRTCManager aliceCalls{WebRTCManager::webRtcPeers(loopbackMedia()), Clock::system()};
    WebRTCManager bobCalls{WebRTCManager::webRtcPeers(loopbackMedia()), Clock::system()};
    WebRTCManager carolCalls{WebRTCManager::webRtcPeers(loopbackMedia()), Clock::system()};
};

TEST_F(GroupCallHomeserverTest, EncryptedToDeviceMessagesNameTheSendersDevice)
{
    QList<matrix::ToDeviceMessage> received;
    QObject::connect(bob.get(), &matrix::MatrixClient::toDeviceReceived,
                     [&](const matrix::ToDeviceMessage &message) { received.append(message); });
    // The same object is sent and compared with what arrives, so the content must survive
    // encryption and decryption unchanged.
    const QJsonObject content{{QStringLiteral("hello"), QStringLiteral("bob")}};
    await(alice->sendEncryptedToDevice(bob->userId(), bob->deviceId(), QStringLiteral("org.example.test"), content));
    ASSERT_TRUE(waitFor([&] { return !received.isEmpty(); }));
    EXPECT_EQ(received.first().sender, alice->userId());
    EXPECT_EQ(received.first().senderDevice, alice->deviceId());
    EXPECT_EQ(received.first().type, QStringLiteral("org.example.test"));
    EXPECT_EQ(received.first().content, content);
    // A message for an unknown device must fail at the sender, not vanish without a sign.
    EXPECT_THROW(await(alice->sendEncryptedToDevice(bob->userId(), QStringLiteral("NOSUCHDEVICE"),
                                                    QStringLiteral("org.example.test"), content)),
                 std::exception);
}

TEST_F(GroupCallHomeserverTest, ThreeMembersSeeEachOtherAndOneLeaves)
{
    // All three members pass this same id, which is what puts them in one call and not in three.
    // For a room "!r:host" it is "!r:host_group".
    const QString callId = roomId + QStringLiteral("_group");
    const auto a = await(aliceCalls.startGroupCall(roomId, callId));
    ASSERT_TRUE(a);
    await(a->enter());
    // Alice lowered the member event's level: Bob and Carol may join once
    // they have seen it.
    ASSERT_TRUE(waitFor([&] { return bobCalls.voIP()->maySendCallMember(roomId); })) << "levels not lowered";
    // Compares the whole list, so Bob must see exactly one active call, and it must be Alice's,
    // before he enters.
    ASSERT_TRUE(waitFor([&] { return bobCalls.voIP()->activeGroupCallIds(roomId) == QStringList{callId}; }));
    const auto b = await(bobCalls.startGroupCall(roomId, callId));
    await(b->enter());
    ASSERT_TRUE(waitFor([&] { return carolCalls.voIP()->maySendCallMember(roomId); }));
    const auto c = await(carolCalls.startGroupCall(roomId, callId));
    await(c->enter());

    // Counts session ends, not pairs of people: each connection has one session at either end.
    // With three members each holds two sessions, so a full mesh gives 3 x 2 = 6.
    const auto connectedPairs = [&] {
        int pairs = 0;
        for (const auto &call : {a, b, c}) {
            for (const auto &session : call->sessions())
                pairs += session->state() == CallState::Connected ? 1 : 0;
        }
        return pairs;
    };
    ASSERT_TRUE(waitFor([&] { return connectedPairs() == 6; })) << "connected sessions: " << connectedPairs();
    for (const auto &call : {a, b, c}) {
        EXPECT_EQ(call->participants().size(), 3);
        // Going through the sessions of all three members checks both directions of every pair,
        // because the frame count covers only what that end received.
        for (const auto &session : call->sessions()) {
            auto *connection = connectionOf(session);
            ASSERT_TRUE(connection);
            webrtc::RtcStats stats;
            EXPECT_TRUE(waitFor([&] {
                stats = await(connection->getStats());
                return stats.videoFramesReceived > 0;
            })) << "no video from " << session->opponentUserId().toStdString();
        }
    }

    await(c->leave());
    EXPECT_TRUE(c->isEnded());
    EXPECT_EQ(carolCalls.groupCallEnded(), c);
    // Participants fall from 3 to 2 and sessions from 2 to 1. They are awaited separately, since a
    // member's entry and the connection to that member need not go at the same moment.
    ASSERT_TRUE(waitFor([&] { return a->participants().size() == 2 && b->participants().size() == 2; }));
    EXPECT_TRUE(waitFor([&] { return a->sessions().size() == 1 && b->sessions().size() == 1; }));
    // Carol's leaving must withdraw only her own entry and not touch Alice's.
    EXPECT_TRUE(aliceCalls.voIP()->hasOwnGroupMembership(roomId));
    await(a->leave());
    await(b->leave());
    // Carol has left the call but not the room, and her client still syncs. Her view therefore
    // shows that the call counts as over once the last entries are withdrawn.
    ASSERT_TRUE(waitFor([&] { return carolCalls.voIP()->activeGroupCallIds(roomId).isEmpty(); }));
}

} // namespace
