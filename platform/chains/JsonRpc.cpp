#include "JsonRpc.h"

#include "ChainError.h"

#include <QJsonDocument>

namespace quelt::chains {

HttpJsonRpcTransport::HttpJsonRpcTransport(std::shared_ptr<ChainHttp> http, QUrl endpoint, QString urlSecret,
                                           QList<QPair<QByteArray, QByteArray>> headers)
    : m_http(std::move(http)), m_endpoint(std::move(endpoint)), m_urlSecret(std::move(urlSecret)),
      m_headers(std::move(headers))
{
    m_headers.prepend({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
}

QCoro::Task<QJsonObject> HttpJsonRpcTransport::post(QJsonObject body)
{
    ChainHttpRequest request;
    request.url = m_endpoint;
    request.headers = m_headers;
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    request.urlSecret = m_urlSecret;
    co_return co_await m_http->send(std::move(request));
}

JsonRpcClient::JsonRpcClient(std::shared_ptr<IJsonRpcTransport> transport) : m_transport(std::move(transport)) {}

QJsonObject JsonRpcClient::request(const QString &method, const QJsonArray &params, qint64 id)
{
    return QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                       {QStringLiteral("method"), method},
                       {QStringLiteral("params"), params},
                       {QStringLiteral("id"), id}};
}

QJsonValue JsonRpcClient::resultOf(const QJsonObject &reply, qint64 id)
{
    if (reply.contains(QLatin1String("error"))) {
        const QJsonValue error = reply.value(QLatin1String("error"));
        const QJsonObject object = error.toObject();
        const QString message = error.isObject() ? object.value(QLatin1String("message")).toString()
                                                 : error.toVariant().toString();
        throw ChainError(ChainError::Kind::Rpc, QStringLiteral("node error: %1").arg(message),
                         object.value(QLatin1String("code")).toInteger());
    }
    const QJsonValue replyId = reply.value(QLatin1String("id"));
    if (!replyId.isNull() && !replyId.isUndefined() && replyId.toInteger(-1) != id)
        throw ChainError(ChainError::Kind::BadReply, QStringLiteral("JSON-RPC reply for another request"));
    if (!reply.contains(QLatin1String("result")))
        throw ChainError(ChainError::Kind::BadReply, QStringLiteral("JSON-RPC reply without a result"));
    return reply.value(QLatin1String("result"));
}

QCoro::Task<QJsonValue> JsonRpcClient::call(QString method, QJsonArray params)
{
    const qint64 id = m_nextId++;
    const QJsonObject reply = co_await m_transport->post(request(method, params, id));
    co_return resultOf(reply, id);
}

} // namespace quelt::chains
