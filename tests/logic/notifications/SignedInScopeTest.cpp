// Links and toast clicks on the real signed-in scope: each push reaches the
// navigator that owns its route, and a click on a toast opens the room in
// the chats navigator of the home layout.

#include "AnimationClock.h"
#include "AppNavigator.h"
#include "AppNavigatorLinks.h"
#include "Await.h"
#include "CompiledAhead.h"
#include "FakeClock.h"
#include "FakeNotificationServer.h"
#include "FreedesktopNotifications.h"
#include "LocalNotifications.h"
#include "Navigator.h"
#include "NotificationPayload.h"
#include "NotificationRoomOpener.h"
#include "QmlTestHelper.h"
#include "QtGTestPrinters.h"
#include "Route.h"

#include <QQmlComponent>
#include <QTest>

#include <gtest/gtest.h>

using namespace quelt;
using quelt::nav::Navigator;
using quelt::test::await;

namespace {

class SignedInScope : public ::testing::Test {
protected:
    void SetUp() override
    {
        LocalNotifications::reset();
        AnimationClock::use(m_helper.engine(), &m_clock);
        ASSERT_NE(m_helper.load(QStringLiteral("qrc:/qt/qml/Quelt/Features/Initialization/AuthorizedUserScope.qml"),
                                {}, QSize(1000, 700)),
                  nullptr);
        m_facade = qvariant_cast<AppNavigator *>(m_helper.rootObject()->property("appNavigator"));
        ASSERT_NE(m_facade, nullptr);
        m_main = m_helper.findAs<Navigator>(QStringLiteral("signedInNavigator"));
        m_chats = m_helper.findAs<Navigator>(QStringLiteral("chatsNavigator"));
        ASSERT_NE(m_main, nullptr);
        ASSERT_NE(m_chats, nullptr);
    }
    void TearDown() override { LocalNotifications::reset(); }

    void settle()
    {
        m_clock.advance(std::chrono::seconds(1));
        QCoreApplication::processEvents();
    }
    static QString top(Navigator *navigator)
    {
        return navigator && navigator->currentRoute() ? navigator->currentRoute()->name() : QString();
    }

    FakeClock m_clock;
    test::QmlTestHelper m_helper;
    AppNavigator *m_facade = nullptr;
    Navigator *m_main = nullptr;
    Navigator *m_chats = nullptr;
};

TEST_F(SignedInScope, LinkPushesReachTheNavigatorThatOwnsTheRoute)
{
    AppNavigatorLinks links(m_facade);
    links.pushNamed(QStringLiteral("room_user_screen"), QVariantMap{{QStringLiteral("userId"), "@bob:example.org"}});
    settle();
    EXPECT_EQ(top(m_main), "room_user_screen");
    EXPECT_EQ(m_main->currentRoute()->arguments().toMap().value("userId").toString(), "@bob:example.org");
    links.pushNamed(QStringLiteral("orvane_welcome_screen"));
    settle();
    EXPECT_EQ(m_main->depth(), 3);

    // The own user's link: settings with only the home layout under it.
    links.pushNamedAboveFirst(QStringLiteral("settings_screen"));
    settle();
    ASSERT_EQ(m_main->depth(), 2);
    EXPECT_EQ(m_main->routes().at(0)->name(), "home_screen");
    EXPECT_EQ(top(m_main), "settings_screen");

    // A conversation route goes to the chats navigator, keeping its first page.
    links.pushNamedAboveFirst(QStringLiteral("group_chat_screen"), QVariantMap{{"roomId", "!a:example.org"}});
    settle();
    EXPECT_EQ(top(m_chats), "group_chat_screen");
    EXPECT_EQ(m_chats->depth(), 2);
    EXPECT_EQ(m_main->depth(), 2);
}

// The screens compiled ahead are the ones the chat list opens: a group's
// and a direct conversation, each compiled without errors before any room
// was opened, from the file its route then shows.
TEST_F(SignedInScope, TheConversationScreensAreCompiledBeforeTheFirstRoomOpens)
{
    auto *ahead = m_helper.findAs<nav::CompiledAhead>(QStringLiteral("compiledConversationScreens"));
    ASSERT_NE(ahead, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ahead->components().isEmpty() && !ahead->loading(); }, 5000));
    QStringList compiled;
    for (QObject *held : ahead->components()) {
        auto *component = qobject_cast<QQmlComponent *>(held);
        ASSERT_NE(component, nullptr);
        EXPECT_TRUE(component->isReady()) << component->errorString().toStdString();
        compiled << component->url().toString();
    }
    EXPECT_EQ(m_chats->depth(), 1) << "no room was opened for it";

    const struct {
        const char *route;
        QVariantMap arguments;
    } opened[] = {
        {"group_chat_screen", {{"roomId", "!group:example.org"}}},
        {"user_chat_screen", {{"roomId", "!direct:example.org"}}},
    };
    for (const auto &room : opened) {
        SCOPED_TRACE(room.route);
        m_facade->pushNamed(QString::fromLatin1(room.route), room.arguments);
        settle();
        ASSERT_EQ(top(m_chats), room.route);
        ASSERT_NE(m_chats->currentRoute()->page(), nullptr);
        EXPECT_TRUE(compiled.contains(m_chats->currentRoute()->page()->url().toString()));
    }
}

TEST_F(SignedInScope, AClickOnAToastOpensTheRoomAndClearsTheToasts)
{
    test::FakeNotificationServer server;
    if (!server.start())
        GTEST_SKIP() << "no D-Bus session bus (run the tests through scripts/with-test-env.sh)";
    FreedesktopNotifications::Options options;
    options.service = server.serviceName();
    auto owned = std::make_unique<FreedesktopNotifications>(options);
    auto *facility = owned.get();
    LocalNotifications::setupLocalNotifications(std::move(owned));
    installNotificationRoomOpener();
    EXPECT_EQ(chatsNavigatorInWindows(), m_chats) << "found in the window without being handed over";

    const QString room = QStringLiteral("!team:example.org");
    await(facility->show(ToastRequest{notificationId(room), "Team", "Bob: hi", NotificationPayload{room, "$1"}.toJson()}));
    await(facility->show(ToastRequest{2, "Other", "Carol: hi", NotificationPayload{"!other:example.org", "$2"}.toJson()}));
    server.click(server.toasts[0].id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return top(m_chats) == QLatin1String("room_navigation"); }, 5000));
    EXPECT_EQ(m_chats->currentRoute()->arguments().toString(), room);
    EXPECT_EQ(facility->activeCount(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.closedByClient.size() >= 2; }, 5000));
}

} // namespace
