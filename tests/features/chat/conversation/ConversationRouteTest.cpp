// The group and saved-messages conversations in the running app, signed in
// on the test homeserver: a push of the route opens the room's app bar,
// list and composer; a message typed and sent shows in the list; a
// read-only channel below level 100 has no composer; an unknown room ends
// in "Room not found"; a left saved-messages room is joined again; the
// message menu forwards a message through "Send to"; a joined direct
// invitation's row in the chats column shows the chat; a long room pages
// back to its first message as the user scrolls up.

#include "Await.h"
#include "MatrixClient.h"
#include "OutgoingMessage.h"
#include "QmlTestHelper.h"
#include "SignedInClient.h"
#include "SignedInRoute.h"
#include "HomeserverEnv.h"
#include "HttpTransport.h"
#include "TestHomeserver.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QJsonArray>
#include <QMutex>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::test;
using namespace std::chrono_literals;
using matrix::MatrixClient;
using namespace quelt::test::route;

namespace {

// Closes an open message overlay as a user would: a click beside it, clear
// of the menu and the reactions (the middle of the window may hold an entry).
void closeOverlay(QmlTestHelper &helper)
{
    QQuickWindow *window = helper.window();
    if (!window || !helper.find(QStringLiteral("overlayOutside")))
        return;
    const auto sceneRect = [&](const QString &name) {
        QQuickItem *item = helper.find(name);
        return item && item->isVisible() ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())) : QRectF();
    };
    const QRectF menu = sceneRect(QStringLiteral("overlayMenu"));
    const QRectF reactions = sceneRect(QStringLiteral("reactionsPanel"));
    const QRectF message = sceneRect(QStringLiteral("messageCopy"));
    const int w = window->width();
    const int h = window->height();
    for (const QPoint corner : {QPoint(8, h / 2), QPoint(8, 8), QPoint(8, h - 8), QPoint(w - 8, 8), QPoint(w - 8, h - 8)}) {
        if (menu.contains(corner) || reactions.contains(corner) || message.contains(corner))
            continue;
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, corner);
        QmlTestHelper::waitFor([&] { return !helper.find(QStringLiteral("overlayOutside")); }, 2s);
        return;
    }
}

using ConversationRoute = SignedInRouteTest;

TEST_F(ConversationRoute, AGroupOpensWithItsBarListAndComposerAndSendsWhatIsTyped)
{
    ASSERT_NO_FATAL_FAILURE(signIn(QStringLiteral("c3group")));
    const QString roomId = createGroup(*client, QStringLiteral("Garden Club"));
    ASSERT_NE(client->room(roomId), nullptr);

    push(helper, QStringLiteral("group_chat_screen"), {{"roomId", roomId}, {"readonly", false}});
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("messageInputTextField")); }, 20s));
    // The name follows the room's state as the syncs bring it.
    EXPECT_TRUE(QmlTestHelper::waitFor(
        [&] { return text(helper, QStringLiteral("conversationTitle")) == QLatin1String("Garden Club"); }, 20s))
        << text(helper, QStringLiteral("conversationTitle")).toStdString();
    // The online part comes once the member's presence is in.
    EXPECT_TRUE(QmlTestHelper::waitFor(
        [&] { return text(helper, QStringLiteral("conversationSubtitle")).startsWith(QStringLiteral("1 member, ")); },
        20s))
        << text(helper, QStringLiteral("conversationSubtitle")).toStdString();

    ASSERT_TRUE(helper.click(QStringLiteral("messageInputTextField")));
    helper.typeText(QStringLiteral("hello garden"));
    ASSERT_TRUE(helper.click(QStringLiteral("messageInputSendButton")));
    EXPECT_TRUE(QmlTestHelper::waitFor(
        [&] {
            const auto *room = client->room(roomId);
            return room && room->lastEvent() &&
                   room->lastEvent()->content.value(QStringLiteral("body")).toString() == QLatin1String("hello garden");
        },
        20s));
    // The sent message shows in the list.
    EXPECT_TRUE(QmlTestHelper::waitFor(
        [&] {
            const auto *room = client->room(roomId);
            return room && room->lastEvent() && helper.find("message_" + room->lastEvent()->eventId) != nullptr;
        },
        20s));
    helper.saveScreenshot(QStringLiteral("group_chat_screen"));

    // Without entries the menu button stays away; with one, a choice closes
    // the menu and reaches the screen's owner.
    QQuickItem *screen = helper.find(QStringLiteral("groupChatScreen"));
    // The app offers the room's threads.
    EXPECT_EQ(screen->property("menuEntries").toList().value(0).toMap().value("key").toString(),
              QStringLiteral("threads"));
    screen->setProperty("menuEntries", QVariantList{});
    EXPECT_FALSE(shown(helper, QStringLiteral("conversationMenuButton")));
    screen->setProperty("menuEntries", QVariantList{QVariantMap{{"key", "threads"}, {"text", "Threads"}}});
    QSignalSpy chosen(screen, SIGNAL(menuEntryChosen(QString)));
    // Escape closes it without a choice, and typing goes on in the composer.
    ASSERT_TRUE(helper.click(QStringLiteral("messageInputTextField")));
    ASSERT_TRUE(helper.click(QStringLiteral("conversationMenuButton")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("conversationMenu")); }));
    helper.pressKey(Qt::Key_Escape);
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return !shown(helper, QStringLiteral("conversationMenu")); }));
    EXPECT_EQ(chosen.size(), 0);
    EXPECT_TRUE(shown(helper, QStringLiteral("groupChatScreen"))) << "Escape went past the menu";
    helper.typeText(QStringLiteral("after the menu"));
    EXPECT_EQ(text(helper, QStringLiteral("messageInputTextField")), QStringLiteral("after the menu"));
    ASSERT_TRUE(helper.click(QStringLiteral("conversationMenuButton")));
    ASSERT_TRUE(helper.click(QStringLiteral("conversationMenu_threads")));
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.first().first().toString(), QStringLiteral("threads"));
    EXPECT_FALSE(shown(helper, QStringLiteral("conversationMenu")));
    // The app answers "threads" with the room's thread list in the side
    // pane; back closes it.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("threadListView")); }, 10s));
    ASSERT_TRUE(helper.click(QmlTestHelper::findBelow(helper.find(QStringLiteral("threadListView")),
                                                      QStringLiteral("appBarBack"))));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find(QStringLiteral("threadListView")) == nullptr; }, 10s));

    // The title opens the group's own screen.
    ASSERT_TRUE(helper.click(
        QmlTestHelper::findBelow(helper.find(QStringLiteral("groupChatScreen")), QStringLiteral("conversationTitle"))));
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("roomGroupScreen")); }, 20s));
}

