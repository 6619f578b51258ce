// The navigation facade over the signed-in and signed-out scopes: every
// route name reaches the navigator that owns it, popups open as popups, and
// going home clears both signed-in navigators.

#include "AnimationClock.h"
#include "AppNavigator.h"
#include "FakeClock.h"
#include "QmlTestHelper.h"
#include "RouteTables.h"

#include <QFile>
#include <QHash>
#include <QQmlComponent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace quelt;
using quelt::nav::Navigator;
using quelt::nav::Route;

namespace {

// Looks for the web engine's library among the files mapped into this process. Where
// /proc/self/maps cannot be opened the answer is false, so the check built on it then passes
// without proving anything.
bool webEngineInProcess()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6WebEngineCore");
}

// Loads one of the two scopes for real and drives it through its facade, while the navigators
// underneath are looked up by name to see where each route landed.
class ScopeTest : public ::testing::Test {
protected:
    // Sets the clock before loading, so the scope's first transitions already follow it. It may be
    // called again in the same test; the facade is then read anew from the new root. A failed
    // assertion leaves only this function, not the calling test.
    void load(const char *scope)
    {
        AnimationClock::use(helper.engine(), &clock);
        ASSERT_NE(helper.load(QStringLiteral("qrc:/qt/qml/Quelt/Features/Initialization/%1.qml")
                                  .arg(QLatin1String(scope)),
                              {}, QSize(1000, 700)),
                  nullptr);
        facade = qvariant_cast<AppNavigator *>(helper.rootObject()->property("appNavigator"));
        ASSERT_NE(facade, nullptr);
    }
    // Lets transitions finish.
    void settle()
    {
        // Advancing the clock ends the transitions, and the event pass then delivers what they
        // queued.
        clock.advance(std::chrono::seconds(1));
        QCoreApplication::processEvents();
    }
    Navigator *navigator(const char *name) { return helper.findAs<Navigator>(QString::fromLatin1(name)); }
    // A missing navigator or an empty stack gives an empty string, so a comparison fails with a
    // readable value and does not crash.
    static QString top(Navigator *navigator)
    {
        return navigator && navigator->currentRoute() ? navigator->currentRoute()->name() : QString();
    }

    // Declared before the helper, so it is still there while the engine and its items are torn
    // down.
    FakeClock clock;
    test::QmlTestHelper helper;
    AppNavigator *facade = nullptr;
};

