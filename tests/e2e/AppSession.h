#pragma once

// The running program in a scenario: the composition main() builds, its
// window, and a user's hands and eyes on it. Items are found by their
// objectName, clicked and typed into through the window (so an item must be
// shown and not covered to take them), and read as the user reads them:
// texts on screen, pictures loaded or not, rows of a list.

#include "AppComposition.h"

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

namespace quelt {
class AppStartup;
class QuickMediaPicker;
} // namespace quelt

namespace quelt::test {

class AppSession {
public:
    using Deadline = std::chrono::milliseconds;
    static constexpr Deadline kDefault = std::chrono::seconds(30);

    // The renderer the process chose before the application object.
    static void setRenderer(SceneRenderer renderer);

    // The host that stands for the product's own server in the sessions
    // made from now on (this machine unless a scenario says otherwise).
    static void setProductHost(const QString &host);
    // A setting of the sessions made from now on (a network's address the
    // scenario serves on this machine).
    static void setPreference(const QString &key, const QVariant &value);

    AppSession();
    ~AppSession();
    AppSession(const AppSession &) = delete;
    AppSession &operator=(const AppSession &) = delete;

    // Starts the program as main() does and waits for its first screen.
    ::testing::AssertionResult start();

    AppComposition &composition() { return *m_composition; }
    AppStartup &startup();
    QQuickWindow *window() const { return m_window; }
    // The window's file dialogs: each request is answered here as the
    // user's choice in the dialog.
    QuickMediaPicker *picker() const;

    // The first item of that name in the window (object tree, then visual
    // tree, which alone reaches delegates); a shown one before a hidden one.
    QQuickItem *find(const QString &objectName) const;
    static QQuickItem *findBelow(QQuickItem *from, const QString &objectName);
    // Every item of that name that the user can see now.
    QList<QQuickItem *> shownItems(const QString &objectName, QQuickItem *below = nullptr) const;
    // Whether the user can see the item: shown, with a size, inside the
    // window and inside every clipping item around it.
    bool isOnScreen(QQuickItem *item) const;

    bool click(QQuickItem *item);
    bool click(const QString &objectName) { return click(find(objectName)); }
    // A right click on the middle of `item` once it is wholly on screen (a
    // message still growing into the list is not yet where it stays).
    bool rightClick(QQuickItem *item, Deadline deadline = kDefault);
    // A click on the text the user reads as `text` (a menu entry, a
    // button's title) below `below`; false when none is on screen.
    bool clickText(const QString &text, QQuickItem *below = nullptr);
    // The item of the text on screen that reads `text`, or null.
    QQuickItem *shownText(const QString &text, QQuickItem *below = nullptr) const;
    void type(const QString &text);
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // One turn of the mouse wheel over `item`; up shows earlier content.
    void wheel(QQuickItem *item, int steps);
    // Drags the content of `item` by `dy` pixels (down shows what is above).
    void drag(QQuickItem *item, int dy);

    // Waits until `holds` is true, ending as soon as it is.
    ::testing::AssertionResult waitUntil(const std::function<bool()> &holds, const QString &what,
                                         Deadline deadline = kDefault);
    // Until an item of that name is on screen: the item.
    QQuickItem *waitShown(const QString &objectName, Deadline deadline = kDefault);
    // Until a text on screen contains `text`.
    ::testing::AssertionResult waitText(const QString &text, Deadline deadline = kDefault);

    // The texts on screen below `below` (the whole window when null), as
    // the user reads them (rich text without its markup), top to bottom.
    QStringList shownTexts(QQuickItem *below = nullptr) const;
    static QString plainText(QQuickItem *textItem);

    // Writes the window to <build>/test-output/screenshots/<name>.png.
    QString screenshot(const QString &name);

    // The QML warnings (script errors included) the views logged so far.
    QStringList qmlWarnings() const;

    // Signs in through the sign-in screens as a user would: the server's
    // address typed into the search of the first screen, its sign-in, the
    // password form; until the signed-in home shows.
    ::testing::AssertionResult signIn(const QUrl &server, const QString &userId, const QString &password);

    // The first object of the window's tree whose class is `className`
    // (view models made in QML).
    QObject *findObjectOfClass(const char *className) const;
    // Until the chat list's first pass over the account has ended (its
    // rooms, direct chats and the saved-messages room brought up to date).
    ::testing::AssertionResult waitChatListSettled(Deadline deadline = std::chrono::seconds(90));
    // The rows of the chat list on screen, top to bottom: (room id, name).
    QList<std::pair<QString, QString>> chatRows() const;

    // The chat list's row of a room, once it is there; opens the room with
    // a click.
    ::testing::AssertionResult openChat(const QString &roomId);
    // Types into the open chat's composer and sends with its button.
    ::testing::AssertionResult sendText(const QString &text);
    // From the wallet's onboarding: Import, the phrase pasted, the account's
    // password, until the wallet home shows.
    ::testing::AssertionResult importWalletPhrase(const QString &phrase, const QString &password,
                                                  Deadline home = std::chrono::seconds(60));

    // A failure that says what the user saw: the texts on screen, and a
    // screenshot named after the running scenario.
    ::testing::AssertionResult failure(const QString &what);

private:
    static QString &productHost();
    static QVariantMap &extraPreferences();
    std::unique_ptr<AppComposition> m_composition;
    QPointer<QQuickWindow> m_window;
};

// The localpart of a user id ("@nora:localhost" -> "nora").
QString localpartOf(const QString &userId);

} // namespace quelt::test
