// The chat data over real clients on the test homeserver (or the server named
// by QUELT_TEST_HOMESERVER): the queue's sends as another member reads them,
// chat rows and the mute toggle following syncs, and read markers.

#include "AliceAndBob.h"
#include "AllChatsProvider.h"
#include "AppSettingsRepository.h"
#include "Await.h"
#include "ChatMuteRepository.h"
#include "ChatSendingManager.h"
#include "ClientChatListSource.h"
#include "ClientOutgoingRooms.h"
#include "ClientSync.h"
#include "ClientTimelineSource.h"
#include "Clock.h"
#include "FakeOutgoingRooms.h"
#include "HomeserverEnv.h"
#include "HttpTransport.h"
#include "MatrixClient.h"
#include "S.h"
#include "SignedInClient.h"
#include "StoredClient.h"
#include "TestHomeserver.h"
#include "Timeline.h"
#include "TimelineController.h"
#include "TimelineReadAhead.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quelt;
using quelt::matrix::MatrixClient;
using quelt::matrix::MatrixEvent;
using quelt::tesths::HomeserverEnv;
using quelt::test::await;
using quelt::test::syncUntil;

namespace {

// The base class supplies `alice`, `bob`, `roomId` and `transport`; the cases below use them as a
// ready pair of clients sharing one room.
class ChatsHomeserver : public test::AliceAndBob {
protected:
    // A fatal failure inside a helper ends just that helper, so the `ASSERT_NO_FATAL_FAILURE`
    // wrapper is what stops the setup when the meeting fails. Settings go to an ini file in the
    // temporary folder, which keeps one run's preferences out of the next.
    void SetUp() override
    {
        S::load(QStringLiteral("en"));
        ASSERT_NO_FATAL_FAILURE(meet("chats"));
        settings = std::make_shared<AppSettingsRepository>(
            std::make_shared<QSettings>(dir.filePath("prefs.ini"), QSettings::IniFormat));
    }
    // One case emits the inactive state by hand. This runs after the test body's locals are
    // destroyed, so it puts back to active whatever listener outlives a test in the same process.
    void TearDown() override { emit qGuiApp->applicationStateChanged(Qt::ApplicationActive); }

    // Adds a further account beside the two the base class brings. The client has finished one
    // sync before it is handed over, and the caller owns it.
    std::unique_ptr<MatrixClient> signIn(const QString &prefix)
    {
        auto client = tesths::registerAndSignIn(prefix, transport).client;
        await(client->oneShotSync());
        return client;
    }

    // Bob's view of the room's messages, oldest first.
    QList<MatrixEvent> bobsMessages()
    {
        // Asks the server afresh at every call, so the result does not depend on what Bob's own
        // client has synced. The page comes newest first and `prepend` turns it round. The limit
        // of 50 counts state events too, and no second page is read, so a busier room would lose
        // its oldest messages here.
        const auto page = await(bob->getRoomMessages(roomId, {}, matrix::Direction::Backward, 50));
        QList<MatrixEvent> out;
        for (const auto &event : page.chunk)
            if (event.type == "m.room.message")
                out.prepend(event);
        return out;
    }