TEST_F(ScopeTest, EverySignedInRouteOpensOnTheSignedInNavigatorAsPageOrPopup)
{
    // The signed-in scope compiles a screen when its route is opened, not
    // with the scope: naming the browser's tab view there loaded the web
    // engine's libraries at every start (unless a test before this one has
    // opened the browser already).
    const bool engineBefore = webEngineInProcess();
    // The web engine was looked for just before this, since a library that is already mapped would
    // say nothing about what the scope loads.
    load("AuthorizedUserScope");
    if (!engineBefore) {
        EXPECT_FALSE(webEngineInProcess());
    }
    auto *main = navigator("signedInNavigator");
    auto *chats = navigator("chatsNavigator");
    ASSERT_NE(main, nullptr);
    ASSERT_NE(chats, nullptr);
    EXPECT_EQ(top(main), QStringLiteral("home_screen"));
    EXPECT_EQ(top(chats), QStringLiteral("empty_chats_screen"));

    // The first name is the route the navigator starts with, so the loop begins at the second.
    // Each round opens one route, checks it and pops it, which leaves home_screen for the next.
    for (const QString &name : RouteTables::signedInRoutes().mid(1)) {
        Route *route = facade->pushNamed(name);
        ASSERT_NE(route, nullptr) << name.toStdString();
        settle();
        EXPECT_EQ(top(main), name);
        // Popups must not be opaque, or the page behind them would be hidden once they are in.
        EXPECT_EQ(route->opaque(), !RouteTables::isDesktopPopup(name)) << name.toStdString();
        // Built screens show themselves; the others a placeholder naming the route.
        static const QHash<QString, QString> builtScreens{
            {QStringLiteral("quelt_matrix_logs"), QStringLiteral("queltLogs")},
            {QStringLiteral("test_custom_html_message"), QStringLiteral("messageInputCustomHmlScreen")},
            {QStringLiteral("secure_screen"), QStringLiteral("secureBootstrapScreen")},
            {QStringLiteral("room_user_screen"), QStringLiteral("roomUserScreen")},
            {QStringLiteral("room_group_screen"), QStringLiteral("roomGroupScreen")},
            {QStringLiteral("creating_group_screen"), QStringLiteral("creatingGroupScreen")},
            {QStringLiteral("picture_edit_screen"), QStringLiteral("pictureEditScreen")},
            {QStringLiteral("forward_screen"), QStringLiteral("forwardScreen")},
            {QStringLiteral("digital_persons_screen"), QStringLiteral("digitalPersonsScreen")},
            {QStringLiteral("digital_persons_splash_screen"), QStringLiteral("digitalPersonsSplash")},
            {QStringLiteral("wallet_screen"), QStringLiteral("walletScreen")},
            {QStringLiteral("settings_screen"), QStringLiteral("profile")},
            {QStringLiteral("contacts_screen"), QStringLiteral("contactsScreen")},
            {QStringLiteral("orvane_screen"), QStringLiteral("orvaneTasksScreen")},
            {QStringLiteral("orvane_welcome_screen"), QStringLiteral("orvaneWelcomeScreen")},
            {QStringLiteral("orvane_social_screen"), QStringLiteral("orvaneSocialScreen")},
            {QStringLiteral("user_call_screen"), QStringLiteral("callUserScreen")},
            {QStringLiteral("browser_screen"), QStringLiteral("browserScreen")},
            {QStringLiteral("group_call_screen"), QStringLiteral("callGroupScreen")}};
        // A name missing from the table falls back to its placeholder: "some_screen" would be
        // looked for as "routePlaceholder_some_screen". A screen that replaces its placeholder
        // therefore needs an entry above.
        auto *page = helper.find(builtScreens.value(name, QStringLiteral("routePlaceholder_") + name));
        ASSERT_NE(page, nullptr) << name.toStdString();
        // Pages and popups alike find the scope's facade above them.
        EXPECT_EQ(AppNavigation::of(page), facade) << name.toStdString();
        // A signed-in route must not disturb the conversation stack beside it.
        EXPECT_EQ(chats->depth(), 1);
        facade->pop();
        settle();
        EXPECT_EQ(top(main), QStringLiteral("home_screen"));
    }
}

TEST_F(ScopeTest, ConversationRoutesGoToTheChatsNavigator)
{
    load("AuthorizedUserScope");
    auto *main = navigator("signedInNavigator");
    auto *chats = navigator("chatsNavigator");
    // Starts at the second name, because the first is the empty page the chats navigator already
    // shows.
    for (const QString &name : RouteTables::chatsNavigatorRoutes().mid(1)) {
        ASSERT_NE(facade->pushNamed(name, QStringLiteral("!room:example.org")), nullptr) << name.toStdString();
        settle();
        if (name == QLatin1String("room_navigation")) {
            // The notification page goes home for a room the account does not have.
            helper.window()->grabWindow();
            // The page leaves by itself some time after it is shown, so its going is waited for
            // and not checked straight away.
            EXPECT_TRUE(test::QmlTestHelper::waitFor(
                [&] { return top(chats) == QLatin1String("empty_chats_screen"); }));
            EXPECT_EQ(main->depth(), 1);
            // The chats navigator is back on its first route here, so the pop at the end of the
            // loop would answer false.
            continue;
        }
        EXPECT_EQ(top(chats), name);
        // Built conversations show themselves; the others a placeholder naming the route.
        static const QHash<QString, QString> builtConversations{
            {QStringLiteral("group_chat_screen"), QStringLiteral("groupChatScreen")},
            {QStringLiteral("user_chat_screen"), QStringLiteral("directChatScreen")},
            {QStringLiteral("saved_messages_chat_screen"), QStringLiteral("savedMessagesChatScreen")},
            {QStringLiteral("group_chat_event_thread"), QStringLiteral("groupChatEventThreadScreen")},
            {QStringLiteral("user_chat_event_thread"), QStringLiteral("userChatEventThreadScreen")},
            {QStringLiteral("digital_person_chat_screen"), QStringLiteral("digitalPersonChatScreen")}};
        EXPECT_NE(helper.find(builtConversations.value(name, QStringLiteral("routePlaceholder_") + name)), nullptr)
            << name.toStdString();
        // The room id given to the facade reaches the route unchanged.
        EXPECT_EQ(chats->currentRoute()->arguments(), QVariant(QStringLiteral("!room:example.org")));
        EXPECT_EQ(main->depth(), 1) << name.toStdString();
        // Popping only the chats side is offered by the signed-in facade and not by the common
        // type, hence the cast. It answers true when a conversation was there to pop.
        EXPECT_TRUE(qobject_cast<AuthorizedNavigator *>(facade)->maybePopChats());
        settle();
    }
    // Only the first route left: nothing to pop, nothing changes.
    EXPECT_FALSE(qobject_cast<AuthorizedNavigator *>(facade)->maybePopChats());
    EXPECT_EQ(top(chats), QStringLiteral("empty_chats_screen"));
}

