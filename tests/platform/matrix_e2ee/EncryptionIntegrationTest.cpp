// Two of our clients in an encrypted room on the test homeserver (or the
// server named by QUELT_TEST_HOMESERVER).

#include "HomeserverEnv.h"
#include "ClientInternals.h"
#include "MatrixClient.h"
#include "ClientSync.h"
#include "TaskRunner.h"
#include "Timeline.h"
#include "e2ee/Encryption.h"

#include "Clock.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace quelt::matrix;
using namespace quelt::matrix::test;
using quelt::test::syncingUntil;
using quelt::tesths::HomeserverEnv;

namespace {

QCoro::Task<QByteArray> storedKey(QByteArray key) { co_return key; }

class EncryptionIntegrationTest : public ::testing::Test {
protected:
    std::unique_ptr<MatrixClient> makeClient(const QString &name, int timelineLimit = 0, bool syncAfterLogin = true)
    {
        MatrixClientConfig config;
        config.clientName = name;
        config.startSyncAfterLogin = syncAfterLogin;
        config.syncLongPoll = 5s;
        if (timelineLimit > 0)
            config.timelineLimit = timelineLimit;
        // Stands in for the secure store: one random key per account.
        if (!m_pickleKeys.contains(name))
            m_pickleKeys.insert(name, QUuid::createUuid().toByteArray());
        const QByteArray key = m_pickleKeys.value(name);
        config.pickleKey = [key](QString) { return storedKey(key); };
        std::shared_ptr<MatrixStore> store = MatrixStore::open(m_dir.filePath(name + ".db"), "key-" + name);
        auto client = std::make_unique<MatrixClient>(config, m_transport, quelt::Clock::system(), store);
        client->setHomeserver(HomeserverEnv::instance().baseUrl());
        return client;
    }

    static const MatrixEvent *findBody(const Room *room, const QString &body)
    {
        if (!room)
            return nullptr;
        for (const auto &event : room->timeline())
            if (const auto message = event.as<MessageContent>(); message && message->body == body)
                return &event;
        return nullptr;
    }

    static QString local(const QString &userId) { return userId.mid(1, userId.indexOf(':') - 1); }

    // A new client named `name`, signed in as `user` on a device named
    // `deviceName`.
    std::unique_ptr<MatrixClient> signedIn(const QString &name, const quelt::tesths::TestUser &user,
                                           const QString &deviceName = {}, int timelineLimit = 0,
                                           bool syncAfterLogin = true)
    {
        auto client = makeClient(name, timelineLimit, syncAfterLogin);
        runTask(client->loginWithPassword(local(user.userId), user.password, deviceName));
        return client;
    }

    // A private room of `client`'s, encrypted with `algorithm` from its
    // creation.
    static QString createEncryptedRoom(MatrixClient &client,
                                       const QString &algorithm = QStringLiteral("m.megolm.v1.aes-sha2"))
    {
        CreateRoomRequest create;
        create.preset = "private_chat";
        create.initialState = {StateEventInit{"m.room.encryption", "", {{"algorithm", algorithm}}}};
        return runTask(client.createRoom(create));
    }

    // Syncs until the client holds the room as encrypted.
    bool syncedEncrypted(MatrixClient &client, const QString &roomId)
    {
        return syncingUntil(client, [&] { return client.room(roomId) && client.room(roomId)->isEncrypted(); });
    }

