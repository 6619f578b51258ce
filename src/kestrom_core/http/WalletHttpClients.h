#pragma once

// The wallet layer's one shared HTTP client over the program's HTTP
// transport, and the three endpoint clients the network connections use.
//
// The shared client follows no redirects (the transport's), caps the size
// of an answer, and bounds every request by a limit measured on the given
// clock. The transport reports no connect, send and receive phases apart,
// so one limit covers the whole request: a server stalled in any phase
// fails at the limit. A transport failure, a time-out, an answer over the
// cap or a status outside the success range throws WalletCoreError, whose
// text never carries the address's query or credentials.

#include "WalletHttpStream.h"

#include <transport/HttpClients.h>

#include <Clock.h>
#include <HttpTransport.h>

#include <QByteArray>
#include <QCoroTask>
#include <QUrl>

#include <chrono>

namespace quelt::kestrom {

struct WalletHttpOptions {
    std::chrono::milliseconds timeout{60000};
    qint64 maxResponseBytes = 16 * 1024 * 1024;
    // The longest wait for the next byte of the answer; zero: only `timeout`.
    std::chrono::milliseconds idle{0};
};

// Which statuses answer a request successfully.
enum class WalletHttpSuccess {
    // 200 to 299: the shared client's rule.
    anyOk,
    // 200 alone (the GraphQL endpoints).
    only200,
};

struct WalletHttpAnswer {
    int status = 0;
    QByteArray body;
};

// One per process; it outlives every endpoint client made over it and every
// transport that holds one.
class WalletHttpClient {
public:
    // Streams go over `streams`, or over Qt Network (made at the first
    // stream) when none is given.
    explicit WalletHttpClient(matrix::IHttpTransport &http, Clock &clock = Clock::system(),
                              WalletHttpOptions options = {}, std::shared_ptr<IHttpStreamTransport> streams = {});

    // Throws WalletCoreError for an address that is not absolute http(s),
    // and for every failure above.
    QCoro::Task<WalletHttpAnswer> send(matrix::HttpRequest request,
                                       WalletHttpSuccess success = WalletHttpSuccess::anyOk);
    QCoro::Task<WalletHttpAnswer> get(QUrl url, WalletHttpSuccess success = WalletHttpSuccess::anyOk);

    // A GET whose body comes in chunks (see WalletHttpStream.h), with the
    // given headers; the options' limit is its idle limit. Throws
    // WalletCoreError for an address that is not absolute http(s).
    std::unique_ptr<WalletHttpStream> stream(QUrl url, QList<QPair<QByteArray, QByteArray>> headers = {});

    const WalletHttpOptions &options() const { return m_options; }

private:
    matrix::IHttpTransport &m_http;
    Clock &m_clock;
    WalletHttpOptions m_options;
    std::shared_ptr<IHttpStreamTransport> m_streams;
};

// GraphQL: a post succeeds on status 200 alone; the latency probe's GET on
// any 2xx status. None of the clients adds headers of its own: a request
// carries the connection's.
class GqlHttpClient final : public walletcore::transport::IGqlHttpClient {
public:
    explicit GqlHttpClient(WalletHttpClient &http) : m_http(http) {}
    QCoro::Task<QString> get(QString url) override;
    QCoro::Task<QString> post(QString body, QString url, walletcore::transport::HttpHeaders headers) override;

private:
    WalletHttpClient &m_http;
};

// JSON-RPC: a post with the connection's headers; any 2xx status succeeds.
class JrpcHttpClient final : public walletcore::transport::IJrpcHttpClient {
public:
    explicit JrpcHttpClient(WalletHttpClient &http) : m_http(http) {}
    QCoro::Task<QString> post(QString body, QString url, walletcore::transport::HttpHeaders headers) override;

private:
    WalletHttpClient &m_http;
};

// Protobuf: bytes posted with the connection's headers; any 2xx status
// succeeds.
class ProtoHttpClient final : public walletcore::transport::IProtoHttpClient {
public:
    explicit ProtoHttpClient(WalletHttpClient &http) : m_http(http) {}
    QCoro::Task<QByteArray> post(QByteArray body, QString url, walletcore::transport::HttpHeaders headers) override;

private:
    WalletHttpClient &m_http;
};

} // namespace quelt::kestrom
