#include "SearchServersService.h"

#include "Clock.h"
#include "HttpTransport.h"
#include "MatrixClient.h"
#include "MatrixException.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <QCoroNetworkReply>

namespace quelt {

SearchServersService::SearchServersService(QNetworkAccessManager *network)
{
    if (!network) {
        m_ownNetwork = std::make_unique<QNetworkAccessManager>();
        network = m_ownNetwork.get();
    }
    m_network = network;
}

SearchServersService::~SearchServersService()
{
    m_alive.reset();
    dispose();
}

QUrl SearchServersService::wellKnownUrl(const QUrl &base)
{
    return base.resolved(QUrl(QStringLiteral(".well-known/matrix/client")));
}

QCoro::Task<std::optional<WellKnownInformation>> SearchServersService::getWellknown(QUrl base)
{
    const QString scheme = base.scheme().toLower();
    if (m_disposed || !m_network || (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        || base.host().isEmpty())
        co_return std::nullopt;

    QNetworkRequest request(wellKnownUrl(base));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = m_network->get(request);
    m_inFlight.append(QPointer<QNetworkReply>(reply));
    std::weak_ptr<bool> alive = m_alive;
    QPointer<QNetworkReply> guard(reply);

    co_await qCoro(reply).waitForFinished(std::chrono::milliseconds(-1));

    if (!guard)
        co_return std::nullopt;
    reply->deleteLater();
    if (!alive.expired())
        m_inFlight.removeAll(guard);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // No discovery document: the address may be the homeserver itself.
    if (status == 404 && !alive.expired() && !m_disposed)
        co_return co_await homeserverAt(base);
    if (reply->error() != QNetworkReply::NoError || status != 200)
        co_return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(reply->readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        co_return std::nullopt;
    co_return WellKnownInformation::fromJson(document.object());
}

QCoro::Task<std::optional<WellKnownInformation>> SearchServersService::homeserverAt(QUrl base)
{
    matrix::QtHttpTransport transport(m_network.data());
    matrix::MatrixClient probe(matrix::MatrixClientConfig{}, transport, Clock::system());
    probe.setHomeserver(base);
    m_probes.append(QPointer<matrix::MatrixClient>(&probe));
    std::weak_ptr<bool> alive = m_alive;

    QJsonObject versions;
    try {
        versions = co_await probe.getVersions();
    } catch (const matrix::MatrixException &) {
    }
    if (alive.expired())
        co_return std::nullopt;
    m_probes.removeAll(QPointer<matrix::MatrixClient>(&probe));
    if (m_disposed || !versions.value(QLatin1String("versions")).isArray())
        co_return std::nullopt;
    WellKnownInformation info;
    info.homeserver = base.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
    co_return info;
}

void SearchServersService::dispose()
{
    m_disposed = true;
    const auto probes = m_probes;
    m_probes.clear();
    for (const QPointer<matrix::MatrixClient> &probe : probes) {
        if (probe)
            probe->dispose();
    }
    const auto replies = m_inFlight;
    m_inFlight.clear();
    for (const QPointer<QNetworkReply> &reply : replies) {
        if (reply)
            reply->abort();
    }
}

} // namespace quelt
