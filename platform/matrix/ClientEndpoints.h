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

} // namespace quelt::matrix