// The QML engine's complaints while the list runs: a binding that throws
// shows nothing of its row.
class ScriptErrors {
public:
    ScriptErrors() { s_self = this; s_previous = qInstallMessageHandler(record); }
    ~ScriptErrors()
    {
        qInstallMessageHandler(s_previous);
        s_self = nullptr;
    }
    QStringList lines() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }

private:
    static void record(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (s_self && (message.contains(QLatin1String("TypeError")) || message.contains(QLatin1String("ReferenceError")))) {
            QMutexLocker lock(&s_self->m_mutex);
            s_self->m_lines << message;
        }
        if (s_previous)
            s_previous(type, context, message);
    }
    static inline ScriptErrors *s_self = nullptr;
    static inline QtMessageHandler s_previous = nullptr;
    mutable QMutex m_mutex;
    QStringList m_lines;
};

// 200 messages, more than four pages: drags down the list as a user
// scrolls bring every older page in, down to the room's first message,
// and no row's binding throws on the way.
// How the user moves back through the conversation: dragging it down, or
// turning the mouse wheel away from them.
enum class Scroll { Drag, Wheel };

class ConversationLongRoom : public ConversationRoute, public ::testing::WithParamInterface<Scroll>
{
};

TEST_P(ConversationLongRoom, PagesBackToItsFirstMessage)
{
    const bool wheel = GetParam() == Scroll::Wheel;
    ASSERT_NO_FATAL_FAILURE(signIn(wheel ? QStringLiteral("c3longwheel") : QStringLiteral("c3long")));
    const QString roomId = createGroup(*client, QStringLiteral("Long Room"));
    QStringList ids;
    for (int i = 1; i <= 200; ++i)
        ids << await(client->sendMessage(roomId, matrix::OutgoingMessage{.body = QStringLiteral("message %1").arg(i)}));
    ASSERT_TRUE(QmlTestHelper::waitFor(
        [&] {
            const auto *room = client->room(roomId);
            return room && room->lastEvent() && room->lastEvent()->eventId == ids.last();
        },
        20s));

    ScriptErrors errors;
    push(helper, QStringLiteral("group_chat_screen"), {{"roomId", roomId}, {"readonly", false}});
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find("message_" + ids.last()) != nullptr; }, 20s));
    auto *list = qobject_cast<QQuickItem *>(helper.find(QStringLiteral("messagesListView")));
    ASSERT_NE(list, nullptr);
    // A drag down the list pulls older messages in, as a finger or the
    // mouse does.
    const auto dragDown = [&] {
        const QPointF from = list->mapToScene(QPointF(list->width() / 2, list->height() * 0.2));
        const QPointF to = list->mapToScene(QPointF(list->width() / 2, list->height() * 0.9));
        QTest::mousePress(helper.window(), Qt::LeftButton, Qt::NoModifier, from.toPoint());
        for (int i = 1; i <= 8; ++i)
            QTest::mouseMove(helper.window(), (from + (to - from) * i / 8).toPoint(), 5);
        QTest::mouseRelease(helper.window(), Qt::LeftButton, Qt::NoModifier, to.toPoint(), 5);
    };
    const auto wheelUp = [&] {
        const QPointF at = list->mapToScene(QPointF(list->width() / 2, list->height() / 2));
        for (int i = 0; i < 3; ++i) {
            QWheelEvent event(at, helper.window()->mapToGlobal(at), QPoint(0, 0), QPoint(0, 120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QGuiApplication::sendEvent(helper.window(), &event);
        }
    };
    // Each drag or turn waits for the list to move (at the top: for the next page
    // to come in and grow it); a list that no longer moves has stopped.
    const auto first = [&] { return helper.find("message_" + ids.first()) != nullptr; };
    int still = 0;
    while (!first() && still < 3) {
        const qreal before = list->property("contentY").toReal();
        const int rows = list->property("count").toInt();
        if (wheel)
            wheelUp();
        else
            dragDown();
        const bool moved = QmlTestHelper::waitFor(
            [&] {
                return first() || list->property("count").toInt() != rows ||
                       list->property("contentY").toReal() != before;
            },
            10s);
        still = moved ? 0 : still + 1;
    }
    EXPECT_NE(helper.find("message_" + ids.first()), nullptr)
        << "the list stopped at " << list->property("count").toInt() << " rows";
    EXPECT_TRUE(errors.lines().isEmpty()) << errors.lines().size() << " script errors, the first: "
                                          << errors.lines().value(0).toStdString();
    if (!wheel)
        helper.saveScreenshot(QStringLiteral("long-room-first-message"));
}

INSTANTIATE_TEST_SUITE_P(ByHand, ConversationLongRoom, ::testing::Values(Scroll::Drag, Scroll::Wheel),
                         [](const auto &info) { return info.param == Scroll::Drag ? "Dragging" : "Wheel"; });

TEST_F(ConversationRoute, AReadOnlyChannelHidesTheComposerBelowLevelOneHundred)
{
    ASSERT_NO_FATAL_FAILURE(signIn(QStringLiteral("c3readonly")));
    // A second administrator changes our level.
    matrix::QtHttpTransport transport;
    auto admin = tesths::registerAndSignIn("c3admin", transport).client;
    matrix::CreateRoomRequest create;
    create.preset = "private_chat";
    create.name = "Announcements";
    create.invite = {admin->userId()};
    const QString roomId = await(client->createRoom(create));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] {
        await(admin->oneShotSync());
        return admin->room(roomId) != nullptr;
    }, 20s));
    await(admin->joinRoom(roomId));
    auto levels = await(client->getRoomState(roomId, QStringLiteral("m.room.power_levels")));
    QJsonObject users = levels.value(QStringLiteral("users")).toObject();
    users.insert(admin->userId(), 100);
    levels.insert(QStringLiteral("users"), users);
    await(client->setRoomState(roomId, QStringLiteral("m.room.power_levels"), QString(), levels));

    // The creator holds 100: the channel is writable for them.
    push(helper, QStringLiteral("group_chat_screen"), {{"roomId", roomId}, {"readonly", true}});
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("messageInputTextField")); }, 20s));

    // Lowered to 99 the user reads only.
    const auto setOurLevel = [&](MatrixClient &by, int level) {
        users.insert(client->userId(), level);
        levels.insert(QStringLiteral("users"), users);
        await(by.setRoomState(roomId, QStringLiteral("m.room.power_levels"), QString(), levels));
    };
    setOurLevel(*client, 99);
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return !shown(helper, QStringLiteral("messageInputTextField")); }, 20s));
    EXPECT_TRUE(shown(helper, QStringLiteral("conversationMessages")));
    // Nothing can be dropped, reacted or pinned either.
    QQuickItem *screen = helper.find(QStringLiteral("groupChatScreen"));
    ASSERT_NE(screen, nullptr);
    QQuickItem *drop = QmlTestHelper::findBelow(screen, QStringLiteral("chatDragDropAttach"));
    ASSERT_NE(drop, nullptr);
    EXPECT_TRUE(drop->property("disabled").toBool());
    const auto menuOptions = [&] {
        return QmlTestHelper::findBelow(screen, QStringLiteral("conversationMessages"))->property("menuOptions").toMap();
    };
    EXPECT_FALSE(menuOptions().value("canReact").toBool());
    EXPECT_FALSE(menuOptions().value("canTogglePin").toBool());
    EXPECT_FALSE(menuOptions().value("canReply").toBool());

    // Back at 100 everything returns.
    setOurLevel(*admin, 100);
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("messageInputTextField")); }, 20s));
    EXPECT_FALSE(drop->property("disabled").toBool());
    EXPECT_TRUE(menuOptions().value("canTogglePin").toBool());
    EXPECT_TRUE(menuOptions().value("canReact").toBool());
}

