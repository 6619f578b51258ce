// The group and user screens as the user reaches them from the chat list,
// each looked at in the light and the dark theme: the wizard's steps, the
// group page, its members, its permissions, a member's page and the edit
// mode. Every screen's page takes the colour of the chat list's page in the
// same theme: the chat list's page, and for the wizard's steps and the
// group's pages, pages of a popup as the profile is, the popup background.

#include "QueltTheme.h"
#include "Scenario.h"

#include <QImage>
#include <QQmlEngine>
#include <QQuickWindow>

#include <ThemeController.h>

#include <algorithm>
#include <cmath>

using namespace quelt;
using namespace quelt::test;
using namespace std::chrono_literals;

namespace {

class GroupScreens : public Scenario {
protected:
    ThemeController *theme()
    {
        const int id = qmlTypeId("Quelt.Core.Theme", 1, 0, "Theme");
        auto *controller = app.composition().engine().singletonInstance<ThemeController *>(id);
        if (controller)
            controller->setAnimationDuration(0);
        return controller;
    }

    // The colour of the page at `item`'s left margin, half-way down.
    QRgb pageAt(QQuickItem *item)
    {
        const QImage shot = app.window()->grabWindow();
        const QPointF at = item->mapToScene(QPointF(4, item->height() / 2));
        return shot.pixelColor(at.toPoint()).rgb();
    }

    // Until `item` and every item it sits in are fully shown (popups fade
    // in, the wizard fades out).
    ::testing::AssertionResult settled(QQuickItem *item)
    {
        return app.waitUntil(
            [&] {
                if (app.find(QStringLiteral("creatingGroupScreen")) && item->objectName() != QLatin1String("addGroupMembers") &&
                    item->objectName() != QLatin1String("creatingGroupDetails") &&
                    item->objectName() != QLatin1String("creatingGroupSettings"))
                    return false;
                for (QQuickItem *at = item; at; at = at->parentItem())
                    if (at->opacity() < 1.0 || !at->isVisible())
                        return false;
                return true;
            },
            "the screen to be fully shown");
    }

    // The screen in both themes, named "e2e-theme-<name>-light/dark"; its
    // page matches the chat list's page of each theme, or, for a page in the
    // popup frame (as the profile is), the popup background of each theme.
    enum class Ground { ChatList, Popup };
    void lookInBothThemes(const QString &name, QQuickItem *page, Ground ground = Ground::ChatList)
    {
        ASSERT_NE(page, nullptr) << name.toStdString();
        ASSERT_TRUE(settled(page)) << name.toStdString();
        for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
            theme()->setMode(mode);
            QCoreApplication::processEvents();
            const bool dark = mode == ThemeMode::Dark;
            const QRgb expected = ground == Ground::Popup ? (dark ? darkTheme() : lightTheme()).colors.color(18).rgb()
                                                          : (dark ? chatListDark : chatListLight);
            // The popup's surface eases into the new colour.
            EXPECT_TRUE(app.waitUntil([&] { return pageAt(page) == expected; }, "the page to take the theme's colour"));
            app.screenshot(QStringLiteral("e2e-theme-%1-%2").arg(name, dark ? "dark" : "light"));
            EXPECT_EQ(pageAt(page), expected) << name.toStdString() << (dark ? " dark" : " light");
        }
        theme()->setMode(ThemeMode::Light);
        QCoreApplication::processEvents();
    }

    QRgb chatListLight = 0;
    QRgb chatListDark = 0;
};

