// The notification poll against the test homeserver (or QUELT_TEST_HOMESERVER),
// with toasts going to a notification service on the test session bus.

#include "Await.h"
#include "Clock.h"
#include "FakeClock.h"
#include "FakeNotificationServer.h"
#include "FreedesktopNotifications.h"
#include "HomeserverEnv.h"
#include "SignedInClient.h"
#include "HttpTransport.h"
#include "LocalNotificationsService.h"
#include "MatrixClient.h"
#include "NotificationPayload.h"
#include "QtGTestPrinters.h"
#include "S.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace quelt;
using quelt::matrix::MatrixClient;
using quelt::tesths::HomeserverEnv;
using quelt::test::await;
using quelt::test::FakeNotificationServer;

namespace {

class NotificationPoll : public ::testing::Test {
protected:
    void SetUp() override
    {
        S::load(QStringLiteral("en"));
        if (!m_server.start())
            GTEST_SKIP() << "no D-Bus session bus (run the tests through scripts/with-test-env.sh)";
        FreedesktopNotifications::Options facilityOptions;
        facilityOptions.service = m_server.serviceName();
        m_facility = std::make_unique<FreedesktopNotifications>(facilityOptions);
        m_preferences = std::make_shared<QSettings>(m_dir.filePath("preferences.ini"), QSettings::IniFormat);

        m_alice = signIn("notify-alice");
        m_bob = signIn("notify-bob");
        await(m_bob->setDisplayName(m_bob->userId(), "Bob"));

        LocalNotificationsService::Options options;
        options.facility = m_facility.get();
        options.preferences = m_preferences;
        options.clock = &m_clock;
        options.clients = [this] { return m_clients; };
        options.isDirectChat = [this](const MatrixClient &, const QString &roomId) {
            return m_directRooms.contains(roomId);
        };
        m_clients = {m_alice.get()};
        m_service = std::make_unique<LocalNotificationsService>(options);
    }

    // With `encrypted` the client has end-to-end encryption.
    std::unique_ptr<MatrixClient> signIn(const QString &prefix, bool encrypted = false)
    {
        const auto user = HomeserverEnv::instance().registerUser(prefix);
        EXPECT_FALSE(user.userId.isEmpty());
        auto config = tesths::quietClientConfig(user.userId);
        if (encrypted)
            config.pickleKey = [](QString name) { return pickleKeyOf(name); };
        auto client = tesths::signIn(user, m_transport, config);
        await(client->oneShotSync());
        return client;
    }

    // A room of Bob's that Alice has joined; her client knows it.
    QString sharedRoom(const QString &name)
    {
        matrix::CreateRoomRequest request;
        request.name = name;
        request.preset = QStringLiteral("private_chat");
        request.invite = {m_alice->userId()};
        const QString roomId = await(m_bob->createRoom(request));
        await(m_alice->joinRoom(roomId));
        await(m_alice->oneShotSync());
        // She has read the room up to her joining: only read receipts mark
        // the invitation read.
        const matrix::Room *room = m_alice->room(roomId);
        EXPECT_TRUE(room && !room->timeline().isEmpty());
        if (room && !room->timeline().isEmpty())
            await(m_alice->setReadMarker(roomId, room->timeline().last().eventId));
        return roomId;
    }

    QString say(const QString &roomId, const QString &text)
    {
        matrix::OutgoingMessage message;
        message.body = text;
        return await(m_bob->sendMessage(roomId, message));
    }

    void pollNow()
    {
        await(m_alice->oneShotSync());
        await(m_service->poll());
    }

    static QCoro::Task<QByteArray> pickleKeyOf(QString name) { co_return "pickle-" + name.toUtf8(); }

