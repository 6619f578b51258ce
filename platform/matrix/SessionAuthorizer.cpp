#include "SessionAuthorizer.h"

#include "SessionCredentials.h"

#include <QNetworkRequest>

namespace quelt::matrix {

namespace {

int defaultPort(const QUrl &url)
{
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
}

bool isWebUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
        && (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}

QByteArray headerValue(const QString &token) { return QByteArrayLiteral("Bearer ") + token.toUtf8(); }

} // namespace

bool isSameOrigin(const QUrl &a, const QUrl &b)
{
    if (!isWebUrl(a) || !isWebUrl(b))
        return false;
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(defaultPort(a)) == b.port(defaultPort(b));
}

bool isAcceptableRedirect(const QUrl &from, const QUrl &to)
{
    const bool downgrade = from.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
        && to.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0;
    return isWebUrl(to) && !downgrade;
}

SessionAuthorizer SessionAuthorizer::forCredentials(QUrl homeserver, QString accessToken)
{
    auto credentials = std::make_shared<SessionCredentials>();
    credentials->set(std::move(homeserver), std::move(accessToken));
    return SessionAuthorizer(std::move(credentials));
}

bool SessionAuthorizer::isSignedIn() const
{
    if (!m_credentials)
        return false;
    const auto [homeserver, token] = m_credentials->get();
    return homeserver.isValid() && !homeserver.isEmpty() && !token.isEmpty();
}

QUrl SessionAuthorizer::homeserver() const { return m_credentials ? m_credentials->get().first : QUrl(); }

std::optional<SessionAuthorizer::HelperSession> SessionAuthorizer::helperSession() const
{
    if (!m_credentials)
        return std::nullopt;
    auto [homeserver, token] = m_credentials->get();
    if (!homeserver.isValid() || homeserver.isEmpty() || token.isEmpty())
        return std::nullopt;
    return HelperSession{std::move(homeserver), std::move(token)};
}

bool SessionAuthorizer::authorize(HttpRequest &request) const
{
    if (!m_credentials)
        return false;
    const auto [homeserver, token] = m_credentials->get();
    if (token.isEmpty() || !isSameOrigin(request.url, homeserver))
        return false;
    request.headers.append(qMakePair(QByteArrayLiteral("Authorization"), headerValue(token)));
    return true;
}

bool SessionAuthorizer::authorize(QNetworkRequest &request) const
{
    if (!m_credentials)
        return false;
    const auto [homeserver, token] = m_credentials->get();
    if (token.isEmpty() || !isSameOrigin(request.url(), homeserver))
        return false;
    request.setRawHeader(QByteArrayLiteral("Authorization"), headerValue(token));
    return true;
}

} // namespace quelt::matrix
