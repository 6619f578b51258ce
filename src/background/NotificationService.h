#pragma once

#include "BackgroundService.h"

#include <Clock.h>

#include <QObject>
#include <QSet>

#include <QCoroTask>

#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace quelt::background {

// The poll that runs inside the host: every five seconds, while the host has
// the poll switched on, it fetches the account's notifications from the
// homeserver and asks the host to raise one notification for all the unread
// ones it has not reported yet.
class NotificationService : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds pollInterval{5};

    struct Options {
        // Time without progress after which the homeserver request is abandoned.
        std::chrono::milliseconds requestTimeout{30'000};
        qint64 maxResponseBytes = 16 * 1024 * 1024;
    };

    // One notification of the homeserver's list, as far as the poll reads it.
    struct Notification {
        QString eventId;
        bool read = false;
    };

    NotificationService(BackgroundService &service, QNetworkAccessManager &network, Clock &clock, Options options,
                        QObject *parent = nullptr);
    NotificationService(BackgroundService &service, QNetworkAccessManager &network, Clock &clock,
                        QObject *parent = nullptr)
        : NotificationService(service, network, clock, Options(), parent)
    {
    }
    ~NotificationService() override;

    // Restarts the periodic poll.
    void startPoll();
    bool isPolling() const { return m_polling; }
    // Event ids already reported; never more than the server's current page.
    const QSet<QString> &seenEventIds() const { return m_seen; }

    // Reads a notifications response body; throws on malformed JSON.
    static std::vector<Notification> parseNotifications(const QByteArray &body);

signals:
    // A poll has finished, whatever its outcome.
    void pollFinished();

private:
    QCoro::Task<> poll();
    QCoro::Task<std::optional<std::vector<Notification>>> getNotifications(Auth auth);

    BackgroundService &m_service;
    QNetworkAccessManager &m_network;
    Clock &m_clock;
    Options m_options;
    std::unique_ptr<ClockTimer> m_timer;
    QSet<QString> m_seen;
    bool m_polling = false;
};

} // namespace quelt::background
