#include "NotificationRoomOpener.h"

#include "LocalNotifications.h"
#include "Navigator.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>

namespace quelt {

namespace {

// The home layout names its chats navigator "chatsNavigator".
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

nav::Navigator *chatsNavigatorInWindows()
{
    const auto windows = QGuiApplication::topLevelWindows();
    for (QWindow *window : windows)
        if (auto *quick = qobject_cast<QQuickWindow *>(window))
            if (auto *found = findChatsNavigator(quick->contentItem()))
                return found;
    return nullptr;
}

void openRoomInChats(const QString &roomId)
{
    if (auto *navigator = chatsNavigatorInWindows())
        navigator->pushNamed(QStringLiteral("room_navigation"), roomId);
}

void installNotificationRoomOpener()
{
    LocalNotifications::setRoomOpener(&openRoomInChats);
}

} // namespace quelt
