// The assistants in the running app, signed in on the test homeserver, with
// matrix-nio playing the assistant: its chat joins an invitation by itself,
// shows the quota it posts, its typing and presence, keeps our typing
// notices to the changes of an empty composer, edits our last message on
// Arrow Up, and leaves from its menu. The assistants' list, fed by the
// loopback blockchain extension, lists the assistant with a chat first,
// asks for a wallet, opens the chat and moves the assistant to the remote
// part once its chat is left.

#include "Await.h"
#include "Clock.h"
#include "EverFakeServer.h"
#include "FakeHomeserverSession.h"
#include "HomeserverEnv.h"
#include "HttpTransport.h"
#include "IWalletCurrentAccount.h"
#include "MatrixClient.h"
#include "NioPeerFixture.h"
#include "QmlTestHelper.h"
#include "RecommendationsProvider.h"
#include "Room.h"
#include "SignedInClient.h"
#include "SignedInRoute.h"
#include "SynapseEverRepository.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QTest>

#include <cmath>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::test;
using namespace std::chrono_literals;
using quelt::matrix::test::NioPeer;
using namespace quelt::test::route;

namespace {

// The app's transport, keeping the bodies of our typing notices.
class TypingRecorder final : public matrix::IHttpTransport {
public:
    explicit TypingRecorder(std::shared_ptr<matrix::IHttpTransport> inner) : m_inner(std::move(inner)) {}
    std::unique_ptr<matrix::HttpReply> send(const matrix::HttpRequest &request) override
    {
        if (request.method == "PUT" && request.url.path().contains(QLatin1String("/typing/"))) {
            QMutexLocker lock(&m_mutex);
            m_typing << QJsonDocument::fromJson(request.body).object().value("typing").toBool();
        }
        if (request.method == "GET" && request.url.path().contains(QLatin1String("/presence/"))) {
            QMutexLocker lock(&m_mutex);
            ++m_presenceFetches;
        }
        return m_inner->send(request);
    }
    QList<bool> typing() const
    {
        QMutexLocker lock(&m_mutex);
        return m_typing;
    }
    int presenceFetches() const
    {
        QMutexLocker lock(&m_mutex);
        return m_presenceFetches;
    }

private:
    std::shared_ptr<matrix::IHttpTransport> m_inner;
    mutable QMutex m_mutex;
    QList<bool> m_typing;
    int m_presenceFetches = 0;
};

class FakeWallet final : public IWalletCurrentAccount {
public:
    bool hasCurrentAccount() const override { return account; }
    bool account = false;
};

// matrix-nio as the assistant.
struct NioAssistant {
    NioPeer peer;
    QString userId;
    ::testing::AssertionResult start(const QString &displayName)
    {
        if (!peer.start())
            return ::testing::AssertionFailure() << "the peer did not start";
        const QJsonObject login = registerNioUser(peer, "bot");
        userId = login.value("user_id").toString();
        if (!login.value("ok").toBool() || !peer.call("set_profile", {{"displayname", displayName}}).value("ok").toBool())
            return ::testing::AssertionFailure() << login.value("error").toString().toStdString();
        return ::testing::AssertionSuccess();
    }
    QJsonObject postQuota(const QString &roomId, const QJsonObject &content)
    {
        return peer.call("send_event", {{"room_id", roomId}, {"type", "ever.room.quota"}, {"content", content}});
    }
};

double quotaBar(QmlTestHelper &helper)
{
    QQuickItem *bar = helper.find(QStringLiteral("roomQuotaBar"));
    return bar && bar->isVisible() ? bar->property("value").toDouble() : -1;
}

} // namespace