    QTemporaryDir m_dir;
    QtHttpTransport m_transport;
    QHash<QString, QByteArray> m_pickleKeys;
};

TEST_F(EncryptionIntegrationTest, TwoClientsTalkInAnEncryptedRoomAndOldMessagesSurviveARestart)
{
    auto &env = HomeserverEnv::instance();
    const auto alice = env.registerUser("e2ealice");
    const auto bob = env.registerUser("e2ebob");
    ASSERT_FALSE(alice.userId.isEmpty());
    ASSERT_FALSE(bob.userId.isEmpty());

    QString roomId;
    QString helloId;
    QString bobCurve;
    {
        auto a = signedIn("alice", alice, "Quelt: alice");
        auto b = signedIn("bob", bob, "Quelt: bob");
        ASSERT_TRUE(quelt::matrix::ClientInternals::encryption(*a));
        ASSERT_TRUE(quelt::matrix::ClientInternals::encryption(*b));
        bobCurve = quelt::matrix::ClientInternals::encryption(*b)->curve25519Key();

        CreateRoomRequest create;
        create.preset = "private_chat";
        create.invite = {bob.userId};
        create.initialState = {StateEventInit{"m.room.encryption", "", {{"algorithm", "m.megolm.v1.aes-sha2"}}}};
        roomId = runTask(a->createRoom(create));
        ASSERT_TRUE(syncingUntil(*b, [&] { return b->room(roomId) && b->room(roomId)->membership() == "invite"; }));
        runTask(b->joinRoom(roomId));
        ASSERT_TRUE(syncingUntil(*a, [&] { return a->room(roomId) && a->room(roomId)->members("join").size() == 2; }));
        ASSERT_TRUE(syncingUntil(*b, [&] { return b->room(roomId)->isEncrypted(); }));

        helloId = runTask(a->sendRoomEvent(roomId, "m.room.message", {{"msgtype", "m.text"}, {"body", "hello bob"}}));
        runTask(b->sendRoomEvent(roomId, "m.room.message", {{"msgtype", "m.text"}, {"body", "hi alice"}}));
        EXPECT_TRUE(syncingUntil(*b, [&] { return findBody(b->room(roomId), "hello bob"); }));
        EXPECT_TRUE(syncingUntil(*a, [&] { return findBody(a->room(roomId), "hi alice"); }));
        EXPECT_TRUE(findBody(a->room(roomId), "hello bob")) << "the sender reads its own message";

        // The server only ever saw ciphertext.
        const QJsonObject onServer = runTask(quelt::matrix::ClientInternals::http(*b).call(
            "GET", "/_matrix/client/v3/rooms/" + QUrl::toPercentEncoding(roomId) + "/event/" + QUrl::toPercentEncoding(helloId)));
        EXPECT_EQ(onServer.value("type").toString(), "m.room.encrypted");
        EXPECT_FALSE(QJsonDocument(onServer).toJson().contains("hello bob"));
        a->stopSync();
        b->stopSync();
    }

    auto restarted = makeClient("bob");
    runTask(restarted->init(/*startSync=*/false));
    ASSERT_TRUE(quelt::matrix::ClientInternals::encryption(*restarted));
    EXPECT_EQ(quelt::matrix::ClientInternals::encryption(*restarted)->curve25519Key(), bobCurve) << "the same Olm account came back";
    EXPECT_TRUE(findBody(restarted->room(roomId), "hello bob"));
    const MatrixEvent decrypted = runTask(restarted->getRoomEvent(roomId, helloId));
    EXPECT_EQ(decrypted.type, "m.room.message");
    EXPECT_EQ(decrypted.content.value("body").toString(), "hello bob");

    // An event this client never synced comes from the server decrypted.
    auto aliceAgain = makeClient("alice");
    runTask(aliceAgain->init(/*startSync=*/false));
    const QString laterId =
        runTask(aliceAgain->sendRoomEvent(roomId, "m.room.message", {{"msgtype", "m.text"}, {"body", "found later"}}));
    const auto found = runTask(restarted->findEvent(roomId, laterId));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->type, "m.room.message");
    EXPECT_EQ(found->content.value("body").toString(), "found later");
    aliceAgain->dispose();

    // A store opened with another pickle key gets no encryption rather than a new identity.
    m_pickleKeys["bob"] = "not the key";
    auto wrongKey = makeClient("bob");
    runTask(wrongKey->init(false));
    EXPECT_EQ(quelt::matrix::ClientInternals::encryption(*wrongKey), nullptr);
}

