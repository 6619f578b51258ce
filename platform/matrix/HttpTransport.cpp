#include "HttpTransport.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <algorithm>

namespace quelt::matrix {

namespace {

class QtHttpReply final : public HttpReply {
public:
    QtHttpReply(QNetworkReply *reply, qint64 maxBytes, std::function<bool(QByteArrayView)> sink)
        : m_reply(reply), m_maxBytes(maxBytes), m_sink(std::move(sink))
    {
        if (m_sink) {
            // Qt would otherwise buffer as much as the server sends faster
            // than we write: a small buffer makes the server wait instead.
            reply->setReadBufferSize(kStreamBufferBytes);
            connect(reply, &QNetworkReply::readyRead, this, [this] { drain(); });
        }
        // An error's body is cut as it arrives, not after it has been read
        // whole: its status is what counts, and its first lines say why.
        connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
            const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (status >= 400)
                m_errorStatus = status;
            checkSize(m_reply->bytesAvailable(),
                      m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong());
        });
        connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
            checkSize(received, total);
            if (!m_done)
                emit progressed();
        });
        // A request body going out is progress too (a long upload).
        connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64) {
            if (!m_done && sent > 0)
                emit progressed();
        });
        connect(reply, &QNetworkReply::finished, this, [this] { onFinished(); });
        // A network manager that goes takes its unfinished replies with it
        // without a word: end the call with an error, so nothing waits for it
        // for good.
        connect(reply, &QObject::destroyed, this, [this] { onDropped(); });
    }
    ~QtHttpReply() override
    {
        if (m_reply) {
            m_reply->disconnect(this);
            if (!m_done)
                m_reply->abort();
            m_reply->deleteLater();
        }
    }

    bool isFinished() const override { return m_done; }
    int status() const override { return m_status; }
    QByteArray body() const override { return m_body; }
    QString transportError() const override { return m_error; }
    bool tooLarge() const override { return m_tooLarge; }
    QByteArray header(const QByteArray &name) const override
    {
        for (const auto &[key, value] : m_headers)
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        return {};
    }
    void abort() override
    {
        if (!m_done && m_reply)
            m_reply->abort();
    }
    // The device the request body is read from lives as long as the
    // network's reply, which may read it until it is deleted (later than
    // this object).
    void keepBody(std::shared_ptr<QIODevice> device)
    {
        if (m_reply)
            QObject::connect(m_reply.data(), &QObject::destroyed, [device = std::move(device)] {});
    }

