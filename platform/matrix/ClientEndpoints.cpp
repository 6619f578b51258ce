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

} // namespace quelt::matrix