    // Declared before `settings` and therefore destroyed after it: the folder still exists when
    // the fixture lets go of the settings file inside it.
    QTemporaryDir dir;
    std::shared_ptr<AppSettingsRepository> settings;
};

// Builds an attachment wholly in memory, with its name in the contents so that files differ from
// one another.
AttachmentFile file(const QString &name)
{
    MediaFile f;
    f.name = name;
    f.mimeType = "text/plain";
    f.bytes = "contents of " + name.toUtf8();
    // Has to follow the line that fills `bytes`. For "f1.txt" the contents are "contents of
    // f1.txt", 12 + 6 = 18 bytes.
    f.size = f.bytes.size();
    return f;
}

// Passes requests on and keeps the path of each.
class PathLog final : public matrix::IHttpTransport {
public:
    // Holds a reference, so the inner transport has to outlive this object; the test declares it
    // first for that reason.
    explicit PathLog(matrix::IHttpTransport &inner) : m_inner(inner) {}
    std::unique_ptr<matrix::HttpReply> send(const matrix::HttpRequest &request) override
    {
        // Noted before the request is passed on, so one that fails is counted as well. `path()`
        // leaves out the host and the query.
        paths << request.url.path();
        return m_inner.send(request);
    }
    // Counts requests whose path contains `part`, one per request even if it occurs twice in the
    // path. The log is not cleared between checks, so a later zero covers everything sent since
    // the start of the test.
    int count(const QString &part) const
    {
        int n = 0;
        for (const auto &path : paths)
            n += path.contains(part) ? 1 : 0;
        return n;
    }
    // Public so that a failed expectation can print the requests that were made.
    QStringList paths;

private:
    matrix::IHttpTransport &m_inner;
};

// Turns the event loop until the provider reports no background work, for 10 seconds at most. The
// body runs once before the first check, which lets work that is still queued begin. Running out
// of time is not reported here; it shows in the caller's expectations.
void settle(AllChatsProvider &provider)
{
    QDeadlineTimer deadline(10'000);
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (provider.isBackgroundWorkRunning() && !deadline.hasExpired());
}

// The mention is found in the events the sync brought, and a later start
// of the same account, with nothing new, finds it again without asking the
// server for any room's history.
TEST(ChatsMentionsHomeserver, FoundInTheSyncAndKeptAcrossStarts)
{
    // A plain `TEST` has no fixture setup, so the strings are loaded here.
    S::load(QStringLiteral("en"));
    matrix::QtHttpTransport http;
    // Alice's clients go through the log while Bob's uses `http` directly, so the counts below
    // hold her requests alone.
    PathLog log(http);
    auto bob = tesths::registerAndSignIn("mentions-bob", http).client;
    // Registered without signing in, because the sign-in further down has to be the one that
    // creates the store at `storePath`.
    const auto aliceUser = tesths::HomeserverEnv::instance().registerUser("mentions-alice");
    ASSERT_FALSE(aliceUser.userId.isEmpty());
    QTemporaryDir dir;
    const QString storePath = dir.filePath("alice.db");
    auto alice = test::signInWithStore(aliceUser, log, "alice", storePath, "alice-key");
    matrix::CreateRoomRequest create;
    create.preset = "private_chat";
    create.invite = {alice->userId()};
    const QString roomId = await(bob->createRoom(create));
    ASSERT_TRUE(test::joinWhenInvited({alice.get()}, roomId));
    // The mention lies in the HTML link to Alice's user id. A second message without one follows,
    // so the mention is not in the room's newest event and looking at the last event alone would
    // miss it.
    await(bob->sendMessage(roomId, matrix::OutgoingMessage{
                                       .body = "Alice: look",
                                       .html = "<a href=\"https://matrix.to/#/" + alice->userId() + "\">Alice</a>: look"}));
    await(bob->sendMessage(roomId, matrix::OutgoingMessage{.body = "and this"}));
    // A count of 2 means both messages have arrived; the room pointer is checked first because the
    // room may not be known yet.
    ASSERT_TRUE(syncUntil(*alice, [&] {
        const auto *room = alice->room(roomId);
        return room && room->notificationCount() == 2;
    }));

    {
        // The inner scope ends the provider's life before `alice` is reset, since its source works
        // on that client.
        AllChatsProvider provider(std::make_shared<ClientChatListSource>(*alice), nullptr);
        settle(provider);
        EXPECT_TRUE(provider.mentions().contains(roomId));
        provider.dispose();
    }
    EXPECT_EQ(log.count("/messages"), 0) << log.paths.join('\n').toStdString();
    // Releases the first client before its store file is opened a second time.
    alice.reset();

    // The next start: the account read back from its store.
    matrix::MatrixClientConfig config = tesths::quietClientConfig("alice");
    config.pickleKey = test::freshPickleKey();
    alice = std::make_unique<matrix::MatrixClient>(config, log, Clock::system(),
                                                   matrix::MatrixStore::open(storePath, "alice-key"));
    alice->setHomeserver(tesths::HomeserverEnv::instance().baseUrl());
    // No sign-in call is made on this path: the account has to come out of the store opened above.
    await(alice->init(false));
    AllChatsProvider provider(std::make_shared<ClientChatListSource>(*alice), nullptr);
    settle(provider);
    EXPECT_TRUE(provider.mentions().contains(roomId));
    // The same log has run through both starts, so this zero also covers the requests made while
    // starting again.
    EXPECT_EQ(log.count("/messages"), 0) << log.paths.join('\n').toStdString();
    provider.dispose();
}

TEST_F(ChatsHomeserver, TextWithThreeFilesReachesTheOtherMemberInOrderAsOneGroup)
{
    // The lambda captures this variable by reference and reads it at each call, so it has to
    // outlive the manager; declaring it first ensures that.
    MatrixClient *active = alice.get();
    auto rooms = std::make_shared<ClientOutgoingRooms>([&active] { return active; });
    ChatSendingManager manager(rooms, std::make_shared<quelt::test::FakeMediaManager>(), Clock::system());
    ChatSendingManager::SendOptions options;
    options.files = {file("f1.txt"), file("f2.txt"), file("f3.txt")};
    manager.sendMessage(roomId, "the caption", options);
    // Three files and the caption make 3 + 1 = 4 queue items, present as soon as `sendMessage`
    // returns and before the test turns the event loop.
    ASSERT_EQ(manager.processing().value(roomId).size(), 4);

    // The condition reads the room from the server on each check, so it sees the sends as they
    // land, whatever Bob's sync brought.
    ASSERT_TRUE(syncUntil(*bob, [&] { return bobsMessages().size() == 4; }));
    const auto messages = bobsMessages();
    QStringList bodies;
    for (const auto &m : messages)
        bodies << m.content.value("body").toString();
    // The caption comes last, after the files it was given with.
    EXPECT_EQ(bodies, (QStringList{"f1.txt", "f2.txt", "f3.txt", "the caption"}));
    // The first file's event id serves as the group id. That id does not exist until the event is
    // sent, so the first file carries none, the second and third point to it, and the caption
    // stays outside the group.
    EXPECT_FALSE(messages[0].content.contains("groupEventId"));
    EXPECT_EQ(messages[1].content.value("groupEventId").toString(), messages[0].eventId);
    EXPECT_EQ(messages[2].content.value("groupEventId").toString(), messages[0].eventId);
    EXPECT_FALSE(messages[3].content.contains("groupEventId"));
    // Each event carries its item's transaction id back to the sender.
    const auto &statuses = manager.resolved().value(roomId);
    // A resolved item is told by the map it is in, not by its status: the four items here still
    // read `sending`.
    EXPECT_EQ(statuses.size(), 4);
    for (const auto &item : statuses)
        EXPECT_EQ(statusOf(item), ProcessingMessageStatus::sending);
}

TEST_F(ChatsHomeserver, AFailedFirstFilePassesTheGroupToTheSecond)
{
    // Null when the tests run against an outside server, where no failure can be injected, so the
    // case is skipped.
    auto *hs = HomeserverEnv::instance().local();
    if (!hs)
        GTEST_SKIP() << "fault injection needs the in-process server";
    MatrixClient *active = alice.get();
    ChatSendingManager manager(std::make_shared<ClientOutgoingRooms>([&active] { return active; }),
                               std::make_shared<quelt::test::FakeMediaManager>(), Clock::system());
    // Refused, not a passing failure (which the queue tries again).
    hs->failNext("POST", "/media/v3/upload$", 413, {{"errcode", "M_TOO_LARGE"}, {"error", "Cannot upload files this large"}});
    ChatSendingManager::SendOptions options;
    options.files = {file("g1.txt"), file("g2.txt"), file("g3.txt")};
    // With empty text there is no caption item: three files less the refused one leave the two
    // messages awaited below.
    manager.sendMessage(roomId, QString(), options);
    ASSERT_TRUE(syncUntil(*bob, [&] { return bobsMessages().size() == 2; }));
    const auto messages = bobsMessages();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].content.value("body").toString(), "g2.txt");
    // With g1.txt refused, g2.txt becomes the head of the group and carries no group id; g3.txt
    // then points to the event of g2.txt.
    EXPECT_FALSE(messages[0].content.contains("groupEventId"));
    EXPECT_EQ(messages[1].content.value("groupEventId").toString(), messages[0].eventId);
    // The refused file stays in `processing` with an error instead of disappearing. `first()`
    // needs a list that is not empty, so this line relies on the item being kept.
    EXPECT_EQ(statusOf(manager.processing().value(roomId).first()), ProcessingMessageStatus::error);
}