private:
    // Hands what has arrived of a successful answer to the sink; an error
    // answer's body is kept (its cap bounds it).
    void drain()
    {
        if (!m_reply || m_sinkFailed || m_tooLarge)
            return;
        const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        while (m_reply && m_reply->bytesAvailable() > 0) {
            const QByteArray piece = m_reply->read(kStreamBufferBytes);
            if (piece.isEmpty())
                break;
            m_streamed += piece.size();
            if (m_streamed > m_maxBytes) {
                m_tooLarge = true;
                m_reply->abort();
                return;
            }
            if (status < 200 || status >= 300) {
                m_body.append(piece);
                continue;
            }
            if (!m_sink(piece)) {
                m_sinkFailed = true;
                m_reply->abort();
                return;
            }
        }
    }

    bool incomplete() const
    {
        if (m_reply->error() != QNetworkReply::NoError)
            return true;
        // A compressed answer announces its compressed length.
        if (!m_reply->rawHeader("Content-Encoding").isEmpty())
            return false;
        bool known = false;
        const qint64 announced = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        return known && announced != m_streamed;
    }

    void checkSize(qint64 received, qint64 total)
    {
        if (m_done || !m_reply)
            return;
        const qint64 cap = m_errorStatus ? std::min(m_maxBytes, kMaxErrorBodyBytes) : m_maxBytes;
        if (received <= cap && total <= cap)
            return;
        if (m_errorStatus)
            m_errorBodyCut = true;
        else
            m_tooLarge = true;
        m_reply->abort();
    }

    void onDropped()
    {
        if (m_done)
            return;
        m_done = true;
        m_error = QStringLiteral("the request was dropped with its network manager");
        emit finished();
    }

    void onFinished()
    {
        if (m_done)
            return;
        m_done = true;
        m_status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        m_headers = m_reply->rawHeaderPairs();
        if (m_errorBodyCut) {
            // The status stands; the body said too much to be worth reading.
            m_status = m_errorStatus;
            emit finished();
            return;
        }
        if (m_sink)
            drain();
        else if (!m_tooLarge)
            m_body = m_reply->readAll();
        if (m_sinkFailed) {
            m_error = QStringLiteral("the answer could not be stored");
        } else if (m_sink && !m_tooLarge && m_status >= 200 && m_status < 300 && incomplete()) {
            // A streamed file cut short must not pass for the whole file.
            m_error = m_reply->error() != QNetworkReply::NoError ? m_reply->errorString()
                                                                 : QStringLiteral("the answer ended early");
        } else if (m_tooLarge) {
            m_error = QStringLiteral("response too large");
        } else if (m_reply->error() != QNetworkReply::NoError && m_status == 0) {
            m_error = m_reply->errorString();
            if (m_error.isEmpty())
                m_error = QStringLiteral("network error");
        }
        emit finished();
    }

    // Matrix error bodies are a few hundred bytes; an interactive-auth answer
    // a few kilobytes.
    static constexpr qint64 kMaxErrorBodyBytes = 256 * 1024;
    static constexpr qint64 kStreamBufferBytes = 256 * 1024;

    QPointer<QNetworkReply> m_reply;
    qint64 m_maxBytes;
    std::function<bool(QByteArrayView)> m_sink;
    qint64 m_streamed = 0;
    bool m_sinkFailed = false;
    bool m_done = false;
    bool m_tooLarge = false;
    int m_errorStatus = 0;
    bool m_errorBodyCut = false;
    int m_status = 0;
    QByteArray m_body;
    QList<QNetworkReply::RawHeaderPair> m_headers;
    QString m_error;
};

} // namespace

QtHttpTransport::QtHttpTransport(QNetworkAccessManager *manager) : m_manager(manager)
{
    if (!m_manager) {
        m_owned = std::make_unique<QNetworkAccessManager>();
        m_manager = m_owned.get();
    }
}

QtHttpTransport::~QtHttpTransport() = default;

std::unique_ptr<HttpReply> QtHttpTransport::send(const HttpRequest &request)
{
    QNetworkRequest req(request.url);
    // Redirects of API calls are not followed: a homeserver never needs them
    // and following them could carry the access token elsewhere.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    for (const auto &[name, value] : request.headers)
        req.setRawHeader(name, value);
    QNetworkReply *reply = nullptr;
    if (request.bodyDevice) {
        // Announced, so the network reads the device as it sends instead of
        // buffering all of it first to learn its length.
        req.setHeader(QNetworkRequest::ContentLengthHeader, request.bodyDeviceSize);
        // A device read in one pass (the encrypting reader) would otherwise
        // be copied whole into memory first, so that it could be sent again.
        req.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        reply = m_manager->sendCustomRequest(req, request.method, request.bodyDevice.get());
        auto made = std::make_unique<QtHttpReply>(reply, request.maxResponseBytes, request.bodySink);
        made->keepBody(request.bodyDevice);
        return made;
    }
    if (request.body.isEmpty() && (request.method == "GET" || request.method == "DELETE"))
        reply = m_manager->sendCustomRequest(req, request.method);
    else
        reply = m_manager->sendCustomRequest(req, request.method, request.body);
    return std::make_unique<QtHttpReply>(reply, request.maxResponseBytes, request.bodySink);
}

} // namespace quelt::matrix
