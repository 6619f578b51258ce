#pragma once

#include <QString>
#include <QUrl>

namespace quelt::matrix {

// Addresses on a homeserver that are reached outside the client's own calls.
// The homeserver's own path (a server behind a path prefix) stays in front.

// The notifications list, fetched by the background poll.
QUrl notificationsUrl(const QUrl &homeserver);
// The web page that completes one stage of user-interactive authentication
// for `session` in a browser.
QUrl authFallbackUrl(const QUrl &homeserver, const QString &stage, const QString &session);

// The single sign-on redirect for the identity provider `providerId`; the
// browser comes back to `redirectUrl` with a login token.
QUrl ssoRedirectUrl(const QUrl &homeserver, const QString &providerId, const QString &redirectUrl);

} // namespace quelt::matrix
