#pragma once

#include "WalletSignOutSteps.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace quelt {
class AuthManager;
class IMediaStorage;
} // namespace quelt

namespace quelt::profile {

// The account deactivation. The password is proven first, with nothing
// changed yet. The wallet's homeserver registry entries (Ethereum and Tron)
// need the session the deactivation ends, so they are removed just before
// the request; everything kept on this device (keystore, accounts, stores,
// the local chain accounts, the attachment cache) is wiped only once the
// server has confirmed, and only this account's part of it while another
// account stays signed in. A refusal or failure wipes nothing and is told.
// One run at a time.
class DeactivateUserModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the profile popup")
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
public:
    // What the wallet does around the request, while its layer runs.
    struct WalletSteps {
        // Removals from the homeserver's registry; their failures are only logged.
        std::function<QCoro::Task<>()> unbindEthereum;
        std::function<QCoro::Task<>()> unbindTron;
        // The device's wallet data, as signing out removes it.
        WalletSignOutSteps wipe;
    };
    struct Services {
        // The signed-in user; empty when there is none.
        std::function<QString()> userId;
        // Proves the password without changing the account.
        std::function<QCoro::Task<>(QString password)> checkPassword;
        std::function<QCoro::Task<>(QString password)> deactivate;
        std::shared_ptr<IMediaStorage> media;
        // Signs the account out once it is gone (switches or leaves the scope).
        std::function<QCoro::Task<>()> logout;
        // Whether another account stays signed in after this one.
        std::function<bool()> othersSignedIn;
        // Asked once the password is proven: nothing unless the homeserver
        // offers the blockchain extension and the wallet layer runs.
        std::function<std::optional<WalletSteps>()> wallet;
    };
    DeactivateUserModel(Services services, QObject *parent = nullptr);

    bool running() const { return m_running; }
    // An empty password does nothing; so does a call while a run is on.
    Q_INVOKABLE void deactivate(const QString &password);

    // The text a failure shows: the server's message, else its printed form.
    static QString failureText(const std::exception_ptr &error);

signals:
    void runningChanged();
    void failed(const QString &text);
    void deactivated();

private:
    static QCoro::Task<> run(QPointer<DeactivateUserModel> self, Services services, QString password);
    void finish(std::exception_ptr failure);

    Services m_services;
    bool m_running = false;
};

} // namespace quelt::profile
