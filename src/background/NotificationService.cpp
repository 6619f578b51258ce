#include "NotificationService.h"

#include "BackgroundLog.h"

#include <ClientEndpoints.h>
#include <SessionAuthorizer.h>
#include <SignalAwaiter.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

#include <QCoroNetworkReply>

#include <exception>
#include <stdexcept>

namespace quelt::background {

namespace {

QString describe(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

} // namespace

NotificationService::NotificationService(BackgroundService &service, QNetworkAccessManager &network, Clock &clock,
                                         Options options, QObject *parent)
    : QObject(parent), m_service(service), m_network(network), m_clock(clock), m_options(options)
{
}

NotificationService::~NotificationService() = default;

void NotificationService::startPoll()
{
    m_timer = m_clock.createTimer(this);
    connect(m_timer.get(), &ClockTimer::timeout, this, [this] {
        // A tick that finds a poll still waiting is skipped.
        if (m_polling)
            return;
        auto running = poll();
        Q_UNUSED(running);
    });
    m_timer->start(pollInterval);
}

QCoro::Task<> NotificationService::poll()
{
    QPointer<NotificationService> self(this);
    m_polling = true;
    BackgroundService &service = m_service;
    std::exception_ptr failure;
    try {
        const BooleanValue enabled = co_await service.isPollEnabled();
        if (self && enabled.value == true) {
            const Auth auth = co_await service.getAuth();
            std::optional<std::vector<Notification>> notifications;
            if (self)
                notifications = co_await self->getNotifications(auth);
            if (self && notifications) {
                QSet<QString> listed;
                for (const Notification &notification : *notifications)
                    listed.insert(notification.eventId);
                // Keep only ids the server still lists, so the set stays as
                // small as the server's page.
                if (!m_seen.isEmpty()) {
                    for (auto it = m_seen.begin(); it != m_seen.end();)
                        it = listed.contains(*it) ? std::next(it) : m_seen.erase(it);
                }
                qint64 fresh = 0;
                for (const Notification &notification : *notifications) {
                    if (!notification.read && !m_seen.contains(notification.eventId)) {
                        m_seen.insert(notification.eventId);
                        ++fresh;
                    }
                }
                if (fresh > 0) {
                    const NotifyMessage message{QStringLiteral("Quelt"), QStringLiteral("New message"), fresh};
                    co_await service.notify(message);
                }
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        qCWarning(lcBackground).noquote() << "Poll error:" << describe(failure);
    if (self) {
        self->m_polling = false;
        emit self->pollFinished();
    }
}

QCoro::Task<std::optional<std::vector<NotificationService::Notification>>>
NotificationService::getNotifications(Auth auth)
{
    if (!auth.homeserverUrl || !auth.accessToken) {
        qCWarning(lcBackground) << "Server or token empty";
        co_return std::nullopt;
    }
    const QUrl homeserver(*auth.homeserverUrl);
    QNetworkRequest request(matrix::notificationsUrl(homeserver));
    if (!matrix::SessionAuthorizer::forCredentials(homeserver, *auth.accessToken).authorize(request)) {
        qCWarning(lcBackground) << "Notifications not fetched: the server address is unusable";
        co_return std::nullopt;
    }
    request.setTransferTimeout(int(m_options.requestTimeout.count()));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    const qint64 maxBytes = m_options.maxResponseBytes;

    // The reply belongs to the network manager, which may go first.
    QPointer<QNetworkReply> reply = m_network.get(request);
    QNetworkReply *pending = reply;
    // Stop reading a body that grows beyond the limit.
    connect(pending, &QNetworkReply::downloadProgress, pending, [pending, maxBytes](qint64 received, qint64) {
        if (received > maxBytes)
            pending->abort();
    });
    // The transfer time-out above ends a stalled request. A reply destroyed
    // unfinished (its network manager went first) resumes this too, so the
    // poll never stays suspended for good.
    const std::chrono::milliseconds noLimit(-1);
    if (!pending->isFinished())
        co_await SignalAwaiter(pending, &QNetworkReply::finished, noLimit);
    if (!reply)
        co_return std::nullopt;
    reply->deleteLater();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200 || reply->error() != QNetworkReply::NoError) {
        const QString reason = status ? QString::number(status) + QLatin1Char(' ') +
                                            reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString()
                                      : reply->errorString();
        qCWarning(lcBackground).noquote() << "Invalid response:" << reason;
        co_return std::nullopt;
    }
    const QByteArray body = reply->readAll();
    co_return parseNotifications(body);
}

std::vector<NotificationService::Notification> NotificationService::parseNotifications(const QByteArray &body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw std::runtime_error("notifications response is not a JSON object");
    const QJsonValue list = document.object().value(QLatin1String("notifications"));
    if (!list.isArray())
        throw std::runtime_error("notifications response without a notifications list");
    std::vector<Notification> notifications;
    for (const QJsonValue &entry : list.toArray()) {
        const QJsonObject object = entry.toObject();
        const QString eventId = object.value(QLatin1String("event")).toObject().value(QLatin1String("event_id")).toString();
        if (eventId.isEmpty())
            continue;
        notifications.push_back({eventId, object.value(QLatin1String("read")).toBool()});
    }
    return notifications;
}

} // namespace quelt::background
