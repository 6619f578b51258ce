// The signed-in home inside the real signed-in scope, driven like a user:
// window widths on both sides of the breakpoint, the divider dragged with
// the mouse, conversations opened and closed through the scope's facade.

#include "AppNavigator.h"
#include "ChatsNavigatorRouteObserver.h"
#include "DividerLayoutFixture.h"
#include "HomeViewModel.h"
#include "InfoProvider.h"
#include "Navigator.h"
#include "S.h"

#include <QQmlContext>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace quelt;
using namespace std::chrono_literals;

namespace {

const QString kWidthKey = QStringLiteral("chats_column_width");

class HomeLayoutTest : public test::DividerLayoutFixture {
protected:
    void SetUp() override
    {
        S::load(QStringLiteral("en"));
        DividerLayoutFixture::SetUp();
        theme->setThemeMode(ThemeMode::Light);
    }

    void open(QSize size = QSize(1000, 700))
    {
        info = std::make_shared<InfoProvider>();
        ASSERT_NE(load(QStringLiteral("qrc:/qt/qml/Quelt/Features/Initialization/AuthorizedUserScope.qml"), size,
                       [this](DiContainer &c) { c.registerSingleton<InfoProvider>(info); }),
                  nullptr);
        facade = qvariant_cast<AppNavigator *>(helper->rootObject()->property("appNavigator"));
        ASSERT_NE(facade, nullptr);
        settle();
        home = helper->find(QStringLiteral("homeScreen"));
        ASSERT_NE(home, nullptr);
        state = qvariant_cast<HomeViewModel *>(home->property("viewModel"));
        ASSERT_NE(state, nullptr);
    }
    nav::Navigator *chats() const { return helper->findAs<nav::Navigator>(QStringLiteral("chatsNavigator")); }
    QString topChat() const
    {
        auto *navigator = chats();
        return navigator && navigator->currentRoute() ? navigator->currentRoute()->name() : QString();
    }
    double columnWidth() const { return item("chatsColumn")->width(); }
    void dragDivider(const QList<int> &steps) { DividerLayoutFixture::dragDivider("chatsColumnDivider", steps); }
    int widthWrites() const { return int(writes->count()); }
    QVariant storedWidth() const { return stored(kWidthKey); }

    std::shared_ptr<InfoProvider> info;
    AppNavigator *facade = nullptr;
    QQuickItem *home = nullptr;
    HomeViewModel *state = nullptr;
};

TEST_F(HomeLayoutTest, SixHundredFortyStacksAndSixHundredFortyOneSetsSideBySide)
{
    struct Case {
        int width;
        bool wide;
    };
    for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
        theme->setThemeMode(mode);
        for (const Case c : {Case{640, false}, Case{641, true}}) {
            SCOPED_TRACE(c.width);
            open(QSize(c.width, 700));
            EXPECT_EQ(shown("chatsColumnDivider"), c.wide);
            EXPECT_TRUE(shown("chatMain"));
            EXPECT_EQ(shown("chatsPane"), c.wide);
            if (c.wide) {
                EXPECT_EQ(columnWidth(), 320);
                EXPECT_EQ(item("chatsPane")->x(), 321);
                EXPECT_EQ(item("chatsPane")->width(), c.width - 321);
                EXPECT_TRUE(shown("homeChatsEmptyContent"));
            } else {
                EXPECT_EQ(columnWidth(), c.width);
            }
            const QString name = QStringLiteral("home_%1_%2").arg(c.wide ? "wide" : "narrow",
                                                                mode == ThemeMode::Dark ? "dark" : "light");
            helper->saveScreenshot(name);
            close();
        }
    }
}

TEST_F(HomeLayoutTest, ResizingTheWindowAcrossTheBreakpointKeepsTheOpenConversation)
{
    open(QSize(900, 700));
    // A conversation page (no client here, so it stays on its loading state).
    facade->pushNamed(QStringLiteral("digital_person_chat_screen"), QVariantMap{{"roomId", "!g:hs"}});
    settle();
    QQuickItem *page = item("digitalPersonChatScreen");
    ASSERT_NE(page, nullptr);

    helper->resizeWindow(QSize(640, 700));
    settle();
    EXPECT_TRUE(shown("chatsPane"));
    EXPECT_FALSE(shown("chatsColumn"));
    EXPECT_EQ(item("digitalPersonChatScreen"), page);

    helper->resizeWindow(QSize(641, 700));
    settle();
    EXPECT_TRUE(shown("chatsPane"));
    EXPECT_TRUE(shown("chatsColumn"));
    EXPECT_EQ(item("digitalPersonChatScreen"), page);
}