TEST_F(ConversationRoute, WaitingToConnectShowsWhileTheServerCannotBeReached)
{
    auto *server = tesths::HomeserverEnv::instance().local();
    if (!server)
        GTEST_SKIP() << "needs the in-process homeserver to refuse syncs";
    ASSERT_NO_FATAL_FAILURE(signIn(QStringLiteral("c3offline")));
    const QString roomId = createGroup(*client, QStringLiteral("Far Away"));
    push(helper, QStringLiteral("group_chat_screen"), {{"roomId", roomId}});
    const auto subtitle = [&] { return text(helper, QStringLiteral("conversationSubtitle")); };
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return subtitle().startsWith(QStringLiteral("1 member")); }, 20s));

    server->failNext("GET", "/sync", 502, {{"errcode", "M_UNKNOWN"}, {"error", "down"}}, 4);
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return subtitle() == QLatin1String("Waiting to connect..."); }, 30s))
        << subtitle().toStdString();
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return subtitle().startsWith(QStringLiteral("1 member")); }, 30s))
        << subtitle().toStdString();
}

TEST_F(ConversationRoute, TheMessageMenusInformationOpensTheMessageInformation)
{
    ASSERT_NO_FATAL_FAILURE(signIn(QStringLiteral("c3info")));
    const QString roomId = createGroup(*client, QStringLiteral("Reactions"));
    const QString id = await(client->sendMessage(roomId, matrix::OutgoingMessage{.body = QStringLiteral("react to me")}));
    push(helper, QStringLiteral("group_chat_screen"), {{"roomId", roomId}});
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, "message_" + id); }, 30s));
    // Without reactions there is no information to show.
    ASSERT_TRUE(helper.click(helper.find("message_" + id), Qt::RightButton));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("menuEntry_Forward")); }, 10s));
    EXPECT_FALSE(shown(helper, QStringLiteral("menuEntry_Information")));
    closeOverlay(helper);
    ASSERT_FALSE(shown(helper, QStringLiteral("messageOverlay")));

    // A reaction arriving while the conversation is open brings the entry.
    await(client->sendReaction(roomId, id, QStringLiteral("\U0001F44D")));
    // Information is offered once the message's reactions are in.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] {
        if (!shown(helper, QStringLiteral("messageOverlay"))) {
            helper.click(helper.find("message_" + id), Qt::RightButton);
            QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("messageOverlay")); }, 2s);
        }
        if (shown(helper, QStringLiteral("menuEntry_Information")))
            return true;
        closeOverlay(helper);
        return false;
    }, 30s));
    ASSERT_TRUE(helper.click(QStringLiteral("menuEntry_Information")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("messageInfoScreen")); }));
    helper.saveScreenshot(QStringLiteral("group_chat_message_information"));
    // Its back button returns to the conversation.
    ASSERT_TRUE(helper.click(
        QmlTestHelper::findBelow(helper.find(QStringLiteral("messageInfoScreen")), QStringLiteral("appBarBack"))));
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return helper.find(QStringLiteral("messageInfoScreen")) == nullptr; }));
    EXPECT_TRUE(shown(helper, "message_" + id));
}

