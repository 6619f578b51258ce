#pragma once

// The wallet connections' HTTP clients over the program's shared HTTP
// transport: GET and POST with the connection's headers, a size cap on
// answers, no redirects (the transport's), and a time-out on every request
// measured on the given clock. A transport failure, a time-out or an answer
// over the cap throws; only the GraphQL client also refuses a status other
// than 200 on a post.

#include <transport/HttpClients.h>

#include <Clock.h>
#include <HttpTransport.h>

#include <chrono>

namespace quelt::kestrom {

struct WalletHttpOptions {
    std::chrono::milliseconds timeout{60000};
    qint64 maxResponseBytes = 16 * 1024 * 1024;
};

class WalletGqlHttpClient final : public walletcore::transport::IGqlHttpClient {
public:
    WalletGqlHttpClient(matrix::IHttpTransport &http, Clock &clock = Clock::system(), WalletHttpOptions options = {});
    QCoro::Task<QString> get(QString url) override;
    QCoro::Task<QString> post(QString body, QString url, walletcore::transport::HttpHeaders headers) override;

private:
    matrix::IHttpTransport &http_;
    Clock &clock_;
    WalletHttpOptions options_;
};

class WalletJrpcHttpClient final : public walletcore::transport::IJrpcHttpClient {
public:
    WalletJrpcHttpClient(matrix::IHttpTransport &http, Clock &clock = Clock::system(), WalletHttpOptions options = {});
    QCoro::Task<QString> post(QString body, QString url, walletcore::transport::HttpHeaders headers) override;

private:
    matrix::IHttpTransport &http_;
    Clock &clock_;
    WalletHttpOptions options_;
};

class WalletProtoHttpClient final : public walletcore::transport::IProtoHttpClient {
public:
    WalletProtoHttpClient(matrix::IHttpTransport &http, Clock &clock = Clock::system(), WalletHttpOptions options = {});
    QCoro::Task<QByteArray> post(QByteArray body, QString url, walletcore::transport::HttpHeaders headers) override;

private:
    matrix::IHttpTransport &http_;
    Clock &clock_;
    WalletHttpOptions options_;
};

} // namespace quelt::kestrom