// A start brings back a room's newest events only: a room whose newest
// are all events a row leaves out shows its older message, found in the
// store, and stands where that message's time puts it, below a room
// written to later.
TEST(ChatsOrderHomeserver, AfterAStartARowStandsByTheMessageItShows)
{
    S::load(QStringLiteral("en"));
    matrix::QtHttpTransport http;
    auto bob = tesths::registerAndSignIn("order-bob", http).client;
    const auto aliceUser = tesths::HomeserverEnv::instance().registerUser("order-alice");
    ASSERT_FALSE(aliceUser.userId.isEmpty());
    QTemporaryDir dir;
    const QString storePath = dir.filePath("alice.db");
    auto alice = test::signInWithStore(aliceUser, http, "alice", storePath, "alice-key");
    QStringList rooms;
    // The rooms are made and joined one after the other, which fixes `rooms[0]` as the quiet room
    // and `rooms[1]` as the later one.
    for (const char *name : {"quiet", "later"}) {
        matrix::CreateRoomRequest create;
        create.preset = "private_chat";
        create.name = QString::fromLatin1(name);
        create.invite = {alice->userId()};
        rooms << await(bob->createRoom(create));
        ASSERT_TRUE(test::joinWhenInvited({alice.get()}, rooms.last()));
    }
    const QString quiet = rooms[0], later = rooms[1];
    // The order of these sends is the point of the test. The quiet room's message is the older
    // one, but the topic changes below make its newest event younger than the later room's
    // message. Ordering by newest event would put the quiet room first; ordering by the message
    // shown puts it second.
    await(bob->sendMessage(quiet, matrix::OutgoingMessage{.body = "older, in the quiet room"}));
    await(bob->sendMessage(later, matrix::OutgoingMessage{.body = "newer, in the later room"}));
    // More events than a start brings back, none a row shows: topic
    // changes are system events, which rows leave out unless asked to.
    const int noise = matrix::Room::kRecentTimeline + 5;
    // Each topic has its own number, so the last change can be told from those before it.
    for (int i = 0; i < noise; ++i)
        await(bob->setRoomState(quiet, "m.room.topic", QString(), {{"topic", QStringLiteral("Topic %1").arg(i)}}));
    const auto order = [](const AllChatsProvider &provider) {
        QStringList ids;
        for (const auto &item : provider.items())
            ids << item.roomId;
        return ids;
    };
    // Waits for the last topic by its text: if `noise` were 25, that would be "Topic 24". Stopping
    // at an earlier one would leave part of the noise out of the store.
    ASSERT_TRUE(syncUntil(*alice, [&] {
        const auto *room = alice->room(quiet);
        return room && room->lastEvent() && room->lastEvent()->type == "m.room.topic" &&
               room->lastEvent()->content.value("topic").toString() == QStringLiteral("Topic %1").arg(noise - 1);
    }));
    {
        AllChatsProvider provider(std::make_shared<ClientChatListSource>(*alice), nullptr);
        settle(provider);
        // Checked on the running client first, so that a failure of the same check further down
        // points to the restart.
        EXPECT_EQ(order(provider).mid(0, 2), (QStringList{later, quiet})) << "before the start";
        provider.dispose();
    }
    // The provider above is gone by now, and the store has to be released before it is opened
    // again.
    alice.reset();

    matrix::MatrixClientConfig config = tesths::quietClientConfig("alice");
    config.pickleKey = test::freshPickleKey();
    alice = std::make_unique<matrix::MatrixClient>(config, http, Clock::system(),
                                                   matrix::MatrixStore::open(storePath, "alice-key"));
    alice->setHomeserver(tesths::HomeserverEnv::instance().baseUrl());
    await(alice->init(false));
    AllChatsProvider provider(std::make_shared<ClientChatListSource>(*alice), nullptr);
    settle(provider);
    const ChatItemRoomModel *row = nullptr;
    for (const auto &item : provider.items())
        if (item.roomId == quiet)
            row = &item;
    ASSERT_NE(row, nullptr);
    // A row without text compares as an empty string and fails the check, where reading the
    // missing value directly would be undefined.
    EXPECT_EQ(row->messageText.value_or(""), "older, in the quiet room");
    EXPECT_EQ(order(provider).mid(0, 2), (QStringList{later, quiet})) << "after the start";
    provider.dispose();
}