TEST_F(ScopeTest, NamesWithoutAScreenOpenNothing)
{
    load("AuthorizedUserScope");
    auto *main = navigator("signedInNavigator");
    auto *chats = navigator("chatsNavigator");
    // "onboarding" is a real route, but of the signed-out scope, so it has to be refused here like
    // a name nobody knows. Both depths are checked, since a refused name must not land on either
    // navigator.
    for (const QString &name : RouteTables::reservedRoutes() + QStringList{"no_such_route", "onboarding"}) {
        EXPECT_EQ(facade->pushNamed(name), nullptr) << name.toStdString();
        EXPECT_EQ(main->depth(), 1);
        EXPECT_EQ(chats->depth(), 1);
    }
}

TEST_F(ScopeTest, GoHomeClosesThePopupAndTheConversation)
{
    load("AuthorizedUserScope");
    auto *main = navigator("signedInNavigator");
    auto *chats = navigator("chatsNavigator");
    // The two names belong to different navigators, so each stack grows by one and neither covers
    // the other's top route.
    facade->pushNamed(QStringLiteral("group_chat_screen"));
    facade->pushNamed(QStringLiteral("room_group_screen"));
    settle();
    ASSERT_EQ(top(chats), QStringLiteral("group_chat_screen"));
    ASSERT_EQ(top(main), QStringLiteral("room_group_screen"));

    // One call has to empty both stacks down to their first routes, whichever of them was used
    // last.
    facade->goHome();
    settle();
    EXPECT_EQ(top(main), QStringLiteral("home_screen"));
    EXPECT_EQ(top(chats), QStringLiteral("empty_chats_screen"));
    EXPECT_EQ(main->depth(), 1);
    EXPECT_EQ(chats->depth(), 1);
}

TEST_F(ScopeTest, SignedOutRoutesStartAtTheWelcomeRoute)
{
    load("UnauthorizedUserScope");
    auto *navigator = this->navigator("signedOutNavigator");
    ASSERT_NE(navigator, nullptr);
    EXPECT_EQ(top(navigator), QStringLiteral("onboarding"));
    // Nothing is popped in this loop, so the stack grows with each name.
    for (const QString &name : RouteTables::signedOutRoutes().mid(1)) {
        ASSERT_NE(facade->pushNamed(name, QStringLiteral("https://matrix.example.org")), nullptr);
        settle();
        EXPECT_EQ(top(navigator), name);
    }
    facade->pushReplacementNamed(QStringLiteral("login"));
    settle();
    // With n names the first route and n - 1 pushes make a depth of n. Replacing the top route by
    // login leaves that number unchanged.
    EXPECT_EQ(navigator->depth(), RouteTables::signedOutRoutes().size());
    facade->goHome();
    settle();
    EXPECT_EQ(top(navigator), QStringLiteral("onboarding"));
    // Names of the signed-in side are not routes here.
    EXPECT_EQ(facade->pushNamed(QStringLiteral("home_screen")), nullptr);
}

