// No message is ever lost, as an independent member (matrix-nio) counts
// them: sent while the homeserver cannot be reached, left pending by a client
// that died, refused as too large, or held back by the server's rate limit.
// Each arrives exactly once and in the order it was written. On the test
// homeserver and, through QUELT_TEST_HOMESERVER, on a real server.

#include "Await.h"
#include "ChatSendingManager.h"
#include "ClientOutgoingRooms.h"
#include "Clock.h"
#include "FakeOutgoingRooms.h"
#include "HomeserverEnv.h"
#include "NioPeerFixture.h"
#include "StoredClient.h"
#include "TestHomeserver.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QUuid>

#include <atomic>

using namespace quelt;
using quelt::matrix::MatrixClient;
using quelt::test::await;

namespace {

// A reply that failed before any answer, as when nothing listens.
class RefusedReply final : public matrix::HttpReply {
public:
    bool isFinished() const override { return true; }
    int status() const override { return 0; }
    QByteArray body() const override { return {}; }
    QString transportError() const override { return QStringLiteral("Connection refused"); }
    bool tooLarge() const override { return false; }
    void abort() override {}
};

// The network between our client and the homeserver: while cut, every
// request (or only the sends) fails as if the server were down.
class CuttableTransport final : public matrix::IHttpTransport {
public:
    explicit CuttableTransport(matrix::IHttpTransport &inner) : m_inner(inner) {}
    bool cut = false;
    bool onlySends = false;
    std::atomic<int> refused{0};

    std::unique_ptr<matrix::HttpReply> send(const matrix::HttpRequest &request) override
    {
        if (cut && (!onlySends || request.url.path().contains(QLatin1String("/send/")))) {
            ++refused;
            return std::make_unique<RefusedReply>();
        }
        return m_inner.send(request);
    }

private:
    matrix::IHttpTransport &m_inner;
};

template <typename Predicate>
bool processUntil(Predicate done, int ms = 30'000)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return done();
}

void waitForOutbox(ChatSendingManager &manager)
{
    await(manager.outboxWritten());
}

class Outbox : public test::NioPeerFixture {
protected:
    void SetUp() override
    {
        NioPeerFixture::SetUp();
        if (IsSkipped())
            return;
        ASSERT_NO_FATAL_FAILURE(registerPeer("outbox-peer"));
        user = tesths::HomeserverEnv::instance().registerUser("outbox");
        ASSERT_FALSE(user.userId.isEmpty());
        storePath = dir.filePath("outbox.db");
        client = startClient(tesths::signIn(user, cuttable, config(), matrix::MatrixStore::open(storePath, "key-o"),
                                            QStringLiteral("Quelt")));
        matrix::CreateRoomRequest create;
        create.preset = QStringLiteral("private_chat");
        create.invite << peerUser;
        roomId = await(client->createRoom(create));
        ASSERT_OK(peer.call("join", {{"room_id", roomId}}));
        await(client->oneShotSync());
    }
    void TearDown() override
    {
        if (auto *hs = tesths::HomeserverEnv::instance().local())
            hs->setMessageRateLimit(0, 10);
    }