// The message menu's Forward opens "Send to" with that message: a click on
// another chat sends it there.
TEST_F(ConversationRoute, TheMessageMenusForwardSendsTheMessageToTheChosenChat)
{
    ASSERT_NO_FATAL_FAILURE(signIn(QStringLiteral("fixforward")));
    const QString target = createGroup(*client, QStringLiteral("Allotment"));
    const QString roomId = createGroup(*client, QStringLiteral("Seed Swap"));
    const QString id = await(client->sendMessage(roomId, matrix::OutgoingMessage{.body = QStringLiteral("tomatoes")}));
    // An earlier message must not be the one forwarded.
    await(client->sendMessage(roomId, matrix::OutgoingMessage{.body = QStringLiteral("beans")}));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find("chatRoomItem_" + target) != nullptr; }, 20s));
    push(helper, QStringLiteral("group_chat_screen"), {{"roomId", roomId}});
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, "message_" + id); }, 30s));

    ASSERT_TRUE(helper.click(helper.find("message_" + id), Qt::RightButton));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("menuEntry_Forward")); }));
    ASSERT_TRUE(helper.click(QStringLiteral("menuEntry_Forward")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("forwardScreen")); }, 20s));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] {
        auto *model = helper.find("forwardScreen")->property("viewModel").value<QObject *>();
        return model && model->property("hasEvent").toBool();
    }, 20s));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, "contact_" + target); }, 20s));
    ASSERT_TRUE(helper.click("contact_" + target));

    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return helper.find("forwardScreen") == nullptr; }, 20s));
    QStringList bodies;
    EXPECT_TRUE(QmlTestHelper::waitFor([&] {
        bodies.clear();
        const auto page = await(client->getRoomMessages(target, QString(), matrix::Direction::Backward, 20));
        for (const auto &event : page.chunk)
            if (event.type == QLatin1String("m.room.message"))
                bodies << event.content.value("body").toString();
        return !bodies.isEmpty();
    }, 20s));
    EXPECT_EQ(bodies, QStringList{QStringLiteral("tomatoes")});
}

