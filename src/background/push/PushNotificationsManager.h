#pragma once

#include "IPushNotificationsManager.h"

#include <QObject>
#include <QPointer>

namespace quelt::matrix {
class MatrixClient;
}

namespace quelt::background {

class BackgroundController;

// Follows the application's lifecycle for the signed-in account: while the
// application is active the client syncs continuously and shows the user
// online; once it is suspended the sync loop stops and the user shows as
// unavailable. In the background-poll mode it would also switch the host's
// poll (off while in front, on otherwise); this build never uses that mode.
// While it follows the lifecycle it also answers the host's getAuth with
// this account's session, for the host's background poll.
class PushNotificationsManager : public QObject, public IPushNotificationsManager {
    Q_OBJECT
public:
    // `client`: the account that is active now. Starts following the
    // application's state changes at once.
    PushNotificationsManager(matrix::MatrixClient &client, BackgroundController &controller,
                             QObject *parent = nullptr);
    ~PushNotificationsManager() override;

    QCoro::Task<NotificationsSettings> currentNotificationsSettings() override;

    void didChangeAppLifecycleState(Qt::ApplicationState state);
    // Stops following the application's state and answering getAuth (the
    // signed-in scope does this when it goes away).
    void stopObservingLifecycle();

private:
    QCoro::Task<> applyMode(Qt::ApplicationState state);

    QPointer<matrix::MatrixClient> m_client;
    QPointer<BackgroundController> m_controller;
    QMetaObject::Connection m_lifecycle;
    int m_authServing = 0;
};

} // namespace quelt::background
