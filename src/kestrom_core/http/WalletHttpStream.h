#pragma once

// A GET whose body arrives in chunks as the server sends it: the event
// streams of the wallet layer, which stay open for as long as the server
// keeps them. The shared client's limits change meaning for such a body:
// no size cap (the reader bounds what it keeps), and an idle limit instead
// of a whole-request limit: a stream that sends no byte for that long is
// ended with an error. No redirects are followed; a status outside 2xx
// ends the stream before any chunk.

#include <Clock.h>
#include <HttpTransport.h>

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>

class QNetworkAccessManager;

namespace quelt::kestrom {

// One streamed request in flight. responded() comes once the status line
// and headers are in; chunk() for each piece of the body; finished() exactly
// once at the end, after which transportError() is final.
class HttpStreamReply : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual int status() const = 0;
    virtual bool isFinished() const = 0;
    // Empty when the transport ended cleanly.
    virtual QString transportError() const = 0;
    virtual void abort() = 0;

signals:
    void responded();
    void chunk(QByteArray bytes);
    void finished();
};

class IHttpStreamTransport {
public:
    virtual ~IHttpStreamTransport() = default;
    virtual std::unique_ptr<HttpStreamReply> open(const matrix::HttpRequest &request) = 0;
};

// Over Qt Network; lives on the thread that opens.
class QtHttpStreamTransport final : public IHttpStreamTransport {
public:
    explicit QtHttpStreamTransport(QNetworkAccessManager *manager = nullptr);
    ~QtHttpStreamTransport() override;
    std::unique_ptr<HttpStreamReply> open(const matrix::HttpRequest &request) override;

private:
    QNetworkAccessManager *m_manager;
    std::unique_ptr<QNetworkAccessManager> m_owned;
};

// A body stream as the wallet layer sees it. opened() when the server
// answered with a 2xx status; chunk() per piece; ended() exactly once, with
// error() empty when the server closed the body itself. cancel() ends it
// without ended(). Deleting it cancels it.
class WalletHttpStream : public QObject {
    Q_OBJECT
public:
    WalletHttpStream(std::unique_ptr<HttpStreamReply> reply, Clock &clock, std::chrono::milliseconds idleLimit,
                     QString where);
    ~WalletHttpStream() override;

    bool isOpen() const { return m_open; }
    bool hasEnded() const { return m_ended; }
    const QString &error() const { return m_error; }
    void cancel();

    // Returns once the server answered with a 2xx status; throws
    // WalletCoreError when the stream ended first (with its error). The
    // caller resumes inside the stream's signal: it keeps the stream alive
    // until control is back in the event loop.
    QCoro::Task<void> waitUntilOpen();

signals:
    void opened();
    void chunk(QByteArray bytes);
    void ended();
    // Either opened() or ended(); what waitUntilOpen waits on.
    void progressed();

private:
    void onResponded();
    void onFinished();
    void end(QString error);

    std::unique_ptr<HttpStreamReply> m_reply;
    std::unique_ptr<ClockTimer> m_idle;
    std::chrono::milliseconds m_idleLimit;
    QString m_where;
    bool m_open = false;
    bool m_ended = false;
    bool m_cancelled = false;
    QString m_error;
};

} // namespace quelt::kestrom