// A direct chat's invitation in the chats column: a click joins it and opens
// the chat, and the row turns from the invitation into the chat's last message.
TEST_F(ConversationRoute, AJoinedDirectInvitationsRowShowsTheChatsLastMessage)
{
    ASSERT_NO_FATAL_FAILURE(signIn(QStringLiteral("fixinvitee")));
    matrix::QtHttpTransport transport;
    auto partner = tesths::registerAndSignIn("fixinviter", transport).client;
    const QString roomId = await(partner->startDirectChat(client->userId()));
    await(partner->sendMessage(roomId, matrix::OutgoingMessage{.body = QStringLiteral("come over")}));

    const QString row = "chatRoomItem_" + roomId;
    const auto rowMessage = [&] {
        QQuickItem *message = QmlTestHelper::findBelow(helper.find(row), QStringLiteral("chatRoomItemMessage"));
        return message ? message->property("text").toString() : QString();
    };
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return rowMessage() == QLatin1String("You have been invited"); }, 30s))
        << rowMessage().toStdString();
    ASSERT_TRUE(helper.click(row));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("messageInputTextField")); }, 30s));
    ASSERT_EQ(client->room(roomId)->membership(), QStringLiteral("join"));
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return rowMessage() == QLatin1String("come over"); }, 20s))
        << rowMessage().toStdString();

    // A later message reaches the row as it comes.
    await(partner->sendMessage(roomId, matrix::OutgoingMessage{.body = QStringLiteral("see you")}));
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return rowMessage() == QLatin1String("see you"); }, 20s))
        << rowMessage().toStdString();
}

TEST_F(ConversationRoute, AnUnknownRoomEndsInRoomNotFound)
{
    ASSERT_NO_FATAL_FAILURE(signIn(QStringLiteral("c3unknown")));
    push(helper, QStringLiteral("group_chat_screen"), {{"roomId", "!nowhere:localhost"}});
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("roomNotFound")); }, 30s));
    EXPECT_FALSE(shown(helper, QStringLiteral("messageInputTextField")));
    EXPECT_EQ(text(helper, QStringLiteral("conversationTitle")), QString());
    EXPECT_EQ(text(helper, QStringLiteral("conversationSubtitle")), QStringLiteral("0 members"));
}

TEST_F(ConversationRoute, ALeftSavedMessagesRoomIsJoinedAgainAndOpens)
{
    ASSERT_NO_FATAL_FAILURE(signIn(QStringLiteral("c3saved")));
    // Open to joins, so the server lets the user back in without an invitation.
    const QString roomId = createGroup(*client, QStringLiteral("Saved Messages"), QStringLiteral("public_chat"));
    // The server lets nobody back into a room no one is left in (Synapse
    // answers 404 M_UNKNOWN), so another member stays.
    matrix::QtHttpTransport transport;
    auto keeper = tesths::registerAndSignIn("c3keeper", transport).client;
    await(keeper->joinRoom(roomId));
    await(client->leaveRoom(roomId));
    ASSERT_TRUE(QmlTestHelper::waitFor(
        [&] { return client->room(roomId) && client->room(roomId)->membership() == QLatin1String("leave"); }, 20s));

    push(helper, QStringLiteral("saved_messages_chat_screen"), {{"roomId", roomId}});
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("messageInputTextField")); }, 30s));
    EXPECT_EQ(text(helper, QStringLiteral("conversationTitle")), QStringLiteral("Saved Messages"));
    EXPECT_TRUE(QmlTestHelper::waitFor(
        [&] { return client->room(roomId) && client->room(roomId)->membership() == QLatin1String("join"); }, 20s));
    helper.saveScreenshot(QStringLiteral("saved_messages_chat_screen"));
}

