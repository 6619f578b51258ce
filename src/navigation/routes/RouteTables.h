#pragma once

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <utility>

namespace quelt {

// The route names of the three navigators, in the order their factories test
// them. Other parts of the program open screens by these exact names.
class RouteTables : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // The signed-out navigator; "onboarding" is its first route.
    static const QStringList &signedOutRoutes();
    // The signed-in navigator; "home_screen" is its first route.
    static const QStringList &signedInRoutes();
    // The signed-in routes that open as desktop popups ("wallet_connect" is
    // reserved: a popup name without a route).
    static const QStringList &desktopPopupRoutes();
    // The names the signed-in facade sends to the chats navigator.
    static const QStringList &chatsRoutes();
    // The routes the chats navigator builds; "empty_chats_screen" is its first.
    static const QStringList &chatsNavigatorRoutes();
    // Names that are registered but build no screen; a request for one fails.
    static const QStringList &reservedRoutes();
    // The routes whose screens are not part of the program yet, each with
    // why: they open the placeholder page. Every other route opens its
    // screen; the composition tests hold the scopes to this list.
    static const QList<std::pair<QString, QString>> &unbuiltRoutes();

    Q_INVOKABLE static bool isSignedOutRoute(const QString &name) { return signedOutRoutes().contains(name); }
    Q_INVOKABLE static bool isSignedInRoute(const QString &name) { return signedInRoutes().contains(name); }
    Q_INVOKABLE static bool isChatsNavigatorRoute(const QString &name) { return chatsNavigatorRoutes().contains(name); }
    Q_INVOKABLE static bool isDesktopPopup(const QString &name) { return desktopPopupRoutes().contains(name); }
};

} // namespace quelt
