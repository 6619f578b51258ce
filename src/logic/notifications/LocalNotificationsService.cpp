#include "LocalNotificationsService.h"

#include "ClientRoomEventSource.h"
#include "Clock.h"
#include "MarkdownText.h"
#include "Matrix.h"
#include "MatrixEventLoaders.h"
#include "MatrixQueltLocalizations.h"
#include "Room.h"
#include "S.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QSettings>

#include <stdexcept>

namespace quelt {

namespace {

Q_LOGGING_CATEGORY(lcNotificationPoll, "quelt.notifications.poll", QtWarningMsg)

LocalNotificationsService *g_instance = nullptr;

const QString kHideDetailsKey = QStringLiteral("hide_notifications_details");

QString describe(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace

LocalNotificationsService *LocalNotificationsService::instance()
{
    return g_instance;
}

void LocalNotificationsService::setInstance(LocalNotificationsService *service)
{
    g_instance = service;
}

LocalNotificationsService::LocalNotificationsService(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_clock(m_options.clock ? *m_options.clock : Clock::system())
{
    if (!m_options.facility)
        throw std::invalid_argument("local notifications need a toast facility");
    if (!m_options.clients)
        m_options.clients = [] { return Matrix::instance().loggedInClients(); };
    if (!m_options.isDirectChat)
        m_options.isDirectChat = [](const matrix::MatrixClient &client, const QString &roomId) {
            return Matrix::instance().isDirectChat(client, roomId);
        };
    if (!m_options.eventSource) {
        m_options.eventSource = [](matrix::MatrixClient &client) -> std::unique_ptr<IRoomEventSource> {
            return std::make_unique<ClientRoomEventSource>(client);
        };
    }
}

LocalNotificationsService::~LocalNotificationsService()
{
    *m_alive = false;
    if (g_instance == this)
        g_instance = nullptr;
}

void LocalNotificationsService::didChangeAppLifecycleState(Qt::ApplicationState state)
{
    if (state == Qt::ApplicationActive)
        stopPoll();
    else
        startPoll();
}

bool LocalNotificationsService::isPollActive() const
{
    return m_timer && m_timer->isActive();
}

void LocalNotificationsService::startPoll()
{
    if (isPollActive())
        return;
    m_timer = m_clock.createTimer(this);
    m_timer->setSingleShot(false);
    connect(m_timer.get(), &ClockTimer::timeout, this, [this] {
        if (!m_polling)
            poll();
    });
    m_timer->start(kPollInterval);
}

void LocalNotificationsService::stopPoll()
{
    if (isPollActive())
        m_timer->stop();
}

QCoro::Task<> LocalNotificationsService::poll()
{
    if (m_polling)
        co_return;
    m_polling = true;
    const auto alive = m_alive;
    int unreadTotal = 0;
    try {
        // An account may go away while an earlier one is being polled.
        QList<QPointer<matrix::MatrixClient>> clients;
        for (matrix::MatrixClient *client : m_options.clients())
            clients.append(client);
        for (const auto &client : clients) {
            if (!client)
                continue;
            try {
                co_await pollClient(client, unreadTotal);
            } catch (...) {
                qCWarning(lcNotificationPoll).noquote() << "Poll client error:" << describe(std::current_exception());
            }
            if (!*alive)
                co_return;
        }
        if (unreadTotal == 0 && m_options.facility->activeCount() > 0)
            m_options.facility->removeAll();
    } catch (...) {
        qCWarning(lcNotificationPoll).noquote() << "Poll error:" << describe(std::current_exception());
    }
    if (!*alive)
        co_return;
    m_polling = false;
    emit pollFinished();
}

QCoro::Task<> LocalNotificationsService::pollClient(matrix::MatrixClient *rawClient, int &unreadTotal)
{
    QPointer<matrix::MatrixClient> client(rawClient);
    const auto alive = m_alive;
    // Default arguments would be temporaries inside the await; start the task first.
    QCoro::Task<matrix::NotificationsPage> request = client->getNotifications();
    const matrix::NotificationsPage page = co_await std::move(request);
    if (!*alive || !client)
        co_return;

    QList<matrix::Notification> fresh;
    QSet<QString> taken;
    for (const auto &notification : page.notifications) {
        if (notification.read)
            continue;
        ++unreadTotal;
        if (!notification.event)
            continue;
        const QString &eventId = notification.event->eventId;
        if (m_seen.contains(eventId) || taken.contains(eventId))
            continue;
        taken.insert(eventId);
        fresh.append(notification);
    }

    // An event counts as seen only once it has been dealt with: a toast that
    // the system refused, or a lookup that failed, is tried again next poll.
    for (const auto &notification : fresh) {
        const QString roomId = notification.roomId;
        const QString eventId = notification.event->eventId;
        // Decrypted by the client, or marked when it cannot be.
        QCoro::Task<std::optional<matrix::MatrixEvent>> lookup = client->findEvent(roomId, eventId);
        std::optional<matrix::MatrixEvent> event = co_await std::move(lookup);
        if (!*alive || !client)
            co_return;
        if (!event) {
            m_seen.insert(eventId);
            continue;
        }
        if (event->type.startsWith(QLatin1String("m.call"))) {
            m_seen.insert(eventId);
            continue;
        }
        const NotificationPayload payload{roomId, eventId};
        QCoro::Task<> shown = isNotificationsDetailsHidden() ? showSecureLocalNotification(payload)
                                                             : showLocalNotification(*client, *event, payload);
        co_await std::move(shown);
        if (!*alive)
            co_return;
        m_seen.insert(eventId);
    }
}

QCoro::Task<> LocalNotificationsService::showLocalNotification(matrix::MatrixClient &client,
                                                               matrix::MatrixEvent event,
                                                               NotificationPayload payload)
{
    QPointer<matrix::MatrixClient> guard(&client);
    const auto alive = m_alive;
    const QString roomId = event.roomId.isEmpty() ? payload.roomId : event.roomId;
    const bool isDirect = m_options.isDirectChat(client, roomId);
    const matrix::Room *room = client.room(roomId);
    const QString ownUserId = client.userId();

    QString body;
    if (event.type == QLatin1String("m.reaction") &&
        event.messageType() == QLatin1String("m.quelt.wallet.donate") && room) {
        auto source = m_options.eventSource(client);
        body = co_await MatrixEventLoaders::calcLocalizedDonateBody(event, *room, ownUserId, isDirect, *source);
        if (!*alive || !guard)
            throw std::runtime_error("the account or the notification service went away");
        room = guard->room(roomId);
    } else if (event.type == QLatin1String("m.room.encrypted")) {
        body = S().notification_message_new_message();
    } else {
        MatrixQueltLocalizations::BodyOptions options;
        const QString text = MatrixQueltLocalizations::eventBody(event, room, ownUserId, options);
        options.withSenderName = !isDirect;
        const QString withName = MatrixQueltLocalizations::eventBody(event, room, ownUserId, options);
        // Only the message's own text is markdown; the sender's name stays as it is.
        const QString prefix = withName.endsWith(text) ? withName.chopped(text.size()) : QString();
        body = prefix + MarkdownText::toPlainText(text);
    }

    QString title;
    if (room) {
        title = MatrixQueltLocalizations::roomDisplayName(*room, ownUserId, client.directChatPartner(roomId));
    } else {
        const matrix::Room empty(roomId);
        title = MatrixQueltLocalizations::roomDisplayName(empty, ownUserId, client.directChatPartner(roomId));
    }

    ToastRequest request{notificationId(roomId), title, body, payload.toJson()};
    QCoro::Task<> shown = m_options.facility->show(std::move(request));
    co_await std::move(shown);
}

QCoro::Task<> LocalNotificationsService::showSecureLocalNotification(NotificationPayload payload)
{
    ToastRequest request{notificationId(payload.roomId), QStringLiteral("Quelt"),
                         S().notification_message_new_message(), payload.toJson()};
    QCoro::Task<> shown = m_options.facility->show(std::move(request));
    co_await std::move(shown);
}

bool LocalNotificationsService::isNotificationsDetailsHidden() const
{
    if (!m_options.preferences)
        return false;
    m_options.preferences->sync();
    return m_options.preferences->value(kHideDetailsKey, false).toBool();
}

} // namespace quelt