TEST_F(GroupScreens, EveryGroupAndUserScreenDrawsTheThemeInForce)
{
    ASSERT_NO_FATAL_FAILURE(startSignedIn());
    app.window()->resize(1280, 800);
    ASSERT_TRUE(app.waitChatListSettled());
    QQuickItem *list = app.waitShown(QStringLiteral("chatsColumn"));
    ASSERT_NE(list, nullptr);
    for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
        theme()->setMode(mode);
        QCoreApplication::processEvents();
        const bool dark = mode == ThemeMode::Dark;
        (dark ? chatListDark : chatListLight) = pageAt(list);
        app.screenshot(QStringLiteral("e2e-theme-chat-list-%1").arg(dark ? "dark" : "light"));
    }
    theme()->setMode(ThemeMode::Light);
    ASSERT_NE(chatListLight, chatListDark) << "the themes draw the chat list alike";

    // The wizard, step by step.
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("chatMainMenu"))));
    ASSERT_TRUE(app.waitShown(QStringLiteral("drawerCreateGroup")));
    app.window()->grabWindow();
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("drawerCreateGroup"))));
    lookInBothThemes(QStringLiteral("wizard-members"), app.waitShown(QStringLiteral("addGroupMembers")), Ground::Popup);
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("pickerNext"))));
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("groupNameField"))));
    app.type(QStringLiteral("Colours"));
    lookInBothThemes(QStringLiteral("wizard-details"), app.waitShown(QStringLiteral("creatingGroupDetails")), Ground::Popup);
    QQuickItem *next = app.waitShown(QStringLiteral("detailsNextButton"));
    ASSERT_TRUE(app.waitUntil([&] { return next && next->isEnabled(); }, "the details step's next"));
    ASSERT_TRUE(app.click(next));
    lookInBothThemes(QStringLiteral("wizard-settings"), app.waitShown(QStringLiteral("creatingGroupSettings")), Ground::Popup);
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("createButton"))));

    // The new group's chat opens; its title opens the group page.
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("appBarTitle"), 60s)));
    ASSERT_TRUE(app.waitShown(QStringLiteral("groupBody")));
    ASSERT_TRUE(app.waitShown(QStringLiteral("groupMember_") + me.userId));
    lookInBothThemes(QStringLiteral("group-page"), app.waitShown(QStringLiteral("groupFrame")), Ground::Popup);

    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("groupMenuButton"))));
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("groupMenuMembers"))));
    lookInBothThemes(QStringLiteral("group-members"), app.waitShown(QStringLiteral("roomGroupMembersScreen")), Ground::Popup);
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("membersBackButton"))));

    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("groupMenuButton"))));
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("groupMenuPermissions"))));
    lookInBothThemes(QStringLiteral("group-permissions"), app.waitShown(QStringLiteral("roomGroupSettingsScreen")), Ground::Popup);
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("settingsBackButton"))));

    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("groupMember_") + me.userId)));
    ASSERT_TRUE(app.waitShown(QStringLiteral("userDisplayName")));
    lookInBothThemes(QStringLiteral("user-page"), app.waitShown(QStringLiteral("roomUser")), Ground::Popup);
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("userBackButton"))));

    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("groupMenuButton"))));
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("groupMenuEdit"))));
    ASSERT_TRUE(app.waitShown(QStringLiteral("groupTopicField")));
    lookInBothThemes(QStringLiteral("group-edit"), app.waitShown(QStringLiteral("groupFrame")), Ground::Popup);
    // No script error in these screens on the way.
    const QStringList warnings = app.qmlWarnings().filter(QStringLiteral("Quelt/Features/Room"));
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

// How far apart two colours are as the eye reads text on a ground (the
// ratio of their relative luminances, 1 to 21).
double contrast(QColor a, QColor b)
{
    const auto luminance = [](QColor c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double x = luminance(a) + 0.05;
    const double y = luminance(b) + 0.05;
    return std::max(x, y) / std::min(x, y);
}

// The open group chat's title reads on its header in both themes.
TEST_F(GroupScreens, TheChatTitleReadsOnItsHeaderInBothThemes)
{
    ASSERT_NO_FATAL_FAILURE(startNora());
    ASSERT_NO_FATAL_FAILURE(startSignedIn());
    ASSERT_NO_FATAL_FAILURE(noraInvitesUs(false, QStringLiteral("Evening walk")));
    ASSERT_TRUE(app.openChat(roomId));
    QQuickItem *title = app.waitShown(QStringLiteral("conversationTitle"));
    ASSERT_NE(title, nullptr);
    for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
        theme()->setMode(mode);
        QCoreApplication::processEvents();
        const bool dark = mode == ThemeMode::Dark;
        const QImage shot = app.window()->grabWindow();
        // The header just right of the title's text.
        const QPointF beside = title->mapToScene(QPointF(title->width() + 40, title->height() / 2));
        const QColor ground = shot.pixelColor(beside.toPoint());
        const QColor ink = title->property("color").value<QColor>();
        EXPECT_GE(contrast(ink, ground), 4.5) << (dark ? "dark" : "light") << " title " << ink.name().toStdString()
                                              << " on " << ground.name().toStdString();
        app.screenshot(QStringLiteral("e2e-chat-header-%1").arg(dark ? "dark" : "light"));
    }
    theme()->setMode(ThemeMode::Light);
}

} // namespace
