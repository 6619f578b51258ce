// Timelines, relations, sending and media between two clients of the test
// homeserver (or the server named by QUELT_TEST_HOMESERVER).

#include "FakeTransport.h"
#include "HomeserverEnv.h"
#include "SignedInClient.h"
#include "MatrixClient.h"
#include "ClientSync.h"
#include "TaskRunner.h"
#include "Timeline.h"

#include "Clock.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace quelt::matrix;
using namespace quelt::matrix::test;
using quelt::test::syncingUntil;
using quelt::tesths::HomeserverEnv;

namespace {

// The real network, except that sends can be made to fail on purpose.
class SwitchableTransport final : public IHttpTransport {
public:
    std::unique_ptr<HttpReply> send(const HttpRequest &request) override
    {
        if (failSends > 0 && request.url.path().contains(QLatin1String("/send/"))) {
            --failSends;
            auto reply = std::make_unique<FakeReply>();
            reply->finish(500, R"({"errcode":"M_UNKNOWN","error":"refused for the test"})");
            return reply;
        }
        return m_inner.send(request);
    }
    int failSends = 0;

private:
    QtHttpTransport m_inner;
};

class TimelineIntegrationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto &env = HomeserverEnv::instance();
        const auto alice = env.registerUser("tla");
        const auto bob = env.registerUser("tlb");
        ASSERT_FALSE(alice.userId.isEmpty());
        ASSERT_FALSE(bob.userId.isEmpty());
        a = signIn("a", alice);
        b = signIn("b", bob);

        CreateRoomRequest create;
        create.preset = "private_chat";
        create.invite = {bob.userId};
        roomId = runTask(a->createRoom(create));
        ASSERT_TRUE(syncingUntil(*b, [&] { return b->room(roomId) != nullptr; }));
        runTask(b->joinRoom(roomId));
        ASSERT_TRUE(syncingUntil(*a, [&] { return a->room(roomId) && a->room(roomId)->members("join").size() == 2; }));
        ASSERT_TRUE(syncingUntil(*b, [&] { return b->room(roomId)->membership() == "join"; }));
    }

    void TearDown() override
    {
        for (auto *client : {a.get(), b.get()})
            if (client)
                client->stopSync();
    }

    std::unique_ptr<MatrixClient> signIn(const QString &name, const quelt::tesths::TestUser &user)
    {
        MatrixClientConfig config;
        config.clientName = name;
        config.syncLongPoll = 5s;
        return quelt::tesths::signIn(user, m_transport, config,
                                     MatrixStore::open(m_dir.filePath(name + ".db"), "key-" + name), "Quelt: " + name);
    }

    static const TimelineEvent *withBody(const Timeline &timeline, const QString &body)
    {
        for (const auto &item : timeline.events())
            if (item.event->content.value("body").toString() == body)
                return &item;
        return nullptr;
    }

    QTemporaryDir m_dir;
    SwitchableTransport m_transport;
    std::unique_ptr<MatrixClient> a;
    std::unique_ptr<MatrixClient> b;
    QString roomId;
};

