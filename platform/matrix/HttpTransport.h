#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <QList>
#include <QObject>
#include <QPair>
#include <QUrl>

#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

namespace quelt::matrix {

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // An answer larger than this is refused before it is read whole.
    qint64 maxResponseBytes = 32 * 1024 * 1024;
    // When set, the body of a successful (2xx) answer is handed here piece by
    // piece as it arrives and not kept, so a large file never sits in
    // memory; the cap above still counts every byte. A false return ends the
    // transfer (the reply finishes with a transport error). An error
    // answer's body is kept as usual. A transport that cannot stream may
    // keep the body and leave the handing over to its caller.
    std::function<bool(QByteArrayView piece)> bodySink;
    // When set, the body is read from this open device instead of `body`,
    // as the network takes it, so a large upload never sits in memory;
    // `bodyDeviceSize` bytes are announced and sent. A transport that cannot
    // stream may read it whole.
    std::shared_ptr<QIODevice> bodyDevice;
    qint64 bodyDeviceSize = -1;
};

// One request in flight. finished() is emitted exactly once, after which the
// status, body and error are final. abort() ends a running request (finished
// follows with an error).
class HttpReply : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool isFinished() const = 0;
    virtual int status() const = 0; // 0 when there was no HTTP answer
    virtual QByteArray body() const = 0;
    // Empty when the transport itself succeeded (whatever the status).
    virtual QString transportError() const = 0;
    virtual bool tooLarge() const = 0;
    // A header of the answer (name compared without case); empty when absent.
    virtual QByteArray header(const QByteArray &name) const
    {
        Q_UNUSED(name);
        return {};
    }
    virtual void abort() = 0;

signals:
    void finished();
    // Bytes of the request went out or of the answer arrived (for an idle
    // time-out); optional.
    void progressed();
};

// The one network seam of the Matrix client: production uses Qt Network,
// tests hand in canned replies.
class IHttpTransport {
public:
    virtual ~IHttpTransport() = default;
    virtual std::unique_ptr<HttpReply> send(const HttpRequest &request) = 0;
};

class QtHttpTransport final : public IHttpTransport {
public:
    // Uses its own access manager when none is given; it must live on the
    // thread that sends.
    explicit QtHttpTransport(QNetworkAccessManager *manager = nullptr);
    ~QtHttpTransport() override;
    std::unique_ptr<HttpReply> send(const HttpRequest &request) override;

private:
    QNetworkAccessManager *m_manager;
    std::unique_ptr<QNetworkAccessManager> m_owned;
};

} // namespace quelt::matrix