TEST_F(ConversationRoute, PinnedMessagesCycleInTheStripAndAreUnpinnedFromTheList)
{
    ASSERT_NO_FATAL_FAILURE(signIn(QStringLiteral("c3pins")));
    const QString roomId = createGroup(*client, QStringLiteral("Pin Board"));
    QStringList ids;
    for (const char *body : {"first pin", "second pin", "third pin"})
        ids << await(client->sendMessage(roomId, matrix::OutgoingMessage{.body = QString::fromLatin1(body)}));
    // The middle one names an event the server does not know.
    const QString missing = QStringLiteral("$missing-event:localhost");
    await(client->setRoomState(roomId, QStringLiteral("m.room.pinned_events"), QString(),
                               {{"pinned", QJsonArray{ids[0], missing, ids[2]}}}));

    push(helper, QStringLiteral("group_chat_screen"), {{"roomId", roomId}});
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("pinnedPage_0")); }, 30s));
    QObject *pins = qvariant_cast<QObject *>(helper.find(QStringLiteral("pinnedMessagesBar"))->property("model"));
    ASSERT_NE(pins, nullptr);
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return pins->property("count").toInt() == 3; }));
    const auto pageText = [&](int page) {
        QQuickItem *item = helper.find(QStringLiteral("pinnedPage_%1").arg(page));
        QQuickItem *line = item ? QmlTestHelper::findBelow(item, QStringLiteral("pinnedPageText")) : nullptr;
        return line ? line->property("text").toString() : QString();
    };
    const auto pageOf = [&](int page) { return pins->property("pages").toList().value(page).toMap(); };
    // Most recently pinned first; the unknown id last.
    EXPECT_EQ(pageText(0), QStringLiteral("third pin"));
    EXPECT_EQ(pageOf(1).value("text").toString(), QStringLiteral("first pin"));
    EXPECT_TRUE(pageOf(2).value("unavailable").toBool());
    // Tapping the shown message moves the strip on, wrapping over the readable ones.
    ASSERT_TRUE(helper.click(QStringLiteral("pinnedPage_0")));
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return pins->property("currentIndex").toInt() == 1; }));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("pinnedPage_1")); }));
    EXPECT_EQ(pageText(1), QStringLiteral("first pin"));
    ASSERT_TRUE(helper.click(QStringLiteral("pinnedPage_1")));
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return pins->property("currentIndex").toInt() == 0; }));
    // The strip shows the first page again.
    QQuickItem *pagesView = helper.find(QStringLiteral("pinnedPages"));
    ASSERT_NE(pagesView, nullptr);
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return pagesView->property("contentX").toDouble() < 1; }))
        << pagesView->property("contentX").toDouble();
    helper.saveScreenshot(QStringLiteral("pinned_messages_bar"));

    ASSERT_TRUE(helper.click(QStringLiteral("pinnedListButton")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("pinnedMessagesList")); }));
    EXPECT_EQ(text(helper, QStringLiteral("pinnedListTitle")), QStringLiteral("3 Pinned messages"));
    helper.saveScreenshot(QStringLiteral("pinned_messages_list"));
    // A go button returns to the conversation at that message.
    ASSERT_TRUE(helper.click("pinnedListGo_" + ids[2]));
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return helper.find(QStringLiteral("pinnedMessagesList")) == nullptr; }));
    EXPECT_TRUE(shown(helper, "message_" + ids[2]));
    ASSERT_TRUE(helper.click(QStringLiteral("pinnedListButton")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("pinnedMessagesList")); }));
    // Unpin the first-pinned message from its menu, confirmed.
    QQuickItem *first = nullptr;
    ASSERT_TRUE(QmlTestHelper::waitFor([&] {
        return (first = visibleBelow(helper.find(QStringLiteral("pinnedMessagesList")), "pinnedListBubble_" + ids[0]));
    }));
    ASSERT_TRUE(helper.click(first, Qt::RightButton));
    ASSERT_TRUE(helper.click(QStringLiteral("pinnedListMenuUnpin")));
    ASSERT_TRUE(helper.click(
        QmlTestHelper::findBelow(helper.find(QStringLiteral("pinnedMessagesList")), QStringLiteral("confirmSheetAction"))));
    EXPECT_TRUE(QmlTestHelper::waitFor(
        [&] { return text(helper, QStringLiteral("conversationNoticeText")) == QLatin1String("Message unpinned"); }));
    const QJsonObject state = await(client->getRoomState(roomId, QStringLiteral("m.room.pinned_events")));
    EXPECT_EQ(state.value(QStringLiteral("pinned")).toArray(), (QJsonArray{missing, ids[2]}));
    EXPECT_EQ(text(helper, QStringLiteral("pinnedListTitle")), QStringLiteral("2 Pinned messages"));

    // Unpin all, confirmed: the list closes and, once the room follows, the strip goes.
    ASSERT_TRUE(helper.click(QStringLiteral("pinnedListUnpinAll")));
    ASSERT_TRUE(helper.click(
        QmlTestHelper::findBelow(helper.find(QStringLiteral("pinnedMessagesList")), QStringLiteral("confirmSheetAction"))));
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return helper.find(QStringLiteral("pinnedMessagesList")) == nullptr; }));
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return !shown(helper, QStringLiteral("pinnedMessagesBar")); }, 20s));
    const QJsonObject emptied = await(client->getRoomState(roomId, QStringLiteral("m.room.pinned_events")));
    EXPECT_EQ(emptied.value(QStringLiteral("pinned")).toArray(), QJsonArray());
}