TEST_F(TimelineIntegrationTest, RelationsPinsAndRedactionsReachTheOtherClient)
{
    auto aliceView = runTask(Timeline::open(*a, roomId, {}));
    auto bobView = runTask(Timeline::open(*b, roomId, {}));

    const QString rootId = runTask(aliceView->sendMessage({"root", {}, "m.text", {}, {}}));
    ASSERT_TRUE(syncingUntil(*b, [&] { return bobView->find(rootId) != nullptr; }));

    MessageRelations reply;
    reply.replyToEventId = rootId;
    const QString replyId = runTask(bobView->sendMessage({"a reply", {}, "m.text", reply, {}}));
    MessageRelations edit;
    edit.editEventId = replyId;
    runTask(b->sendMessage(roomId, {"an edited reply", "<b>an edited reply</b>", "m.text", edit, {}}));
    MessageRelations thread;
    thread.threadRootEventId = rootId;
    const QString threadId = runTask(a->sendMessage(roomId, {"in the thread", {}, "m.text", thread, {}}));
    const QString reactionId = runTask(b->sendReaction(roomId, rootId, "👍"));
    runTask(a->pinEvent(roomId, rootId));

    ASSERT_TRUE(syncingUntil(*a, [&] {
        const auto *shown = aliceView->find(replyId);
        return shown && shown->isEdited() && aliceView->find(threadId) &&
               aliceView->reactions(rootId).value("👍").size() == 1 && a->pinnedEvents(roomId) == QStringList{rootId};
    }));
    const auto *replyItem = aliceView->find(replyId);
    EXPECT_EQ(replyItem->event->relationshipType(), "m.in_reply_to");
    EXPECT_EQ(replyItem->event->relationshipEventId(), rootId);
    EXPECT_EQ(replyItem->displayContent().value("body").toString(), "an edited reply");
    EXPECT_EQ(replyItem->displayContent().value("format").toString(), "org.matrix.custom.html");
    EXPECT_EQ(withBody(*aliceView, "* an edited reply"), nullptr) << "the edit is folded, not listed";
    EXPECT_EQ(aliceView->threadReplyCount(rootId), 1);
    EXPECT_EQ(aliceView->reactions(rootId).value("👍").first().sender, b->userId());

    ASSERT_TRUE(syncingUntil(*b, [&] { return bobView->find(threadId) && b->pinnedEvents(roomId) == QStringList{rootId}; }));
    EXPECT_EQ(bobView->find(threadId)->event->relationshipType(), "m.thread");
    EXPECT_EQ(bobView->find(threadId)->event->content.value("m.relates_to").toObject().value("is_falling_back").toBool(), true);

    // The server sees the same relations.
    const auto threads = runTask(b->getThreads(roomId));
    ASSERT_EQ(threads.chunk.size(), 1);
    EXPECT_EQ(threads.chunk.first().eventId, rootId);
    RelationsQuery annotations;
    annotations.relType = "m.annotation";
    EXPECT_EQ(runTask(a->getRelations(roomId, rootId, annotations)).chunk.size(), 1);

    runTask(b->redactEvent(roomId, reactionId, "changed my mind"));
    runTask(a->unpinEvent(roomId, rootId));
    ASSERT_TRUE(syncingUntil(*a, [&] { return aliceView->reactions(rootId).isEmpty() && a->pinnedEvents(roomId).isEmpty(); }));
    ASSERT_TRUE(syncingUntil(*b, [&] { return bobView->reactions(rootId).isEmpty() && b->pinnedEvents(roomId).isEmpty(); }));

    // A redacted message stays in place, emptied and flagged.
    runTask(a->redactEvent(roomId, threadId));
    ASSERT_TRUE(syncingUntil(*b, [&] { return bobView->find(threadId) && bobView->find(threadId)->isRedacted(); }));
    EXPECT_TRUE(bobView->find(threadId)->displayContent().value("body").toString().isEmpty());
}

TEST_F(TimelineIntegrationTest, LocalEchoBecomesTheSyncedEventAndAFailedSendIsResent)
{
    auto view = runTask(Timeline::open(*a, roomId, {}));
    QSignalSpy inserted(view.get(), &Timeline::inserted);

    const QString txn = a->generateTransactionId();
    auto sending = view->sendMessage({"echo", {}, "m.text", {}, {}}, txn);
    // Shown before the server answered.
    ASSERT_EQ(inserted.size(), 1);
    EXPECT_EQ(view->events().first().status, EventStatus::Sending);
    EXPECT_EQ(view->events().first().transactionId(), txn);
    const QString eventId = runTask(std::move(sending));
    ASSERT_TRUE(syncingUntil(*a, [&] {
        const int index = view->indexOfTransaction(txn);
        return index >= 0 && view->events()[index].status == EventStatus::Synced;
    }));
    const auto &synced = view->events()[view->indexOfTransaction(txn)];
    EXPECT_EQ(synced.eventId(), eventId);
    EXPECT_EQ(synced.event->unsignedData.value("transaction_id").toString(), txn) << "the server's own copy";
    EXPECT_EQ(view->indexOf(eventId), view->indexOfTransaction(txn));
    int copies = 0;
    for (const auto &item : view->events())
        copies += item.event->content.value("body").toString() == "echo" ? 1 : 0;
    EXPECT_EQ(copies, 1);

    m_transport.failSends = 1;
    const QString failedTxn = a->generateTransactionId();
    EXPECT_THROW(runTask(view->sendMessage({"retry me", {}, "m.text", {}, {}}, failedTxn)), MatrixException);
    ASSERT_GE(view->indexOfTransaction(failedTxn), 0);
    EXPECT_EQ(view->events()[view->indexOfTransaction(failedTxn)].status, EventStatus::Error);
    const QString resentId = runTask(view->resend(failedTxn));
    ASSERT_TRUE(syncingUntil(*b, [&] { return b->room(roomId) && [&] {
        for (const auto &event : b->room(roomId)->timeline())
            if (event.eventId == resentId)
                return event.content.value("body").toString() == "retry me";
        return false;
    }(); }));
    ASSERT_TRUE(syncingUntil(*a, [&] {
        return view->events()[view->indexOfTransaction(failedTxn)].status == EventStatus::Synced;
    }));

    // Sends made on the client directly (the outgoing queue's way) echo too;
    // reactions do not become items of their own.
    const QString directTxn = a->generateTransactionId();
    auto direct = a->sendMessage(roomId, {"direct", {}, "m.text", {}, {}}, directTxn);
    ASSERT_GE(view->indexOfTransaction(directTxn), 0);
    EXPECT_EQ(view->events()[view->indexOfTransaction(directTxn)].status, EventStatus::Sending);
    const QString directId = runTask(std::move(direct));
    const int sizeBefore = view->size();
    runTask(a->sendReaction(roomId, directId, "👍"));
    EXPECT_EQ(view->size(), sizeBefore);
    ASSERT_TRUE(syncingUntil(*a, [&] { return view->reactions(directId).size() == 1; }));
    EXPECT_EQ(view->size(), sizeBefore);

    // A failed send can also be dropped.
    m_transport.failSends = 1;
    const QString dropped = a->generateTransactionId();
    EXPECT_THROW(runTask(view->sendMessage({"drop me", {}, "m.text", {}, {}}, dropped)), MatrixException);
    EXPECT_TRUE(view->cancelSend(dropped));
    EXPECT_EQ(view->indexOfTransaction(dropped), -1);
    EXPECT_EQ(withBody(*view, "drop me"), nullptr);
}

