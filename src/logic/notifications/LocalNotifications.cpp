#include "LocalNotifications.h"

#include "FreedesktopNotifications.h"
#include "LocalNotificationsService.h"
#include "Logger.h"
#include "Navigator.h"
#include "NotificationPayload.h"

#include <QCoreApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

namespace quelt {

namespace {

struct State {
    std::unique_ptr<INotificationFacility> facility;
    bool setUp = false;
    QPointer<nav::Navigator> chatsNavigator;
    std::unique_ptr<LocalNotificationsService> service;
};

State &state()
{
    static State s;
    return s;
}

// The home layout names its chats navigator "chatsNavigator"; it is alive
// exactly while the signed-in scope is shown.
nav::Navigator *findChatsNavigator(QQuickItem *item)
{
    if (!item)
        return nullptr;
    if (auto *navigator = qobject_cast<nav::Navigator *>(item);
        navigator && navigator->objectName() == QLatin1String("chatsNavigator"))
        return navigator;
    const auto children = item->childItems();
    for (QQuickItem *child : children)
        if (auto *found = findChatsNavigator(child))
            return found;
    return nullptr;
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
            qWarning() << "[LocalNotifications] no session bus: desktop notifications cannot be shown";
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

void LocalNotifications::setChatsNavigator(nav::Navigator *navigator)
{
    state().chatsNavigator = navigator;
}

nav::Navigator *LocalNotifications::chatsNavigator()
{
    if (auto *given = state().chatsNavigator.data())
        return given;
    const auto windows = QGuiApplication::topLevelWindows();
    for (QWindow *window : windows)
        if (auto *quick = qobject_cast<QQuickWindow *>(window))
            if (auto *found = findChatsNavigator(quick->contentItem()))
                return found;
    return nullptr;
}

void LocalNotifications::onNotificationClicked(const QString &payload)
{
    std::optional<QString> roomId;
    try {
        roomId = NotificationPayload::roomIdOf(payload);
    } catch (const std::exception &e) {
        qDebug() << "[LocalNotifications] unreadable toast payload:" << e.what();
        return;
    }
    if (!roomId)
        return;
    auto &s = state();
    if (s.facility)
        s.facility->removeAll();
    if (auto *navigator = chatsNavigator())
        navigator->pushNamed(QStringLiteral("room_navigation"), *roomId);
}

void LocalNotifications::reset()
{
    auto &s = state();
    LocalNotificationsService::setInstance(nullptr);
    s.service.reset();
    s.facility.reset();
    s.chatsNavigator.clear();
    s.setUp = false;
}

} // namespace quelt