    QTemporaryDir m_dir;
    FakeNotificationServer m_server;
    std::unique_ptr<FreedesktopNotifications> m_facility;
    std::shared_ptr<QSettings> m_preferences;
    matrix::QtHttpTransport m_transport;
    FakeClock m_clock;
    std::unique_ptr<MatrixClient> m_alice;
    std::unique_ptr<MatrixClient> m_bob;
    QList<MatrixClient *> m_clients;
    QSet<QString> m_directRooms;
    std::unique_ptr<LocalNotificationsService> m_service;
};

TEST_F(NotificationPoll, OneToastSlotPerRoomAndEachEventOnce)
{
    const QString team = sharedRoom("Team");
    const QString other = sharedRoom("Other");
    const QString first = say(team, "**hello** there");
    say(team, "second");
    say(other, "elsewhere");

    pollNow();
    ASSERT_EQ(m_server.toasts.size(), 3);
    // The server lists the newest first.
    const auto &t0 = m_server.toasts[0];
    const auto &t1 = m_server.toasts[1];
    const auto &t2 = m_server.toasts[2];
    EXPECT_EQ(t0.summary, "Other");
    EXPECT_EQ(t0.body, "Bob: elsewhere");
    EXPECT_EQ(t1.summary, "Team");
    EXPECT_EQ(t1.body, "Bob: second");
    EXPECT_EQ(t1.replacesId, 0u);
    EXPECT_EQ(t2.body, "Bob: hello there");
    EXPECT_EQ(t2.replacesId, t1.id) << "the second toast of a room replaces the first";
    EXPECT_EQ(m_facility->activeCount(), 2);
    EXPECT_TRUE(m_service->isSeen(first));

    // Nothing new: nothing raised again.
    pollNow();
    EXPECT_EQ(m_server.toasts.size(), 3);
    say(team, "third");
    pollNow();
    ASSERT_EQ(m_server.toasts.size(), 4);
    EXPECT_EQ(m_server.toasts[3].body, "Bob: third");
    EXPECT_EQ(m_server.toasts[3].replacesId, t1.id);
}

TEST_F(NotificationPoll, DirectChatsHaveNoSenderPrefixAndCallEventsAreSkipped)
{
    const QString direct = sharedRoom(QString());
    await(m_alice->addDirectChat(m_bob->userId(), direct));
    m_directRooms.insert(direct);
    const QString invite = await(m_bob->sendRoomEvent(direct, "m.call.invite",
                                                      QJsonObject{{"call_id", "c1"},
                                                                  {"version", 1},
                                                                  {"lifetime", 60000},
                                                                  {"offer", QJsonObject{{"type", "offer"},
                                                                                        {"sdp", "v=0"}}}}));
    say(direct, "just us");
    pollNow();
    ASSERT_EQ(m_server.toasts.size(), 1);
    EXPECT_EQ(m_server.toasts[0].body, "just us");
    EXPECT_EQ(m_server.toasts[0].summary, "Bob");
    EXPECT_TRUE(m_service->isSeen(invite));
}

TEST_F(NotificationPoll, HiddenDetailsShowOnlyTheProductAndNewMessageInTheCurrentLanguage)
{
    const QString team = sharedRoom("Team");
    const QString secret = say(team, "the secret plan");
    // Written by the settings screen through another handle on the same store.
    {
        QSettings other(m_dir.filePath("preferences.ini"), QSettings::IniFormat);
        other.setValue("hide_notifications_details", true);
    }
    S::load(QStringLiteral("de"));
    pollNow();
    S::load(QStringLiteral("en"));
    ASSERT_EQ(m_server.toasts.size(), 1);
    EXPECT_EQ(m_server.toasts[0].summary, "Quelt");
    EXPECT_EQ(m_server.toasts[0].body, "Neue Nachricht");
    EXPECT_FALSE(m_server.toasts[0].body.contains("secret"));

    // The toast still carries the room: a click hands it back.
    QStringList clicked;
    m_facility->setClickHandler([&](const QString &payload) { clicked << payload; });
    m_server.click(m_server.toasts[0].id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !clicked.isEmpty(); }, 5000));
    EXPECT_EQ(NotificationPayload::roomIdOf(clicked[0]), team);
    EXPECT_EQ(clicked[0], (NotificationPayload{team, secret}.toJson()));
}

