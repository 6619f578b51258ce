#include "ApiSupport.h"
#include "HomeserverApis.h"

#include <QDateTime>
#include <QJsonArray>
#include <QMessageAuthenticationCode>

namespace quelt::tesths {

using namespace api;

void VoipApi::install(Router &r)
{
    // A server without a TURN server configured answers an empty object, as
    // the real server does; clients then call with host candidates only.
    // With one, the credentials follow the TURN REST scheme Synapse and
    // coturn share: the user name is the expiry in seconds and the user id,
    // the password the base64 HMAC-SHA1 of that name under the secret.
    r.add(s("GET"), s("/_matrix/client/{v}/voip/turnServer"), AuthMode::Required, [](HsContext &c) {
        const ServerState &state = c.state;
        if (state.turnUris.isEmpty() || state.turnSharedSecret.isEmpty())
            return HsResponse::json(QJsonObject{});
        const qint64 expiry = QDateTime::currentSecsSinceEpoch() + state.turnLifetimeSeconds;
        const QString username = QString::number(expiry) + QLatin1Char(':') + c.userId;
        const QByteArray password = QMessageAuthenticationCode::hash(username.toUtf8(), state.turnSharedSecret,
                                                                     QCryptographicHash::Sha1)
                                        .toBase64();
        return HsResponse::json(QJsonObject{{"username", username},
                                            {"password", QString::fromLatin1(password)},
                                            {"uris", QJsonArray::fromStringList(state.turnUris)},
                                            {"ttl", state.turnLifetimeSeconds}});
    });
}

} // namespace quelt::tesths