TEST_F(ChatsHomeserver, RowsFollowSyncsAndTheMuteToggle)
{
    // Made before the messages are sent and kept throughout, so the checks below see one provider
    // updating its rows, not a list built anew.
    auto provider = std::make_unique<AllChatsProvider>(std::make_shared<ClientChatListSource>(*alice), settings);
    // Looks the row up afresh at each call. The pointer leads into the provider's list, which
    // syncs change, so do not keep it across a wait.
    auto rowOf = [&]() -> const ChatItemRoomModel * {
        for (const auto &item : provider->items())
            if (item.roomId == roomId)
                return &item;
        return nullptr;
    };
    const QString root = await(bob->sendMessage(roomId, matrix::OutgoingMessage{.body = "hello alice"}));
    // The row may not exist at the first check, hence the null test before the text is read.
    ASSERT_TRUE(syncUntil(*alice, [&] { return rowOf() && rowOf()->messageText == "hello alice"; }));
    EXPECT_EQ(rowOf()->unreadText.value_or(""), "1");
    EXPECT_FALSE(rowOf()->isMy);

    // A thread reply does not become the row's event.
    matrix::OutgoingMessage reply{.body = "in a thread"};
    reply.relations.threadRootEventId = root;
    await(bob->sendMessage(roomId, reply));
    // The unread count does rise for a thread reply. Waiting for "2" proves the reply has arrived,
    // so the unchanged text checked next is not merely a row that has yet to update.
    ASSERT_TRUE(syncUntil(*alice, [&] { return rowOf()->unreadText.value_or("") == "2"; }));
    EXPECT_EQ(rowOf()->messageText, "hello alice");

    // A mention in the newest message marks the room.
    matrix::OutgoingMessage mention{.body = "Alice: look",
                                    .html = "<a href=\"https://matrix.to/#/" + alice->userId() + "\">Alice</a>: look"};
    await(bob->sendMessage(roomId, mention));
    ASSERT_TRUE(syncUntil(*alice, [&] { return provider->mentions().contains(roomId); }));

    // The room's picture as a 224-pixel thumbnail on the media paths this
    // server serves.
    const QString mxc = await(alice->uploadContent("png", "room.png", "image/png"));
    await(alice->setRoomState(roomId, "m.room.avatar", {}, {{"url", mxc}}));
    // Waits for an address of whatever form first; the checks and failure texts below dereference
    // the optional and need it filled.
    ASSERT_TRUE(syncUntil(*alice, [&] { return rowOf()->avatarUrl.has_value(); }));
    const bool authenticated = await(alice->mediaEndpoints()).api() == matrix::MediaApi::Authenticated;
    // Which thumbnail path is right depends on the media API the server offers. The address is
    // awaited, not compared at once, because it may change after it first appears.
    ASSERT_TRUE(syncUntil(*alice, [&] {
        return rowOf()->avatarUrl->contains(authenticated ? "/_matrix/client/v1/media/thumbnail/"
                                                          : "/_matrix/media/v3/thumbnail/");
    })) << rowOf()->avatarUrl->toStdString();
    EXPECT_TRUE(rowOf()->avatarUrl->contains("width=224")) << rowOf()->avatarUrl->toStdString();

    // The toggle returns the new state, true for muted and then false. The row is a separate
    // matter: it is awaited through syncs both times.
    ChatMuteRepository mute(*alice);
    EXPECT_TRUE(mute.toggleMuteRoom(roomId));
    ASSERT_TRUE(syncUntil(*alice, [&] { return rowOf()->isMuted; }));
    EXPECT_FALSE(mute.toggleMuteRoom(roomId));
    ASSERT_TRUE(syncUntil(*alice, [&] { return !rowOf()->isMuted; }));
}