TEST_F(NotificationPoll, UndecryptableMessagesShowNewMessageUnderTheRoomName)
{
    const QString team = sharedRoom("Vault");
    await(m_bob->sendRoomEvent(team, "m.room.encrypted",
                               QJsonObject{{"algorithm", "m.megolm.v1.aes-sha2"},
                                           {"ciphertext", "AwgAEnACgAkL"},
                                           {"device_id", "BOBDEVICE"},
                                           {"sender_key", "c2VuZGVya2V5"},
                                           {"session_id", "c2Vzc2lvbg"}}));
    pollNow();
    ASSERT_EQ(m_server.toasts.size(), 1);
    EXPECT_EQ(m_server.toasts[0].summary, "Vault");
    EXPECT_EQ(m_server.toasts[0].body, "New message");
}

// In an encrypted room the toast shows the message the client decrypted, and
// "New message" for one that no key opens.
TEST_F(NotificationPoll, AnEncryptedRoomsMessagesShowTheirDecryptedTextOrNewMessage)
{
    auto carol = signIn("notify-carol", true);
    auto dave = signIn("notify-dave", true);
    await(dave->setDisplayName(dave->userId(), "Dave"));
    m_clients = {carol.get()};
    matrix::CreateRoomRequest request;
    request.name = QStringLiteral("Cellar");
    request.preset = QStringLiteral("private_chat");
    request.invite = {carol->userId()};
    request.initialState = {matrix::StateEventInit{"m.room.encryption", "", {{"algorithm", "m.megolm.v1.aes-sha2"}}}};
    const QString cellar = await(dave->createRoom(request));
    await(carol->oneShotSync());
    await(carol->joinRoom(cellar));
    await(carol->oneShotSync());
    await(carol->setReadMarker(cellar, carol->room(cellar)->timeline().last().eventId));
    await(dave->oneShotSync());
    ASSERT_TRUE(dave->room(cellar) && dave->room(cellar)->isEncrypted());

    matrix::OutgoingMessage message;
    message.body = QStringLiteral("the *key* is under the mat");
    await(dave->sendMessage(cellar, message));
    await(carol->oneShotSync());
    await(m_service->poll());
    ASSERT_EQ(m_server.toasts.size(), 1);
    EXPECT_EQ(m_server.toasts[0].summary, "Cellar");
    EXPECT_EQ(m_server.toasts[0].body, "Dave: the key is under the mat");

    await(dave->sendRoomEvent(cellar, "m.room.encrypted",
                              QJsonObject{{"algorithm", "m.megolm.v1.aes-sha2"},
                                          {"ciphertext", "AwgAEnACgAkL"},
                                          {"device_id", "DAVEDEVICE"},
                                          {"sender_key", "c2VuZGVya2V5"},
                                          {"session_id", "bm8gc3VjaCBzZXNzaW9u"}}));
    await(carol->oneShotSync());
    await(m_service->poll());
    ASSERT_EQ(m_server.toasts.size(), 2);
    EXPECT_EQ(m_server.toasts[1].summary, "Cellar");
    EXPECT_EQ(m_server.toasts[1].body, "New message");
    m_clients.clear();
}

