// The conversation's app bar facts on the homeserver, with two other
// members: their typing reaches the typing line, ours reaches them and is
// withdrawn when the screen closes; the members and online counts come once
// every presence is in; the muted mark follows the push rules.

#include "Await.h"
#include "ChatMuteRepository.h"
#include "Clock.h"
#include "ConversationModel.h"
#include "DirectChatModel.h"
#include "MatrixStore.h"
#include "ChatMessageActions.h"
#include "IChatWalletSend.h"
#include "HttpTransport.h"
#include "ChatMessagesListWidgetModel.h"
#include "MatrixClient.h"
#include "MessageInputController.h"
#include "OutgoingMessage.h"
#include "IPinnedRoom.h"
#include "PinnedMessagesModel.h"
#include <QTest>
#include "Room.h"
#include "SignedInClient.h"
#include "TestHomeserver.h"
#include "ClientSync.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::chat;
using matrix::MatrixClient;
using quelt::test::await;

namespace {

using quelt::test::syncUntil;

class ConversationHomeserver : public ::testing::Test {
protected:
    void SetUp() override
    {
        alice = signIn("c3alice");
        bob = signIn("c3bob");
        carol = signIn("c3carol");
        matrix::CreateRoomRequest create;
        create.preset = "private_chat";
        create.name = "Quiet Room";
        create.invite = {bob->userId(), carol->userId()};
        roomId = await(alice->createRoom(create));
        ASSERT_TRUE(quelt::test::joinWhenInvited({bob.get(), carol.get()}, roomId));
        ASSERT_TRUE(syncUntil(*alice, [&] {
            const auto *room = alice->room(roomId);
            return room && room->members("join").size() == 3;
        }));
    }

    std::unique_ptr<MatrixClient> signIn(const QString &prefix)
    {
        return tesths::registerAndSignIn(prefix, transport).client;
    }

    void open(ConversationModel &model)
    {
        ConversationModel::Services services;
        services.client = alice.get();
        model.open(std::move(services), roomId);
    }

