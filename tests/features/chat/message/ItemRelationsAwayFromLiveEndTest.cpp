// A room opened around an older message (a search result, a reply or a pin)
// on the test homeserver: the list's rows, their reactions, donation chips
// and thread replies are the same whether each message asks the server for
// its own relations or the list reads the events after its window once;
// the second asks per page of events, not per message.

#include "Await.h"
#include "ChatMessageItemRelations.h"
#include "ChatMessageReactionChips.h"
#include "ChatMessagesListBinding.h"
#include "ChatMessagesListWidgetModel.h"
#include "ClientMessageListRoom.h"
#include "ClientRoomEventSource.h"
#include "HomeserverEnv.h"
#include "HttpTransport.h"
#include "MatrixClient.h"
#include "MessageRelationsCache.h"
#include "SignedInClient.h"
#include "TestHomeserver.h"
#include "Timeline.h"

#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

using namespace quelt;
using quelt::tesths::HomeserverEnv;
using quelt::test::await;

namespace {

QJsonObject relation(const QString &type, const QString &target, const QString &key = {})
{
    QJsonObject r{{"rel_type", type}, {"event_id", target}};
    if (!key.isEmpty())
        r.insert("key", key);
    return r;
}

ChatMessageItemRelations::Inputs inputsOf(const ChatMessageUiModel &message)
{
    QList<matrix::MatrixEvent> thread;
    for (const auto &event : message.threadEvents)
        thread << *event;
    return {.displayEvent = message.displayEvent(),
            .firstSentEvent = *message.event,
            .reactions = message.reactions,
            .threadEvents = thread,
            .isThreadRoot = message.isThreadRoot,
            .hideThread = message.hideThread};
}

// What a row shows of its relations.
struct Shown {
    QStringList reactionIds;
    QVariantList chips;
    QStringList threadIds;
    std::optional<QString> threadNextBatch;
    bool operator==(const Shown &) const = default;
};

Shown shownBy(const ChatMessageItemRelations &relations, const QString &ownUserId)
{
    Shown shown;
    for (const auto &r : relations.reactions())
        shown.reactionIds << r.id();
    shown.chips = ChatMessageReactionChips::chips(relations.reactions(), ownUserId, [](const QString &id) {
        return ChatMessageReactionChips::Member{id, {}};
    });
    for (const auto &e : relations.threadEvents())
        shown.threadIds << e.eventId;
    shown.threadNextBatch = relations.threadNextBatch();
    return shown;
}

class ItemRelationsAwayFromLiveEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without the in-process server (a real one runs the tests) the
        // rows are compared all the same; only the request counts need its log.
        hs = HomeserverEnv::instance().local();
        signedIn = tesths::registerAndSignIn("away-relations", transport);
        client = signedIn.client.get();
        matrix::CreateRoomRequest create;
        create.preset = "private_chat";
        roomId = await(client->createRoom(create));
        roomPart = QString::fromUtf8(QUrl::toPercentEncoding(roomId));
    }

    QString send(QJsonObject content, const QString &type = "m.room.message")
    {
        return await(client->sendRoomEvent(roomId, type, content));
    }
    QString text(const QString &body, QJsonObject relatesTo = {})
    {
        QJsonObject content{{"msgtype", "m.text"}, {"body", body}};
        if (!relatesTo.isEmpty())
            content.insert("m.relates_to", relatesTo);
        return send(content);
    }
    QString react(const QString &target, const QString &key)
    {
        return send({{"m.relates_to", relation("m.annotation", target, key)}}, "m.reaction");
    }
    QString donate(const QString &target, const QString &amount)
    {
        return send({{"msgtype", "m.quelt.wallet.donate"},
                     {"body", "donation"},
                     {"transaction", "tx-" + amount},
                     {"amount", amount},
                     {"symbol", "EVER"},
                     {"network", "everscale"},
                     {"m.relates_to", relation("m.annotation", target, "donate_" + amount)}});
    }

    void clearLog()
    {
        if (hs)
            hs->clearRequestLog();
    }
    // -1 without the in-process server's log.
    int requests(const QString &part, const QString &method = "GET") const
    {
        if (!hs)
            return -1;
        int n = 0;
        for (const auto &r : hs->requestLog())
            if (r.method == method && r.path.contains(part) && r.path.contains(roomPart))
                ++n;
        return n;
    }

    // The list's message rows.
    static QList<ChatMessageUiModel> messageRows(const ChatMessagesListModel &list)
    {
        QList<ChatMessageUiModel> rows;
        for (int row = 0; row < list.rowCount(); ++row)
            if (const auto *message = std::get_if<ChatMessageUiModel>(&list.item(row)))
                rows << *message;
        return rows;
    }

    tesths::TestHomeserver *hs = nullptr;
    matrix::QtHttpTransport transport;
    tesths::SignedInUser signedIn;
    matrix::MatrixClient *client = nullptr;
    QString roomId;
    QString roomPart;
};