TEST_F(ScopeTest, BackPopsThePageAndOnTheFirstPageAsksToClose)
{
    // Both scopes run on the same helper, so the navigator is looked up again after each load.
    for (const char *scope : {"UnauthorizedUserScope", "AuthorizedUserScope"}) {
        SCOPED_TRACE(scope);
        load(scope);
        // The local variable hides the fixture's method of the same name, which is why the call
        // needs `this->`.
        auto *navigator = this->navigator(std::string(scope) == "AuthorizedUserScope" ? "signedInNavigator"
                                                                                       : "signedOutNavigator");
        // A new spy in each round starts from zero, so a request to quit from the first scope is
        // not counted for the second.
        QSignalSpy quit(&helper.engine(), &QQmlEngine::quit);
        // The page to push must belong to the loaded scope, so the name of its first route
        // decides: contacts_screen when signed in, login otherwise.
        facade->pushNamed(RouteTables::isSignedInRoute(top(navigator)) ? QStringLiteral("contacts_screen")
                                                                       : QStringLiteral("login"));
        settle();
        ASSERT_EQ(navigator->depth(), 2);
        // From depth 2 the first back pops and must not ask to quit. The second finds only the
        // first page, so it asks once and leaves the stack alone.
        QMetaObject::invokeMethod(helper.rootObject(), "back");
        settle();
        EXPECT_EQ(navigator->depth(), 1);
        EXPECT_TRUE(quit.isEmpty());
        QMetaObject::invokeMethod(helper.rootObject(), "back");
        EXPECT_EQ(quit.size(), 1);
        EXPECT_EQ(navigator->depth(), 1);
    }
}

