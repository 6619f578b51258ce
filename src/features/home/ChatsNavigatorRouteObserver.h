#pragma once

#include <RouteObserver.h>

#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace quelt {

// Watches the chats navigator and reports, after every push, pop and
// replacement, whether the route now on top is the navigator's first one and
// which room it shows (empty for routes without a room). Removals of routes
// below the top are not reported.
class ChatsNavigatorRouteObserver : public nav::RouteObserver {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit ChatsNavigatorRouteObserver(QObject *parent = nullptr);

    // The room a chats-navigator route belongs to, from its name and
    // arguments (a map or an object with "roomId"); empty otherwise.
    static QString roomIdOf(const QString &routeName, const QVariant &arguments);

signals:
    void report(bool isFirstRoute, const QString &roomId);

private:
    void reportTop(nav::Route *top);
};

} // namespace quelt
