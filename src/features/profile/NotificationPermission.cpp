/*
 * Answers the permission question with one asynchronous call to the bus daemon rather than to the
 * notification service, so asking does not start that service.
 */
#include "NotificationPermission.h"

#include <QCoroDBusPendingCall>
#include <QDBusMessage>
#include <QDBusPendingCall>

namespace quelt::profile {

QCoro::Task<std::optional<NotificationPermissionStatus>> FreedesktopNotificationPermission::status()
{
    // No connection is a definite Denied, unlike a failed reply further down, which gives no
    // status.
    if (!m_options.connection.isConnected())
        co_return NotificationPermissionStatus::Denied;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                       QStringLiteral("/org/freedesktop/DBus"),
                                                       QStringLiteral("org.freedesktop.DBus"),
                                                       QStringLiteral("NameHasOwner"));
    call << m_options.service;
    QDBusPendingCall pending = m_options.connection.asyncCall(call, m_options.timeoutMs);
    auto awaitable = qCoro(pending);
    const QDBusMessage reply = co_await awaitable.waitForFinished();
    // A call unanswered after timeoutMs, 2000 by default, comes back as an error message and ends
    // here without a status.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        co_return std::nullopt;
    co_return reply.arguments().constFirst().toBool() ? NotificationPermissionStatus::Granted
                                                      : NotificationPermissionStatus::Denied;
}

} // namespace quelt::profile
