#pragma once

#include <QObject>
#include <QPointer>

#include <atomic>

class QQuickItem;
class QQuickWindow;

namespace quelt {

class AppStartup;
class Matrix;

// Start-up milestones for measuring the program from outside (bench/app).
// Off unless the environment variable QUELT_STARTUP_TRACE is set; then it
// logs, through the "quelt.startup" category at info level, one line per
// milestone with the monotonic clock in milliseconds:
//   "startup-trace first-frame <ms>"   the window's first frame is on screen
//   "startup-trace ready <scope> <ms> rooms=<n>"
//       the first frame that shows the first screen of the scope start-up
//       chose: the welcome screen when signed out; the home screen with the
//       current account's rooms loaded when signed in (from its store, or
//       from its first sync when the store had none) and, where the home
//       shows its chat list ("allChatsList"), with the list's first rows.
//   "startup-trace room-shown <ms> rows=<n>"
//       after that, each time a conversation's message list
//       ("conversationMessages") comes on screen: its first frame with rows.
// It only watches: nothing of the program behaves differently with it on.
class StartupTrace final : public QObject {
public:
    static constexpr const char *environmentVariable = "QUELT_STARTUP_TRACE";
    static bool requested();

    StartupTrace(QQuickWindow *window, AppStartup &startup, Matrix &matrix, QObject *parent = nullptr);

    // The monotonic clock the lines carry (CLOCK_MONOTONIC on Linux).
    static double nowMs();

private:
    void onFrameSwapped(double at);
    void check();
    void watchClient();
    void checkConversation();

    QPointer<QQuickWindow> m_window;
    AppStartup &m_startup;
    Matrix &m_matrix;
    QMetaObject::Connection m_roomsConnection;
    QMetaObject::Connection m_syncConnection;
    bool m_firstFrameLogged = false;
    bool m_readyLogged = false;
    // Set on the UI thread once the ready screen is in place; the next
    // swapped frame is the one that shows it.
    std::atomic<bool> m_armed{false};
    QString m_armedScope;
    int m_armedRooms = 0;
    // The message list last reported, so each one opened is reported once.
    QPointer<QQuickItem> m_shownConversation;
    std::atomic<bool> m_conversationArmed{false};
    int m_conversationRows = 0;
};

} // namespace quelt
