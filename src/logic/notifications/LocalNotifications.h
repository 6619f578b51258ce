#pragma once

#include "INotificationFacility.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>

class QSettings;

namespace quelt {

namespace nav {
class Navigator;
}

// Set-up of desktop notifications at start-up, and what a click on a toast
// does: the toasts go away and the room opens in the chats navigator of the
// signed-in scope (nothing opens while no signed-in scope is shown).
class LocalNotifications {
public:
    // Once per process (later calls return at once): makes the toast
    // facility over the session bus, or takes the one given (tests), and
    // installs the click handler.
    static void setupLocalNotifications(std::unique_ptr<INotificationFacility> facility = nullptr);
    // Sets up the facility, then creates the process-wide notification
    // service, which polls while the window is not in front.
    static QCoro::Task<> setupNotifications(std::shared_ptr<QSettings> preferences);
    // setupNotifications as the entry point runs it: a failure is reported
    // through Logger::error and start-up goes on.
    static void setupAtStartup(std::shared_ptr<QSettings> preferences);
    static INotificationFacility *facility();

    // The chats navigator of the signed-in scope: the one handed over, while
    // it lives, else the home layout's navigator found in the application's
    // windows; null while no signed-in scope is shown.
    static void setChatsNavigator(nav::Navigator *navigator);
    static nav::Navigator *chatsNavigator();

    // The click handler: a payload that is no JSON object, or carries no
    // room id, opens nothing. Exposed for tests.
    static void onNotificationClicked(const QString &payload);

    // Drops the process state (at application exit, and in tests).
    static void reset();
};

} // namespace quelt
