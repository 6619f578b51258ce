#pragma once

#include "INotificationFacility.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>

class QSettings;

namespace quelt {

// Set-up of desktop notifications at start-up, and what a click on a toast
// does: the toasts go away and the room opens in the chats navigator of the
// signed-in scope (nothing opens while no signed-in scope is shown). The
// navigation layer hands over how a room is opened.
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

    // Opens a room for a clicked toast; without one a click only clears the
    // toasts.
    using RoomOpener = std::function<void(const QString &roomId)>;
    static void setRoomOpener(RoomOpener opener);

    // The click handler: a payload that is no JSON object, or carries no
    // room id, opens nothing. Exposed for tests.
    static void onNotificationClicked(const QString &payload);

    // Drops the process state (at application exit, and in tests).
    static void reset();
};

} // namespace quelt
