#include "PushNotificationsManager.h"

#include "BackgroundController.h"

#include <Logger.h>
#include <MatrixClient.h>

#include <QGuiApplication>
#include <QLoggingCategory>

namespace quelt::background {

namespace {

Q_LOGGING_CATEGORY(lcPush, "quelt.push", QtWarningMsg)

QCoro::Task<> setPresenceQuietly(QPointer<matrix::MatrixClient> client, QString presence)
{
    try {
        if (client)
            co_await client->setPresence(presence);
    } catch (...) {
        qCWarning(lcPush).noquote() << "Presence not set:" << Logger::describe(std::current_exception());
    }
}

} // namespace

PushNotificationsManager::PushNotificationsManager(matrix::MatrixClient &client, BackgroundController &controller,
                                                   QObject *parent)
    : QObject(parent), m_client(&client), m_controller(&controller)
{
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        m_lifecycle = connect(app, &QGuiApplication::applicationStateChanged, this,
                              &PushNotificationsManager::didChangeAppLifecycleState);
    }
    // The host's background poll works for this account while the scope
    // lives; the session is read at each request, so a sign-out is seen.
    m_authServing = controller.serveAuth([client = m_client]() {
        return client ? client->authorizer() : matrix::SessionAuthorizer();
    });
}

PushNotificationsManager::~PushNotificationsManager()
{
    stopObservingLifecycle();
}

void PushNotificationsManager::stopObservingLifecycle()
{
    disconnect(m_lifecycle);
    if (m_controller)
        m_controller->stopServingAuth(m_authServing);
    m_authServing = 0;
}

QCoro::Task<NotificationsSettings> PushNotificationsManager::currentNotificationsSettings()
{
    co_return NotificationsSettings::FireBase;
}

QCoro::Task<> PushNotificationsManager::applyMode(Qt::ApplicationState state)
{
    QPointer<PushNotificationsManager> self(this);
    try {
        const NotificationsSettings mode = co_await currentNotificationsSettings();
        if (mode == NotificationsSettings::AndroidBackground && self && self->m_controller) {
            BackgroundController *controller = self->m_controller;
            if (state == Qt::ApplicationActive)
                co_await controller->disablePoll();
            else
                co_await controller->enablePoll();
        }
    } catch (...) {
        qCWarning(lcPush).noquote() << "Background poll not switched:" << Logger::describe(std::current_exception());
    }
}

void PushNotificationsManager::didChangeAppLifecycleState(Qt::ApplicationState state)
{
    auto mode = applyMode(state);
    Q_UNUSED(mode);

    // Inactive and hidden windows still count as active; only a suspended
    // application stops syncing.
    const bool active = state != Qt::ApplicationSuspended;
    try {
        matrix::MatrixClient *client = m_client;
        if (!client)
            return;
        if (active) {
            client->setSyncPresence(QString());
            if (!client->isSyncing())
                client->startSync();
        } else {
            client->setSyncPresence(QStringLiteral("unavailable"));
            client->stopSync();
        }
        auto presence = setPresenceQuietly(m_client, active ? QStringLiteral("online") : QStringLiteral("unavailable"));
        Q_UNUSED(presence);
    } catch (...) {
        qCWarning(lcPush).noquote() << "Presence not set:" << Logger::describe(std::current_exception());
    }
}

} // namespace quelt::background