TEST(AssistantChatRoute, JoinsByItselfAndFollowsTheAssistant)
{
    const QString reason = NioPeer::unavailableReason();
    if (!reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    SignedInWindow window;
    auto recorder = std::make_shared<TypingRecorder>(window.env.transport);
    window.env.transport = recorder;
    ASSERT_TRUE(window.open(QStringLiteral("x2chat")));
    QmlTestHelper &helper = window.helper;
    auto *client = window.matrix->client();
    ASSERT_NE(client, nullptr);

    NioAssistant bot;
    ASSERT_TRUE(bot.start("Quota Bot"));
    // Assistants' rooms carry no encryption: the assistant reads them.
    const QJsonObject created =
        bot.peer.call("create_room", {{"invite", QJsonArray{client->userId()}}, {"encrypted", false}, {"direct", true}});
    ASSERT_OK(created);
    const QString roomId = created.value("room_id").toString();
    // More than a screen of history, so that the arrow keys can scroll.
    for (int i = 0; i < 30; ++i)
        ASSERT_OK(bot.peer.call("send_text", {{"room_id", roomId}, {"body", QStringLiteral("Earlier answer %1").arg(i)}}));
    ASSERT_OK(bot.peer.call("send_text", {{"room_id", roomId}, {"body", "Hello, I am the assistant"}}));
    ASSERT_OK(bot.postQuota(roomId, {{"limit", 10}, {"usage", 5}}));
    ASSERT_TRUE(QmlTestHelper::waitFor(
        [&] { return client->room(roomId) && client->room(roomId)->membership() == QLatin1String("invite"); }, 30s));

    push(helper, "digital_person_chat_screen", {{"userId", bot.userId}, {"roomId", roomId}});
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, "messageInputTextField"); }, 30s));
    EXPECT_EQ(client->room(roomId)->membership(), QStringLiteral("join"));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return quotaBar(helper) == 0.5; }, 20s)) << quotaBar(helper);
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return text(helper, "conversationTitle") == "Quota Bot"; }, 20s));
    // Neither attachments, nor the thread list, nor a menu button.
    EXPECT_FALSE(shown(helper, "messageInputAttachButton"));
    EXPECT_FALSE(shown(helper, "conversationMenuButton"));

    // A newer quota redraws the bar by itself; a broken one hides it.
    ASSERT_OK(bot.postQuota(roomId, {{"limit", 10}, {"usage", 12}}));
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return quotaBar(helper) == 1.0; }, 20s)) << quotaBar(helper);
    ASSERT_OK(bot.postQuota(roomId, {{"limit", "10"}, {"usage", 1}}));
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return quotaBar(helper) == -1; }, 20s)) << quotaBar(helper);
    ASSERT_OK(bot.postQuota(roomId, {{"limit", 4}, {"usage", 1}}));
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return quotaBar(helper) == 0.25; }, 20s)) << quotaBar(helper);

    // The assistant's typing replaces the presence line, and goes.
    ASSERT_OK(bot.peer.call("set_typing", {{"room_id", roomId}, {"typing", true}}));
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return text(helper, "conversationSubtitle") == "Typing..."; }, 20s));
    ASSERT_OK(bot.peer.call("set_typing", {{"room_id", roomId}, {"typing", false}}));
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return text(helper, "conversationSubtitle") != "Typing..."; }, 20s));

    // Another member's presence changes cost no request.
    matrix::QtHttpTransport otherTransport;
    auto other = tesths::registerAndSignIn("x2other", otherTransport).client;
    matrix::CreateRoomRequest shared;
    shared.preset = "private_chat";
    shared.invite = {client->userId()};
    const QString sharedRoom = test::await(other->createRoom(shared));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return client->room(sharedRoom) != nullptr; }, 30s));
    test::await(client->joinRoom(sharedRoom));
    QTest::qWait(500);
    const int fetches = recorder->presenceFetches();
    test::await(other->setPresence("unavailable"));
    test::await(other->setPresence("online"));
    const bool seen = QmlTestHelper::waitFor(
        [&] {
            const auto presence = client->cachedPresence(other->userId());
            return presence && presence->presence == QLatin1String("online");
        },
        20s);
    // Servers that do not share presence send nothing to react to.
    if (!tesths::HomeserverEnv::instance().isExternal()) {
        EXPECT_TRUE(seen) << "the test homeserver shares presence";
    }
    QTest::qWait(300);
    EXPECT_EQ(recorder->presenceFetches(), fetches);

    // The last message is the assistant's: Arrow Up does not edit it but
    // scrolls 100 px into the history; Arrow Down comes back.
    QQuickItem *listView = helper.find("messagesListView");
    ASSERT_NE(listView, nullptr);
    ASSERT_TRUE(helper.click("messageInputTextField"));
    QTest::qWait(300);
    const double live = listView->property("contentY").toDouble();
    helper.pressKey(Qt::Key_Up);
    QTest::qWait(500);
    EXPECT_FALSE(shown(helper, "messageInputEdit"));
    EXPECT_NEAR(std::abs(listView->property("contentY").toDouble() - live), 100, 2);
    helper.pressKey(Qt::Key_Down);
    QTest::qWait(500);
    EXPECT_NEAR(listView->property("contentY").toDouble(), live, 2);

    // One character typed and deleted: two notices. More characters while
    // the text is not empty: none.
    ASSERT_TRUE(recorder->typing().isEmpty());
    helper.typeText("a");
    helper.pressKey(Qt::Key_Backspace);
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return recorder->typing().size() >= 2; }, 10s));
    QTest::qWait(300);
    EXPECT_EQ(recorder->typing(), (QList<bool>{true, false}));
    helper.typeText("bcd");
    for (int i = 0; i < 3; ++i)
        helper.pressKey(Qt::Key_Backspace);
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return recorder->typing().size() >= 4; }, 10s));
    QTest::qWait(300);
    EXPECT_EQ(recorder->typing(), (QList<bool>{true, false, true, false}));

    // Our own last message: Arrow Up edits it.
    helper.typeText("my question");
    helper.pressKey(Qt::Key_Return);
    ASSERT_TRUE(QmlTestHelper::waitFor(
        [&] {
            const matrix::Room *room = client->room(roomId);
            return room && room->lastEvent() && room->lastEvent()->sender == client->userId();
        },
        20s));
    QTest::qWait(500);
    helper.pressKey(Qt::Key_Up);
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, "messageInputEdit"); }, 5s));
    helper.saveScreenshot("digital_person_chat");

    // The avatar opens the menu: View profile, Mute, Delete chat.
    ASSERT_TRUE(helper.click("conversationAvatar"));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, "conversationMenu"); }));
    EXPECT_FALSE(shown(helper, "conversationMenu_threads"));
    EXPECT_TRUE(shown(helper, "conversationMenu_profile"));
    helper.saveScreenshot("digital_person_chat_menu");
    ASSERT_TRUE(helper.click("conversationMenu_mute"));
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, "conversationMuted"); }, 20s));
    ASSERT_TRUE(helper.click("conversationAvatar"));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, "conversationMenu_mute"); }));
    const QVariantList entries = helper.find("digitalPersonChatScreen")->property("menuEntries").toList();
    QStringList titles;
    for (const QVariant &entry : entries)
        titles << entry.toMap().value("text").toString();
    EXPECT_EQ(titles, (QStringList{"View profile", "Unmute", "Delete chat"}));

    // Delete chat, then not: nothing changes. Then yes: left and closed.
    ASSERT_TRUE(helper.click("conversationMenu_delete"));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, "confirmSheet"); }));
    EXPECT_EQ(text(helper, "confirmSheetTitle"), "Delete the chat with Quota Bot?");
    // A tap beside the confirmation closes it.
    QTest::mouseClick(helper.window(), Qt::LeftButton, Qt::NoModifier, QPoint(8, helper.window()->height() - 8));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return !shown(helper, "confirmSheet"); }));
    EXPECT_FALSE(shown(helper, "confirmSheet"));
    EXPECT_EQ(client->room(roomId)->membership(), QStringLiteral("join"));
    ASSERT_TRUE(helper.click("conversationAvatar"));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, "conversationMenu_delete"); }));
    ASSERT_TRUE(helper.click("conversationMenu_delete"));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, "confirmSheetAction"); }));
    QTest::qWait(300);
    const qsizetype noticesBefore = recorder->typing().size();
    ASSERT_TRUE(helper.click("confirmSheetAction"));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find("digitalPersonChatScreen") == nullptr; }, 30s));
    EXPECT_NE(client->room(roomId)->membership(), QStringLiteral("join"));
    // Closing withdrew our typing once more.
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return recorder->typing().size() == noticesBefore + 1; }, 10s));
    EXPECT_FALSE(recorder->typing().last());
}

