// The client's one decryption path on canned answers: what a late room key
// reaches, and how many waiting events the client keeps.

#include "FakeTransport.h"
#include "MatrixClient.h"
#include "TaskRunner.h"
#include "e2ee/Encryption.h"
#include "e2ee/InboundGroupSession.h"
#include "e2ee/OutboundGroupSession.h"

#include "Clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <gtest/gtest.h>

using namespace quelt::matrix;
using namespace quelt::matrix::test;

namespace {

const QString kRoom = QStringLiteral("!path:example.org");

QCoro::Task<QByteArray> pickleKey(QString) { co_return QByteArray("test-pickle-key"); }

// A signed-in client with end-to-end encryption whose history answer holds
// `count` messages of one sender's session, whose key it does not have.
class DecryptionPath : public ::testing::Test {
protected:
    void SetUp() override
    {
        transport.setHandler([this](const HttpRequest &request) -> std::optional<Canned> {
            const QString path = request.url.path();
            if (path.endsWith("/login"))
                return Canned::json(200, {{"user_id", "@me:example.org"}, {"access_token", "t"}, {"device_id", "DEV"}});
            if (path.endsWith("/messages"))
                return Canned::json(200, {{"chunk", history}, {"start", "s"}});
            return Canned::json(200, {});
        });
        MatrixClientConfig config;
        config.startSyncAfterLogin = false;
        config.pickleKey = pickleKey;
        client = std::make_unique<MatrixClient>(config, transport, quelt::Clock::system());
        client->setHomeserver(QUrl("http://127.0.0.1:1"));
        runTask(client->loginWithPassword("me", "pw", {}));
        ASSERT_TRUE(client->hasEncryption());
        QObject::connect(client.get(), &MatrixClient::eventsDecrypted, client.get(),
                         [this](const QString &roomId, const QList<MatrixEvent> &events) {
                             EXPECT_EQ(roomId, kRoom);
                             announced += events;
                         });
    }

    void say(int count)
    {
        key.algorithm = e2ee::kMegolmAlgorithm;
        key.roomId = kRoom;
        key.sessionId = outbound.sessionId();
        key.senderKey = QStringLiteral("senderCurveKey");
        key.sessionKey = e2ee::InboundGroupSession::create(outbound.sessionKey()).exportAt(0);
        for (int i = 0; i < count; ++i) {
            const QJsonObject payload{{"type", "m.room.message"},
                                      {"room_id", kRoom},
                                      {"content", QJsonObject{{"msgtype", "m.text"}, {"body", QString::number(i)}}}};
            const QByteArray ciphertext = outbound.encrypt(QJsonDocument(payload).toJson(QJsonDocument::Compact));
            history.append(QJsonObject{{"event_id", QStringLiteral("$%1").arg(i)},
                                       {"type", "m.room.encrypted"},
                                       {"sender", "@sender:example.org"},
                                       {"origin_server_ts", 1000 + i},
                                       {"content", QJsonObject{{"algorithm", e2ee::kMegolmAlgorithm},
                                                               {"sender_key", key.senderKey},
                                                               {"ciphertext", QString::fromLatin1(ciphertext)},
                                                               {"session_id", key.sessionId},
                                                               {"device_id", "SENDER"}}}});
        }
    }

    // Room keys are announced from the event loop, and what they open is
    // read on the client's worker.
    void importKey(e2ee::RoomKeySource source, qsizetype expected)
    {
        client->importRoomKeys({key}, source);
        QElapsedTimer waited;
        waited.start();
        while (announced.size() < expected && waited.elapsed() < 10'000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    FakeTransport transport;
    std::unique_ptr<MatrixClient> client;
    e2ee::OutboundGroupSession outbound = e2ee::OutboundGroupSession::create();
    e2ee::ExportedRoomKey key;
    QJsonArray history;
    QList<MatrixEvent> announced;
};

// Events only a history page brought (never in the room's window) become
// readable when their key comes, each announced once.
TEST_F(DecryptionPath, ALateKeyReachesEventsOnlyAHistoryPageBrought)
{
    say(3);
    const auto page = runTask(client->getRoomMessages(kRoom, {}, Direction::Backward));
    ASSERT_EQ(page.chunk.size(), 3);
    for (const auto &event : page.chunk) {
        EXPECT_EQ(event.content.value("msgtype").toString(), "m.bad.encrypted");
        EXPECT_EQ(event.content.value("body").toString(), "The sender has not sent us the session key.");
        EXPECT_TRUE(event.content.value("can_request_session").toBool());
    }
    runTask(client->getRoomMessages(kRoom, {}, Direction::Backward)); // the same page again
    EXPECT_EQ(client->room(kRoom), nullptr) << "nothing of the page went into a room window";

    importKey(e2ee::RoomKeySource::Backup, 3);
    ASSERT_EQ(announced.size(), 3) << "each waiting event once";
    QSet<QString> bodies;
    for (const auto &event : announced) {
        EXPECT_EQ(event.type, "m.room.message");
        bodies.insert(event.content.value("body").toString());
    }
    EXPECT_EQ(bodies, (QSet<QString>{"0", "1", "2"}));

    // With the key held, the same page now comes readable.
    const auto again = runTask(client->getRoomMessages(kRoom, {}, Direction::Backward));
    for (const auto &event : again.chunk)
        EXPECT_EQ(event.type, "m.room.message");
}

// However much history is read without keys, the client remembers only the
// most recent waiting events; the oldest are dropped first.
TEST_F(DecryptionPath, OnlyTheMostRecentWaitingEventsAreRemembered)
{
    const int limit = int(MatrixClient::kAwaitingKeyLimit);
    say(limit + 1);
    const auto page = runTask(client->getRoomMessages(kRoom, {}, Direction::Backward, 0));
    ASSERT_EQ(page.chunk.size(), limit + 1);
    importKey(e2ee::RoomKeySource::Backup, limit);
    ASSERT_EQ(announced.size(), limit);
    const bool firstAnnounced = std::any_of(announced.cbegin(), announced.cend(),
                                            [](const MatrixEvent &event) { return event.eventId == "$0"; });
    EXPECT_FALSE(firstAnnounced) << "the first handed out is the first forgotten";
}

} // namespace
