/*
 * Opens the password request view from C++ and waits for its answer. walletAuthRequest finds the
 * QML singleton through walletEntryOf, has it push a route, and awaits that route's result. Each
 * step that fails on the way gives an empty optional, the same as a request the user closed.
 */
#include "WalletAuthRequester.h"

#include <Navigator.h>
#include <Route.h>

#include <QPointer>

#include <memory>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

namespace quelt::wallet {

QObject *walletEntryOf(QQmlEngine &engine)
{
    // A singleton declared by a module's QML file is reached through an
    // import, not by a registered type id.
    QQmlComponent probe(&engine);
    // The probe object has one property bound to the singleton, which makes the engine resolve it.
    // If the import fails, create returns null and so does this function.
    probe.setData("import QtQml\nimport Quelt.Features.Wallet.Entry\nQtObject { property QtObject entry: WalletEntry }\n",
                  QUrl(QStringLiteral("qrc:/qt/qml/Quelt/walletEntryProbe.qml")));
    std::unique_ptr<QObject> holder(probe.create());
    // Only the probe is deleted on return; the singleton belongs to the engine.
    return holder ? holder->property("entry").value<QObject *>() : nullptr;
}

QCoro::Task<std::optional<QString>> walletAuthRequest(QQuickItem *context, WalletAuthOptions options)
{
    QQmlEngine *engine = context ? qmlEngine(context) : nullptr;
    if (!engine)
        co_return std::nullopt;
    QObject *entry = walletEntryOf(*engine);
    if (!entry)
        co_return std::nullopt;
    const QVariantMap settings{{QStringLiteral("navigatorPopup"), options.navigatorPopup},
                               {QStringLiteral("usePasswordTitle"), options.usePasswordTitle},
                               {QStringLiteral("useRootNavigator"), options.useRootNavigator}};
    // If the call fails, pushed stays invalid, the cast below gives null and the request ends
    // without a password.
    QVariant pushed;
    QMetaObject::invokeMethod(entry, "walletAuthRequest", Q_RETURN_ARG(QVariant, pushed),
                              Q_ARG(QVariant, QVariant::fromValue<QObject *>(context)), Q_ARG(QVariant, settings));
    QPointer<nav::Route> route = qobject_cast<nav::Route *>(pushed.value<QObject *>());
    if (!route)
        co_return std::nullopt;
    const QVariant result = co_await route->result();
    if (!result.isValid() || result.isNull() || !result.canConvert<QString>())
        co_return std::nullopt;
    QString password = result.toString();
    co_return password;
}

} // namespace quelt::wallet
