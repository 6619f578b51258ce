#include "GifSearchClient.h"

#include <QCoroNetworkReply>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

namespace quelt::chat {

Q_LOGGING_CATEGORY(lcGifService, "quelt.composer.gifservice")

GifSearchClient::GifSearchClient(std::shared_ptr<QNetworkAccessManager> network, GifServiceSettings settings)
    : m_network(std::move(network))
    , m_settings(std::move(settings))
{
}

QCoro::Task<GifOutcome> GifSearchClient::featured(GifCategory category, QString position)
{
    GifRequest request;
    request.category = category;
    request.position = std::move(position);
    co_return co_await get(m_network, m_settings, std::move(request));
}

QCoro::Task<GifOutcome> GifSearchClient::search(QString query, GifCategory category, QString position)
{
    if (query.trimmed().isEmpty())
        co_return GifNoResponse{};
    GifRequest request;
    request.category = category;
    request.query = std::move(query);
    request.position = std::move(position);
    request.search = true;
    co_return co_await get(m_network, m_settings, std::move(request));
}

QCoro::Task<GifOutcome> GifSearchClient::get(std::shared_ptr<QNetworkAccessManager> network,
                                             GifServiceSettings settings, GifRequest request)
{
    if (!network || settings.apiKey.isEmpty())
        co_return GifNoResponse{};
    QNetworkRequest http(gifRequestUrl(settings, request));
    http.setTransferTimeout(int(kTimeout.count()));
    http.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    http.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    http.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    http.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    http.setRawHeader("Accept", "application/json");

    QNetworkReply *reply = network->get(http);
    QPointer<QNetworkReply> guard(reply);
    const auto tooLarge = std::make_shared<bool>(false);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, tooLarge](qint64 received, qint64 total) {
        if (received > kMaxBodyBytes || total > kMaxBodyBytes) {
            *tooLarge = true;
            reply->abort();
        }
    });
    co_await qCoro(reply).waitForFinished();
    if (!guard)
        co_return GifNetworkFailure{QStringLiteral("the request was dropped")};
    reply->deleteLater();
    const char *endpoint = request.search ? "search" : "featured";
    if (*tooLarge) {
        qCWarning(lcGifService) << "GIF service" << endpoint << "answer too large";
        co_return GifNetworkFailure{QStringLiteral("the answer is too large")};
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 0) {
        // The error text may quote the address, which holds the key.
        qCWarning(lcGifService) << "GIF service" << endpoint << "failed:" << reply->error();
        co_return GifNetworkFailure{QStringLiteral("network error %1").arg(int(reply->error()))};
    }
    GifOutcome outcome = parseGifResponse(status, reply->readAll());
    if (auto *failure = std::get_if<GifServiceFailure>(&outcome)) {
        // A service may quote the request back; the key never reaches a log.
        failure->message.replace(settings.apiKey, QStringLiteral("<key>"));
        qCWarning(lcGifService) << "GIF service" << endpoint << "error" << failure->status << failure->message.left(200);
    }
    co_return outcome;
}

} // namespace quelt::chat
