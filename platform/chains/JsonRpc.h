#pragma once

#include "ChainHttp.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <memory>

namespace quelt::chains {

// Carries one JSON-RPC request body to a node and hands back the reply object
// as it came; interpreting it is the client's job.
class IJsonRpcTransport {
public:
    virtual ~IJsonRpcTransport() = default;
    virtual QCoro::Task<QJsonObject> post(QJsonObject body) = 0;
};

// JSON-RPC over HTTP POST to one endpoint.
class HttpJsonRpcTransport final : public IJsonRpcTransport {
public:
    // `urlSecret`: the part of the endpoint that is an access key, kept out of logs.
    HttpJsonRpcTransport(std::shared_ptr<ChainHttp> http, QUrl endpoint, QString urlSecret = {},
                         QList<QPair<QByteArray, QByteArray>> headers = {});
    QCoro::Task<QJsonObject> post(QJsonObject body) override;

private:
    std::shared_ptr<ChainHttp> m_http;
    QUrl m_endpoint;
    QString m_urlSecret;
    QList<QPair<QByteArray, QByteArray>> m_headers;
};

// The JSON-RPC 2.0 envelope: requests with increasing ids, and results taken
// out of replies. A reply with an "error" member throws ChainError (Rpc, with
// its code); one without a "result" or with another id throws BadReply.
class JsonRpcClient {
public:
    explicit JsonRpcClient(std::shared_ptr<IJsonRpcTransport> transport);

    QCoro::Task<QJsonValue> call(QString method, QJsonArray params);

    static QJsonObject request(const QString &method, const QJsonArray &params, qint64 id);
    static QJsonValue resultOf(const QJsonObject &reply, qint64 id);

private:
    std::shared_ptr<IJsonRpcTransport> m_transport;
    qint64 m_nextId = 1;
};

} // namespace quelt::chains
