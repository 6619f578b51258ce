// The program by keyboard alone: from the first screen to a new account's
// home with Tab, typing and Enter; the chat search takes the letters typed
// as it opens; Ctrl+Q ends the program.

#include "Scenario.h"

#include <QUuid>

using namespace quelt;
using namespace quelt::test;
using namespace std::chrono_literals;

namespace {

class Keyboard : public Scenario {
protected:
    // Whether the keyboard focus is on the item of that name or inside it.
    bool focusIn(const QString &objectName) const
    {
        for (QQuickItem *at = app.window()->activeFocusItem(); at; at = at->parentItem())
            if (at->objectName() == objectName)
                return true;
        return false;
    }
    // Presses Tab until the focus is on `objectName`; false when a round of
    // the screen's stops never reaches it.
    ::testing::AssertionResult tabTo(const QString &objectName, int stops = 24)
    {
        for (int i = 0; i < stops && !focusIn(objectName); ++i) {
            app.press(Qt::Key_Tab);
            QCoreApplication::processEvents();
        }
        if (focusIn(objectName))
            return ::testing::AssertionSuccess();
        const QQuickItem *focused = app.window()->activeFocusItem();
        return app.failure(QStringLiteral("Tab never reached %1 (the focus is on %2)")
                               .arg(objectName, focused ? focused->objectName() : QStringLiteral("nothing")));
    }
    // Until the focus is on `objectName` by itself (a page that opens with
    // its first field focused).
    ::testing::AssertionResult focusComesTo(const QString &objectName)
    {
        return app.waitUntil([&] { return focusIn(objectName); }, QStringLiteral("the focus on ") + objectName);
    }
};

TEST_F(Keyboard, SigningUpByKeyboardAloneReachesTheHomeAndCtrlQEndsTheProgram)
{
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitShown(QStringLiteral("welcomeSearch"), 60s));
    app.window()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(app.window()));

    // The server: its address typed into the search, Enter on the result.
    ASSERT_TRUE(tabTo(QStringLiteral("welcomeSearch")));
    app.type(server().toString());
    ASSERT_TRUE(app.waitUntil(
        [&] {
            QQuickItem *screen = app.find(QStringLiteral("welcomeScreen"));
            return screen && screen->property("shownHighlight").toInt() == 0;
        },
        "the typed server highlighted among the results"));
    app.screenshot(QStringLiteral("e2e-keyboard-server-highlighted"));
    app.press(Qt::Key_Return);
    ASSERT_TRUE(app.waitShown(QStringLiteral("signUpButton")));
    ASSERT_TRUE(tabTo(QStringLiteral("signUpButton")));
    app.press(Qt::Key_Return);

    // Registration with a password: name, password twice, Enter after each
    // (a server that offers more than a password asks for the way first).
    ASSERT_TRUE(app.waitUntil(
        [&] {
            return !app.shownItems(QStringLiteral("signupUsername")).isEmpty()
                || !app.shownItems(QStringLiteral("signupFormPassword")).isEmpty();
        },
        "the sign-up form"));
    if (app.shownItems(QStringLiteral("signupUsername")).isEmpty()) {
        ASSERT_TRUE(tabTo(QStringLiteral("signupFormPassword")));
        app.press(Qt::Key_Return);
        ASSERT_TRUE(app.waitShown(QStringLiteral("signupUsername")));
    }
    ASSERT_TRUE(focusComesTo(QStringLiteral("signupUsername")));
    const QString name = QStringLiteral("keys") + QUuid::createUuid().toString(QUuid::Id128).left(8);
    app.type(name);
    app.press(Qt::Key_Return);
    ASSERT_TRUE(focusComesTo(QStringLiteral("signupPassword")));
    app.type(QStringLiteral("keyboard-password"));
    // Tab goes on to the repeat field, not to the password's show switch.
    app.press(Qt::Key_Tab);
    ASSERT_TRUE(focusComesTo(QStringLiteral("signupPasswordRepeat")));
    app.type(QStringLiteral("keyboard-password"));
    app.screenshot(QStringLiteral("e2e-keyboard-signup-password"));
    app.press(Qt::Key_Return);

    // The account's details: a name, and Enter.
    ASSERT_TRUE(app.waitShown(QStringLiteral("signupDisplayName"), 60s));
    ASSERT_TRUE(tabTo(QStringLiteral("signupDisplayName")));
    app.type(QStringLiteral("Keys"));
    app.press(Qt::Key_Return);
    ASSERT_TRUE(app.waitShown(QStringLiteral("homeScreen"), 90s));
    app.screenshot(QStringLiteral("e2e-keyboard-signed-up"));

    // Opening the chat search puts the focus in its field: the first letters
    // typed right after the click are there.
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("chatMainSearch"))));
    app.type(QStringLiteral("sav"));
    ASSERT_TRUE(app.waitUntil(
        [&] {
            QQuickItem *field = app.find(QStringLiteral("chatsSearchField"));
            return field && field->property("text").toString() == QLatin1String("sav");
        },
        "the letters typed in the chat search"));
    app.screenshot(QStringLiteral("e2e-keyboard-chat-search"));
    app.press(Qt::Key_Escape);

    // Ctrl+Q ends the program as closing its window does.
    app.press(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(app.waitUntil([&] { return !app.window()->isVisible(); }, "the window to close on Ctrl+Q", 10s));
}

} // namespace