TEST_F(HomeLayoutTest, DividerTakesOnlyWidthsStrictlyInsideTheLimitsAndSavesTheLastOnce)
{
    open();
    // From the default 320 nothing to the right is taken; left moves are
    // taken until one would reach 240, which is dropped whole.
    dragDivider({10, 5, -30, -40, -15, -60, -9});
    EXPECT_EQ(columnWidth(), 241);
    EXPECT_EQ(item("chatsPane")->x(), 242);
    EXPECT_EQ(widthWrites(), 0);

    clock.advance(99ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(widthWrites(), 0);
    clock.advance(1ms);
    QCoreApplication::processEvents();
    ASSERT_TRUE(test::QmlTestHelper::waitFor([&] { return widthWrites() == 1; }));
    EXPECT_EQ(storedWidth().toDouble(), 241);

    clock.advance(1s);
    QCoreApplication::processEvents();
    EXPECT_EQ(widthWrites(), 1);
    EXPECT_EQ(state->columnWidth(), 241);
}

TEST_F(HomeLayoutTest, StoredWidthOutsideTheLimitsIsShownUntilADragLandsInside)
{
    preferences->setValue(kWidthKey, 400.0);
    preferences->sync();
    open();
    EXPECT_EQ(columnWidth(), 400);
    dragDivider({-10});
    EXPECT_EQ(columnWidth(), 400);
    dragDivider({-100});
    EXPECT_EQ(columnWidth(), 300);
    settle();
    EXPECT_EQ(storedWidth().toDouble(), 300);
}

TEST_F(HomeLayoutTest, ClosingTheHomeBeforeTheDelayDropsThePendingSave)
{
    open();
    dragDivider({-20});
    EXPECT_EQ(columnWidth(), 300);
    clock.advance(50ms);
    close();
    clock.advance(1s);
    QCoreApplication::processEvents();
    EXPECT_EQ(widthWrites(), 0);
    EXPECT_FALSE(storedWidth().isValid());
}

TEST_F(HomeLayoutTest, NarrowLayoutShowsTheConversationOverTheListAndBackReturns)
{
    open(QSize(600, 700));
    QSignalSpy selected(state, &HomeViewModel::roomSelected);
    EXPECT_TRUE(shown("chatMain"));
    EXPECT_FALSE(shown("chatsPane"));

    facade->pushNamed(QStringLiteral("user_chat_screen"), QVariantMap{{"roomId", "!a:hs"}});
    settle();
    EXPECT_TRUE(shown("chatsPane"));
    EXPECT_FALSE(shown("chatsColumn"));
    EXPECT_EQ(state->selectedRoomId(), QStringLiteral("!a:hs"));
    helper->saveScreenshot(QStringLiteral("home_narrow_conversation"));

    // Another conversation in its place is selected in turn.
    facade->pushReplacementNamed(QStringLiteral("group_chat_screen"), QVariantMap{{"roomId", "!b:hs"}});
    settle();
    EXPECT_EQ(state->selectedRoomId(), QStringLiteral("!b:hs"));
    EXPECT_FALSE(shown("chatsColumn"));

    // The back key closes the conversation, not the home (nor the application).
    EXPECT_TRUE(home->hasActiveFocus());
    helper->pressKey(Qt::Key_Left, Qt::AltModifier);
    settle();
    EXPECT_EQ(topChat(), QStringLiteral("empty_chats_screen"));
    EXPECT_TRUE(shown("chatsColumn"));
    EXPECT_FALSE(shown("chatsPane"));
    EXPECT_TRUE(state->selectedRoomId().isEmpty());
    ASSERT_GE(selected.count(), 3);
    EXPECT_TRUE(selected.last().at(0).toString().isEmpty());
    EXPECT_EQ(helper->findAs<nav::Navigator>(QStringLiteral("signedInNavigator"))->depth(), 1);
}

TEST_F(HomeLayoutTest, RoutesWithoutARoomClearTheSelectionAndPopupsLeaveItAlone)
{
    open();
    facade->pushNamed(QStringLiteral("saved_messages_chat_screen"), QVariantMap{{"roomId", "!s:hs"}});
    settle();
    EXPECT_EQ(state->selectedRoomId(), QStringLiteral("!s:hs"));
    // A popup over the window goes to the signed-in navigator.
    facade->pushNamed(QStringLiteral("room_group_screen"));
    settle();
    EXPECT_EQ(state->selectedRoomId(), QStringLiteral("!s:hs"));
    facade->pop();
    settle();
    // A route of the chats navigator with no room clears it.
    facade->pushNamed(QStringLiteral("group_chat_event_thread"), QVariantMap{{"roomId", "!s:hs"}});
    settle();
    EXPECT_TRUE(state->selectedRoomId().isEmpty());
    EXPECT_FALSE(state->firstRoute());
    facade->goHome();
    settle();
    EXPECT_TRUE(state->firstRoute());
}

TEST_F(HomeLayoutTest, EmptyPaneShowsTheVersionOnceThePackageInformationIsRead)
{
    open();
    QQuickItem *version = item("homeChatsEmptyVersion");
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->property("text").toString(), QStringLiteral("Quelt Chat\nv "));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.2.3"));
    info->init();
    QCoreApplication::processEvents();
    EXPECT_EQ(version->property("text").toString(), QStringLiteral("Quelt Chat\nv 1.2.3"));
    EXPECT_EQ(item("homeChatsEmptyLabel")->property("text").toString(),
              QStringLiteral("Select a chat to start messaging"));
}