TEST_F(NotificationPoll, DonationReactionsShowTheDonationSentence)
{
    const QString team = sharedRoom("Team");
    matrix::OutgoingMessage mine;
    mine.body = QStringLiteral("thanks in advance");
    const QString target = await(m_alice->sendMessage(team, mine));
    const QString key = QStringLiteral("donate_venom_VENOM_1.5_0:abc");
    const QJsonObject content{{"msgtype", "m.quelt.wallet.donate"},
                              {"transaction", "0:abc"},
                              {"amount", "1.5"},
                              {"symbol", "VENOM"},
                              {"network", "venom"},
                              {"body", "https://explorer.example/tx/0:abc"},
                              {"m.relates_to", QJsonObject{{"rel_type", "m.annotation"},
                                                           {"event_id", target},
                                                           {"key", key}}}};
    const QString reaction = await(m_bob->sendRoomEvent(team, "m.reaction", content));
    await(m_alice->oneShotSync());
    const auto event = await(m_alice->findEvent(team, reaction));
    ASSERT_TRUE(event.has_value());
    await(m_service->showLocalNotification(*m_alice, *event, NotificationPayload{team, reaction}));
    ASSERT_EQ(m_server.toasts.size(), 1);
    EXPECT_EQ(m_server.toasts[0].summary, "Team");
    EXPECT_EQ(m_server.toasts[0].body, "You received 1.5 VENOM from Bob");
}

TEST_F(NotificationPoll, ARefusedToastIsNotMarkedSeenAndComesBackNextPoll)
{
    const QString team = sharedRoom("Team");
    const QString event = say(team, "try again");
    m_server.refuse = true;
    pollNow();
    EXPECT_FALSE(m_service->isSeen(event));
    EXPECT_TRUE(m_server.toasts.isEmpty());
    EXPECT_FALSE(m_service->isPolling());

    m_server.refuse = false;
    pollNow();
    ASSERT_EQ(m_server.toasts.size(), 1);
    EXPECT_EQ(m_server.toasts[0].body, "Bob: try again");
    EXPECT_TRUE(m_service->isSeen(event));
}

TEST_F(NotificationPoll, AFailingAccountDoesNotStopTheOthers)
{
    const QString team = sharedRoom("Team");
    say(team, "still delivered");
    // A signed-out account: its request fails.
    auto gone = signIn("notify-gone");
    await(gone->logout());
    m_clients = {gone.get(), m_alice.get()};
    pollNow();
    ASSERT_EQ(m_server.toasts.size(), 1);
    EXPECT_EQ(m_server.toasts[0].body, "Bob: still delivered");
}

TEST_F(NotificationPoll, ReadEverywhereRemovesTheToasts)
{
    const QString team = sharedRoom("Team");
    const QString last = say(team, "read me");
    pollNow();
    ASSERT_EQ(m_facility->activeCount(), 1);
    await(m_alice->setReadMarker(team, last));
    pollNow();
    EXPECT_EQ(m_facility->activeCount(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_server.closedByClient.isEmpty(); }, 5000));
    EXPECT_EQ(m_server.closedByClient, QList<uint>{m_server.toasts[0].id});
}

TEST_F(NotificationPoll, PollsRunOnlyWhileTheWindowIsNotInFront)
{
    m_clients.clear(); // no network: only the timing matters here
    QSignalSpy polls(m_service.get(), &LocalNotificationsService::pollFinished);
    m_clock.advance(20s);
    EXPECT_EQ(polls.count(), 0) << "no poll at start-up with the window in front";

    m_service->didChangeAppLifecycleState(Qt::ApplicationInactive);
    EXPECT_TRUE(m_service->isPollActive());
    m_clock.advance(4999ms);
    EXPECT_EQ(polls.count(), 0);
    m_clock.advance(1ms);
    ASSERT_TRUE(QTest::qWaitFor([&] { return polls.count() >= 1; }, 5000));
    // Leaving the foreground again keeps the one timer.
    m_service->didChangeAppLifecycleState(Qt::ApplicationHidden);
    m_clock.advance(5s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return polls.count() >= 2; }, 5000));

    m_service->didChangeAppLifecycleState(Qt::ApplicationActive);
    EXPECT_FALSE(m_service->isPollActive());
    m_clock.advance(30s);
    QCoreApplication::processEvents();
    EXPECT_EQ(polls.count(), 2);

    m_service->didChangeAppLifecycleState(Qt::ApplicationSuspended);
    m_clock.advance(5s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return polls.count() >= 3; }, 5000));
}

} // namespace
