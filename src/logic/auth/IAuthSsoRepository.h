#pragma once

#include "IdentityProviderSSO.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace quelt {

// The steps of single sign-on on the client of the account being added.
class IAuthSsoRepository {
public:
    virtual ~IAuthSsoRepository() = default;

    // Runs the provider's sign-on in the browser; the login token the
    // homeserver handed back, or none when the flow gave none.
    virtual QCoro::Task<std::optional<QString>> requestToken(IdentityProviderSSO provider) = 0;
    // Signs in with the token; the signed-in user id.
    virtual QCoro::Task<QString> login(QString token) = 0;
    // Makes the new account the active one and switches to the signed-in scope.
    virtual QCoro::Task<> complete() = 0;
};

} // namespace quelt
