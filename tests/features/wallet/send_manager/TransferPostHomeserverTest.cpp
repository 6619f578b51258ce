// The report of a transfer on the homeserver: the transfer message and the
// donation arrive with the contents built for them, into a thread when one
// is named, and a failed post is offered again and lands exactly once.

#include "ScriptedRegistry.h"
#include "SignedInClient.h"
#include "TestHomeserver.h"
#include "TransferContent.h"

#include "Await.h"

#include <HttpTransport.h>

#include <QTest>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::sendmanager;
using quelt::test::await;
using quelt::tesths::HomeserverEnv;

namespace {

class TransferPostHomeserver : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto signedIn = tesths::registerAndSignIn("y8sender", transport);
        client = std::move(signedIn.client);
        matrix::CreateRoomRequest create;
        create.preset = "private_chat";
        // The room is created anew for each test, which is what lets transfersInTheRoom expect an
        // exact count.
        roomId = await(client->createRoom(create));
        WalletSendManager::Sources sources;
        // Only the Tron host is set because the transfers posted here are Tron ones, whose body
        // links to that explorer.
        sources.settings.tronExplorerHost = "tron.explorer";
        manager = std::make_unique<WalletSendManager>(std::move(sources), screens);
    }

    // Reads the event back from the server, so a comparison with it covers what was really stored
    // and not merely what the post holds locally.
    QJsonObject stored(const QString &eventId) { return await(client->getRoomEvent(roomId, eventId)).content; }
    // Looks at the newest 50 events only, which is ample for a room that has just been made.
    // Filtering by msgtype leaves out the events of the room's creation, and a donation too, since
    // it has a msgtype of its own.
    int transfersInTheRoom()
    {
        const auto page = await(client->getRoomMessages(roomId, {}, matrix::Direction::Backward, 50));
        int transfers = 0;
        for (const auto &event : page.chunk)
            if (event.content.value("msgtype").toString() == "m.quelt.wallet.send")
                ++transfers;
        return transfers;
    }

    // True means only that the post has ended, whether "posted" or "failed"; false means that it
    // was still posting after 30 seconds. Callers therefore check the state separately.
    bool posted(TransferPost *post)
    {
        return QTest::qWaitFor([post] { return post->state() != QLatin1String("posting"); }, 30'000);
    }

    matrix::QtHttpTransport transport;
    // Declared after the transport it was signed in with and before the manager, so destruction
    // runs the other way: manager, client, transport.
    std::unique_ptr<matrix::MatrixClient> client;
    QString roomId;
    std::shared_ptr<quelt::test::RecordingScreens> screens = std::make_shared<quelt::test::RecordingScreens>();
    std::unique_ptr<WalletSendManager> manager;
    QObject screen;
};

const WalletSendResult kTron =
    WalletSendResultTron{"TXYZabcdefghij1234", "10", std::nullopt, "tid", QString("<b>x</b><script>"), std::nullopt};

TEST_F(TransferPostHomeserver, TheMessageAndTheDonationArriveWithTheirContents)
{
    TransferPost *message = manager->sendMessage(&screen, client.get(), roomId, kTron);
    ASSERT_TRUE(posted(message));
    ASSERT_EQ(message->state(), "posted");
    const QJsonObject content = stored(message->eventId());
    EXPECT_EQ(content.value("msgtype").toString(), "m.quelt.wallet.send");
    EXPECT_EQ(content.value("transaction").toString(), "tid");
    EXPECT_EQ(content.value("symbol").toString(), "TRX");
    // The comment is the last part of the body, so endsWith also proves that nothing follows it.
    // The closing </p> belongs to formatted_body only.
    EXPECT_TRUE(content.value("body").toString().endsWith("Comment: &lt;b&gt;x&lt;/b&gt;&lt;script&gt;"));
    EXPECT_EQ(content.value("format").toString(), "org.matrix.custom.html");

    // A thread message names the root and falls back to the newest event.
    TransferPost *inThread =
        manager->sendMessage(&screen, client.get(), roomId, kTron, message->eventId(), message->eventId());
    ASSERT_TRUE(posted(inThread));
    // The same id was passed as the thread's root and as its newest event, so this check shows
    // that the root is named but cannot tell the two apart.
    const QJsonObject relation = stored(inThread->eventId()).value("m.relates_to").toObject();
    EXPECT_EQ(relation.value("rel_type").toString(), "m.thread");
    EXPECT_EQ(relation.value("event_id").toString(), message->eventId());

    TransferPost *donation = manager->sendDonate(&screen, client.get(), roomId, message->eventId(), kTron);
    ASSERT_TRUE(posted(donation));
    // The whole event is fetched here instead of using stored(), because the type matters too: a
    // donation must be an m.reaction, not a room message.
    const matrix::MatrixEvent reaction = await(client->getRoomEvent(roomId, donation->eventId()));
    EXPECT_EQ(reaction.type, "m.reaction");
    EXPECT_EQ(reaction.content.value("msgtype").toString(), "m.quelt.wallet.donate");
    EXPECT_EQ(reaction.content.value("m.relates_to").toObject(),
              (QJsonObject{{"rel_type", "m.annotation"},
                           {"event_id", message->eventId()},
                           {"key", "donate_tron_TRX_10_tid"}}));

    // An NFT is not a donation: nothing goes out.
    const WalletSendResult nft = WalletSendResultEverNft{{}, "h", "0:n", QString("n"), "src", "0:d", "0:d", "ever"};
    // A null post is the expected answer when no donation content exists for a kind, so callers
    // must check for it before using the result.
    EXPECT_EQ(manager->sendDonate(&screen, client.get(), roomId, message->eventId(), nft), nullptr);
    // Covers the whole test: neither the three successful posts nor the refused NFT may bring up a
    // screen.
    EXPECT_TRUE(screens->shown.isEmpty());
}

