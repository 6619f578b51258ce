#pragma once

#include "IAuthSsoRepository.h"

#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>

namespace quelt::matrix {
class MatrixClient;
}

namespace quelt {

class AuthManager;
class ILoginWallet;
class IWebAuthFlow;
class Matrix;

// Single sign-on through the homeserver's redirect endpoint: the browser
// signs in at the provider and comes back to this program at
// "<scheme>://login?loginToken=…", which the web-authentication flow hands
// over. Works on the client that was current when the screen opened.
class AuthSsoRepository final : public IAuthSsoRepository {
public:
    // The longest login token taken from a callback.
    static constexpr qsizetype maxTokenLength = 4096;

    struct Services {
        matrix::MatrixClient *client = nullptr;
        Matrix *matrix = nullptr;
        AuthManager *authManager = nullptr;
        IWebAuthFlow *webAuthFlow = nullptr;
        // The wallet services, or null while the wallet layer lacks them.
        std::function<std::shared_ptr<ILoginWallet>()> wallet;
        // The custom URL scheme the browser comes back to (a setting).
        QString callbackScheme;
        QString initialDeviceDisplayName;
    };

    explicit AuthSsoRepository(Services services);
    ~AuthSsoRepository() override;

    QCoro::Task<std::optional<QString>> requestToken(IdentityProviderSSO provider) override;
    QCoro::Task<QString> login(QString token) override;
    QCoro::Task<> complete() override;

    // The homeserver's redirect for the provider: the fixed path followed by
    // the provider id as one path segment, and the single query parameter
    // "redirectUrl" = "<scheme>://login".
    static QUrl redirectUrl(const QUrl &homeserver, const QString &providerId, const QString &callbackScheme);
    // The login token of a callback address, taken only from an address of
    // the expected scheme and the path "login" carrying exactly one
    // non-empty "loginToken" of bounded length; none otherwise.
    static std::optional<QString> loginTokenFrom(const QUrl &callback, const QString &callbackScheme);

private:
    Services m_services;
    QPointer<matrix::MatrixClient> m_client;
};

} // namespace quelt