TEST_F(ItemRelationsAwayFromLiveEnd, RowsShowTheSameRelationsAsAskingPerMessage)
{
    QStringList old;
    QString inWindowReply;
    for (int i = 0; i < 12; ++i) {
        old << text(QString("old %1").arg(i));
        // Inside the window the list opens: known from the window itself.
        if (i == 3)
            react(old[3], "a");
        if (i == 4)
            inWindowReply = text("in the window", relation("m.thread", old[4]));
    }
    for (int i = 0; i < 30; ++i)
        text(QString("later %1").arg(i));
    // After the window: what the list must learn from the server.
    react(old[2], "+1");
    react(old[5], "+1");
    react(old[5], "b");
    react(old[3], "+1");
    donate(old[6], "1.5");
    donate(old[6], "2");
    const QString laterReply = text("a reply", relation("m.thread", old[7]));
    text("another reply", relation("m.thread", old[7]));
    const QString redacted = react(old[8], "gone");
    await(client->redactEvent(roomId, redacted));
    text("last");

    matrix::Timeline::Options around;
    around.aroundEventId = old[6];
    around.initialLimit = 12;
    auto timeline = await(matrix::Timeline::open(*client, roomId, around));
    ASSERT_TRUE(timeline->canRequestFuture());
    ClientMessageListRoom room(*client);
    ChatMessagesListWidgetModel model({.ownUserId = client->userId(), .room = &room},
                                      ChatMessagesListWidgetModel::Options{.roomId = roomId});
    model.onTimelineData(InitTimeLineData{});
    model.onTimelineData(CreateTimeLineData{timeline.get()});
    ClientRoomEventSource source(*client);
    ChatMessagesListBinding binding;
    binding.setViewModel(&model, client->userId());
    binding.setRelationSource(&source);
    ASSERT_TRUE(QTest::qWaitFor([&] { return messageRows(*binding.listModel()).size() >= 8; }, 10'000));
    const QList<ChatMessageUiModel> rows = messageRows(*binding.listModel());

    // Asked per message, as before.
    clearLog();
    QHash<QString, Shown> perMessage;
    {
        MessageRelationsCache cache(source);
        for (const auto &row : rows) {
            ChatMessageItemRelations relations(inputsOf(row), cache, nullptr);
            await(relations.sync());
            perMessage.insert(row.event->eventId, shownBy(relations, client->userId()));
        }
    }
    if (hs) {
        EXPECT_EQ(requests("/relations/"), 2 * int(rows.size()));
    }
    // The fixture holds what the rows must show.
    EXPECT_EQ(perMessage.value(old[5]).reactionIds.size(), 2);
    EXPECT_EQ(perMessage.value(old[3]).reactionIds.size(), 2);
    EXPECT_EQ(perMessage.value(old[6]).chips.size(), 1);
    EXPECT_EQ(perMessage.value(old[7]).threadIds.size(), 2);
    EXPECT_TRUE(perMessage.value(old[8]).reactionIds.isEmpty());
    EXPECT_TRUE(perMessage.value(old[4]).threadIds.contains(inWindowReply));
    EXPECT_TRUE(perMessage.value(old[7]).threadIds.contains(laterReply));

    // Read from the events after the window, once for the list.
    clearLog();
    {
        MessageRelationsCache cache(source);
        cache.followFrom(roomId, *timeline->futureToken());
        for (const auto &row : rows) {
            SCOPED_TRACE(row.event->content.value("body").toString().toStdString());
            ChatMessageItemRelations relations(inputsOf(row), cache, nullptr);
            await(relations.sync());
            EXPECT_EQ(shownBy(relations, client->userId()), perMessage.value(row.event->eventId));
        }
        EXPECT_TRUE(cache.hasFollowedToLiveEnd());
    }
    // The only thread with replies after the window asks for itself.
    if (hs) {
        EXPECT_EQ(requests("/relations/"), 1);
        EXPECT_LE(requests("/messages"), 2);
    }

    // The list does the same for the items it creates as they come into view.
    clearLog();
    QObject owner;
    for (const auto &row : rows)
        ASSERT_NE(binding.itemCreated(itemId(ChatUiModel(row)), &owner), nullptr);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.event->content.value("body").toString().toStdString());
        const QString id = itemId(ChatUiModel(row));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return shownBy(*binding.relationsOf(id), client->userId()) == perMessage.value(row.event->eventId); },
            10'000));
    }
    if (hs) {
        EXPECT_EQ(requests("/relations/"), 1);
        EXPECT_LE(requests("/messages"), 2);
    }
    // The rows themselves come from the window alone.
    EXPECT_EQ(messageRows(*binding.listModel()).size(), rows.size());
}

// A window far from the live end reads at most a few pages; beyond them the
// messages ask for themselves again, with the same outcome.
TEST_F(ItemRelationsAwayFromLiveEnd, AWalkBeyondItsPagesLeavesTheLookUpsToEachMessage)
{
    if (!hs)
        GTEST_SKIP() << "a thousand messages are written quickly only to the in-process server";
    const QString target = text("far back");
    const QString neighbour = text("its neighbour");
    const int after = MessageRelationsCache::kWalkPageSize * MessageRelationsCache::kWalkPages + 5;
    for (int i = 0; i < after; ++i)
        text(QString("filler %1").arg(i));
    react(target, "+1");

    matrix::Timeline::Options around;
    around.aroundEventId = target;
    around.initialLimit = 4;
    auto timeline = await(matrix::Timeline::open(*client, roomId, around));
    ASSERT_TRUE(timeline->canRequestFuture());
    ClientRoomEventSource source(*client);
    MessageRelationsCache cache(source);
    cache.followFrom(roomId, *timeline->futureToken());
    clearLog();
    const auto *item = timeline->find(target);
    ASSERT_NE(item, nullptr);
    ChatMessageItemRelations relations({.displayEvent = *item->event, .firstSentEvent = *item->event}, cache, nullptr);
    await(relations.sync());
    EXPECT_FALSE(cache.hasFollowedToLiveEnd());
    ASSERT_EQ(relations.reactions().size(), 1);
    EXPECT_EQ(relations.reactions()[0].key, "+1");
    if (hs) {
        EXPECT_EQ(requests("/relations/"), 2);
    }
    Q_UNUSED(neighbour);
}

} // namespace
