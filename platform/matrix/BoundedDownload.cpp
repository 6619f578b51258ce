#include "BoundedDownload.h"

#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

namespace quelt::matrix {

namespace {

// What the network layer may hold of a body before we take it: small, so
// that a server faster than our reading waits instead of filling memory.
constexpr qint64 kReadBuffer = 256 * 1024;

} // namespace

BoundedDownload::BoundedDownload(QNetworkAccessManager *network, QNetworkRequest request, DownloadLimits limits,
                                 QIODevice *sink, QObject *parent)
    : QObject(parent)
    , m_network(network)
    , m_request(std::move(request))
    , m_limits(limits)
    , m_sink(sink)
{
}

BoundedDownload::~BoundedDownload()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

qint64 BoundedDownload::cap() const { return m_status >= 400 ? m_limits.maxErrorBytes : m_limits.maxBytes; }

void BoundedDownload::start()
{
    if (m_done || m_reply)
        return;
    m_request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Our own timers decide: Qt's transfer time-out restarts with every byte,
    // so a server that sends one byte a second never meets it.
    m_request.setTransferTimeout(0);
    m_deadline = new QTimer(this);
    m_deadline->setSingleShot(true);
    connect(m_deadline, &QTimer::timeout, this, [this] {
        finish(Outcome::TimedOut, QStringLiteral("the download took longer than %1 ms").arg(m_limits.deadline.count()));
    });
    m_idle = new QTimer(this);
    m_idle->setSingleShot(true);
    connect(m_idle, &QTimer::timeout, this, [this] {
        finish(Outcome::TimedOut, QStringLiteral("no data for %1 ms").arg(m_limits.idle.count()));
    });
    m_deadline->start(m_limits.deadline);
    m_idle->start(m_limits.idle);

    QNetworkReply *reply = m_network->get(m_request);
    m_reply = reply;
    reply->setReadBufferSize(kReadBuffer);
    connect(reply, &QNetworkReply::metaDataChanged, this, &BoundedDownload::onMetaData);
    connect(reply, &QNetworkReply::readyRead, this, &BoundedDownload::onReadyRead);
    connect(reply, &QNetworkReply::finished, this, [this] {
        if (m_done)
            return;
        onMetaData();
        onReadyRead();
        if (m_done)
            return;
        if (m_reply->error() != QNetworkReply::NoError && m_status == 0) {
            finish(Outcome::Failed, m_reply->errorString());
            return;
        }
        if (m_status >= 300 && m_status < 400) {
            const QUrl target = m_reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
            if (target.isValid())
                m_redirect = m_request.url().resolved(target);
        }
        finish(Outcome::Done);
    });
}

void BoundedDownload::onMetaData()
{
    if (m_done || !m_reply)
        return;
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid())
        m_status = status.toInt();
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    bool known = false;
    const qint64 announced = length.toLongLong(&known);
    if (known && announced > cap())
        finish(Outcome::TooLarge, QStringLiteral("the answer announces %1 bytes, more than the %2 allowed")
                                      .arg(announced)
                                      .arg(cap()));
}

void BoundedDownload::onReadyRead()
{
    if (m_done || !m_reply)
        return;
    const qint64 available = m_reply->bytesAvailable();
    if (available <= 0)
        return;
    m_idle->start(m_limits.idle);
    const qint64 room = cap() - m_read;
    if (available > room) {
        finish(Outcome::TooLarge, QStringLiteral("the answer is longer than the %1 bytes allowed").arg(cap()));
        return;
    }
    const QByteArray chunk = m_reply->read(available);
    m_read += chunk.size();
    // Error bodies always stay in memory (they are small by their cap); a
    // successful one goes to the sink when there is one.
    if (m_sink && m_status < 300) {
        if (m_sink->write(chunk) != chunk.size()) {
            finish(Outcome::Failed, m_sink->errorString());
            return;
        }
    } else {
        m_body.append(chunk);
    }
}

void BoundedDownload::finish(Outcome outcome, const QString &error)
{
    if (m_done)
        return;
    m_done = true;
    m_outcome = outcome;
    m_error = error;
    if (m_deadline)
        m_deadline->stop();
    if (m_idle)
        m_idle->stop();
    if (QNetworkReply *reply = m_reply) {
        m_reply = nullptr;
        reply->disconnect(this);
        if (!reply->isFinished())
            reply->abort();
        reply->deleteLater();
    }
    emit finished();
}

void BoundedDownload::abort() { finish(Outcome::Cancelled, QStringLiteral("cancelled")); }

void DownloadQueue::run(std::function<void(std::function<void()>)> job)
{
    m_waiting.push_back(std::move(job));
    startNext();
}

void DownloadQueue::startNext()
{
    while (m_running < m_limit && !m_waiting.empty()) {
        auto job = std::move(m_waiting.front());
        m_waiting.pop_front();
        ++m_running;
        auto released = std::make_shared<bool>(false);
        std::weak_ptr<bool> alive = m_alive;
        job([this, alive, released] {
            if (*released || alive.expired() || !*alive.lock())
                return;
            *released = true;
            --m_running;
            startNext();
        });
    }
}

} // namespace quelt::matrix
