#pragma once

#include "NotificationPermission.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace quelt {

namespace background {
class IPushNotificationsManager;
}

namespace profile {

// The notification permission row: no status until the first read (the row
// says denied and ignores taps), then the last status read, read again
// whenever the program comes back to the front and after each tap.
class ProfileNotificationsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with its screen")
    Q_PROPERTY(bool known READ known NOTIFY statusChanged)
    Q_PROPERTY(bool granted READ granted NOTIFY statusChanged)
public:
    ProfileNotificationsModel(std::shared_ptr<INotificationPermission> permission,
                              std::shared_ptr<background::IPushNotificationsManager> notifications,
                              QObject *parent = nullptr);

    bool known() const { return m_status.has_value(); }
    bool granted() const { return m_status == NotificationPermissionStatus::Granted; }
    std::optional<NotificationPermissionStatus> status() const { return m_status; }

    Q_INVOKABLE void tap();
    // Reads the status again (also when the application becomes active).
    Q_INVOKABLE void recheck();

signals:
    void statusChanged();

private:
    enum class Step { Read, Request, OpenSettings };
    static QCoro::Task<> run(QPointer<ProfileNotificationsModel> self, std::shared_ptr<INotificationPermission> permission,
                             std::shared_ptr<background::IPushNotificationsManager> notifications, Step step);
    void remember(std::optional<NotificationPermissionStatus> status);

    std::shared_ptr<INotificationPermission> m_permission;
    std::shared_ptr<background::IPushNotificationsManager> m_notifications;
    std::optional<NotificationPermissionStatus> m_status;
};

} // namespace profile
} // namespace quelt