// The list goes by the rooms' last activity, whichever room was made first.
TEST_F(ChatsHomeserver, RowsGoByTheirRoomsLastActivity)
{
    auto provider = std::make_unique<AllChatsProvider>(std::make_shared<ClientChatListSource>(*alice), settings);
    // Callers read this with `value(n)`, which gives an empty string past the end, so a list that
    // is still short fails the comparison without going out of range.
    auto order = [&] {
        QStringList ids;
        for (const auto &item : provider->items())
            ids << item.roomId;
        return ids;
    };
    matrix::CreateRoomRequest request;
    request.name = "later room";
    request.preset = "private_chat";
    const QString later = await(alice->createRoom(request));
    await(alice->sendMessage(later, matrix::OutgoingMessage{.body = "in the later room"}));
    // Alice's own message counts as activity. Requiring both rooms in the list makes the starting
    // order [later, roomId] certain before the next message reverses it.
    ASSERT_TRUE(syncUntil(*alice, [&] { return order().value(0) == later && order().contains(roomId); }))
        << order().join(' ').toStdString();
    // A message in the older room moves it to the front and the later room to second place, which
    // creation order could not produce.
    await(bob->sendMessage(roomId, matrix::OutgoingMessage{.body = "back in the first room"}));
    ASSERT_TRUE(syncUntil(*alice, [&] { return order().value(0) == roomId && order().value(1) == later; }))
        << order().join(' ').toStdString();
}