TEST_F(TransferPostHomeserver, AFailedPostIsShownAndItsRetryPostsTheSameEventOnce)
{
    // Without a local server there is nothing that can be told to refuse a request, so the test is
    // skipped.
    auto *server = HomeserverEnv::instance().local();
    if (!server)
        GTEST_SKIP() << "needs the loopback homeserver to refuse one send";
    // Applies to the next matching request only: the first send fails and the retry gets through.
    // The path is a pattern, hence the escaped dots.
    server->failNext("PUT", "/send/m\\.room\\.message/", 500, {{"errcode", "M_UNKNOWN"}, {"error", "down"}});
    TransferPost *post = manager->sendMessage(&screen, client.get(), roomId, kTron);
    ASSERT_TRUE(posted(post));
    EXPECT_EQ(post->state(), "failed");
    EXPECT_EQ(screens->shown, QStringList{"postFailed"});
    ASSERT_EQ(screens->failedPosts.value(0), post);

    // Content and transaction id are saved before the retry, as the comparisons afterwards need
    // the values of the first attempt.
    const QJsonObject content = post->content();
    const QString transactionId = post->transactionId();
    post->retry();
    ASSERT_TRUE(posted(post));
    ASSERT_EQ(post->state(), "posted");
    // The id must stay the same because a Matrix homeserver recognises a repeated send by it. With
    // a new id, a first attempt that had arrived after all would appear twice in the room.
    EXPECT_EQ(post->transactionId(), transactionId);
    EXPECT_EQ(stored(post->eventId()), content);
    // A second retry after success does nothing.
    post->retry();
    // Checked at once, without waiting: a retry that started again would show as "posting" here.
    EXPECT_EQ(post->state(), "posted");

    EXPECT_EQ(transfersInTheRoom(), 1);
}

// The user leaves the chat while its report is on the way and the server
// refuses it: the post outlives the chat's screen, its failure is shown
// over the window the screen was in, and its retry posts one event.
TEST_F(TransferPostHomeserver, AFailureAfterTheScreenWentIsShownOverItsWindow)
{
    auto *server = HomeserverEnv::instance().local();
    if (!server)
        GTEST_SKIP() << "needs the loopback homeserver to hold and refuse one send";
    QObject window;
    screens->window = &window;
    auto leaving = std::make_unique<QObject>();
    // An earlier send left in the log would satisfy the wait below before this test's own request
    // had arrived.
    server->clearRequestLog();
    // The delay keeps the request open for a second, long enough to destroy the screen before the
    // refusal comes back.
    server->delayNext("PUT", "/send/m\\.room\\.message/", 1000);
    server->failNext("PUT", "/send/m\\.room\\.message/", 500, {{"errcode", "M_UNKNOWN"}, {"error", "down"}});
    // A QPointer becomes null when its object is deleted, so the check below can detect a post
    // that went with the screen instead of reading freed memory.
    QPointer<TransferPost> post = manager->sendMessage(leaving.get(), client.get(), roomId, kTron);
    // The screen may go only once the server has the request; otherwise the test would cover
    // leaving before the send rather than during it.
    ASSERT_TRUE(server->waitForRequest("PUT", "/send/m\\.room\\.message/", 10'000));
    leaving.reset();
    ASSERT_TRUE(post) << "the report went with the screen";
    ASSERT_TRUE(posted(post));
    EXPECT_EQ(post->state(), "failed");
    // The exact list shows that the failure was reported once, and over the window instead of the
    // screen that no longer exists.
    EXPECT_EQ(screens->failedOver, QList<QObject *>{&window});

    post->retry();
    ASSERT_TRUE(posted(post));
    ASSERT_EQ(post->state(), "posted");
    EXPECT_EQ(stored(post->eventId()), post->content());
    EXPECT_EQ(transfersInTheRoom(), 1);
}

} // namespace
