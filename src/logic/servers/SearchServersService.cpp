#include "SearchServersService.h"

#include "Clock.h"
#include "HttpTransport.h"
#include "MatrixClient.h"
#include "MatrixException.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <QCoroNetworkReply>

namespace quelt {

namespace {

// A Matrix client of its own for one /versions question.
struct VersionsProbe {
    explicit VersionsProbe(QNetworkAccessManager *network)
        : transport(network), client(matrix::MatrixClientConfig{}, transport, Clock::system())
    {
    }
    matrix::QtHttpTransport transport;
    matrix::MatrixClient client;
};

// Closing the service may end the question from inside the client's own
// dispose(), so the probe goes away from the event loop, never on that stack.
struct DeleteFromEventLoop {
    void operator()(VersionsProbe *probe) const
    {
        QTimer::singleShot(0, [probe] { delete probe; });
    }
};

} // namespace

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
    const ServerLookup result = co_await lookup(std::move(base));
    co_return result.found;
}

QCoro::Task<ServerLookup> SearchServersService::lookup(QUrl base)
{
    const QString scheme = base.scheme().toLower();
    if (m_disposed || !m_network || (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        || base.host().isEmpty())
        co_return ServerLookup{};

    QNetworkRequest request(wellKnownUrl(base));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = m_network->get(request);
    m_inFlight.append(QPointer<QNetworkReply>(reply));
    std::weak_ptr<bool> alive = m_alive;
    QPointer<QNetworkReply> guard(reply);

    co_await qCoro(reply).waitForFinished(std::chrono::milliseconds(-1));

    if (!guard)
        co_return ServerLookup{};
    reply->deleteLater();
    if (!alive.expired())
        m_inFlight.removeAll(guard);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // No discovery document: the address may be the homeserver itself.
    if (status == 404 && !alive.expired() && !m_disposed)
        co_return co_await homeserverAt(base);
    ServerLookup result;
    if (status == 0) {
        result.failure = failureOf(reply->error());
        co_return result;
    }
    result.failure = ServerLookupFailure::NotMatrix;
    result.answered = answerText(status, reply->header(QNetworkRequest::ContentTypeHeader).toString());
    if (status != 200)
        co_return result;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(reply->readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        co_return result;
    result.found = WellKnownInformation::fromJson(document.object());
    if (result.found)
        result.failure = ServerLookupFailure::None;
    co_return result;
}

ServerLookupFailure SearchServersService::failureOf(int networkError)
{
    switch (QNetworkReply::NetworkError(networkError)) {
    case QNetworkReply::NoError:
        return ServerLookupFailure::None;
    case QNetworkReply::HostNotFoundError:
        return ServerLookupFailure::NoSuchHost;
    case QNetworkReply::ConnectionRefusedError:
        return ServerLookupFailure::Refused;
    case QNetworkReply::TimeoutError:
        return ServerLookupFailure::TimedOut;
    case QNetworkReply::SslHandshakeFailedError:
        return ServerLookupFailure::Tls;
    default:
        return ServerLookupFailure::Other;
    }
}

QString SearchServersService::answerText(int status, const QString &contentType)
{
    const QString type = contentType.section(QLatin1Char(';'), 0, 0).trimmed();
    return type.isEmpty() ? QStringLiteral("HTTP %1").arg(status) : QStringLiteral("HTTP %1 (%2)").arg(status).arg(type);
}

QCoro::Task<ServerLookup> SearchServersService::homeserverAt(QUrl base)
{
    const std::unique_ptr<VersionsProbe, DeleteFromEventLoop> probe(new VersionsProbe(m_network.data()));
    const QPointer<matrix::MatrixClient> client(&probe->client);
    client->setHomeserver(base);
    m_probes.append(client);
    std::weak_ptr<bool> alive = m_alive;

    ServerLookup result;
    result.failure = ServerLookupFailure::NotMatrix;
    // Its discovery document was missing: that much answered already.
    result.answered = answerText(404, QString());
    QJsonObject versions;
    try {
        versions = co_await client->getVersions();
    } catch (const matrix::MatrixException &e) {
        if (e.httpStatus() > 0)
            result.answered = answerText(e.httpStatus(), QString());
    }
    if (alive.expired())
        co_return ServerLookup{};
    m_probes.removeAll(client);
    if (m_disposed || !versions.value(QLatin1String("versions")).isArray())
        co_return result;
    WellKnownInformation info;
    info.homeserver = base.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
    result.found = info;
    result.failure = ServerLookupFailure::None;
    result.answered.clear();
    co_return result;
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