// A device that joins at once after signing in, before any sync of its own
// put its keys on the server: the members look its devices up when they see
// it join, and what they write next must reach it.
TEST_F(EncryptionIntegrationTest, AMemberWhoJoinsBeforeItsFirstSyncReadsTheFirstMessage)
{
    auto &env = HomeserverEnv::instance();
    const auto alice = env.registerUser("e2ejoinalice");
    const auto bob = env.registerUser("e2ejoinbob");
    ASSERT_FALSE(alice.userId.isEmpty());
    ASSERT_FALSE(bob.userId.isEmpty());
    auto a = signedIn("joinalice", alice);
    CreateRoomRequest create;
    create.preset = "private_chat";
    create.invite = {bob.userId};
    create.initialState = {StateEventInit{"m.room.encryption", "", {{"algorithm", "m.megolm.v1.aes-sha2"}}}};
    const QString roomId = runTask(a->createRoom(create));
    ASSERT_TRUE(syncingUntil(*a, [&] { return a->room(roomId) && a->room(roomId)->isEncrypted(); }));

    auto b = signedIn("joinbob", bob, {}, 0, /*syncAfterLogin=*/false);
    ASSERT_TRUE(quelt::matrix::ClientInternals::encryption(*b));
    runTask(b->joinRoom(roomId));
    ASSERT_TRUE(syncingUntil(*a, [&] { return a->room(roomId)->members("join").size() == 2; }));
    runTask(a->sendRoomEvent(roomId, "m.room.message", {{"msgtype", "m.text"}, {"body", "welcome in"}}));
    EXPECT_TRUE(quelt::test::syncUntil(*b, [&] { return findBody(b->room(roomId), "welcome in"); }))
        << "the first message after the join reached the new device";
    a->stopSync();
}

// A sync follow-up can hold the encryption past the client's end (signing
// out, switching accounts). What it then asks of the client ends as cancelled
// instead of reaching into the client that is gone.
TEST_F(EncryptionIntegrationTest, EncryptionOutlivingItsClientIsCancelledInsteadOfCallingIntoIt)
{
    auto &env = HomeserverEnv::instance();
    const auto carol = env.registerUser("e2ecarol");
    const auto dave = env.registerUser("e2edave");
    ASSERT_FALSE(carol.userId.isEmpty());
    std::shared_ptr<quelt::matrix::e2ee::Encryption> encryption;
    {
        auto client = signedIn("carol", carol, "Quelt: carol");
        encryption = quelt::matrix::ClientInternals::sharedEncryption(*client);
        ASSERT_TRUE(encryption);
    }
    bool cancelled = false;
    try {
        runTask(encryption->updateDeviceLists({dave.userId}));
    } catch (const MatrixException &e) {
        cancelled = e.kind() == MatrixException::Kind::Cancelled;
    }
    EXPECT_TRUE(cancelled) << "a key query for a client that is gone ends as cancelled";
}

