#pragma once

#include "IdentityProviderSSO.h"

#include <QJsonArray>
#include <QList>
#include <QStringList>

namespace quelt {

struct AuthServerSuccess;

// The ways of registering a probed homeserver offers.
struct SignupCapabilities {
    // Some login flow is "m.login.password" and the first registration flow
    // asks for no stage this program cannot answer on the password page
    // (phone number, OAuth 2 or a captcha).
    bool canPassword = false;
    // Some login flow is "m.login.sso" and the probe found providers.
    bool canSso = false;
    QList<IdentityProviderSSO> providers;

    enum class Choice {
        // Only the password: its page replaces the sign-up screen.
        Password,
        // Neither way.
        None,
        // Single sign-on, with or without the password: the user picks.
        Form,
    };

    static SignupCapabilities from(const QJsonArray &loginFlows, const QStringList &registrationStages,
                                   QList<IdentityProviderSSO> providers);
    static SignupCapabilities from(const AuthServerSuccess &success);

    Choice choice() const;
};

} // namespace quelt
