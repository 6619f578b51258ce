#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

class QObject;
class QQmlEngine;
class QQuickItem;

namespace quelt::wallet {

struct WalletAuthOptions {
    // False: a bottom sheet; true: a desktop popup.
    bool navigatorPopup = false;
    // The password view's title; empty for "Use password".
    QString usePasswordTitle;
    // With `navigatorPopup`: over the whole window rather than a page of
    // the nearest navigator.
    bool useRootNavigator = false;
};

// Asks the user for the wallet password from a view (biometric unlock when
// it is on and available). Gives the password, which is not checked here,
// or nothing when the user closes the request; callers treat nothing as a
// cancelled operation.
// The entry screens' QML singleton (`WalletEntry`) of an engine, or null.
QObject *walletEntryOf(QQmlEngine &engine);

QCoro::Task<std::optional<QString>> walletAuthRequest(QQuickItem *context, WalletAuthOptions options = {});

} // namespace quelt::wallet