    matrix::MatrixClientConfig config()
    {
        auto c = tesths::quietClientConfig(QStringLiteral("outbox"));
        c.pickleKey = test::pickleKeyOf(pickleKey);
        return c;
    }
    std::unique_ptr<MatrixClient> startClient(std::unique_ptr<MatrixClient> started)
    {
        await(started->oneShotSync());
        return started;
    }
    // The queue as the program makes it, over `client`.
    std::unique_ptr<ChatSendingManager> queueOver(MatrixClient *over)
    {
        active = over;
        auto rooms = std::make_shared<ClientOutgoingRooms>([this] { return active; });
        return std::make_unique<ChatSendingManager>(rooms, std::make_shared<test::FakeMediaManager>(),
                                                    Clock::system());
    }
    QStringList peerBodies(int count, int timeoutMs = 120'000)
    {
        const auto answer = peer.call("wait_texts",
                                      {{"room_id", roomId}, {"count", count}, {"sender", user.userId},
                                       {"timeout_ms", timeoutMs}},
                                      timeoutMs + 30'000);
        EXPECT_TRUE(answer.value("ok").toBool()) << answer.value("error").toString().toStdString();
        QStringList out;
        for (const auto &body : answer.value("bodies").toArray())
            out << body.toString();
        return out;
    }

    CuttableTransport cuttable{transport};
    QByteArray pickleKey = QUuid::createUuid().toByteArray();
    tesths::TestUser user;
    QString storePath;
    std::unique_ptr<MatrixClient> client;
    MatrixClient *active = nullptr;
};

TEST_F(Outbox, AMessageWrittenWhileTheServerIsDownArrivesOnceWhenItIsBack)
{
    auto queue = queueOver(client.get());
    cuttable.cut = true;
    queue->sendMessage(roomId, QStringLiteral("written offline"));
    // Tried, failed on the way, and waiting to try again: still pending.
    ASSERT_TRUE(processUntil([&] { return cuttable.refused >= 2; }));
    const auto pending = queue->processing().value(roomId);
    ASSERT_EQ(pending.size(), 1);
    EXPECT_NE(statusOf(pending.first()), ProcessingMessageStatus::error);
    // The server answers again: the next sync shows it and the wait ends.
    cuttable.cut = false;
    await(client->oneShotSync());
    EXPECT_EQ(peerBodies(1), QStringList{"written offline"});
}

// A client with ten messages in flight ends without a clean shutdown (its
// objects destroyed, its requests never answered); a new client on the same
// store sends them all, once each, in order.
TEST_F(Outbox, TenMessagesLeftPendingByAClientThatDiedArriveOnceInOrderFromTheNextOne)
{
    QStringList typed;
    {
        auto queue = queueOver(client.get());
        cuttable.cut = true;
        cuttable.onlySends = true;
        for (int i = 1; i <= 10; ++i) {
            typed << QStringLiteral("pending %1").arg(i);
            queue->sendMessage(roomId, typed.last());
        }
        waitForOutbox(*queue);
        ASSERT_TRUE(processUntil([&] { return cuttable.refused >= 1; }));
        queue.reset();
        active = nullptr;
        client.reset();
    }
    cuttable.cut = false;
    auto store = matrix::MatrixStore::open(storePath, "key-o");
    ASSERT_EQ(store->outboxRecords().size(), 10);
    auto restarted = std::make_unique<MatrixClient>(config(), transport, Clock::system(), std::move(store));
    await(restarted->init(false));
    int accepted = 0;
    QObject::connect(restarted.get(), &MatrixClient::sendFinished, restarted.get(),
                     [&accepted](const QString &, const QString &, const QString &eventId) {
                         if (!eventId.isEmpty())
                             ++accepted;
                     });
    auto queue = queueOver(restarted.get());
    EXPECT_EQ(peerBodies(10), typed);
    ASSERT_TRUE(processUntil([&] { return accepted >= 10; }));
    waitForOutbox(*queue);
    EXPECT_TRUE(await(restarted->outboxRecords()).isEmpty());
}

TEST_F(Outbox, ATooLargeMessageFailsInWordsKeepsItsTextAndGoesOutShortened)
{
    auto queue = queueOver(client.get());
    const QString huge = QStringLiteral("x").repeated(70'000);
    queue->sendMessage(roomId, huge);
    ASSERT_TRUE(processUntil([&] {
        const auto items = queue->processing().value(roomId);
        return !items.isEmpty() && statusOf(items.first()) == ProcessingMessageStatus::error;
    }));
    const auto failed = queue->processing().value(roomId).first();
    EXPECT_EQ(std::get<ProcessingMessageError>(failed).failure, SendFailure::tooLarge);
    EXPECT_EQ(dataOf(failed).text, huge);
    // Kept in the store with its reason, so a restart shows it again.
    waitForOutbox(*queue);
    const auto records = await(client->outboxRecords());
    ASSERT_EQ(records.size(), 1);
    EXPECT_TRUE(records.first().failed);
    EXPECT_EQ(records.first().reason, "too_large");
    // The user copies it, removes it and sends it shortened.
    ASSERT_TRUE(queue->dropFailed(roomId, dataOf(failed).txId));
    queue->sendMessage(roomId, huge.left(1000));
    EXPECT_EQ(peerBodies(1), QStringList{huge.left(1000)});
    waitForOutbox(*queue);
    EXPECT_TRUE(await(client->outboxRecords()).isEmpty());
}

// Sent faster than the server's rate limit allows: every refusal is waited
// out as the server asks, nothing fails, and all arrive once in order. On
// the test homeserver the limit is set here; a real server plays it with its
// ordinary limits (Synapse's --default-limits instance).
TEST_F(Outbox, MessagesSentFasterThanTheRateLimitArriveOnceInOrder)
{
    int count = 100;
    if (auto *hs = tesths::HomeserverEnv::instance().local()) {
        hs->setMessageRateLimit(25, 10);
        count = 60;
    }
    auto queue = queueOver(client.get());
    QStringList typed;
    for (int i = 1; i <= count; ++i) {
        typed << QStringLiteral("fast %1").arg(i);
        queue->sendMessage(roomId, typed.last());
    }
    EXPECT_EQ(peerBodies(count, 900'000), typed);
    for (const auto &item : queue->processing().value(roomId))
        EXPECT_NE(statusOf(item), ProcessingMessageStatus::error);
}

} // namespace
