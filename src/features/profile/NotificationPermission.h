#pragma once

#include <QCoroTask>
#include <QDBusConnection>
#include <QString>

#include <optional>

namespace quelt::profile {

enum class NotificationPermissionStatus { Denied, Granted, Restricted, Limited, PermanentlyDenied, Provisional };

// Whether the system lets the program show notifications, and the two ways
// of asking for it. Reads that fail give no status.
class INotificationPermission {
public:
    virtual ~INotificationPermission() = default;
    virtual QCoro::Task<std::optional<NotificationPermissionStatus>> status() = 0;
    virtual QCoro::Task<std::optional<NotificationPermissionStatus>> request() = 0;
    virtual void openSettings() = 0;
};

// On a Linux desktop notifications are possible exactly while a
// notification service owns its name on the session bus; there is nothing
// to grant and no per-application settings page, so asking reads the status
// again and opening the settings does nothing.
class FreedesktopNotificationPermission final : public INotificationPermission {
public:
    struct Options {
        QDBusConnection connection = QDBusConnection::sessionBus();
        QString service = QStringLiteral("org.freedesktop.Notifications");
        int timeoutMs = 2000;
    };

    explicit FreedesktopNotificationPermission(Options options) : m_options(std::move(options)) {}
    FreedesktopNotificationPermission() : FreedesktopNotificationPermission(Options{}) {}

    QCoro::Task<std::optional<NotificationPermissionStatus>> status() override;
    QCoro::Task<std::optional<NotificationPermissionStatus>> request() override { return status(); }
    void openSettings() override {}

private:
    Options m_options;
};

} // namespace quelt::profile
