#include "ChainHttp.h"

#include "ChainError.h"

#include <QJsonDocument>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>

#include <QCoroNetworkReply>

Q_LOGGING_CATEGORY(lcChainHttp, "quelt.chains.http")

namespace quelt::chains {

namespace {

struct ReplyDeleter {
    void operator()(QNetworkReply *reply) const
    {
        if (reply)
            reply->deleteLater();
    }
};

} // namespace

ChainHttp::ChainHttp(QNetworkAccessManager *manager, Clock &clock, std::chrono::milliseconds timeout)
    : m_manager(manager), m_clock(clock), m_timeout(timeout)
{
    if (!m_manager) {
        m_owned = std::make_unique<QNetworkAccessManager>();
        m_manager = m_owned.get();
    }
}

ChainHttp::~ChainHttp() = default;

QString ChainHttp::loggableUrl(const QUrl &url, const QString &secret)
{
    QString text = url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
    if (!secret.isEmpty())
        text.replace(secret, QStringLiteral("<redacted>"));
    return text;
}

QString ChainHttp::decodeBody(const QByteArray &body, const QByteArray &contentType)
{
    for (const QByteArray &part : contentType.split(';')) {
        const QByteArray param = part.trimmed();
        if (!param.toLower().startsWith("charset="))
            continue;
        QByteArray name = param.mid(8).trimmed();
        if (name.startsWith('"') && name.endsWith('"') && name.size() >= 2)
            name = name.mid(1, name.size() - 2);
        QStringDecoder decoder(name.constData());
        if (decoder.isValid())
            return decoder.decode(body);
        break;
    }
    return QString::fromUtf8(body);
}

QCoro::Task<QJsonObject> ChainHttp::send(ChainHttpRequest request)
{
    // Nothing of this object is read once the answer is awaited: an owner
    // that is gone by then does not take this call down with it.
    const QString shownUrl = loggableUrl(request.url, request.urlSecret);
    const auto timeout = m_timeout;
    qCDebug(lcChainHttp) << request.method << shownUrl;

    QNetworkRequest networkRequest(request.url);
    for (const auto &[name, value] : request.headers)
        networkRequest.setRawHeader(name, value);
    const std::unique_ptr<QNetworkReply, ReplyDeleter> reply(
        request.method == "GET" ? m_manager->get(networkRequest)
                                : m_manager->sendCustomRequest(networkRequest, request.method, request.body));

    const auto timedOut = std::make_shared<bool>(false);
    const std::unique_ptr<ClockTimer> timer = m_clock.createTimer();
    timer->setSingleShot(true);
    QNetworkReply *raw = reply.get();
    QObject::connect(timer.get(), &ClockTimer::timeout, raw, [raw, timedOut] {
        *timedOut = true;
        raw->abort();
    });
    timer->start(timeout);
    if (!reply->isFinished())
        co_await qCoro(raw).waitForFinished();
    timer->stop();

    if (*timedOut) {
        qCWarning(lcChainHttp) << request.method << shownUrl << "timed out";
        throw ChainError(ChainError::Kind::Timeout,
                         QStringLiteral("%1 gave no answer within %2 s").arg(request.url.host()).arg(timeout.count() / 1000));
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->readAll();
    if (status == 0) {
        // Qt's error texts may quote the whole URL, access key included.
        QString reason = reply->errorString();
        if (!request.urlSecret.isEmpty())
            reason.replace(request.urlSecret, QStringLiteral("<redacted>"));
        qCWarning(lcChainHttp) << request.method << shownUrl << "failed:" << reason;
        throw ChainError(ChainError::Kind::Network,
                         QStringLiteral("%1 could not be reached: %2").arg(request.url.host(), reason));
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(
        decodeBody(body, reply->header(QNetworkRequest::ContentTypeHeader).toByteArray()).toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        qCWarning(lcChainHttp) << request.method << shownUrl << "answered HTTP" << status << "without a JSON object";
        throw ChainError(status >= 200 && status < 300 ? ChainError::Kind::BadReply : ChainError::Kind::Network,
                         QStringLiteral("%1 answered HTTP %2 without a JSON object").arg(request.url.host()).arg(status));
    }
    co_return document.object();
}

} // namespace quelt::chains
