#include "FakeNotificationServer.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>

namespace quelt::test {

namespace {
int g_serverCount = 0;
}

FakeNotificationServer::FakeNotificationServer()
{
    ++g_serverCount;
    m_connectionName = QStringLiteral("fake-notifications-%1").arg(g_serverCount);
    m_serviceName = QStringLiteral("org.quelt.test.Notifications.p%1.n%2")
                        .arg(QCoreApplication::applicationPid())
                        .arg(g_serverCount);
}

FakeNotificationServer::~FakeNotificationServer()
{
    if (m_connection.isConnected()) {
        m_connection.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        m_connection.unregisterService(m_serviceName);
    }
    QDBusConnection::disconnectFromBus(m_connectionName);
}

bool FakeNotificationServer::start()
{
    m_connection = QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName);
    if (!m_connection.isConnected())
        return false;
    return m_connection.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                       QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) &&
           m_connection.registerService(m_serviceName);
}

uint FakeNotificationServer::Notify(const QString &appName, uint replacesId, const QString &, const QString &summary,
                                    const QString &body, const QStringList &actions, const QVariantMap &, int)
{
    if (refuse) {
        sendErrorReply(QDBusError::Failed, QStringLiteral("toasts are switched off"));
        return 0;
    }
    const uint id = replacesId != 0 && onScreen.contains(replacesId) ? replacesId : m_nextId++;
    if (!onScreen.contains(id))
        onScreen.append(id);
    toasts.append(Toast{appName, replacesId, summary, body, actions, id});
    return id;
}

void FakeNotificationServer::CloseNotification(uint id)
{
    closedByClient.append(id);
    if (onScreen.removeAll(id) > 0)
        emit NotificationClosed(id, 3);
}

QStringList FakeNotificationServer::GetCapabilities()
{
    return capabilities;
}

void FakeNotificationServer::click(uint id, const QString &action)
{
    emit ActionInvoked(id, action);
}

void FakeNotificationServer::dismiss(uint id)
{
    if (onScreen.removeAll(id) > 0)
        emit NotificationClosed(id, 2);
}

} // namespace quelt::test
