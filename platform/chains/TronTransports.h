#pragma once

#include "ChainError.h"
#include "ChainHttp.h"
#include "JsonRpc.h"
#include "SerialQueue.h"

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <memory>

namespace quelt::chains {

// A Tron node reply that carries an "Error" member.
class TronRpcException : public ChainError {
public:
    explicit TronRpcException(const QString &error)
        : ChainError(Kind::Rpc, QStringLiteral("TronRpcException: ") + error), m_error(error)
    {
    }
    QString error() const { return m_error; }

private:
    QString m_error;
};

// Both Tron transports send one request at a time, in the order asked, each
// starting at least this long after the previous one finished.
inline constexpr std::chrono::milliseconds TronThrottleGap{300};

// The Tron full node's HTTP API under a base URL. Headers: JSON content type
// and "TRON-PRO-API-KEY" when a key is set. A reply with an "Error" member
// throws TronRpcException; other failures are ChainError.
class TronHttpProvider {
public:
    TronHttpProvider(std::shared_ptr<ChainHttp> http, QUrl base, QString apiKey, Clock &clock = Clock::system());

    QCoro::Task<QJsonObject> get(QString path);
    QCoro::Task<QJsonObject> post(QString path, QJsonObject body);

private:
    QCoro::Task<QJsonObject> send(QByteArray method, QString path, QByteArray body);

    std::shared_ptr<ChainHttp> m_http;
    QUrl m_base;
    QString m_apiKey;
    SerialQueue m_throttle;
};

// The node's Ethereum-compatible JSON-RPC endpoint, with its own throttle.
// Replies come back as they are; the JSON-RPC client reads them.
class RpcHttpService final : public IJsonRpcTransport {
public:
    RpcHttpService(std::shared_ptr<ChainHttp> http, QUrl endpoint, QString apiKey, Clock &clock = Clock::system());

    QCoro::Task<QJsonObject> post(QJsonObject body) override;

private:
    std::shared_ptr<ChainHttp> m_http;
    QUrl m_endpoint;
    QString m_apiKey;
    SerialQueue m_throttle;
};

QList<QPair<QByteArray, QByteArray>> tronHeaders(const QString &apiKey);

} // namespace quelt::chains