TEST_F(EncryptionIntegrationTest, AKeyThatArrivesLateMakesTheWaitingMessagesReadable)
{
    auto &env = HomeserverEnv::instance();
    const auto dora = env.registerUser("e2edora");
    const auto eric = env.registerUser("e2eeric");
    ASSERT_FALSE(dora.userId.isEmpty());
    ASSERT_FALSE(eric.userId.isEmpty());
    auto d = signedIn("dora", dora);
    auto e = signedIn("eric", eric);
    const QString roomId = createEncryptedRoom(*d);
    ASSERT_TRUE(syncedEncrypted(*d, roomId));
    // Said before Eric was there: his devices never got this session.
    const QString earlyId =
        runTask(d->sendRoomEvent(roomId, "m.room.message", {{"msgtype", "m.text"}, {"body", "before eric"}}));
    runTask(d->inviteUser(roomId, eric.userId));
    ASSERT_TRUE(syncingUntil(*e, [&] { return e->room(roomId) != nullptr; }));
    runTask(e->joinRoom(roomId));
    const auto waiting = [&]() -> const MatrixEvent * {
        if (!e->room(roomId))
            return nullptr;
        for (const auto &event : e->room(roomId)->timeline())
            if (event.eventId == earlyId)
                return &event;
        return nullptr;
    };
    ASSERT_TRUE(syncingUntil(*e, [&] { return waiting() != nullptr; })) << "the history is visible to members";
    ASSERT_EQ(waiting()->type, "m.room.encrypted");
    const MatrixEvent bad = runTask(quelt::matrix::ClientInternals::encryption(*e)->decryptEvent(*waiting()));
    EXPECT_EQ(bad.content.value("msgtype").toString(), "m.bad.encrypted");
    EXPECT_TRUE(bad.content.value("can_request_session").toBool());

    // An open timeline shows the item encrypted until the key comes.
    Timeline::Options options;
    auto timeline = runTask(Timeline::open(*e, roomId, options));
    const auto itemOf = [&]() -> const TimelineEvent * {
        for (const auto &item : timeline->events())
            if (item.eventId() == earlyId)
                return &item;
        return nullptr;
    };
    ASSERT_TRUE(itemOf());
    EXPECT_EQ(itemOf()->event->type, "m.room.encrypted");
    QSignalSpy changed(timeline.get(), &Timeline::changed);

    // The key comes from elsewhere (the key backup here).
    QSignalSpy decrypted(e.get(), &MatrixClient::eventsDecrypted);
    EXPECT_GE(quelt::matrix::ClientInternals::encryption(*e)->importRoomKeys(quelt::matrix::ClientInternals::encryption(*d)->exportRoomKeys(), e2ee::RoomKeySource::Backup), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return decrypted.count() >= 1; }, 10'000));
    EXPECT_EQ(waiting()->type, "m.room.message");
    EXPECT_EQ(waiting()->content.value("body").toString(), "before eric");
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(itemOf()->event->type, "m.room.message");
    EXPECT_EQ(itemOf()->displayContent().value("body").toString(), "before eric");
    // The store holds the readable form too.
    const auto stored = runTask(e->storedTimeline(roomId, 0, 50));
    const auto it = std::find_if(stored.begin(), stored.end(), [&](const MatrixEvent &event) { return event.eventId == earlyId; });
    ASSERT_NE(it, stored.end());
    EXPECT_EQ(it->content.value("body").toString(), "before eric");
}

