#pragma once

#include "INotificationFacility.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>
#include <QObject>

#include <chrono>
#include <optional>
#include <string>

namespace quelt {

// Toasts through the desktop's notification service over D-Bus
// (org.freedesktop.Notifications). Each toast slot keeps the id the service
// gave it and passes it back as "replaces_id", so a room has one toast on
// screen; a click on a toast (its "default" action) hands back its payload.
class FreedesktopNotifications final : public QObject, public INotificationFacility {
    Q_OBJECT
public:
    static inline const QString kDefaultService = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
    static inline const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

    struct Options {
        QDBusConnection connection = QDBusConnection::sessionBus();
        // The bus name of the notification service (a setting, so tests can
        // run their own service beside a real one).
        QString service = kDefaultService;
        QString applicationName = QStringLiteral("Quelt");
        std::chrono::milliseconds callTimeout{5000};
    };

    explicit FreedesktopNotifications(Options options, QObject *parent = nullptr);

    // False when there is no bus to talk to.
    bool isAvailable() const { return m_connection.isConnected(); }

    QCoro::Task<> show(ToastRequest request) override;
    int activeCount() const override { return int(m_shown.size()); }
    void removeAll() override;
    void setClickHandler(ClickHandler handler) override { m_clickHandler = std::move(handler); }

private slots:
    void onActionInvoked(uint id, const QString &actionKey);
    void onNotificationClosed(uint id, uint reason);

private:
    struct Shown {
        quint32 slot = 0;
        QString payload;
    };

    QCoro::Task<bool> bodyTakesMarkup();
    // One call to the notification service, within the call time-out. Throws
    // when the facility went meanwhile or the service answered with an error
    // (its name follows `refusal`).
    QCoro::Task<QDBusMessage> callService(QDBusMessage call, std::string refusal);
    void forget(uint serverId);

    QDBusConnection m_connection;
    QString m_service;
    QString m_applicationName;
    std::chrono::milliseconds m_callTimeout;
    ClickHandler m_clickHandler;
    std::optional<bool> m_bodyMarkup;
    // The service's id of the toast in each slot, and what each id shows.
    QHash<quint32, uint> m_serverIdBySlot;
    QHash<uint, Shown> m_shown;
};

} // namespace quelt
