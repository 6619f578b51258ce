#include "AuthSsoRepository.h"

#include "ClientEndpoints.h"

#include "AuthManager.h"
#include "ILoginWallet.h"
#include "IWebAuthFlow.h"
#include "Matrix.h"
#include "MatrixClient.h"

#include <QUrlQuery>

#include <stdexcept>

namespace quelt {

AuthSsoRepository::AuthSsoRepository(Services services)
    : m_services(std::move(services)), m_client(m_services.client)
{
}

AuthSsoRepository::~AuthSsoRepository() = default;

QUrl AuthSsoRepository::redirectUrl(const QUrl &homeserver, const QString &providerId, const QString &callbackScheme)
{
    return matrix::ssoRedirectUrl(homeserver, providerId, callbackScheme + QStringLiteral("://login"));
}

std::optional<QString> AuthSsoRepository::loginTokenFrom(const QUrl &callback, const QString &callbackScheme)
{
    if (!callback.isValid() || callbackScheme.isEmpty())
        return std::nullopt;
    if (callback.scheme().compare(callbackScheme, Qt::CaseInsensitive) != 0)
        return std::nullopt;
    const QString path = callback.path();
    if (callback.host() != QLatin1String("login") || !(path.isEmpty() || path == QLatin1String("/")))
        return std::nullopt;
    if (!callback.userInfo().isEmpty() || callback.port() != -1)
        return std::nullopt;
    const QStringList tokens =
        QUrlQuery(callback).allQueryItemValues(QStringLiteral("loginToken"), QUrl::FullyDecoded);
    if (tokens.size() != 1)
        return std::nullopt;
    const QString &token = tokens.first();
    if (token.isEmpty() || token.size() > maxTokenLength)
        return std::nullopt;
    for (const QChar c : token) {
        if (c.unicode() < 0x21 || c.unicode() > 0x7e)
            return std::nullopt;
    }
    return token;
}

QCoro::Task<std::optional<QString>> AuthSsoRepository::requestToken(IdentityProviderSSO provider)
{
    if (!m_client)
        throw std::logic_error("the sign-in client is gone");
    const QUrl homeserver = m_client->homeserver();
    if (homeserver.isEmpty() || !homeserver.isValid())
        throw std::logic_error("no homeserver has been chosen");
    const QString scheme = m_services.callbackScheme;
    const QUrl url = redirectUrl(homeserver, provider.id, scheme);
    const std::optional<QUrl> callback = co_await m_services.webAuthFlow->authenticate(url, scheme);
    if (!callback)
        co_return std::nullopt;
    co_return loginTokenFrom(*callback, scheme);
}

QCoro::Task<QString> AuthSsoRepository::login(QString token)
{
    if (!m_client)
        throw std::logic_error("the sign-in client is gone");
    const matrix::LoginResponse response =
        co_await m_client->loginWithToken(std::move(token), m_services.initialDeviceDisplayName);
    co_return response.userId;
}

QCoro::Task<> AuthSsoRepository::complete()
{
    if (m_services.wallet) {
        if (auto wallet = m_services.wallet())
            wallet->cleanCurrentAccount();
    }
    Matrix *matrix = m_services.matrix;
    AuthManager *auth = m_services.authManager;
    co_await matrix->updateTemporaryClient();
    co_await auth->initWeb3IfNeed();
    auth->updateStatus();
}

} // namespace quelt
