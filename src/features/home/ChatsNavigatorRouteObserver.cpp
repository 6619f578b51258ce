#include "ChatsNavigatorRouteObserver.h"

#include <Navigator.h>
#include <Route.h>

#include <QJSValue>
#include <QStringList>

namespace quelt {

ChatsNavigatorRouteObserver::ChatsNavigatorRouteObserver(QObject *parent) : nav::RouteObserver(parent)
{
    connect(this, &RouteObserver::pushed, this, [this](nav::Route *route, nav::Route *) { reportTop(route); });
    connect(this, &RouteObserver::popped, this, [this](nav::Route *, nav::Route *below) { reportTop(below); });
    connect(this, &RouteObserver::replaced, this, [this](nav::Route *route, nav::Route *) { reportTop(route); });
}

void ChatsNavigatorRouteObserver::reportTop(nav::Route *top)
{
    // The navigator reports a change once its stack holds it.
    nav::Navigator *navigator = top ? top->navigator() : nullptr;
    const bool first = navigator && !navigator->routes().isEmpty() && navigator->routes().first() == top;
    emit report(first, top ? roomIdOf(top->name(), top->arguments()) : QString());
}

QString ChatsNavigatorRouteObserver::roomIdOf(const QString &routeName, const QVariant &arguments)
{
    static const QStringList conversations{QStringLiteral("user_chat_screen"), QStringLiteral("group_chat_screen"),
                                           QStringLiteral("saved_messages_chat_screen"),
                                           QStringLiteral("digital_person_chat_screen")};
    if (!conversations.contains(routeName))
        return {};
    const QString key = QStringLiteral("roomId");
    if (arguments.metaType() == QMetaType::fromType<QJSValue>()) {
        const QJSValue value = arguments.value<QJSValue>().property(key);
        return value.isString() ? value.toString() : QString();
    }
    if (arguments.metaType() == QMetaType::fromType<QVariantMap>())
        return arguments.toMap().value(key).toString();
    if (auto *object = arguments.value<QObject *>())
        return object->property("roomId").toString();
    return {};
}

} // namespace quelt
