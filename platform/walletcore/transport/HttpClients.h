#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QPair>
#include <QString>

namespace quelt::walletcore::transport {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// The wallet layer's HTTP clients, one per connection kind. The program
// puts its shared HTTP client behind them (time-outs, a size cap and no
// redirects are that client's); tests answer from loopback endpoints. A
// failure throws; an answer without a body is empty.
class IGqlHttpClient {
public:
    virtual ~IGqlHttpClient() = default;
    // A GET that any 2xx status answers; the body is read as text.
    virtual QCoro::Task<QString> get(QString url) = 0;
    // A POST that only status 200 answers successfully.
    virtual QCoro::Task<QString> post(QString body, QString url, HttpHeaders headers) = 0;
};

class IJrpcHttpClient {
public:
    virtual ~IJrpcHttpClient() = default;
    virtual QCoro::Task<QString> post(QString body, QString url, HttpHeaders headers) = 0;
};

class IProtoHttpClient {
public:
    virtual ~IProtoHttpClient() = default;
    virtual QCoro::Task<QByteArray> post(QByteArray body, QString url, HttpHeaders headers) = 0;
};

} // namespace quelt::walletcore::transport