TEST(AssistantListRoute, ListsChatsFirstAsksForAWalletOpensOnceAndFollowsALeave)
{
    const QString reason = NioPeer::unavailableReason();
    if (!reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    NioAssistant bot;
    ASSERT_TRUE(bot.start("Nio Assistant"));
    const QString server = bot.userId.section(':', 1);
    const QString ghost = "@ghost-assistant:" + server;

    // The homeserver's blockchain extension recommends both assistants, the
    // one without a chat first.
    EverFakeServer ever;
    ASSERT_TRUE(ever.start());
    ever.fake().script("GET", "_ever/recommendations",
                       EverFakeResponse::json(QJsonArray{
                           QJsonObject{{"id", ghost}, {"title", "Ghost Assistant"}, {"tag", "ai-assistant"}},
                           QJsonObject{{"id", bot.userId}, {"title", "Nio Assistant"}, {"tag", "ai-assistant"}},
                       }));
    FakeHomeserverSession session;
    session.set(ever.baseUrl(), QStringLiteral("syt_token"));
    matrix::QtHttpTransport everTransport;
    auto wallet = std::make_shared<FakeWallet>();

    SignedInWindow window;
    ASSERT_TRUE(window.open(QStringLiteral("x2list")));
    // The wallet layer comes up after sign-in; the next resume loads the
    // recommendations through it.
    window.container.registerSingleton<ISynapseEverRepository>(
        std::make_shared<SynapseEverRepository>(session, everTransport, Clock::system()));
    window.container.registerSingleton<IWalletCurrentAccount>(wallet);
    auto recommendations = window.startup->resolver().resolve<RecommendationsProvider>();
    recommendations->didChangeAppLifecycleState(AppLifecycleState::resumed);
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return recommendations->aiAssistants().size() == 2; }, 20s));
    QmlTestHelper &helper = window.helper;
    auto *client = window.matrix->client();
    ASSERT_NE(client, nullptr);

    // Our direct chat with the assistant, which it has joined.
    matrix::CreateRoomRequest create;
    create.preset = "trusted_private_chat";
    create.isDirect = true;
    create.invite = {bot.userId};
    const QString roomId = test::await(client->createRoom(create));
    test::await(client->addDirectChat(bot.userId, roomId));
    ASSERT_OK(bot.peer.call("join", {{"room_id", roomId}}));
    ASSERT_OK(bot.peer.call("send_text", {{"room_id", roomId}, {"body", "At your service"}}));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return client->directChatPartner(roomId) == bot.userId; }, 30s));

    const QString localKey = "digital_person_" + bot.userId;
    const QString remoteKey = "digital_persons_remote_" + ghost;
    push(helper, "digital_persons_screen");
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find(localKey) && helper.find(remoteKey); }, 30s));
    EXPECT_LT(helper.find(localKey)->y(), helper.find(remoteKey)->y()) << "the assistant with a chat comes first";
    EXPECT_EQ(text(helper, "digitalPersonsTitle"), "Intelligent Assistants");
    EXPECT_FALSE(shown(helper, "digitalPersonsLoading"));
    helper.saveScreenshot("digital_persons");

    // Without a wallet account: the alert; "Connect" opens the wallet.
    ASSERT_TRUE(helper.click(localKey));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, "alertNoWallet"); }));
    EXPECT_EQ(text(helper, "alertNoWalletText"), "In order to continue, you need to connect your wallet");
    QTest::qWait(600);
    helper.saveScreenshot("digital_persons_no_wallet");
    // "Close" only closes the alert.
    ASSERT_TRUE(helper.click("alertCancel"));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find("alertNoWallet") == nullptr; }));
    EXPECT_EQ(helper.find("walletScreen"), nullptr);
    ASSERT_TRUE(helper.click(remoteKey));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, "alertNoWallet"); }));
    ASSERT_TRUE(helper.click("alertNoWalletConnect"));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find("walletScreen") != nullptr; }));
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return helper.find("alertNoWallet") == nullptr; }));
    QMetaObject::invokeMethod(appNavigator(helper), "pop", Q_ARG(QVariant, QVariant()));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find("walletScreen") == nullptr; }));
    ASSERT_TRUE(shown(helper, localKey));

    // With one: a double tap opens the chat once, and the list closes.
    wallet->account = true;
    QQuickItem *row = helper.find(localKey);
    ASSERT_TRUE(helper.click(row));
    helper.click(row);
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find("digitalPersonsScreen") == nullptr; }, 30s));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find("digitalPersonChatScreen") != nullptr; }, 30s));
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return text(helper, "conversationTitle") == "Nio Assistant"; }, 20s));

    // Deleting the chat from the list closes the open conversation, and the
    // assistant moves to the remote part.
    push(helper, "digital_persons_screen");
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, localKey); }, 30s));
    ASSERT_TRUE(helper.click(helper.find(localKey), Qt::RightButton));
    QQuickItem *menu = nullptr;
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return (menu = helper.find("contextMenu")) != nullptr; }));
    QList<QQuickItem *> entries;
    std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
        for (QQuickItem *child : item->childItems()) {
            if (child->objectName() == QLatin1String("contextMenuItem"))
                entries << child;
            walk(child);
        }
    };
    walk(menu);
    std::sort(entries.begin(), entries.end(), [](QQuickItem *a, QQuickItem *b) { return a->y() < b->y(); });
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[1]->property("data_").toMap().value("title").toString(), "Delete");
    ASSERT_TRUE(helper.click(entries[1]));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, "leaveButton"); }));
    EXPECT_EQ(text(helper, "leaveTitle"), "Delete the chat with Nio Assistant?");
    ASSERT_TRUE(helper.click("leaveButton"));
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return helper.find("digitalPersonChatScreen") == nullptr; }, 30s));
    const QString botRemoteKey = "digital_persons_remote_" + bot.userId;
    ASSERT_TRUE(QmlTestHelper::waitFor(
        [&] { return helper.find(botRemoteKey) != nullptr && !helper.find(localKey); }, 30s));

    // Tapping it now starts a new chat: without encryption (the assistant
    // reads it), the assistant invited; once it accepts, its quota shows.
    ASSERT_TRUE(helper.click(botRemoteKey));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find("digitalPersonChatScreen") != nullptr; }, 30s));
    QObject *partner = qvariant_cast<QObject *>(helper.find("digitalPersonChatScreen")->property("partner"));
    ASSERT_NE(partner, nullptr);
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return !partner->property("roomId").toString().isEmpty(); }));
    const QString newRoom = partner->property("roomId").toString();
    ASSERT_NE(newRoom, roomId);
    ASSERT_OK(bot.peer.call("join", {{"room_id", newRoom}}));
    ASSERT_OK(bot.postQuota(newRoom, {{"limit", 8}, {"usage", 2}}));
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return quotaBar(helper) == 0.25; }, 30s)) << quotaBar(helper);
    ASSERT_NE(client->room(newRoom), nullptr);
    EXPECT_FALSE(client->room(newRoom)->isEncrypted());
    // The assistant may moderate its chat; we stay its admin.
    EXPECT_EQ(client->room(newRoom)->powerLevels().userLevel(bot.userId), 50);
    EXPECT_EQ(client->room(newRoom)->powerLevels().userLevel(client->userId()), 100);
    EXPECT_EQ(client->directChatPartner(newRoom), bot.userId);
}

TEST(AssistantListRoute, TheSplashClosesOnATap)
{
    SignedInWindow window;
    ASSERT_TRUE(window.open(QStringLiteral("x2splash")));
    QmlTestHelper &helper = window.helper;
    push(helper, "digital_persons_splash_screen");
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, "digitalPersonsSplash"); }));
    ASSERT_TRUE(helper.click("digitalPersonsSplashBody"));
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return helper.find("digitalPersonsSplash") == nullptr; }));
}
