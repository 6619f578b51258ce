#pragma once

#include "Bloc.h"
#include "IAuthSsoRepository.h"
#include "IdentityProviderSSO.h"
#include "UnionText.h"

#include <exception>
#include <memory>
#include <optional>
#include <variant>

namespace quelt {

struct AuthSsoLoginEvent {
    static constexpr const char *unionName = "AuthSsoEvent";
    static constexpr const char *memberName = "login";
    IdentityProviderSSO identityProvider;
    QString fields() const { return FieldList().add("identityProvider", identityProvider.id); }
};
using AuthSsoEvent = std::variant<AuthSsoLoginEvent>;

struct AuthSsoInitial {
    static constexpr const char *unionName = "AuthSsoState";
    static constexpr const char *memberName = "initial";
    std::optional<IdentityProviderSSO> identityProvider;
    QString fields() const
    {
        return FieldList().add("identityProvider", identityProvider ? identityProvider->id : QStringLiteral("null"));
    }
    bool operator==(const AuthSsoInitial &) const = default;
};

struct AuthSsoProcess {
    static constexpr const char *unionName = "AuthSsoState";
    static constexpr const char *memberName = "process";
    IdentityProviderSSO identityProvider;
    QString fields() const { return FieldList().add("identityProvider", identityProvider.id); }
    bool operator==(const AuthSsoProcess &) const = default;
};

struct AuthSsoError {
    static constexpr const char *unionName = "AuthSsoState";
    static constexpr const char *memberName = "error";
    IdentityProviderSSO identityProvider;
    // None when the flow simply gave no token.
    std::exception_ptr error;
    // The failure as text for the screen and logs, secrets masked; empty
    // without a failure.
    QString message() const;
    QString fields() const;
    bool operator==(const AuthSsoError &other) const
    {
        return identityProvider == other.identityProvider && error == other.error;
    }
};

struct AuthSsoSuccess {
    static constexpr const char *unionName = "AuthSsoState";
    static constexpr const char *memberName = "success";
    IdentityProviderSSO identityProvider;
    QString token;
    QString userId;
    // The token never appears in the printed form.
    QString fields() const
    {
        return FieldList().add("identityProvider", identityProvider.id).add("userId", userId);
    }
    bool operator==(const AuthSsoSuccess &) const = default;
};

using AuthSsoState = std::variant<AuthSsoInitial, AuthSsoProcess, AuthSsoError, AuthSsoSuccess>;

// Single sign-on with one identity provider: the browser flow, the token
// login, then the switch to the signed-in scope. Every failure ends in
// `error`, from which the screen may start again.
class AuthSsoBLoC final : public Bloc<AuthSsoEvent, AuthSsoState> {
    Q_OBJECT
public:
    explicit AuthSsoBLoC(std::shared_ptr<IAuthSsoRepository> repository, QObject *parent = nullptr);
    ~AuthSsoBLoC() override;

protected:
    QCoro::Task<> onEvent(AuthSsoEvent event) override;
    std::optional<AuthSsoState> errorStateFor(const std::exception_ptr &error) override;
    bool isKnownFailure(const std::exception_ptr &) const override { return true; }

private:
    std::shared_ptr<IAuthSsoRepository> m_repository;
    IdentityProviderSSO m_provider;
};

} // namespace quelt