// What the server took goes before own sends it has not taken yet: those
// stay the newest, and take their place after it once they are synced.
TEST_F(TimelineIntegrationTest, EventsArrivingWhileOwnSendsWaitGoBeforeThem)
{
    auto view = runTask(Timeline::open(*a, roomId, {}));
    m_transport.failSends = 2;
    const QString first = a->generateTransactionId();
    const QString second = a->generateTransactionId();
    EXPECT_THROW(runTask(view->sendMessage({"mine 1", {}, "m.text", {}, {}}, first)), MatrixException);
    EXPECT_THROW(runTask(view->sendMessage({"mine 2", {}, "m.text", {}, {}}, second)), MatrixException);
    const QString hers = runTask(b->sendMessage(roomId, {"from bob", {}, "m.text", {}, {}}));
    ASSERT_TRUE(syncingUntil(*a, [&] { return view->indexOf(hers) >= 0; }));
    EXPECT_EQ(view->indexOfTransaction(second), 0);
    EXPECT_EQ(view->indexOfTransaction(first), 1);
    EXPECT_EQ(view->indexOf(hers), 2);

    runTask(view->resend(first));
    runTask(view->resend(second));
    ASSERT_TRUE(syncingUntil(*a, [&] {
        return view->events()[view->indexOfTransaction(first)].status == EventStatus::Synced
            && view->events()[view->indexOfTransaction(second)].status == EventStatus::Synced;
    }));
    QStringList newest;
    for (int i = 0; i < 3; ++i)
        newest << view->events()[i].event->content.value("body").toString();
    EXPECT_EQ(newest, (QStringList{"mine 2", "mine 1", "from bob"}));
    EXPECT_EQ(view->indexOf(hers), 2);
}

