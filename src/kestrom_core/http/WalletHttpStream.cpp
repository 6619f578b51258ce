#include "WalletHttpStream.h"

#include "NextSignal.h"

#include <WalletCoreError.h>
#include <transport/TransportRecords.h>

#include <QCoroSignal>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <string>

namespace quelt::kestrom {

using walletcore::WalletCoreError;
using walletcore::transport::scrubUrls;

namespace {

class QtHttpStreamReply final : public HttpStreamReply {
public:
    explicit QtHttpStreamReply(QNetworkReply *reply) : m_reply(reply)
    {
        connect(reply, &QNetworkReply::metaDataChanged, this, &QtHttpStreamReply::onMetaData);
        connect(reply, &QNetworkReply::readyRead, this, [this] {
            onMetaData();
            if (!m_reply || !m_reply->isOpen())
                return;
            const QByteArray bytes = m_reply->readAll();
            if (!bytes.isEmpty())
                emit chunk(bytes);
        });
        connect(reply, &QNetworkReply::finished, this, [this] {
            onMetaData();
            const QByteArray rest = m_reply->isOpen() ? m_reply->readAll() : QByteArray();
            if (!rest.isEmpty())
                emit chunk(rest);
            if (m_reply->error() != QNetworkReply::NoError && !(m_responded && m_aborted))
                m_error = m_reply->errorString();
            if (m_aborted && m_error.isEmpty())
                m_error = QStringLiteral("aborted");
            m_finished = true;
            emit finished();
        });
    }
    ~QtHttpStreamReply() override
    {
        if (m_reply) {
            m_reply->disconnect(this);
            abortLater(m_reply);
        }
    }

    int status() const override { return m_status; }
    bool isFinished() const override { return m_finished; }
    QString transportError() const override { return m_error; }
    void abort() override
    {
        m_aborted = true;
        if (m_reply && !m_reply->isFinished()) {
            m_reply->disconnect(this);
            abortLater(m_reply);
            m_reply = nullptr;
            m_finished = true;
            if (m_error.isEmpty())
                m_error = QStringLiteral("aborted");
        }
    }

private:
    // Qt Network does not take an abort or a delete from inside the reply's
    // own signals, where a reader decides to stop: both wait for the event
    // loop. A reply its manager deleted meanwhile is not touched.
    static void abortLater(QNetworkReply *reply)
    {
        QMetaObject::invokeMethod(
            reply,
            [reply] {
                if (!reply->isFinished())
                    reply->abort();
                reply->deleteLater();
            },
            Qt::QueuedConnection);
    }

    void onMetaData()
    {
        if (m_responded)
            return;
        const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid())
            return;
        m_status = status.toInt();
        m_responded = true;
        emit responded();
    }

    QPointer<QNetworkReply> m_reply;
    int m_status = 0;
    bool m_responded = false;
    bool m_finished = false;
    bool m_aborted = false;
    QString m_error;
};

} // namespace

QtHttpStreamTransport::QtHttpStreamTransport(QNetworkAccessManager *manager) : m_manager(manager)
{
    if (!m_manager) {
        m_owned = std::make_unique<QNetworkAccessManager>();
        m_manager = m_owned.get();
    }
}

QtHttpStreamTransport::~QtHttpStreamTransport() = default;

std::unique_ptr<HttpStreamReply> QtHttpStreamTransport::open(const matrix::HttpRequest &request)
{
    QNetworkRequest req(request.url);
    // A stream goes only where it was sent.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    for (const auto &[name, value] : request.headers)
        req.setRawHeader(name, value);
    QNetworkReply *reply = m_manager->sendCustomRequest(req, request.method, request.body);
    return std::make_unique<QtHttpStreamReply>(reply);
}

WalletHttpStream::WalletHttpStream(std::unique_ptr<HttpStreamReply> reply, Clock &clock,
                                   std::chrono::milliseconds idleLimit, QString where)
    : m_reply(std::move(reply)), m_idle(clock.createTimer()), m_idleLimit(idleLimit), m_where(std::move(where))
{
    m_idle->setSingleShot(true);
    connect(m_idle.get(), &ClockTimer::timeout, this, [this] {
        end(QStringLiteral("%1 sent nothing for %2 s").arg(m_where).arg(m_idleLimit.count() / 1000));
    });
    connect(m_reply.get(), &HttpStreamReply::responded, this, &WalletHttpStream::onResponded);
    connect(m_reply.get(), &HttpStreamReply::chunk, this, [this](const QByteArray &bytes) {
        if (!m_open || m_ended)
            return;
        m_idle->start(m_idleLimit);
        emit chunk(bytes);
    });
    connect(m_reply.get(), &HttpStreamReply::finished, this, &WalletHttpStream::onFinished);
    m_idle->start(m_idleLimit);
}

WalletHttpStream::~WalletHttpStream() { cancel(); }

void WalletHttpStream::cancel()
{
    if (m_cancelled)
        return;
    m_cancelled = true;
    m_ended = true;
    m_idle->stop();
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

QCoro::Task<void> WalletHttpStream::waitUntilOpen()
{
    QPointer<WalletHttpStream> self(this);
    if (!m_open && !m_ended)
        co_await nextSignal(this, &WalletHttpStream::progressed);
    if (!self)
        throw WalletCoreError("the stream was cancelled");
    if (!self->m_open)
        throw WalletCoreError(self->m_error.isEmpty() ? std::string("the stream was cancelled")
                                                      : self->m_error.toStdString());
}

void WalletHttpStream::onResponded()
{
    if (m_ended || m_open)
        return;
    const int status = m_reply->status();
    if (status < 200 || status > 299) {
        end(QStringLiteral("%1 answered status %2").arg(m_where).arg(status));
        return;
    }
    m_open = true;
    m_idle->start(m_idleLimit);
    emit opened();
    emit progressed();
}

void WalletHttpStream::onFinished()
{
    if (m_ended)
        return;
    const QString error = m_reply->transportError();
    if (!m_open && error.isEmpty())
        end(QStringLiteral("%1 ended before it answered").arg(m_where));
    else
        end(error.isEmpty() ? QString() : QStringLiteral("the stream of %1 failed: %2").arg(m_where, scrubUrls(error)));
}

void WalletHttpStream::end(QString error)
{
    if (m_ended)
        return;
    m_ended = true;
    m_error = std::move(error);
    m_idle->stop();
    if (m_reply) {
        m_reply->disconnect(this);
        if (!m_reply->isFinished())
            m_reply->abort();
    }
    emit ended();
    emit progressed();
}

} // namespace quelt::kestrom