TEST_F(ConversationRoute, ThePinListDrawsPicturesFormattedMessagesAndReactionsAsTheConversationDoes)
{
    ASSERT_NO_FATAL_FAILURE(signIn(QStringLiteral("c3pinbubbles")));
    const QString roomId = createGroup(*client, QStringLiteral("Pin Pictures"));
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(QColor(200, 120, 40));
    QByteArray png;
    QBuffer pngBuffer(&png);
    pngBuffer.open(QIODevice::WriteOnly);
    picture.save(&pngBuffer, "PNG");
    const QString mxc = await(client->uploadContent(png, QStringLiteral("dune.png"), QStringLiteral("image/png")));
    const QString imageId = await(client->sendRoomEvent(
        roomId, QStringLiteral("m.room.message"),
        {{"msgtype", "m.image"},
         {"body", "dune.png"},
         {"url", mxc},
         {"info", QJsonObject{{"mimetype", "image/png"}, {"w", 64}, {"h", 48}, {"size", png.size()}}}}));
    const QString formattedId = await(client->sendRoomEvent(roomId, QStringLiteral("m.room.message"),
                                                            {{"msgtype", "m.text"},
                                                             {"body", "meet at **noon**"},
                                                             {"format", "org.matrix.custom.html"},
                                                             {"formatted_body", "meet at <b>noon</b>"}}));
    await(client->sendReaction(roomId, imageId, QStringLiteral("\U0001F525")));
    await(client->setRoomState(roomId, QStringLiteral("m.room.pinned_events"), QString(),
                               {{"pinned", QJsonArray{formattedId, imageId}}}));

    push(helper, QStringLiteral("group_chat_screen"), {{"roomId", roomId}});
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("pinnedListButton")); }, 30s));
    ASSERT_TRUE(helper.click(QStringLiteral("pinnedListButton")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("pinnedMessagesList")); }));
    const auto rowOf = [&](const QString &eventId) {
        return visibleBelow(helper.find(QStringLiteral("pinnedListMessages")), "message_" + eventId);
    };
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return rowOf(imageId) && rowOf(formattedId); }, 20s));
    EXPECT_NE(QmlTestHelper::findBelow(rowOf(imageId), QStringLiteral("imageBubble")), nullptr);
    // The picture itself, not its placeholder, as in the conversation.
    EXPECT_TRUE(QmlTestHelper::waitFor(
        [&] {
            QQuickItem *image = QmlTestHelper::findBelow(rowOf(imageId), QStringLiteral("attachmentImage"));
            return image && image->property("shown").toBool();
        },
        20s));
    EXPECT_EQ(QmlTestHelper::findBelow(rowOf(formattedId), QStringLiteral("imageBubble")), nullptr);
    EXPECT_TRUE(QmlTestHelper::waitFor(
        [&] { return QmlTestHelper::findBelow(rowOf(imageId), QStringLiteral("reactionChip_\U0001F525")) != nullptr; },
        20s));
    // The most recently pinned lowest, each with its go button, once the
    // list has laid out the rows the picture and the reaction made taller.
    EXPECT_TRUE(QmlTestHelper::waitFor(
        [&] { return rowOf(formattedId)->mapToScene({}).y() < rowOf(imageId)->mapToScene({}).y(); }, 5s))
        << "the formatted message at " << rowOf(formattedId)->mapToScene({}).y() << ", the picture at "
        << rowOf(imageId)->mapToScene({}).y();
    EXPECT_NE(visibleBelow(helper.find(QStringLiteral("pinnedMessagesList")), "pinnedListGo_" + imageId), nullptr);
    EXPECT_NE(visibleBelow(helper.find(QStringLiteral("pinnedMessagesList")), "pinnedListGo_" + formattedId),
              nullptr);
    helper.saveScreenshot(QStringLiteral("pinned_messages_list_bubbles"));
}

