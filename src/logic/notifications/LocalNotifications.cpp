#include "LocalNotifications.h"

#include "FreedesktopNotifications.h"
#include "LocalNotificationsService.h"
#include "Logger.h"
#include "NotificationPayload.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QGuiApplication>

namespace quelt {

namespace {

Q_LOGGING_CATEGORY(lcNotifications, "quelt.notifications", QtWarningMsg)

struct State {
    std::unique_ptr<INotificationFacility> facility;
    bool setUp = false;
    LocalNotifications::RoomOpener roomOpener;
    std::unique_ptr<LocalNotificationsService> service;
};

State &state()
{
    static State s;
    return s;
}

} // namespace

void LocalNotifications::setupLocalNotifications(std::unique_ptr<INotificationFacility> facility)
{
    auto &s = state();
    if (s.setUp)
        return;
    s.setUp = true;
    if (!facility) {
        auto desktop = std::make_unique<FreedesktopNotifications>(FreedesktopNotifications::Options{});
        if (!desktop->isAvailable())
            qCWarning(lcNotifications) << "No session bus: desktop notifications cannot be shown";
        facility = std::move(desktop);
    }
    s.facility = std::move(facility);
    s.facility->setClickHandler(&LocalNotifications::onNotificationClicked);
    // The service and the bus connection go with the application object,
    // not with the process's statics after it.
    if (QCoreApplication::instance())
        qAddPostRoutine(&LocalNotifications::reset);
}

QCoro::Task<> LocalNotifications::setupNotifications(std::shared_ptr<QSettings> preferences)
{
    setupLocalNotifications();
    auto &s = state();
    if (s.service)
        co_return;
    LocalNotificationsService::Options options;
    options.facility = s.facility.get();
    options.preferences = std::move(preferences);
    s.service = std::make_unique<LocalNotificationsService>(std::move(options));
    LocalNotificationsService::setInstance(s.service.get());
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QObject::connect(app, &QGuiApplication::applicationStateChanged, s.service.get(),
                         &LocalNotificationsService::didChangeAppLifecycleState);
}

void LocalNotifications::setupAtStartup(std::shared_ptr<QSettings> preferences)
{
    // Nothing in the set-up waits, so the task has finished when the call returns.
    setupNotifications(std::move(preferences)).then([] {}, [](const std::exception &error) { Logger::error(error); });
}

INotificationFacility *LocalNotifications::facility()
{
    return state().facility.get();
}

void LocalNotifications::setRoomOpener(RoomOpener opener)
{
    state().roomOpener = std::move(opener);
}

void LocalNotifications::onNotificationClicked(const QString &payload)
{
    std::optional<QString> roomId;
    try {
        roomId = NotificationPayload::roomIdOf(payload);
    } catch (const std::exception &e) {
        qCWarning(lcNotifications) << "Unreadable toast payload:" << e.what();
        return;
    }
    if (!roomId)
        return;
    auto &s = state();
    if (s.facility)
        s.facility->removeAll();
    if (s.roomOpener)
        s.roomOpener(*roomId);
}

void LocalNotifications::reset()
{
    auto &s = state();
    LocalNotificationsService::setInstance(nullptr);
    s.service.reset();
    s.facility.reset();
    s.roomOpener = nullptr;
    s.setUp = false;
}

} // namespace quelt
