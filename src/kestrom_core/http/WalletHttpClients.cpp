#include "WalletHttpClients.h"

#include <transport/TransportRecords.h>

#include <QCoroSignal>

#include <string>

namespace quelt::kestrom {

using walletcore::WalletCoreError;
using walletcore::transport::HttpHeaders;
using walletcore::transport::loggableUrl;
using walletcore::transport::scrubUrls;

namespace {

bool succeeded(int status, WalletHttpSuccess success)
{
    return success == WalletHttpSuccess::only200 ? status == 200 : status >= 200 && status <= 299;
}

QCoro::Task<WalletHttpAnswer> sendRequest(matrix::IHttpTransport *http, Clock *clock, matrix::HttpRequest request,
                                          WalletHttpOptions options, WalletHttpSuccess success)
{
    if (!request.url.isValid() || request.url.host().isEmpty()
        || (request.url.scheme() != QLatin1String("https") && request.url.scheme() != QLatin1String("http")))
        throw WalletCoreError("not an HTTP address");
    request.maxResponseBytes = options.maxResponseBytes;
    const QString where = loggableUrl(request.url.toString());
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
        timer->start(options.timeout);
        // Restarted by every piece of the answer: a host that goes silent
        // ends here, one that trickles meets the deadline above.
        std::unique_ptr<ClockTimer> idle;
        if (options.idle.count() > 0) {
            idle = clock->createTimer();
            idle->setSingleShot(true);
            ClockTimer *idleTimer = idle.get();
            const auto idleFor = options.idle;
            QObject::connect(running, &matrix::HttpReply::progressed, idleTimer,
                             [idleTimer, idleFor] { idleTimer->start(idleFor); });
            QObject::connect(idleTimer, &ClockTimer::timeout, running, [running, &timedOut] {
                timedOut = true;
                running->abort();
            });
            idle->start(idleFor);
        }
        co_await qCoro(running, &matrix::HttpReply::finished);
    }
    if (timedOut)
        throw WalletCoreError("the request to " + where.toStdString() + " timed out");
    if (reply->tooLarge())
        throw WalletCoreError("the answer of " + where.toStdString() + " is too large");
    if (!reply->transportError().isEmpty())
        throw WalletCoreError("the request to " + where.toStdString()
                              + " failed: " + scrubUrls(reply->transportError()).toStdString());
    if (!succeeded(reply->status(), success))
        throw WalletCoreError(where.toStdString() + " answered status " + std::to_string(reply->status()));
    co_return WalletHttpAnswer{reply->status(), reply->body()};
}

matrix::HttpRequest makePost(const QString &url, HttpHeaders headers, QByteArray body)
{
    matrix::HttpRequest request;
    request.method = "POST";
    request.url = QUrl(url);
    request.headers = std::move(headers);
    request.body = std::move(body);
    return request;
}

QCoro::Task<QString> bodyText(QCoro::Task<WalletHttpAnswer> answer)
{
    const WalletHttpAnswer got = co_await std::move(answer);
    co_return QString::fromUtf8(got.body);
}

QCoro::Task<QByteArray> bodyBytes(QCoro::Task<WalletHttpAnswer> answer)
{
    const WalletHttpAnswer got = co_await std::move(answer);
    co_return got.body;
}

} // namespace

WalletHttpClient::WalletHttpClient(matrix::IHttpTransport &http, Clock &clock, WalletHttpOptions options,
                                   std::shared_ptr<IHttpStreamTransport> streams)
    : m_http(http), m_clock(clock), m_options(options), m_streams(std::move(streams))
{
}

std::unique_ptr<WalletHttpStream> WalletHttpClient::stream(QUrl url, QList<QPair<QByteArray, QByteArray>> headers)
{
    if (!url.isValid() || url.host().isEmpty()
        || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        throw WalletCoreError("not an HTTP address");
    if (!m_streams)
        m_streams = std::make_shared<QtHttpStreamTransport>();
    matrix::HttpRequest request;
    request.method = "GET";
    request.url = url;
    request.headers = std::move(headers);
    return std::make_unique<WalletHttpStream>(m_streams->open(request), m_clock, m_options.timeout,
                                              loggableUrl(url.toString()));
}

QCoro::Task<WalletHttpAnswer> WalletHttpClient::send(matrix::HttpRequest request, WalletHttpSuccess success)
{
    return sendRequest(&m_http, &m_clock, std::move(request), m_options, success);
}

QCoro::Task<WalletHttpAnswer> WalletHttpClient::get(QUrl url, WalletHttpSuccess success)
{
    matrix::HttpRequest request;
    request.method = "GET";
    request.url = std::move(url);
    return send(std::move(request), success);
}

QCoro::Task<QString> GqlHttpClient::get(QString url) { return bodyText(m_http.get(QUrl(url))); }

QCoro::Task<QString> GqlHttpClient::post(QString body, QString url, HttpHeaders headers)
{
    return bodyText(m_http.send(makePost(url, std::move(headers), body.toUtf8()), WalletHttpSuccess::only200));
}

QCoro::Task<QString> JrpcHttpClient::post(QString body, QString url, HttpHeaders headers)
{
    return bodyText(m_http.send(makePost(url, std::move(headers), body.toUtf8())));
}

QCoro::Task<QByteArray> ProtoHttpClient::post(QByteArray body, QString url, HttpHeaders headers)
{
    return bodyBytes(m_http.send(makePost(url, std::move(headers), std::move(body))));
}

} // namespace quelt::kestrom
