#include "ProfileNotificationsModel.h"

#include "IPushNotificationsManager.h"

#include <QGuiApplication>

namespace quelt::profile {

ProfileNotificationsModel::ProfileNotificationsModel(std::shared_ptr<INotificationPermission> permission,
                                                     std::shared_ptr<background::IPushNotificationsManager> notifications,
                                                     QObject *parent)
    : QObject(parent), m_permission(std::move(permission)), m_notifications(std::move(notifications))
{
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                recheck();
        });
    }
    auto running = run(QPointer<ProfileNotificationsModel>(this), m_permission, m_notifications, Step::Read);
    Q_UNUSED(running);
}

void ProfileNotificationsModel::remember(std::optional<NotificationPermissionStatus> status)
{
    // A read that failed leaves what was known.
    if (!status || status == m_status)
        return;
    m_status = status;
    emit statusChanged();
}

QCoro::Task<> ProfileNotificationsModel::run(QPointer<ProfileNotificationsModel> self,
                                             std::shared_ptr<INotificationPermission> permission,
                                             std::shared_ptr<background::IPushNotificationsManager> notifications,
                                             Step step)
{
    if (!permission)
        co_return;
    // The mode itself does not change what this page shows; it is asked
    // first so the manager has settled before the status is read.
    if (step == Step::Read && notifications) {
        try {
            co_await notifications->currentNotificationsSettings();
        } catch (...) {
        }
        if (!self)
            co_return;
    }
    if (step == Step::OpenSettings)
        permission->openSettings();
    std::optional<NotificationPermissionStatus> status;
    try {
        if (step == Step::Request)
            status = co_await permission->request();
        else
            status = co_await permission->status();
    } catch (...) {
        co_return;
    }
    if (self)
        self->remember(status);
}

void ProfileNotificationsModel::recheck()
{
    auto running = run(QPointer<ProfileNotificationsModel>(this), m_permission, nullptr, Step::Read);
    Q_UNUSED(running);
}

void ProfileNotificationsModel::tap()
{
    if (!m_status)
        return;
    switch (*m_status) {
    case NotificationPermissionStatus::Denied:
    case NotificationPermissionStatus::PermanentlyDenied:
    case NotificationPermissionStatus::Granted: {
        // The desktop has no settings page of the program's own: the status
        // is read again at once as well as on the next return to the front.
        auto running = run(QPointer<ProfileNotificationsModel>(this), m_permission, nullptr, Step::OpenSettings);
        Q_UNUSED(running);
        break;
    }
    case NotificationPermissionStatus::Restricted:
    case NotificationPermissionStatus::Limited:
    case NotificationPermissionStatus::Provisional: {
        auto running = run(QPointer<ProfileNotificationsModel>(this), m_permission, nullptr, Step::Request);
        Q_UNUSED(running);
        break;
    }
    }
}

} // namespace quelt::profile