// A direct invitation's row names no author; once joined, the room counts as
// direct only through the account's direct-chat list, which this client
// writes itself after the join. The row follows that write at once, with no
// sync in between, and later messages keep the direct look.
TEST_F(ChatsHomeserver, AJoinedDirectChatsRowFollowsTheDirectChatRecordedAfterTheJoin)
{
    auto provider = std::make_unique<AllChatsProvider>(std::make_shared<ClientChatListSource>(*alice), settings);
    auto carol = signIn("chats-carol");
    const QString direct = await(carol->startDirectChat(alice->userId()));
    // Sent while Alice is still only invited, so the invitation is the first state her row can be
    // seen in.
    await(carol->sendMessage(direct, matrix::OutgoingMessage{.body = "come over"}));
    auto rowOf = [&]() -> const ChatItemRoomModel * {
        for (const auto &item : provider->items())
            if (item.roomId == direct)
                return &item;
        return nullptr;
    };
    ASSERT_TRUE(syncUntil(*alice, [&] { return rowOf() && rowOf()->isInvite; }));
    // During the invitation the row already knows it is direct and who the partner is; after the
    // join the same two facts have to come from the direct-chat list.
    EXPECT_TRUE(rowOf()->isDirect);
    EXPECT_EQ(rowOf()->directPartnerId, carol->userId());

    await(alice->joinRoom(direct));
    // The join request finishing is not enough: the row stops being an invitation once a sync has
    // brought the joined room.
    ASSERT_TRUE(syncUntil(*alice, [&] { return rowOf() && !rowOf()->isInvite; }));
    await(alice->addDirectChat(carol->userId(), direct));
    // Turns the event loop without asking for a sync, unlike `syncUntil`, since a sync could bring
    // the recorded list back and hide a row that failed to follow the local write. The 5 seconds
    // merely bound the wait.
    QDeadlineTimer deadline(5'000);
    while (!(rowOf() && rowOf()->isDirect) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The loop also ends when time runs out, so the condition is tested once more here.
    ASSERT_TRUE(rowOf() && rowOf()->isDirect) << "redrawn without waiting for a sync";
    EXPECT_EQ(rowOf()->directPartnerId, carol->userId());

    await(carol->sendMessage(direct, matrix::OutgoingMessage{.body = "see you"}));
    ASSERT_TRUE(syncUntil(*alice, [&] { return rowOf()->messageText == "see you"; }));
    EXPECT_TRUE(rowOf()->isDirect);
    EXPECT_EQ(rowOf()->directPartnerId, carol->userId());
}

// A conversation's page read ahead as its route is pushed fills that room's
// conversation only: the user who switched to another room before the first
// one's screen opened gets the other room's messages, and a message that came
// between the read and the screen is there too.
TEST(ChatsReadAheadHomeserver, AReadAheadFillsOnlyItsOwnRoomsConversation)
{
    S::load(QStringLiteral("en"));
    matrix::QtHttpTransport http;
    auto bob = tesths::registerAndSignIn("readahead-bob", http).client;
    const auto aliceUser = tesths::HomeserverEnv::instance().registerUser("readahead-alice");
    ASSERT_FALSE(aliceUser.userId.isEmpty());
    QTemporaryDir dir;
    auto alice = test::signInWithStore(aliceUser, http, "alice", dir.filePath("alice.db"), "alice-key");
    QStringList rooms;
    for (const char *name : {"first", "second"}) {
        matrix::CreateRoomRequest create;
        create.preset = "private_chat";
        create.invite = {alice->userId()};
        rooms << await(bob->createRoom(create));
        ASSERT_TRUE(test::joinWhenInvited({alice.get()}, rooms.last()));
        await(bob->sendMessage(rooms.last(), matrix::OutgoingMessage{.body = QStringLiteral("in the %1 room").arg(name)}));
    }
    const QString first = rooms[0], second = rooms[1];
    // The second room's message was sent last, so waiting for it also covers the first room's.
    ASSERT_TRUE(syncUntil(*alice, [&] {
        const auto *room = alice->room(second);
        return room && room->lastEvent() && room->lastEvent()->type == "m.room.message";
    }));
    // Keeps the timeline's own order, newest first, and drops the room's state events.
    const auto bodies = [](const matrix::Timeline &timeline) {
        QStringList out;
        for (const auto &item : timeline.events())
            if (item.event->type == "m.room.message")
                out << item.event->content.value("body").toString();
        return out;
    };
    // Opens a conversation as a screen would and returns once its timeline is loaded. A null
    // `ahead` makes the source read the page without one, which serves as the comparison at the
    // end.
    const auto opened = [&](const QString &roomId, std::shared_ptr<TimelineReadAhead> ahead) {
        auto controller = std::make_unique<TimelineController>(std::make_shared<ClientTimelineSource>(*alice, ahead));
        await(controller->initTimeline(roomId));
        return controller;
    };
    auto readAhead = std::make_shared<TimelineReadAhead>(*alice);

    // The first room asked for, then the second before the first one's
    // screen opened: the late first screen reads its own room.
    readAhead->start(first);
    // Follows the first start with no wait between, so the first read may still be running when
    // the second room replaces it.
    readAhead->start(second);
    auto late = opened(first, readAhead);
    ASSERT_NE(late->timeline(), nullptr);
    EXPECT_EQ(bodies(*late->timeline()), QStringList{"in the first room"});
    // Opening the first room neither uses nor drops what is held for the second, so the second
    // screen can still take it.
    EXPECT_EQ(readAhead->heldRoomId(), second);
    auto shown = opened(second, readAhead);
    ASSERT_NE(shown->timeline(), nullptr);
    EXPECT_EQ(bodies(*shown->timeline()), QStringList{"in the second room"});
    // Taking the page empties the holder, so one read fills one screen.
    EXPECT_TRUE(readAhead->heldRoomId().isEmpty());

    // Read ahead, then a message synced before the screen takes the page:
    // the screen shows it, as a page read on taking would.
    readAhead->start(first);
    // Sent after the read was started and synced before the screen opens, so the page read ahead
    // may lack it; the screen has to show it all the same.
    await(bob->sendMessage(first, matrix::OutgoingMessage{.body = "while the screen was made"}));
    ASSERT_TRUE(syncUntil(*alice, [&] {
        const auto *room = alice->room(first);
        return room && room->lastEvent() &&
               room->lastEvent()->content.value("body").toString() == "while the screen was made";
    }));
    auto taken = opened(first, readAhead);
    auto fresh = opened(first, nullptr);
    ASSERT_NE(taken->timeline(), nullptr);
    EXPECT_EQ(bodies(*taken->timeline()), (QStringList{"while the screen was made", "in the first room"}));
    // The same room opened without reading ahead gives the expected list, so the two ways of
    // opening have to agree on order as well as content.
    EXPECT_EQ(bodies(*taken->timeline()), bodies(*fresh->timeline()));
}

TEST_F(ChatsHomeserver, TheReadMarkerMovesWhenTheWindowComesToTheFront)
{
    await(bob->sendMessage(roomId, matrix::OutgoingMessage{.body = "unread one"}));
    // There has to be something unread first, or the later wait for zero would pass without a
    // marker having moved.
    ASSERT_TRUE(syncUntil(*alice, [&] { return alice->room(roomId)->notificationCount() > 0; }));
    TimelineController controller(std::make_shared<ClientTimelineSource>(*alice));
    // The signal is emitted by hand, after the controller exists and before the conversation
    // opens, so that the opening itself happens in the background.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    QStringList records;
    QObject::connect(&controller, &TimelineController::timelineData,
                     [&](const TimeLineData &data) { records << toString(data); });
    await(controller.initTimeline(roomId));
    controller.timelineStateInitComplete();
    EXPECT_EQ(records.filter("TimeLineData.create").size(), 1);
    // In the background nothing is marked read.
    await(alice->oneShotSync());
    // Lets queued work run before the check, so that a request about to start would be caught and
    // not missed by looking too early.
    QCoreApplication::processEvents();
    EXPECT_FALSE(controller.isReadMarkerRequestInFlight());
    EXPECT_GT(alice->room(roomId)->notificationCount(), 0);

    // Events stand newest first, so `first()` is the one the read marker should reach. It is noted
    // before the window becomes active.
    const QString newest = controller.timeline()->events().first().eventId();
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    ASSERT_TRUE(syncUntil(*alice, [&] { return alice->room(roomId)->notificationCount() == 0; }));
    // The cleared count alone does not say how far the marker went; the receipt has to stand at
    // the newest event.
    EXPECT_EQ(alice->room(roomId)->readReceipt(alice->userId()), newest);
}

TEST_F(ChatsHomeserver, OnlySyncsOfTheOpenRoomRefreshTheList)
{
    TimelineController controller(std::make_shared<ClientTimelineSource>(*alice));
    QStringList records;
    QObject::connect(&controller, &TimelineController::timelineData,
                     [&](const TimeLineData &data) { records << toString(data); });
    await(controller.initTimeline(roomId));
    controller.timelineStateInitComplete();
    // Drops the records made by opening the conversation, so the checks below concern later syncs
    // alone.
    records.clear();

    // An invitation to another room, and a message there once joined.
    matrix::CreateRoomRequest create;
    create.preset = "private_chat";
    create.invite = {alice->userId()};
    const QString other = await(bob->createRoom(create));
    ASSERT_TRUE(syncUntil(*alice, [&] { return alice->room(other) != nullptr; }));
    await(alice->joinRoom(other));
    await(bob->sendMessage(other, matrix::OutgoingMessage{.body = "elsewhere"}));
    // Waiting for this text ensures that syncs with the other room's invitation, join and message
    // have been handled; without it, finding no refresh would prove nothing.
    ASSERT_TRUE(syncUntil(*alice, [&] {
        const auto *room = alice->room(other);
        return room && room->lastEvent() && room->lastEvent()->content.value("body").toString() == "elsewhere";
    }));
    EXPECT_EQ(records.filter("refresh").size(), 0) << records.join(", ").toStdString();

    await(bob->sendMessage(roomId, matrix::OutgoingMessage{.body = "here"}));
    // The counterpart of the check above: the same listener does hear a refresh, and an insert,
    // once the open room gets a message.
    ASSERT_TRUE(syncUntil(*alice, [&] { return !records.filter("refresh").isEmpty(); }));
    EXPECT_FALSE(records.filter("TimeLineData.insert").isEmpty());
}

} // namespace
