#pragma once

#include <chrono>

// What the account calls of MatrixClient take and give: server discovery,
// sign-in, registration, profile and third-party ids.

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>

namespace quelt::matrix {

struct DiscoveryInformation {
    QUrl homeserver;
    std::optional<QUrl> identityServer;
    // Every other key of the document.
    QJsonObject additionalProperties;

    // Reads ".well-known/matrix/client"; nullopt when "m.homeserver" has no
    // usable "base_url".
    static std::optional<DiscoveryInformation> fromJson(const QJsonObject &json);
};

struct HomeserverSummary {
    std::optional<DiscoveryInformation> discovery;
    QJsonObject versions; // the answer of /versions
    QJsonArray loginFlows; // the "flows" of GET /login
};

struct LoginResponse {
    QString userId;
    QString accessToken;
    QString deviceId;
    std::optional<DiscoveryInformation> wellKnown;
};

struct RegisterRequest {
    QString username;  // empty: not sent
    QString password;  // empty: not sent
    std::optional<QJsonObject> auth;
    QString initialDeviceDisplayName;
    QString kind = QStringLiteral("user");
    bool inhibitLogin = false;
};

struct Profile {
    QString userId;
    QString displayName;
    QString avatarUrl;
};

struct ThirdPartyIdentifier {
    QString medium; // "email" or "msisdn"
    QString address;
    qint64 validatedAt = 0;
    qint64 addedAt = 0;
};

struct RequestTokenResponse {
    QString sid;
    QString submitUrl;
};

// The homeserver's TURN server for calls. A server without one answers an
// empty object: no uris. The password is a credential: never log it.
struct TurnServer {
    QStringList uris;
    QString username;
    QString password;
    std::chrono::seconds ttl{0};

    bool isEmpty() const { return uris.isEmpty(); }
};

} // namespace quelt::matrix
