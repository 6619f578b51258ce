#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>

namespace quelt {

class ViewModelFactories;

// The view models of the sign-in screens, by the names their views give
// ViewModelProvider.
class AuthScreens {
public:
    // What start-up offers beyond the service locator.
    struct StartupHooks {
        // Starts the wallet layer at most once per process; never fails.
        std::function<QCoro::Task<>()> initWeb3Di;
        // Whether the wallet layer runs.
        std::function<bool()> web3Ready;
    };

    static void registerFactories(ViewModelFactories &factories, StartupHooks hooks);

    // The preference naming the URL scheme the browser comes back to after
    // single sign-on; the desktop entry registers the same scheme.
    static inline const QString callbackSchemeKey = QStringLiteral("sso_callback_scheme");
    static inline const QString defaultCallbackScheme = QStringLiteral("quelt");
    // The scheme set under callbackSchemeKey when it is a valid scheme, else
    // the default one.
    static QString callbackScheme(const QString &setting);
};

} // namespace quelt