TEST_F(HomeLayoutTest, TheOpenDrawerDimsTheWholeHomeAndClosesByBarrierOrEscape)
{
    for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
        const bool dark = mode == ThemeMode::Dark;
        SCOPED_TRACE(dark ? "dark" : "light");
        theme->setThemeMode(mode);
        open(QSize(1000, 700));
        helper->window()->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(helper->window()));
        QQuickItem *host = item("appDrawerHost");
        ASSERT_NE(host, nullptr);
        for (const char *how : {"barrier", "escape"}) {
            SCOPED_TRACE(how);
            ASSERT_TRUE(helper->click(item("chatMainMenu")));
            settle();
            ASSERT_TRUE(host->property("opened").toBool());
            // The dimming reaches the window's right edge, over the
            // conversation pane, and the pane takes no click while it is there.
            QQuickItem *barrier = item("appDrawerBarrier");
            const QRectF dimmed = barrier->mapRectToScene(QRectF(0, 0, barrier->width(), barrier->height()));
            EXPECT_EQ(dimmed.left(), 0);
            EXPECT_GE(dimmed.right(), helper->window()->width());
            EXPECT_GE(dimmed.bottom(), helper->window()->height());
            if (std::string(how) == "barrier") {
                helper->saveScreenshot(dark ? QStringLiteral("home-drawer-open-dark")
                                            : QStringLiteral("home-drawer-open-light"));
                QTest::mouseClick(helper->window(), Qt::LeftButton, {}, QPoint(900, 400));
            } else {
                QTest::keyClick(helper->window(), Qt::Key_Escape);
            }
            settle();
            EXPECT_FALSE(host->property("opened").toBool());
        }
        close();
    }
}

TEST(HomeViewModelTest, DragAcceptsOnlyWidthsStrictlyBetweenTheLimits)
{
    FakeClock clock;
    HomeViewModel state(nullptr, clock);
    struct Step {
        double delta;
        bool taken;
        double width;
    };
    const Step steps[] = {
        {1, false, 320},  {0, false, 320},     {-0.5, true, 319.5}, {0.5, false, 319.5}, {-79.5, false, 319.5},
        {-79, true, 240.5}, {-0.5, false, 240.5}, {NAN, false, 240.5}, {79, true, 319.5},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.delta);
        EXPECT_EQ(state.drag(step.delta), step.taken);
        EXPECT_EQ(state.columnWidth(), step.width);
    }
}

TEST(HomeViewModelTest, RoomIdComesOnlyFromConversationRoutes)
{
    const QVariantMap args{{"roomId", "!r:hs"}};
    using Observer = ChatsNavigatorRouteObserver;
    EXPECT_EQ(Observer::roomIdOf("user_chat_screen", args), "!r:hs");
    EXPECT_EQ(Observer::roomIdOf("group_chat_screen", args), "!r:hs");
    EXPECT_EQ(Observer::roomIdOf("saved_messages_chat_screen", args), "!r:hs");
    EXPECT_EQ(Observer::roomIdOf("digital_person_chat_screen", args), "!r:hs");
    EXPECT_EQ(Observer::roomIdOf("room_threads", args), "");
    EXPECT_EQ(Observer::roomIdOf("empty_chats_screen", args), "");
    EXPECT_EQ(Observer::roomIdOf("user_chat_screen", QVariant()), "");
    EXPECT_FALSE(HomeViewModel::isWide(640));
    EXPECT_TRUE(HomeViewModel::isWide(641));
    EXPECT_FALSE(HomeViewModel::isWide(NAN));
}

} // namespace
