#include "CrashReportClient.h"

#include <Redaction.h>

#include <QDateTime>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace quelt {

CrashReportClient::CrashReportClient(QUrl endpoint, QString release, QObject *parent)
    : QObject(parent), m_endpoint(std::move(endpoint)), m_release(std::move(release))
{
}

CrashReportClient::~CrashReportClient() = default;

QUrl CrashReportClient::endpointFrom(const QSettings &settings)
{
    return QUrl(settings.value(endpointKey, QString()).toString());
}

bool CrashReportClient::isEnabled() const
{
    return m_endpoint.isValid() && !m_endpoint.isEmpty()
        && (m_endpoint.scheme() == QLatin1String("https") || m_endpoint.scheme() == QLatin1String("http"));
}

void CrashReportClient::captureException(const QString &error, const QString &stackTrace)
{
    if (!isEnabled())
        return;
    QJsonArray breadcrumbs;
    for (const auto &crumb : std::as_const(m_breadcrumbs))
        breadcrumbs.append(crumb);
    QJsonObject body{
        {QStringLiteral("type"), QStringLiteral("exception")},
        {QStringLiteral("error"), Redaction::scrubBounded(error, maxTextChars)},
        {QStringLiteral("stackTrace"), Redaction::scrubBounded(stackTrace, maxTextChars)},
    };
    if (!breadcrumbs.isEmpty())
        body.insert(QStringLiteral("breadcrumbs"), breadcrumbs);
    send(m_hooks.beforeSend, std::move(body));
}

void CrashReportClient::addBreadcrumb(const QString &category, const QString &message)
{
    QJsonObject crumb{{QStringLiteral("category"), category},
                      {QStringLiteral("message"), Redaction::scrubBounded(message, maxTextChars)},
                      {QStringLiteral("timestamp"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)}};
    if (m_hooks.beforeBreadcrumb) {
        auto kept = m_hooks.beforeBreadcrumb(std::move(crumb));
        if (!kept)
            return;
        crumb = std::move(*kept);
    }
    m_breadcrumbs.append(crumb);
    while (m_breadcrumbs.size() > maxBreadcrumbs)
        m_breadcrumbs.removeFirst();
}

void CrashReportClient::captureTransaction(const QString &name, std::chrono::milliseconds duration)
{
    if (!isEnabled())
        return;
    const double draw = m_random ? m_random() : QRandomGenerator::global()->generateDouble();
    if (draw >= m_tracesSampleRate)
        return;
    send(m_hooks.beforeSendTransaction, QJsonObject{{QStringLiteral("type"), QStringLiteral("transaction")},
                                                    {QStringLiteral("name"), name},
                                                    {QStringLiteral("durationMs"), qint64(duration.count())}});
}

void CrashReportClient::captureFeedback(const QString &name, const QString &email, const QString &message)
{
    if (!isEnabled())
        return;
    send(m_hooks.beforeSendFeedback, QJsonObject{{QStringLiteral("type"), QStringLiteral("feedback")},
                                                 {QStringLiteral("name"), name},
                                                 {QStringLiteral("email"), email},
                                                 {QStringLiteral("message"), Redaction::scrubBounded(message, maxTextChars)}});
}

void CrashReportClient::send(const Hook &hook, QJsonObject item)
{
    if (hook) {
        auto passed = hook(std::move(item));
        if (!passed)
            return;
        item = std::move(*passed);
    }
    item.insert(QStringLiteral("release"), m_release);
    item.insert(QStringLiteral("timestamp"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    const QJsonObject &body = item;
    QNetworkRequest request(m_endpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setTransferTimeout(int(sendTimeout.count()));
    QNetworkReply *reply = m_network->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        emit reportFinished(reply->error() == QNetworkReply::NoError);
    });
}

} // namespace quelt
