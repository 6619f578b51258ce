#pragma once

#include "HttpTransport.h"
#include "MatrixException.h"
#include "SessionAuthorizer.h"
#include "SessionCredentials.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QUrlQuery>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quelt {
class Clock;
}

namespace quelt::matrix {

Q_DECLARE_LOGGING_CATEGORY(lcMatrixHttp)

// Percent-encodes one path segment (room ids, user ids, event types, keys).
QByteArray pathSegment(const QString &segment);
// Adds a query parameter with every reserved character of the value encoded
// (a "+" or "&" in a user name must reach the server as itself).
void addQueryParam(QUrlQuery &query, const QString &key, const QString &value);

// The request pipeline shared by every call of one client: base address,
// access token, time limit per request, error mapping, and cancellation of
// everything in flight when the client goes away.
struct RequestOptions {
    std::chrono::milliseconds timeout{30'000};
    bool authenticated = true;
    // Sent instead of the client's own access token when set.
    QString accessToken;
    qint64 maxResponseBytes = 16 * 1024 * 1024;
    // A 429 M_LIMIT_EXCEEDED answer is waited out as the server asks (held
    // within MatrixException's bounds) and the same request sent again,
    // until the waits add up to maxServerWaitMs; only then is it thrown.
    bool waitOnRateLimit = true;
    // The longest wait for the next byte of the request going out or of the
    // answer; zero: no such wait (the whole request is still held to
    // `timeout`).
    std::chrono::milliseconds idleTimeout{0};
};

// A request body read from a file as the network takes it. `open` makes a
// fresh open device for each try (a retry after a rate limit starts over),
// nullptr when the file cannot be read; `size` bytes are sent.
struct StreamedBody {
    std::function<std::shared_ptr<QIODevice>()> open;
    qint64 size = 0;
};

class MatrixHttp {
public:
    using Options = RequestOptions;

    MatrixHttp(IHttpTransport &transport, Clock &clock);
    ~MatrixHttp();
    MatrixHttp(const MatrixHttp &) = delete;
    MatrixHttp &operator=(const MatrixHttp &) = delete;

    void setHomeserver(const QUrl &url);
    QUrl homeserver() const { return m_homeserver; }
    void setAccessToken(const QString &token)
    {
        m_accessToken = token;
        m_credentials->setToken(token);
    }
    QString accessToken() const { return m_accessToken; }
    bool hasAccessToken() const { return !m_accessToken.isEmpty(); }
    // Signs requests of this session that go around the pipeline; it stops
    // signing once the pipeline is cancelled for good.
    SessionAuthorizer authorizer() const { return SessionAuthorizer(m_credentials); }

    // `path` is already percent-encoded (use pathSegment for variable parts).
    QUrl urlFor(const QByteArray &path, const QUrlQuery &query = {}) const;

    // Sends and returns the raw body of a successful (2xx) answer; throws
    // MatrixException for everything else.
    QCoro::Task<QByteArray> sendRaw(QByteArray method, QUrl url, std::optional<QJsonObject> body, Options options);
    // A body that is not JSON (uploads); an empty content type sends none.
    QCoro::Task<QByteArray> sendBytes(QByteArray method, QUrl url, QByteArray body, QByteArray contentType, Options options);
    // The same with the body streamed from a device; a device that cannot
    // be opened fails with InvalidArgument before anything is sent.
    QCoro::Task<QByteArray> sendStreamed(QByteArray method, QUrl url, StreamedBody body, QByteArray contentType,
                                         Options options);
    // A GET whose successful body goes to `sink` piece by piece as it
    // arrives instead of into memory (within options.maxResponseBytes);
    // returns the bytes handed over. A false from the sink ends the transfer
    // with a BadResponse exception; whatever the sink took before is the
    // caller's to throw away on any exception.
    QCoro::Task<qint64> download(QUrl url, std::function<bool(QByteArrayView piece)> sink, Options options);
    // Same, decoding the answer as a JSON object.
    QCoro::Task<QJsonObject> sendJson(QByteArray method, QUrl url, std::optional<QJsonObject> body, Options options);
    QCoro::Task<QJsonObject> call(QByteArray method, QByteArray path, std::optional<QJsonObject> body = std::nullopt,
                                  QUrlQuery query = {}, Options options = {});
    // The same, with the successful answer's body as it came.
    QCoro::Task<QByteArray> callRaw(QByteArray method, QByteArray path, std::optional<QJsonObject> body = std::nullopt,
                                    QUrlQuery query = {}, Options options = {});

    // Aborts every request in flight; their callers get a Cancelled
    // exception. Later requests fail at once.
    void cancelAll();
    bool isDisposed() const;

    static QJsonObject parseObject(const QByteArray &body); // throws BadResponse
    // The exception for an error answer. `retryAfter` is the answer's
    // Retry-After header (seconds or an HTTP date, read against `now`).
    static MatrixException errorFor(int status, const QByteArray &body, const QByteArray &retryAfter = {},
                                    const QDateTime &now = {});

private:
    struct Registry;
    QCoro::Task<QByteArray> sendOnce(QByteArray method, QUrl url, QByteArray body, QByteArray contentType,
                                     Options options, std::function<bool(QByteArrayView)> sink,
                                     StreamedBody streamed);
    QCoro::Task<QByteArray> sendRetrying(QByteArray method, QUrl url, QByteArray body, QByteArray contentType,
                                         Options options, std::function<bool(QByteArrayView)> sink,
                                         StreamedBody streamed = {});
    IHttpTransport &m_transport;
    Clock &m_clock;
    QUrl m_homeserver;
    QString m_accessToken;
    std::shared_ptr<SessionCredentials> m_credentials = std::make_shared<SessionCredentials>();
    std::shared_ptr<Registry> m_registry;
};

} // namespace quelt::matrix