TEST_F(TimelineIntegrationTest, PagingBackReturnsEveryEventOnceInOrder)
{
    constexpr int kCount = 500;
    for (int i = 0; i < kCount; ++i)
        runTask(a->sendRoomEvent(roomId, "m.room.message", {{"msgtype", "m.text"}, {"body", QString("n%1").arg(i)}}));
    ASSERT_TRUE(syncingUntil(*b, [&] {
        const auto *last = b->room(roomId) ? b->room(roomId)->lastEvent() : nullptr;
        return last && last->content.value("body").toString() == QString("n%1").arg(kCount - 1);
    }));

    Timeline::Options options;
    options.initialLimit = 30;
    auto view = runTask(Timeline::open(*b, roomId, options));
    int pages = 0;
    while (view->canRequestHistory() && pages < 100) {
        runTask(view->requestHistory(40));
        ++pages;
    }
    EXPECT_FALSE(view->canRequestHistory());
    QStringList bodies;
    for (const auto &item : view->events()) {
        const QString body = item.event->content.value("body").toString();
        if (item.event->type == "m.room.message" && body.startsWith('n'))
            bodies << body;
    }
    QStringList expected;
    for (int i = kCount - 1; i >= 0; --i)
        expected << QString("n%1").arg(i);
    EXPECT_EQ(bodies, expected);
    EXPECT_EQ(view->events().last().event->type, "m.room.create") << "history reaches the room's first event";

    // Opened around an old event, newer events page in up to the live end.
    const QString middle = view->events()[view->size() / 2].eventId();
    Timeline::Options around;
    around.aroundEventId = middle;
    around.initialLimit = 10;
    auto jumped = runTask(Timeline::open(*b, roomId, around));
    EXPECT_GE(jumped->indexOf(middle), 0);
    EXPECT_FALSE(jumped->isAtLiveEnd());
    while (jumped->canRequestFuture())
        runTask(jumped->requestFuture(100));
    EXPECT_EQ(jumped->events().first().eventId(), view->events().first().eventId());
    for (int i = 0; i + 1 < jumped->size(); ++i)
        EXPECT_GE(jumped->events()[i].event->originServerTs, jumped->events()[i + 1].event->originServerTs);
}

TEST_F(TimelineIntegrationTest, FilesAndImagesRoundTripWithBoundedThumbnails)
{
    QImage picture(2400, 1200, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");

    const QByteArray document = "plain text attachment\n";
    const auto image = runTask(a->sendFile(roomId, {png, "picture.png", "image/png", std::nullopt, {}, {}, {}}));
    const auto file = runTask(a->sendFile(roomId, {document, "../../x", "text/plain", std::nullopt, {}, {}, {}}));
    EXPECT_FALSE(image.thumbnailUri.isEmpty());
    EXPECT_TRUE(file.thumbnailUri.isEmpty());

    auto find = [&](const QString &eventId) -> const MatrixEvent * {
        for (const auto &event : b->room(roomId)->timeline())
            if (event.eventId == eventId)
                return &event;
        return nullptr;
    };
    ASSERT_TRUE(syncingUntil(*b, [&] { return find(image.eventId) && find(file.eventId); }));
    const auto *imageEvent = find(image.eventId);
    EXPECT_EQ(imageEvent->messageType(), "m.image");
    const auto info = imageEvent->content.value("info").toObject();
    EXPECT_EQ(info.value("w").toInt(), 2400);
    EXPECT_EQ(runTask(b->downloadMedia(imageEvent->content.value("url").toString())), png);

    QImage thumbnail;
    ASSERT_TRUE(thumbnail.loadFromData(runTask(b->downloadMedia(info.value("thumbnail_url").toString()))));
    EXPECT_EQ(std::max(thumbnail.width(), thumbnail.height()), kMaxThumbnailSide);
    EXPECT_EQ(thumbnail.width(), 2 * thumbnail.height());
    QImage serverThumb;
    ASSERT_TRUE(serverThumb.loadFromData(runTask(b->downloadThumbnail(image.contentUri, 96, 96))));
    // Servers answer from their prepared sizes: at least as large as asked,
    // far smaller than the picture.
    EXPECT_GE(std::max(serverThumb.width(), serverThumb.height()), 96);
    EXPECT_LE(serverThumb.width(), 800);
    EXPECT_EQ(serverThumb.width(), 2 * serverThumb.height()) << "scaled, not cropped";

    const auto *fileEvent = find(file.eventId);
    EXPECT_EQ(fileEvent->messageType(), "m.file");
    const QByteArray downloaded = runTask(b->downloadMedia(fileEvent->content.value("url").toString()));
    EXPECT_EQ(downloaded, document);
    MediaCache cache(m_dir.filePath("cache"));
    const QString path = cache.put(fileEvent->content.value("body").toString(), downloaded);
    EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(cache.directory()).canonicalFilePath());

    // Only mxc addresses become requests, and only to the homeserver.
    EXPECT_TRUE(b->mediaDownloadUrl("https://elsewhere.example/x").isEmpty());
    EXPECT_THROW(runTask(b->downloadMedia("mxc://bad/../../x")), MatrixException);
}

