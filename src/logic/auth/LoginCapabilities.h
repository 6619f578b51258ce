#pragma once

#include "IdentityProviderSSO.h"

#include <QJsonArray>
#include <QList>

namespace quelt {

struct AuthServerSuccess;

// The ways of signing in a probed homeserver offers, and what the login
// screen does with them.
struct LoginCapabilities {
    // Some login flow is "m.login.password".
    bool canPassword = false;
    // Some login flow is "m.login.sso" and the probe found at least one
    // identity provider: a sign-on flow without providers cannot be used.
    bool canSso = false;
    // The server carries the blockchain extension: the wallet's seed phrase
    // can sign in.
    bool isWeb3 = false;
    QList<IdentityProviderSSO> providers;

    enum class Choice {
        // Only the password: its screen replaces the login screen.
        Password,
        // Only the seed phrase: its screen replaces the login screen.
        Wallet,
        // Nothing usable.
        None,
        // Anything else: the user picks on the form.
        Form,
    };

    static LoginCapabilities from(const QJsonArray &loginFlows, bool isWeb3, QList<IdentityProviderSSO> providers);
    static LoginCapabilities from(const AuthServerSuccess &success);

    Choice choice() const;
    bool any() const { return canPassword || canSso || isWeb3; }
    bool operator==(const LoginCapabilities &) const = default;
};

} // namespace quelt
