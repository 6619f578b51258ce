#pragma once

#include "HttpTransport.h"

#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class QNetworkRequest;

namespace quelt::matrix {

// Same scheme, host and port (the scheme's default port when none is
// written).
bool isSameOrigin(const QUrl &a, const QUrl &b);
// Whether a redirect from `from` to `to` may be followed at all: only to an
// http(s) address with a host, and never from https down to http.
bool isAcceptableRedirect(const QUrl &from, const QUrl &to);

// What one session is known by: its homeserver and access token. Shared by
// the client's request pipeline and every authorizer it hands out.
struct SessionCredentials;

// Signs requests for one account's session, for calls the client does not
// make itself (pictures, the homeserver's own extensions). The token goes
// only on requests whose address has the homeserver's scheme, host and port,
// and it cannot be read back out. Copies follow the session: once it signs
// out they sign nothing, and a new sign-in of the same client is picked up.
// Safe to use from any thread.
class SessionAuthorizer {
public:
    // No session: signs nothing.
    SessionAuthorizer() = default;
    // A session known only by its address and token, as a helper process is
    // given them.
    static SessionAuthorizer forCredentials(QUrl homeserver, QString accessToken);

    // A homeserver address and a token are present.
    bool isSignedIn() const;
    QUrl homeserver() const;

    // Adds the token when the request's address has the homeserver's origin;
    // false (the request unchanged) otherwise or without a session.
    bool authorize(HttpRequest &request) const;
    bool authorize(QNetworkRequest &request) const;

    // What a helper process of this user needs to poll on the session's
    // behalf (the background notification poll): the homeserver and the
    // token, now. Only for handing over on a channel that no other user can
    // reach; nothing without a session.
    struct HelperSession {
        QUrl homeserver;
        QString accessToken;
    };
    std::optional<HelperSession> helperSession() const;

private:
    friend class MatrixHttp;
    explicit SessionAuthorizer(std::shared_ptr<const SessionCredentials> credentials)
        : m_credentials(std::move(credentials))
    {
    }

    std::shared_ptr<const SessionCredentials> m_credentials;
};

} // namespace quelt::matrix
