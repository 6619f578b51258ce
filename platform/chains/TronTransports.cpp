#include "TronTransports.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace quelt::chains {

QList<QPair<QByteArray, QByteArray>> tronHeaders(const QString &apiKey)
{
    QList<QPair<QByteArray, QByteArray>> headers{{"Content-Type", "application/json"}};
    if (!apiKey.isEmpty())
        headers.append({"TRON-PRO-API-KEY", apiKey.toUtf8()});
    return headers;
}

TronHttpProvider::TronHttpProvider(std::shared_ptr<ChainHttp> http, QUrl base, QString apiKey, Clock &clock)
    : m_http(std::move(http)), m_base(std::move(base)), m_apiKey(std::move(apiKey)), m_throttle(clock, TronThrottleGap)
{
}

QCoro::Task<QJsonObject> TronHttpProvider::get(QString path) { co_return co_await send("GET", path, QByteArray()); }

QCoro::Task<QJsonObject> TronHttpProvider::post(QString path, QJsonObject body)
{
    co_return co_await send("POST", path, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

QCoro::Task<QJsonObject> TronHttpProvider::send(QByteArray method, QString path, QByteArray body)
{
    const SerialQueue::Hold hold = co_await m_throttle.turn();
    ChainHttpRequest request;
    request.method = method;
    request.url = m_base.resolved(QUrl(path));
    request.headers = tronHeaders(m_apiKey);
    request.body = body;
    const QJsonObject reply = co_await m_http->send(std::move(request));
    if (reply.contains(QLatin1String("Error"))) {
        const QJsonValue error = reply.value(QLatin1String("Error"));
        throw TronRpcException(error.isString() ? error.toString()
                                                : QString::fromUtf8(QJsonDocument(QJsonArray{error}).toJson(
                                                      QJsonDocument::Compact)).mid(1).chopped(1));
    }
    co_return reply;
}

RpcHttpService::RpcHttpService(std::shared_ptr<ChainHttp> http, QUrl endpoint, QString apiKey, Clock &clock)
    : m_http(std::move(http)), m_endpoint(std::move(endpoint)), m_apiKey(std::move(apiKey)),
      m_throttle(clock, TronThrottleGap)
{
}

QCoro::Task<QJsonObject> RpcHttpService::post(QJsonObject body)
{
    const SerialQueue::Hold hold = co_await m_throttle.turn();
    ChainHttpRequest request;
    request.url = m_endpoint;
    request.headers = tronHeaders(m_apiKey);
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    co_return co_await m_http->send(std::move(request));
}

} // namespace quelt::chains
