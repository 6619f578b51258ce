#include "WalletHttpClients.h"

#include <transport/TransportRecords.h>

#include <QCoroSignal>

namespace quelt::kestrom {

using walletcore::WalletCoreError;
using walletcore::transport::HttpHeaders;
using walletcore::transport::scrubUrls;

namespace {

struct Answer {
    int status = 0;
    QByteArray body;
};

QCoro::Task<Answer> send(matrix::IHttpTransport *http, Clock *clock, matrix::HttpRequest request,
                         std::chrono::milliseconds timeout)
{
    std::unique_ptr<matrix::HttpReply> reply = http->send(request);
    bool timedOut = false;
    if (!reply->isFinished()) {
        auto timer = clock->createTimer();
        timer->setSingleShot(true);
        matrix::HttpReply *running = reply.get();
        QObject::connect(timer.get(), &ClockTimer::timeout, running, [running, &timedOut] {
            timedOut = true;
            running->abort();
        });
        timer->start(timeout);
        co_await qCoro(running, &matrix::HttpReply::finished);
    }
    if (timedOut)
        throw WalletCoreError("the request timed out");
    if (reply->tooLarge())
        throw WalletCoreError("the answer is too large");
    if (!reply->transportError().isEmpty())
        throw WalletCoreError("the request failed: " + scrubUrls(reply->transportError()).toStdString());
    co_return Answer{reply->status(), reply->body()};
}

matrix::HttpRequest makeRequest(QByteArray method, const QString &url, const HttpHeaders &headers, QByteArray body,
                                const WalletHttpOptions &options)
{
    matrix::HttpRequest request;
    request.method = std::move(method);
    request.url = QUrl(url);
    if (!request.url.isValid() || (request.url.scheme() != QLatin1String("https")
                                   && request.url.scheme() != QLatin1String("http")))
        throw WalletCoreError("not an HTTP address");
    request.headers = headers;
    request.body = std::move(body);
    request.maxResponseBytes = options.maxResponseBytes;
    return request;
}

QCoro::Task<QString> postText(matrix::IHttpTransport *http, Clock *clock, WalletHttpOptions options, QString body,
                              QString url, HttpHeaders headers, bool onlyOk)
{
    const Answer answer
        = co_await send(http, clock, makeRequest("POST", url, headers, body.toUtf8(), options), options.timeout);
    if (onlyOk && answer.status != 200)
        throw WalletCoreError("the endpoint answered status " + std::to_string(answer.status));
    co_return QString::fromUtf8(answer.body);
}

QCoro::Task<QString> getText(matrix::IHttpTransport *http, Clock *clock, WalletHttpOptions options, QString url)
{
    const Answer answer = co_await send(http, clock, makeRequest("GET", url, {}, {}, options), options.timeout);
    co_return QString::fromUtf8(answer.body);
}

QCoro::Task<QByteArray> postBytes(matrix::IHttpTransport *http, Clock *clock, WalletHttpOptions options,
                                  QByteArray body, QString url, HttpHeaders headers)
{
    const Answer answer = co_await send(http, clock, makeRequest("POST", url, headers, body, options), options.timeout);
    co_return answer.body;
}

} // namespace

WalletGqlHttpClient::WalletGqlHttpClient(matrix::IHttpTransport &http, Clock &clock, WalletHttpOptions options)
    : http_(http), clock_(clock), options_(options)
{
}

QCoro::Task<QString> WalletGqlHttpClient::get(QString url) { return getText(&http_, &clock_, options_, std::move(url)); }

QCoro::Task<QString> WalletGqlHttpClient::post(QString body, QString url, HttpHeaders headers)
{
    return postText(&http_, &clock_, options_, std::move(body), std::move(url), std::move(headers), true);
}

WalletJrpcHttpClient::WalletJrpcHttpClient(matrix::IHttpTransport &http, Clock &clock, WalletHttpOptions options)
    : http_(http), clock_(clock), options_(options)
{
}

QCoro::Task<QString> WalletJrpcHttpClient::post(QString body, QString url, HttpHeaders headers)
{
    return postText(&http_, &clock_, options_, std::move(body), std::move(url), std::move(headers), false);
}

WalletProtoHttpClient::WalletProtoHttpClient(matrix::IHttpTransport &http, Clock &clock, WalletHttpOptions options)
    : http_(http), clock_(clock), options_(options)
{
}

QCoro::Task<QByteArray> WalletProtoHttpClient::post(QByteArray body, QString url, HttpHeaders headers)
{
    return postBytes(&http_, &clock_, options_, std::move(body), std::move(url), std::move(headers));
}

} // namespace quelt::kestrom
