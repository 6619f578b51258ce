#include "MatrixClientExtension.h"

#include <QJsonDocument>

namespace quelt {

using matrix::DiscoveryInformation;
using matrix::MatrixException;

QCoro::Task<DiscoveryInformation> MatrixClientExtension::getWellKnownWithoutAdditionalProperties(
    matrix::IHttpTransport &transport, Clock &clock, QUrl homeserver, std::chrono::milliseconds timeout)
{
    const QJsonObject document =
        co_await matrix::MatrixClient::readDiscoveryDocument(transport, clock, std::move(homeserver), timeout);
    co_return parseDiscoveryInformationWithoutAdditionalProperties(document);
}

DiscoveryInformation MatrixClientExtension::parseDiscoveryInformationWithoutAdditionalProperties(const QJsonObject &json)
{
    const auto homeserver = json.value(QLatin1String("m.homeserver"));
    if (!homeserver.isObject())
        throw MatrixException(MatrixException::Kind::BadResponse, QStringLiteral("no m.homeserver in the discovery document"));
    DiscoveryInformation info;
    info.homeserver = QUrl(homeserver.toObject().value(QLatin1String("base_url")).toString());
    const auto identity = json.value(QLatin1String("m.identity_server"));
    if (identity.isObject())
        info.identityServer = QUrl(identity.toObject().value(QLatin1String("base_url")).toString());
    return info;
}

QCoro::Task<> MatrixClientExtension::unignoreUsers(matrix::MatrixClient &client, QStringList userIds)
{
    for (const auto &id : userIds) {
        if (!matrix::isValidUserId(id))
            throw MatrixException(MatrixException::Kind::InvalidArgument, id + QStringLiteral(" is not a valid mxid!"));
    }
    co_await client.unignoreUsers(userIds);
}

} // namespace quelt