TEST_F(TimelineIntegrationTest, ReceiptsTypingPresenceDirectoriesMuteAndLookups)
{
    const QString first = runTask(a->sendMessage(roomId, {"read me", {}, "m.text", {}, {}}));
    MessageRelations thread;
    thread.threadRootEventId = first;
    const QString inThread = runTask(a->sendMessage(roomId, {"thread read me", {}, "m.text", thread, {}}));
    runTask(b->setReadMarker(roomId, first));
    runTask(b->setReadMarker(roomId, inThread, first));
    auto bobView = runTask(Timeline::open(*b, roomId, {}));
    runTask(bobView->setTyping(true, 20s));
    ASSERT_TRUE(syncingUntil(*a, [&] {
        const auto *room = a->room(roomId);
        return !room->readReceipt(b->userId()).isEmpty() && room->latestReceipt(b->userId(), first) &&
               room->typingUserIds().contains(b->userId());
    }));
    EXPECT_EQ(a->room(roomId)->latestReceipt(b->userId(), first)->eventId, inThread);
    bobView.reset(); // closing the conversation withdraws the typing notice
    ASSERT_TRUE(syncingUntil(*a, [&] { return a->room(roomId)->typingUserIds().isEmpty(); }));

    // A syncing client counts as online unless it says otherwise.
    b->setSyncPresence("unavailable");
    runTask(b->oneShotSync());
    runTask(b->setPresence("unavailable", "away for lunch"));
    QSignalSpy presence(a.get(), &MatrixClient::presenceChanged);
    const auto fetched = runTask(a->getPresence(b->userId()));
    EXPECT_EQ(fetched.presence, "unavailable");
    EXPECT_EQ(fetched.statusMessage, "away for lunch");
    EXPECT_FALSE(presence.isEmpty());
    EXPECT_EQ(a->cachedPresence(b->userId())->presence, "unavailable");

    const QString bobLocal = b->userId().mid(1, b->userId().indexOf(':') - 1);
    // A real server fills its user directory in the background, shortly
    // after users come to share a room.
    // Under load that can take many seconds, so wait for it by the clock.
    QDeadlineTimer directoryDeadline(90s);
    bool inDirectory = false;
    for (bool first = true; !inDirectory && (first || !directoryDeadline.hasExpired()); first = false) {
        if (!first)
            QTest::qWait(250);
        const auto directory = runTask(a->searchUserDirectory(bobLocal));
        inDirectory = std::any_of(directory.results.begin(), directory.results.end(),
                                  [&](const UserDirectoryEntry &entry) { return entry.userId == b->userId(); });
    }
    EXPECT_TRUE(inDirectory);
    CreateRoomRequest open;
    open.preset = "public_chat";
    open.visibility = "public";
    open.name = "Listed " + bobLocal;
    const QString publicRoom = runTask(a->createRoom(open));
    PublicRoomsQuery query;
    query.searchTerm = open.name;
    // A real server also lists a new room's name in the background.
    auto listed = runTask(b->getPublicRooms(query));
    QDeadlineTimer listingDeadline(90s);
    while (listed.chunk.isEmpty() && !listingDeadline.hasExpired()) {
        QTest::qWait(250);
        listed = runTask(b->getPublicRooms(query));
    }
    ASSERT_EQ(listed.chunk.size(), 1);
    EXPECT_EQ(listed.chunk.first().roomId, publicRoom);

    runTask(b->setRoomMuted(roomId, true));
    EXPECT_TRUE(syncingUntil(*b, [&] { return b->isRoomMuted(roomId); }));
    runTask(b->setRoomMuted(roomId, false));
    EXPECT_TRUE(syncingUntil(*b, [&] { return !b->isRoomMuted(roomId); }));
    runTask(b->setRoomMuted(roomId, false)); // already unmuted: not an error

    // A real server may forget notifications its user has read (Synapse drops
    // them in the background once a read receipt covers them), so the one
    // asked about is still unread.
    const QString unread = runTask(a->sendMessage(roomId, {"still unread", {}, "m.text", {}, {}}));
    const auto notifications = runTask(b->getNotifications());
    EXPECT_TRUE(std::any_of(notifications.notifications.begin(), notifications.notifications.end(),
                            [&](const Notification &n) { return n.event && n.event->eventId == unread; }));

    EXPECT_EQ(runTask(b->findEvent(roomId, first))->eventId, first);
    EXPECT_FALSE(runTask(b->findEvent(roomId, "$no-such-event")).has_value());
    const auto context = runTask(b->getEventContext(roomId, inThread, 4));
    ASSERT_TRUE(context.event);
    EXPECT_EQ(context.event->eventId, inThread);
    EXPECT_FALSE(context.before.isEmpty());
}

} // namespace