    matrix::QtHttpTransport transport;
    std::unique_ptr<MatrixClient> alice;
    std::unique_ptr<MatrixClient> bob;
    std::unique_ptr<MatrixClient> carol;
    QString roomId;
};

TEST_F(ConversationHomeserver, OthersTypingShowsAndOurTypingIsWithdrawnOnClose)
{
    auto model = std::make_unique<ConversationModel>();
    open(*model);
    ASSERT_TRUE(syncUntil(*alice, [&] { return model->phase() == QLatin1String("live"); }));
    EXPECT_EQ(model->title(), QStringLiteral("Quiet Room"));
    EXPECT_EQ(model->typingOthers(), -1);

    await(bob->setTyping(roomId, true));
    await(carol->setTyping(roomId, true));
    ASSERT_TRUE(syncUntil(*alice, [&] { return model->typingOthers() == 1; }));
    EXPECT_FALSE(model->typingName().isEmpty());
    await(bob->setTyping(roomId, false));
    await(carol->setTyping(roomId, false));
    ASSERT_TRUE(syncUntil(*alice, [&] { return model->typingOthers() == -1; }));

    const auto aliceTypes = [&] { return bob->room(roomId)->typingUserIds().contains(alice->userId()); };
    model->composerTextChanged(QStringLiteral("h"));
    ASSERT_TRUE(syncUntil(*bob, aliceTypes));
    // Closing with text still in the composer withdraws it, well before
    // the 30-second time-out would.
    model.reset();
    EXPECT_TRUE(syncUntil(*bob, [&] { return !aliceTypes(); }, 10'000));
}

TEST_F(ConversationHomeserver, TheOnlineCountComesOnceThePresencesAreIn)
{
    await(bob->setPresence(QStringLiteral("online")));
    await(carol->setPresence(QStringLiteral("offline")));
    await(alice->setPresence(QStringLiteral("online")));
    ConversationModel model;
    open(model);
    // Carol's change reaches the count with the sync that brings it.
    EXPECT_TRUE(syncUntil(*alice, [&] { return model.onlineCount() == 2; })) << model.onlineCount();
    EXPECT_EQ(model.membersCount(), 3);
    EXPECT_FALSE(model.canPin() && !model.canSend());
    EXPECT_TRUE(model.canSend());
}

// Muting travels as a push rule in the account's data: a sync that carries
// it need not name the room, and the bar's mark still follows it both ways.
TEST_F(ConversationHomeserver, TheMutedMarkFollowsThePushRules)
{
    ConversationModel model;
    open(model);
    ASSERT_TRUE(syncUntil(*alice, [&] { return model.phase() == QLatin1String("live"); }));
    ASSERT_FALSE(model.muted());
    QSignalSpy header(&model, &ConversationModel::headerChanged);

    ChatMuteRepository mute(*alice);
    ASSERT_TRUE(mute.toggleMuteRoom(roomId));
    EXPECT_TRUE(syncUntil(*alice, [&] { return model.muted(); }));
    EXPECT_FALSE(header.isEmpty());
    ASSERT_FALSE(mute.toggleMuteRoom(roomId));
    EXPECT_TRUE(syncUntil(*alice, [&] { return !model.muted(); }));
}

TEST_F(ConversationHomeserver, ArrowUpEditsOurNewestMessageButNotAnotherMembers)
{
    ConversationModel model;
    open(model);
    ASSERT_TRUE(syncUntil(*alice, [&] { return model.phase() == QLatin1String("live"); }));
    matrix::OutgoingMessage mine;
    mine.body = "mine";
    const QString mineId = await(alice->sendMessage(roomId, mine));
    ASSERT_TRUE(syncUntil(*alice, [&] {
        const auto last = model.list()->getLastEvent();
        return last && last->eventId == mineId;
    }));
    EXPECT_TRUE(model.arrowUp());
    ASSERT_TRUE(model.composer()->hasEdit());
    EXPECT_EQ(model.composer()->editEvent()->eventId, mineId);

    model.composer()->setEditEvent(std::nullopt);
    matrix::OutgoingMessage theirs;
    theirs.body = "theirs";
    const QString theirsId = await(bob->sendMessage(roomId, theirs));
    ASSERT_TRUE(syncUntil(*alice, [&] {
        const auto last = model.list()->getLastEvent();
        return last && last->eventId == theirsId;
    }));
    // Another member's newest message is not ours to edit: the key scrolls instead.
    EXPECT_TRUE(model.arrowUp());
    EXPECT_FALSE(model.composer()->hasEdit());
}

TEST_F(ConversationHomeserver, APinnedMessageShowsAsItsSenderLastEditedIt)
{
    matrix::OutgoingMessage draft;
    draft.body = "draft";
    const QString draftId = await(alice->sendMessage(roomId, draft));
    const auto edit = [&](MatrixClient &client, const QString &body) {
        const QJsonObject content{{"msgtype", "m.text"},
                                  {"body", "* " + body},
                                  {"m.new_content", QJsonObject{{"msgtype", "m.text"}, {"body", body}}},
                                  {"m.relates_to", QJsonObject{{"rel_type", "m.replace"}, {"event_id", draftId}}}};
        await(client.sendRoomEvent(roomId, QStringLiteral("m.room.message"), content));
    };
    edit(*alice, QStringLiteral("better"));
    edit(*alice, QStringLiteral("final"));
    // Another member's "edit" of our message is not ours.
    edit(*bob, QStringLiteral("hijacked"));

    PinnedMessagesModel pins;
    pins.setRoom(std::make_shared<ClientPinnedRoom>(*alice), roomId);
    pins.setPinnedIds({draftId});
    ASSERT_TRUE(QTest::qWaitFor([&] { return pins.count() == 1; }, 20000));
    const QVariantMap page = pins.pages().first().toMap();
    EXPECT_EQ(page.value("eventId").toString(), draftId);
    EXPECT_EQ(page.value("text").toString(), QStringLiteral("final"));
}

TEST_F(ConversationHomeserver, AnEditOfAPinnedMessageReachesTheStripWithItsSync)
{
    matrix::OutgoingMessage note;
    note.body = "note";
    const QString noteId = await(alice->sendMessage(roomId, note));
    await(alice->setRoomState(roomId, QStringLiteral("m.room.pinned_events"), QString(),
                              {{"pinned", QJsonArray{noteId}}}));
    ConversationModel model;
    open(model);
    PinnedMessagesModel pins;
    pins.setRoom(std::make_shared<ClientPinnedRoom>(*alice), roomId);
    // As the strip does: the ids from the bar, a new read when a sync edits a pin.
    QObject::connect(&model, &ConversationModel::headerChanged, &pins, [&] { pins.setPinnedIds(model.pinnedIds()); });
    QObject::connect(&model, &ConversationModel::pinnedEventsChanged, &pins, &PinnedMessagesModel::refresh);
    pins.setPinnedIds(model.pinnedIds());
    const auto pageText = [&] {
        return pins.pages().isEmpty() ? QString() : pins.pages().first().toMap().value("text").toString();
    };
    ASSERT_TRUE(syncUntil(*alice, [&] { return pageText() == QLatin1String("note"); }));

    const QJsonObject edit{{"msgtype", "m.text"},
                           {"body", "* note, corrected"},
                           {"m.new_content", QJsonObject{{"msgtype", "m.text"}, {"body", "note, corrected"}}},
                           {"m.relates_to", QJsonObject{{"rel_type", "m.replace"}, {"event_id", noteId}}}};
    await(alice->sendRoomEvent(roomId, QStringLiteral("m.room.message"), edit));
    EXPECT_TRUE(syncUntil(*alice, [&] { return pageText() == QLatin1String("note, corrected"); })) << pageText().toStdString();
}

} // namespace

namespace {

// What the conversation asks of the wallet.
class RecordingWalletSend final : public IChatWalletSend {
public:
    QStringList calls;
    void sendMoney(QObject *, QString roomId, QString userId, QString displayName, QString threadRoot,
                   QString threadLast) override
    {
        calls << QStringList{"money", roomId, userId, displayName, threadRoot, threadLast}.join('|');
    }
    void donate(QObject *, QString roomId, QString eventId, QString senderId, QString displayName) override
    {
        calls << QStringList{"donate", roomId, eventId, senderId, displayName}.join('|');
    }
};

} // namespace

TEST_F(ConversationHomeserver, SendingToMembersIsOfferedOnlyWithTheWalletAndReachesIt)
{
    await(bob->setDisplayName(bob->userId(), "Bob"));
    ASSERT_TRUE(syncUntil(*alice, [&] {
        const auto member = alice->room(roomId)->member(bob->userId());
        return member && member->displayName == QLatin1String("Bob");
    }));

    // Without the wallet: no Donate, no "Send tokens".
    ConversationModel plain;
    plain.setMoneyRecipient(bob->userId());
    open(plain);
    ASSERT_TRUE(syncUntil(*alice, [&] { return plain.phase() == QLatin1String("live"); }));
    EXPECT_FALSE(plain.walletSendEnabled());
    EXPECT_FALSE(plain.composer()->options().canSendMoney);

    auto wallet = std::make_shared<RecordingWalletSend>();
    const auto withWallet = [&](ConversationModel &model) {
        ConversationModel::Services services;
        services.client = alice.get();
        services.walletSend = wallet;
        model.open(std::move(services), roomId);
    };
    // A group: Donate only.
    ConversationModel group;
    withWallet(group);
    ASSERT_TRUE(syncUntil(*alice, [&] { return group.phase() == QLatin1String("live"); }));
    EXPECT_TRUE(group.walletSendEnabled());
    EXPECT_FALSE(group.composer()->options().canSendMoney);

    // A direct chat: "Send tokens" goes to the partner under their name.
    ConversationModel direct;
    direct.setMoneyRecipient(bob->userId());
    withWallet(direct);
    ASSERT_TRUE(syncUntil(*alice, [&] { return direct.phase() == QLatin1String("live"); }));
    ASSERT_TRUE(direct.composer()->options().canSendMoney);
    QSignalSpy money(&direct, &ConversationModel::sendMoneyRequested);
    direct.composer()->options().onSendMoney();
    ASSERT_EQ(money.count(), 1);
    QObject view;
    direct.sendMoney(&view);
    EXPECT_EQ(wallet->calls.value(0), "money|" + roomId + "|" + bob->userId() + "|Bob||");

    // Donate on a message goes to that message's sender.
    matrix::MatrixEvent message;
    message.eventId = "$message";
    message.sender = carol->userId();
    message.roomId = roomId;
    QSignalSpy donate(&group, &ConversationModel::donateRequested);
    emit group.actions()->donateRequested(message);
    ASSERT_EQ(donate.count(), 1);
    EXPECT_EQ(donate.at(0).at(0).toString(), "$message");
    EXPECT_EQ(donate.at(0).at(1).toString(), carol->userId());
    group.donate(&view, "$message", carol->userId());
    EXPECT_TRUE(wallet->calls.value(1).startsWith("donate|" + roomId + "|$message|" + carol->userId() + "|"));
}

// A start with a stored session syncs on from where the last one stopped, so
// the presences it saw then do not come again, ours included: the app sets
// ours once it is active, and setting it as it was is no news to the server.
// Opening a room then asks the server for each member's presence at most
// once, however many of the screen's parts want it.
TEST(ConversationPresenceRequests, ARoomOpenAsksForEachPresenceAtMostOnce)
{
    auto &env = tesths::HomeserverEnv::instance();
    tesths::TestHomeserver *hs = env.local();
    matrix::QtHttpTransport transport;
    auto bob = tesths::registerAndSignIn("c3pbob", transport).client;
    const tesths::TestUser aliceUser = env.registerUser("c3palice");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString storePath = dir.filePath("alice.db");
    QString roomId;
    {
        auto alice = tesths::signIn(aliceUser, transport, tesths::quietClientConfig("c3palice"),
                                    matrix::MatrixStore::open(storePath, "key-alice"));
        matrix::CreateRoomRequest create;
        create.preset = "private_chat";
        create.invite = {bob->userId()};
        roomId = await(alice->createRoom(create));
        ASSERT_TRUE(quelt::test::joinWhenInvited({bob.get()}, roomId));
        await(alice->setPresence(QStringLiteral("online")));
        ASSERT_TRUE(quelt::test::syncUntilJoined(*alice, roomId, bob->userId()));
        alice->dispose();
    }

    matrix::MatrixClient alice(tesths::quietClientConfig("c3palice"), transport, Clock::system(),
                               matrix::MatrixStore::open(storePath, "key-alice"));
    alice.setHomeserver(env.baseUrl());
    await(alice.init(false));
    ASSERT_TRUE(alice.isLoggedIn());
    ASSERT_NE(alice.room(roomId), nullptr);
    await(alice.setPresence(QStringLiteral("online")));
    if (hs)
        hs->clearRequestLog();

    // The header's online count and the partner's presence line at once.
    ConversationModel conversation;
    ConversationModel::Services services;
    services.client = &alice;
    conversation.open(std::move(services), roomId);
    DirectChatModel partner;
    DirectChatModel::Services partnerServices;
    partnerServices.client = &alice;
    partner.start(std::move(partnerServices), bob->userId(), roomId);
    ASSERT_TRUE(QTest::qWaitFor([&] { return conversation.onlineCount() >= 0 && !partner.presence().isEmpty(); },
                                30'000));
    EXPECT_EQ(conversation.onlineCount(), 2);
    EXPECT_EQ(conversation.membersCount(), 2);
    if (!hs)
        return;
    QStringList asked;
    for (const auto &request : hs->requestLog())
        if (request.path.contains("/presence/"))
            asked << request.method + " " + QUrl::fromPercentEncoding(request.path.toUtf8());
    EXPECT_EQ(asked.join(", ").toStdString(), "GET /_matrix/client/v3/presence/" + bob->userId().toStdString() + "/status");
    alice.dispose();
}
