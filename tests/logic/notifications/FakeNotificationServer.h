#pragma once

// A notification service on the test session bus, under a name of its own
// and on a connection of its own, answering as a desktop's would.

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace quelt::test {

class FakeNotificationServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Toast {
        QString application;
        uint replacesId = 0;
        QString summary;
        QString body;
        QStringList actions;
        uint id = 0;
    };

    FakeNotificationServer();
    ~FakeNotificationServer() override;

    // False when there is no session bus (the test should skip).
    bool start();
    QString serviceName() const { return m_serviceName; }
    QDBusConnection connection() const { return m_connection; }

    // As the desktop does when the user clicks a toast, or closes it.
    void click(uint id, const QString &action = QStringLiteral("default"));
    void dismiss(uint id);

    QList<Toast> toasts;
    QList<uint> closedByClient;
    QList<uint> onScreen;
    bool refuse = false;
    QStringList capabilities{QStringLiteral("actions"), QStringLiteral("body")};

public slots:
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int expireTimeout);
    void CloseNotification(uint id);
    QStringList GetCapabilities();

signals:
    void ActionInvoked(uint id, const QString &actionKey);
    void NotificationClosed(uint id, uint reason);

private:
    QString m_connectionName;
    QString m_serviceName;
    QDBusConnection m_connection{QString()};
    uint m_nextId = 100;
};

} // namespace quelt::test
