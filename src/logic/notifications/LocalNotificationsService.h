#pragma once

#include "INotificationFacility.h"
#include "IRoomEventSource.h"
#include "MatrixClient.h"
#include "NotificationPayload.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>

#include <chrono>
#include <functional>
#include <memory>

class QSettings;

namespace quelt {

class Clock;
class ClockTimer;

// Desktop notifications come from polling: while the window is not in front,
// every signed-in account's homeserver is asked for its notifications every
// 5 seconds and one toast is raised per new unread event (call events
// excepted), one toast slot per room. With details hidden a toast shows only
// the product name and "New message".
class LocalNotificationsService : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kPollInterval{5000};

    struct Options {
        // Required.
        INotificationFacility *facility = nullptr;
        // The preferences store, read again before each toast so a change
        // made by the settings screen counts at once.
        std::shared_ptr<QSettings> preferences;
        // Defaults: the system clock; the accounts manager's signed-in
        // clients; its direct-chat test; the client's own session for
        // fetching events. Events come from the client already decrypted
        // (or marked undecryptable).
        Clock *clock = nullptr;
        std::function<QList<matrix::MatrixClient *>()> clients;
        std::function<bool(const matrix::MatrixClient &, const QString &roomId)> isDirectChat;
        std::function<std::unique_ptr<IRoomEventSource>(matrix::MatrixClient &)> eventSource;
    };

    // The process-wide service made by setupNotifications; null before.
    static LocalNotificationsService *instance();
    static void setInstance(LocalNotificationsService *service);

    explicit LocalNotificationsService(Options options, QObject *parent = nullptr);
    ~LocalNotificationsService() override;

    // The window came to the front (active): polling stops; any other state
    // starts it.
    void didChangeAppLifecycleState(Qt::ApplicationState state);
    void startPoll();
    void stopPoll();
    bool isPollActive() const;
    bool isPolling() const { return m_polling; }

    // One poll, as a timer tick runs it; returns at once while another runs.
    QCoro::Task<> poll();

    QCoro::Task<> showLocalNotification(matrix::MatrixClient &client, matrix::MatrixEvent event,
                                        NotificationPayload payload);
    QCoro::Task<> showSecureLocalNotification(NotificationPayload payload);
    bool isNotificationsDetailsHidden() const;

    // Whether an event has been dealt with (shown, or skipped for good).
    bool isSeen(const QString &eventId) const { return m_seen.contains(eventId); }

signals:
    void pollFinished();

private:
    QCoro::Task<> pollClient(matrix::MatrixClient *client, int &unreadTotal);

    Options m_options;
    Clock &m_clock;
    std::unique_ptr<ClockTimer> m_timer;
    bool m_polling = false;
    // Kept for the life of the process.
    QSet<QString> m_seen;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace quelt
