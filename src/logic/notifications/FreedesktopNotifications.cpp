#include "FreedesktopNotifications.h"

#include <QCoroDBusPendingCall>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include <stdexcept>

namespace quelt {

FreedesktopNotifications::FreedesktopNotifications(Options options, QObject *parent)
    : QObject(parent), m_connection(options.connection), m_service(options.service),
      m_applicationName(options.applicationName), m_callTimeout(options.callTimeout)
{
    if (!m_connection.isConnected())
        return;
    m_connection.connect(m_service, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                         SLOT(onActionInvoked(uint, QString)));
    m_connection.connect(m_service, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                         SLOT(onNotificationClosed(uint, uint)));
}

QCoro::Task<QDBusMessage> FreedesktopNotifications::callService(QDBusMessage call, std::string refusal)
{
    QPointer<FreedesktopNotifications> self(this);
    QDBusPendingCall pending = m_connection.asyncCall(call, int(m_callTimeout.count()));
    auto awaitable = qCoro(pending);
    const QDBusMessage reply = co_await awaitable.waitForFinished();
    if (!self)
        throw std::runtime_error("the notification facility is gone");
    if (reply.type() == QDBusMessage::ErrorMessage)
        throw std::runtime_error(refusal + reply.errorName().toStdString());
    co_return reply;
}

QCoro::Task<bool> FreedesktopNotifications::bodyTakesMarkup()
{
    if (m_bodyMarkup)
        co_return *m_bodyMarkup;
    const QDBusMessage call =
        QDBusMessage::createMethodCall(m_service, kPath, kInterface, QStringLiteral("GetCapabilities"));
    const QDBusMessage reply = co_await callService(call, "the notification service answered ");
    const QStringList capabilities = reply.arguments().value(0).toStringList();
    m_bodyMarkup = capabilities.contains(QStringLiteral("body-markup"));
    co_return *m_bodyMarkup;
}

QCoro::Task<> FreedesktopNotifications::show(ToastRequest request)
{
    if (!m_connection.isConnected())
        throw std::runtime_error("no session bus");
    QPointer<FreedesktopNotifications> self(this);
    // A service that reads the body as markup would otherwise render (or
    // choke on) angle brackets that a message happens to contain.
    const bool markup = co_await bodyTakesMarkup();
    if (!self)
        throw std::runtime_error("the notification facility is gone");
    const QString body = markup ? request.body.toHtmlEscaped() : request.body;
    const uint replaces = m_serverIdBySlot.value(request.id, 0);

    QDBusMessage call = QDBusMessage::createMethodCall(m_service, kPath, kInterface, QStringLiteral("Notify"));
    call << m_applicationName << replaces << QString() << request.title << body
         << QStringList{QStringLiteral("default"), QString()} << QVariantMap{} << int(-1);
    const QDBusMessage reply = co_await callService(call, "the notification service refused the toast: ");
    const uint serverId = reply.arguments().value(0).toUInt();
    if (serverId == 0)
        throw std::runtime_error("the notification service gave no id");

    const uint previous = m_serverIdBySlot.value(request.id, 0);
    if (previous != 0 && previous != serverId)
        m_shown.remove(previous);
    m_serverIdBySlot.insert(request.id, serverId);
    m_shown.insert(serverId, Shown{request.id, request.payload});
}

void FreedesktopNotifications::removeAll()
{
    const auto ids = m_shown.keys();
    m_shown.clear();
    m_serverIdBySlot.clear();
    for (const uint id : ids) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(m_service, kPath, kInterface, QStringLiteral("CloseNotification"));
        call << id;
        m_connection.asyncCall(call, int(m_callTimeout.count()));
    }
}

void FreedesktopNotifications::forget(uint serverId)
{
    const auto it = m_shown.constFind(serverId);
    if (it == m_shown.cend())
        return;
    if (m_serverIdBySlot.value(it->slot) == serverId)
        m_serverIdBySlot.remove(it->slot);
    m_shown.erase(it);
}

void FreedesktopNotifications::onActionInvoked(uint id, const QString &actionKey)
{
    // Ids are the service's, shared by every program: only our own toasts count.
    const auto it = m_shown.constFind(id);
    if (it == m_shown.cend() || actionKey != QLatin1String("default"))
        return;
    const QString payload = it->payload;
    if (m_clickHandler)
        m_clickHandler(payload);
}

void FreedesktopNotifications::onNotificationClosed(uint id, uint)
{
    forget(id);
}

} // namespace quelt