// Eric joins after two messages were said: those stay unreadable for him,
// what is said later reads. Every call that brings events hands out one or
// the other, never a bare ciphertext, and the key that comes later reaches
// even the events only a history page brought.
TEST_F(EncryptionIntegrationTest, EveryWayAnEventArrivesGivesItDecryptedOrMarkedAndALateKeyReachesIt)
{
    auto &env = HomeserverEnv::instance();
    const auto dora = env.registerUser("e2epathd");
    const auto eric = env.registerUser("e2epathe");
    ASSERT_FALSE(eric.userId.isEmpty());
    auto d = signedIn("pathdora", dora);
    // A short sync window: the early messages reach Eric only through calls.
    auto e = signedIn("patheric", eric, {}, 2);
    const QString roomId = createEncryptedRoom(*d);
    ASSERT_TRUE(syncedEncrypted(*d, roomId));
    const QString earlyId = runTask(d->sendMessage(roomId, OutgoingMessage{"early", {}, "m.text", {}, {}}));
    MessageRelations inThread;
    inThread.threadRootEventId = earlyId;
    const QString earlyReplyId = runTask(d->sendContent(
        roomId, "m.room.message", {{"msgtype", "m.text"}, {"body", "early reply"}}, inThread));
    runTask(d->inviteUser(roomId, eric.userId));
    ASSERT_TRUE(syncingUntil(*e, [&] { return e->room(roomId) != nullptr; }));
    runTask(e->joinRoom(roomId));
    ASSERT_TRUE(syncingUntil(*d, [&] { return d->room(roomId)->members("join").size() == 2; }));
    const QString laterId = runTask(d->sendMessage(roomId, OutgoingMessage{"later", {}, "m.text", {}, {}}));
    const QString laterReplyId = runTask(d->sendContent(
        roomId, "m.room.message", {{"msgtype", "m.text"}, {"body", "later reply"}}, inThread));
    ASSERT_TRUE(syncingUntil(*e, [&] { return findBody(e->room(roomId), "later reply"); }))
        << "what is said after the join reads in the sync window";

    QHash<QString, MatrixEvent> arrived;
    QObject::connect(e.get(), &MatrixClient::eventsDecrypted, e.get(),
                     [&arrived](const QString &, const QList<MatrixEvent> &events) {
                         for (const auto &event : events)
                             arrived.insert(event.eventId, event);
                     });
    const QHash<QString, QString> readable{{laterId, "later"}, {laterReplyId, "later reply"}};
    const QSet<QString> unreadable{earlyId, earlyReplyId};
    struct Way {
        const char *name;
        std::function<QList<MatrixEvent>()> fetch;
    };
    MatrixClient &c = *e;
    const std::vector<Way> ways{
        {"history", [&] { return runTask(c.getRoomMessages(roomId, {}, Direction::Backward, 20)).chunk; }},
        {"context",
         [&] {
             const auto context = runTask(c.getEventContext(roomId, earlyId, 10));
             return context.before + context.after + QList<MatrixEvent>{*context.event};
         }},
        {"relations", [&] { return runTask(c.getRelations(roomId, earlyId)).chunk; }},
        {"single events",
         [&] {
             return QList<MatrixEvent>{runTask(c.getRoomEvent(roomId, earlyId)), runTask(c.getRoomEvent(roomId, laterId))};
         }},
        {"notifications",
         [&] {
             QList<MatrixEvent> events;
             for (const auto &notification : runTask(c.getNotifications({}, 50)).notifications)
                 if (notification.event && notification.roomId == roomId)
                     events << *notification.event;
             return events;
         }},
    };
    for (const auto &way : ways) {
        const QList<MatrixEvent> events = way.fetch();
        int seen = 0;
        for (const auto &event : events) {
            if (readable.contains(event.eventId)) {
                ++seen;
                EXPECT_EQ(event.type, "m.room.message") << way.name;
                EXPECT_EQ(event.content.value("body").toString(), readable.value(event.eventId)) << way.name;
            } else if (unreadable.contains(event.eventId)) {
                ++seen;
                EXPECT_EQ(event.type, "m.room.encrypted") << way.name;
                EXPECT_EQ(event.content.value("msgtype").toString(), "m.bad.encrypted") << way.name;
                EXPECT_EQ(event.content.value("body").toString(), "The sender has not sent us the session key.") << way.name;
                EXPECT_TRUE(event.content.value("can_request_session").toBool()) << way.name;
            } else {
                EXPECT_NE(event.type, "m.room.encrypted") << way.name << " " << event.eventId.toStdString();
            }
        }
        EXPECT_GE(seen, 1) << way.name;
    }
    ASSERT_TRUE(arrived.isEmpty());

    // The key comes from elsewhere (the key backup here).
    EXPECT_GE(quelt::matrix::ClientInternals::encryption(*e)->importRoomKeys(quelt::matrix::ClientInternals::encryption(*d)->exportRoomKeys(), e2ee::RoomKeySource::Backup), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return arrived.contains(earlyId) && arrived.contains(earlyReplyId); }, 10'000));
    EXPECT_EQ(arrived.value(earlyId).content.value("body").toString(), "early");
    EXPECT_EQ(arrived.value(earlyReplyId).content.value("body").toString(), "early reply");
    EXPECT_EQ(runTask(c.getRoomEvent(roomId, earlyId)).content.value("body").toString(), "early");
}