TEST_F(ConversationRoute, TheOnlyPinIsUnpinnedFromTheStripAfterConfirming)
{
    ASSERT_NO_FATAL_FAILURE(signIn(QStringLiteral("c3onepin")));
    const QString roomId = createGroup(*client, QStringLiteral("One Pin"));
    const QString id = await(client->sendMessage(roomId, matrix::OutgoingMessage{.body = QStringLiteral("keep me")}));
    await(client->setRoomState(roomId, QStringLiteral("m.room.pinned_events"), QString(), {{"pinned", QJsonArray{id}}}));
    push(helper, QStringLiteral("group_chat_screen"), {{"roomId", roomId}});
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("pinnedUnpinButton")); }, 30s));

    // Answering no (a tap outside the question) changes nothing.
    ASSERT_TRUE(helper.click(QStringLiteral("pinnedUnpinButton")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("confirmSheet")); }));
    EXPECT_EQ(text(helper, QStringLiteral("confirmSheetTitle")), QStringLiteral("Unpin message"));
    QQuickItem *sheet = helper.find(QStringLiteral("confirmSheet"));
    QTest::mouseClick(helper.window(), Qt::LeftButton, {}, sheet->mapToScene(QPointF(sheet->width() / 2, sheet->height() - 20)).toPoint());
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return !shown(helper, QStringLiteral("confirmSheet")); }));
    EXPECT_TRUE(shown(helper, QStringLiteral("pinnedMessagesBar")));

    ASSERT_TRUE(helper.click(QStringLiteral("pinnedUnpinButton")));
    ASSERT_TRUE(helper.click(QStringLiteral("confirmSheetAction")));
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return !shown(helper, QStringLiteral("pinnedMessagesBar")); }, 20s));
    const QJsonObject state = await(client->getRoomState(roomId, QStringLiteral("m.room.pinned_events")));
    EXPECT_EQ(state.value(QStringLiteral("pinned")).toArray(), QJsonArray());
}

TEST_F(ConversationRoute, TheSubtitleShowsOthersTypingThenTheMemberCount)
{
    ASSERT_NO_FATAL_FAILURE(signIn(QStringLiteral("c3typing")));
    matrix::QtHttpTransport transport;
    auto bob = tesths::registerAndSignIn("c3bobtyping", transport).client;
    auto carol = tesths::registerAndSignIn("c3caroltyping", transport).client;
    matrix::CreateRoomRequest create;
    create.preset = "private_chat";
    create.name = "Busy Room";
    create.invite = {bob->userId(), carol->userId()};
    const QString roomId = await(client->createRoom(create));
    for (auto *member : {bob.get(), carol.get()}) {
        ASSERT_TRUE(QmlTestHelper::waitFor([&] {
            await(member->oneShotSync());
            return member->room(roomId) != nullptr;
        }, 20s));
        await(member->joinRoom(roomId));
    }
    push(helper, QStringLiteral("group_chat_screen"), {{"roomId", roomId}});
    ASSERT_TRUE(QmlTestHelper::waitFor(
        [&] { return text(helper, QStringLiteral("conversationSubtitle")).startsWith(QStringLiteral("3 members")); },
        30s))
        << text(helper, QStringLiteral("conversationSubtitle")).toStdString();

    await(bob->setTyping(roomId, true));
    await(carol->setTyping(roomId, true));
    EXPECT_TRUE(QmlTestHelper::waitFor(
        [&] { return text(helper, QStringLiteral("conversationSubtitle")).endsWith(QStringLiteral(" and 1 other are typing")); },
        30s))
        << text(helper, QStringLiteral("conversationSubtitle")).toStdString();
    await(carol->setTyping(roomId, false));
    EXPECT_TRUE(QmlTestHelper::waitFor(
        [&] { return text(helper, QStringLiteral("conversationSubtitle")).endsWith(QStringLiteral(" typing...")); }, 30s))
        << text(helper, QStringLiteral("conversationSubtitle")).toStdString();
    await(bob->setTyping(roomId, false));
    EXPECT_TRUE(QmlTestHelper::waitFor(
        [&] { return text(helper, QStringLiteral("conversationSubtitle")).startsWith(QStringLiteral("3 members")); },
        30s));
}

} // namespace