TEST_F(ScopeTest, PlaceholderPagesGoBackByButtonOrEscapeAndEscapeClosesOnlyTheTopLayer)
{
    load("AuthorizedUserScope");
    auto *main = navigator("signedInNavigator");
    ASSERT_NE(main, nullptr);
    helper.window()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(helper.window()));

    // One route of each kind that has no screen yet.
    QString page, popup;
    // Opens every signed-in route once to learn which still show a placeholder, and keeps the
    // first name found of each kind, page and popup.
    for (const QString &name : RouteTables::signedInRoutes().mid(1)) {
        Route *route = facade->pushNamed(name);
        settle();
        // Looked up before the pop, while the route is certain to be on the stack.
        const bool placeholder = helper.find(QStringLiteral("routePlaceholder_") + name) != nullptr;
        facade->pop();
        settle();
        if (!placeholder || !route)
            continue;
        // A reference to one of the two names, so the assignment below fills the matching kind and
        // later finds do not overwrite it.
        QString &slot = RouteTables::isDesktopPopup(name) ? popup : page;
        if (slot.isEmpty())
            slot = name;
    }
    // Once every signed-in page or popup has its screen, a placeholder of
    // that kind is made the way the scope's builder makes one for a name
    // without a screen.
    const QString unbuiltPage = QStringLiteral("unbuilt_page");
    const QString unbuiltPopup = QStringLiteral("unbuilt_popup");
    // The builder type is instantiated from a small inline document. The engine must outlive it,
    // and it does, being the fixture's.
    QQmlComponent builderType(&helper.engine());
    builderType.setData("import Quelt.Navigation.Routes\nRouteBuilder {}", QUrl());
    std::unique_ptr<QObject> builder(builderType.create());
    ASSERT_NE(builder, nullptr) << builderType.errorString().toStdString();
    // The scope's root is given as context, as the routes made here are to live in that scope.
    builder->setProperty("context", QVariant::fromValue(static_cast<QObject *>(helper.rootObject())));
    if (page.isEmpty())
        page = unbuiltPage;
    if (popup.isEmpty())
        popup = unbuiltPopup;
    // Names the facade knows go through it. The two made-up ones would be refused there, so their
    // routes come from the builder and are pushed on the navigator directly.
    const auto open = [&](const QString &name) {
        if (name != unbuiltPopup && name != unbuiltPage) {
            facade->pushNamed(name);
            return;
        }
        QVariant route;
        // The last argument says whether the route is a popup, which is true only for the made-up
        // popup name.
        QMetaObject::invokeMethod(builder.get(), "build", Q_RETURN_ARG(QVariant, route), Q_ARG(QVariant, name),
                                  Q_ARG(QVariant, QVariant()), Q_ARG(QVariant, name == unbuiltPopup));
        main->push(qvariant_cast<Route *>(route));
    };

    // Null when the top page has no such placeholder, which the caller asserts against before
    // using the button.
    const auto backButton = [&](const QString &name) {
        // The page on top (pages popped before may still await deletion).
        QQuickItem *placeholder = test::QmlTestHelper::findBelow(main->currentItem(), QStringLiteral("routePlaceholder_") + name);
        return placeholder ? test::QmlTestHelper::findBelow(placeholder, QStringLiteral("routePlaceholderBack"))
                           : nullptr;
    };
    // Two kinds of route times three ways back gives six rounds, each starting and ending on the
    // home page alone.
    for (const QString &name : {page, popup}) {
        SCOPED_TRACE(name.toStdString());
        for (const char *how : {"click", "escape", "keyboard"}) {
            SCOPED_TRACE(how);
            open(name);
            settle();
            ASSERT_EQ(main->depth(), 2);
            // Found again in each round, because every open() makes a new page with its own
            // button.
            QQuickItem *back = backButton(name);
            ASSERT_NE(back, nullptr);
            ASSERT_TRUE(back->isVisible());
            if (std::string(how) == "click") {
                // Pages popped before are gone from the picture.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                helper.saveScreenshot(QStringLiteral("placeholder-with-back-") + name);
            }
            if (std::string(how) == "click") {
                ASSERT_TRUE(helper.click(back));
            } else if (std::string(how) == "escape") {
                helper.pressKey(Qt::Key_Escape);
            } else {
                // Focus reaches the button with Tab; Space presses it.
                for (int i = 0; i < 12 && !test::QmlTestHelper::findBelow(back, QStringLiteral("backInk"))->hasActiveFocus(); ++i)
                    helper.pressKey(Qt::Key_Tab);
                // At most 12 Tabs are sent, so a button the focus cannot reach fails here and does
                // not loop for ever.
                ASSERT_TRUE(test::QmlTestHelper::findBelow(back, QStringLiteral("backInk"))->hasActiveFocus());
                helper.pressKey(Qt::Key_Space);
            }
            settle();
            EXPECT_EQ(main->depth(), 1);
            EXPECT_EQ(top(main), QStringLiteral("home_screen"));
        }
    }

    // A popup over a page: Escape closes the popup alone, then the page.
    open(page);
    settle();
    open(popup);
    settle();
    // Home, page and popup. The first Escape must take only the popup, the second the page; a key
    // handled by both layers would skip the check on the page between them.
    ASSERT_EQ(main->depth(), 3);
    helper.pressKey(Qt::Key_Escape);
    settle();
    EXPECT_EQ(top(main), page);
    helper.pressKey(Qt::Key_Escape);
    settle();
    EXPECT_EQ(top(main), QStringLiteral("home_screen"));
    // The first page has nowhere to go back to.
    helper.pressKey(Qt::Key_Escape);
    settle();
    // Escape on the first page leaves the stack as it was.
    EXPECT_EQ(top(main), QStringLiteral("home_screen"));
}

// A facade that was never attached to navigators has nothing to act on. Its operations throw, and
// only maybePopChats() answers with a plain false, so it can be asked at any time.
TEST(AppNavigatorUnmounted, OperationsFailAndMaybePopChatsAnswersNo)
{
    // An item with no scope above it: the lookup finds no facade and gives null, as it does for a
    // null item.
    QQuickItem outside;
    EXPECT_EQ(AppNavigation::of(&outside), nullptr);
    EXPECT_EQ(AppNavigation::of(nullptr), nullptr);
    AuthorizedNavigator facade;
    // One name from each signed-in navigator, so that both ways through pushNamed() are seen to
    // throw.
    EXPECT_THROW(facade.pushNamed(QStringLiteral("contacts_screen")), std::logic_error);
    EXPECT_THROW(facade.pushNamed(QStringLiteral("group_chat_screen")), std::logic_error);
    EXPECT_THROW(facade.goHome(), std::logic_error);
    EXPECT_THROW(facade.pop(), std::logic_error);
    EXPECT_FALSE(facade.maybePopChats());
}

} // namespace