TEST_F(EncryptionIntegrationTest, OurVerifiedOtherDeviceAnswersOurKeyRequest)
{
    auto &env = HomeserverEnv::instance();
    const auto fay = env.registerUser("e2efay");
    ASSERT_FALSE(fay.userId.isEmpty());
    auto first = signedIn("fay-first", fay, "first");
    const QString roomId = createEncryptedRoom(*first);
    ASSERT_TRUE(syncedEncrypted(*first, roomId));
    const QString secretId =
        runTask(first->sendRoomEvent(roomId, "m.room.message", {{"msgtype", "m.text"}, {"body", "note to self"}}));

    // A second device signs in later and finds the message it has no key for.
    auto second = signedIn("fay-second", fay, "second");
    const auto item = [&]() -> const MatrixEvent * {
        if (!second->room(roomId))
            return nullptr;
        for (const auto &event : second->room(roomId)->timeline())
            if (event.eventId == secretId)
                return &event;
        return nullptr;
    };
    ASSERT_TRUE(syncingUntil(*second, [&] { return item() != nullptr; }));
    ASSERT_EQ(item()->type, "m.room.encrypted");

    // The first device learns of the second from its syncs; then each
    // verifies the other.
    const auto knows = [&](MatrixClient &client, const QString &deviceId) {
        for (const auto &device : quelt::matrix::ClientInternals::encryption(client)->devices(fay.userId))
            if (device.deviceId == deviceId)
                return true;
        return false;
    };
    ASSERT_TRUE(syncingUntil(*first, [&] { return knows(*first, second->deviceId()); }));
    ASSERT_TRUE(syncingUntil(*second, [&] { return knows(*second, first->deviceId()); }));
    ASSERT_TRUE(quelt::matrix::ClientInternals::encryption(*first)->setDeviceVerified(fay.userId, second->deviceId(), true));
    ASSERT_TRUE(quelt::matrix::ClientInternals::encryption(*second)->setDeviceVerified(fay.userId, first->deviceId(), true));
    ASSERT_TRUE(quelt::matrix::ClientInternals::encryption(*second)->isOwnDeviceTrusted(first->deviceId()));

    runTask(quelt::matrix::ClientInternals::encryption(*second)->requestRoomKey(roomId, item()->content.value("session_id").toString(),
                                                 item()->content.value("sender_key").toString()));
    EXPECT_EQ(quelt::matrix::ClientInternals::encryption(*second)->outgoingKeyRequests().size(), 1);
    EXPECT_TRUE(syncingUntil(*second, [&] { return item() && item()->type == "m.room.message"; }))
        << "the first device answered and the waiting message became readable";
    EXPECT_EQ(item()->content.value("body").toString(), "note to self");
    EXPECT_TRUE(quelt::matrix::ClientInternals::encryption(*second)->outgoingKeyRequests().isEmpty());
}

TEST_F(EncryptionIntegrationTest, NothingIsSentInClearIntoAnEncryptedRoomWithoutEncryption)
{
    auto &env = HomeserverEnv::instance();
    const auto carol = env.registerUser("e2ecarol");
    ASSERT_FALSE(carol.userId.isEmpty());
    auto c = signedIn("carol", carol);
    const QString roomId = createEncryptedRoom(*c, "m.megolm.v9.unknown");
    ASSERT_TRUE(syncedEncrypted(*c, roomId));
    EXPECT_THROW(runTask(c->sendRoomEvent(roomId, "m.room.message", {{"msgtype", "m.text"}, {"body", "x"}})),
                 MatrixException)
        << "an algorithm we cannot speak is refused, not bypassed";
}

} // namespace
