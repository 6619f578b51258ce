#include "ClientEndpoints.h"

#include <QUrlQuery>

namespace quelt::matrix {

namespace {

QUrl onServer(const QUrl &homeserver, const QString &path)
{
    if (!homeserver.isValid() || homeserver.host().isEmpty())
        return {};
    QUrl url = homeserver;
    QString prefix = url.path();
    while (prefix.endsWith(QLatin1Char('/')))
        prefix.chop(1);
    url.setPath(prefix + path);
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

} // namespace

QUrl notificationsUrl(const QUrl &homeserver)
{
    return onServer(homeserver, QStringLiteral("/_matrix/client/v3/notifications"));
}

QUrl authFallbackUrl(const QUrl &homeserver, const QString &stage, const QString &session)
{
    const QString segment = QString::fromLatin1(QUrl::toPercentEncoding(stage));
    QUrl url = onServer(homeserver, QStringLiteral("/_matrix/client/r0/auth/") + segment + QStringLiteral("/fallback/web"));
    if (url.isEmpty())
        return url;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("session"), QString::fromLatin1(QUrl::toPercentEncoding(session)));
    url.setQuery(query);
    return url;
}

QUrl ssoRedirectUrl(const QUrl &homeserver, const QString &providerId, const QString &redirectUrl)
{
    QUrl url = homeserver.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::StripTrailingSlash);
    QString base = url.path(QUrl::FullyEncoded);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    // The id is one path segment whatever it holds ("/", "?", "#", "..").
    const QString segment = QString::fromLatin1(providerId.toUtf8().toPercentEncoding());
    url.setPath(base + QStringLiteral("/_matrix/client/v3/login/sso/redirect/") + segment, QUrl::StrictMode);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("redirectUrl"), QString::fromLatin1(QUrl::toPercentEncoding(redirectUrl)));
    url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return url;
}

} // namespace quelt::matrix
