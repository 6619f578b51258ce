#pragma once

#include "AuthorizedStatus.h"
#include "ICheckEverRepository.h"
#include "LoginModels.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quelt {

class Clock;
class Matrix;

// The authorization status of the current account and the account flows
// that change it: adding an account, cancelling that, switching, signing
// out, a silent password login, a password change. Also knows whether the
// current homeserver offers the blockchain extension and whether the wallet
// layer runs, and starts that layer when it becomes possible. One per
// process, on the UI thread.
class AuthManager : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds homeServerCheckLimit{5000};
    static constexpr std::chrono::milliseconds web3StartLimit{5000};
    // Lets the scope that is going away finish before the next one is built.
    static constexpr std::chrono::milliseconds settleDelay{100};

    // `questServiceHost` is the host of the quest service (a setting); the
    // quest server is recognised by it.
    AuthManager(std::shared_ptr<ICheckEverRepository> checkEverRepository, Matrix &matrix,
                std::function<QCoro::Task<>()> initWeb3Di, Clock &clock, QString questServiceHost = {},
                QObject *parent = nullptr);
    ~AuthManager() override;

    // The current status; nullopt only before the first one is set.
    std::optional<AuthorizedStatus> userState() const { return m_current; }
    // The status before the last change: tells a fresh sign-in (previously
    // unauthorized) from a stored session or an account switch.
    std::optional<AuthorizedStatus> previousUserState() const { return m_previous; }
    // The status stream: `listener` first gets the current status, then every
    // change, consecutive repeats removed, always from the event loop after
    // the changing call has returned. Ends when `context` is destroyed.
    QMetaObject::Connection subscribe(QObject *context, std::function<void(AuthorizedStatus)> listener);

    bool isEver() const { return m_isEver; }
    bool web3Ready() const { return m_web3Ready; }
    // Set by the wallet layer's start-up.
    void setWeb3Ready(bool ready) { m_web3Ready = ready; }

    // Authorized when the current client is signed in, else unauthorized.
    void updateStatus();
    // Called by the sign-in flows once a login has completed.
    void markUserAsAuthorized();

    // Signs the current client in without touching the status. Failures propagate.
    QCoro::Task<LoginModels> loginSilent(QString userName, QString password, QString serverUrl);
    // Opens a client for a new account; the signed-out scope follows.
    QCoro::Task<> addAccount();
    QCoro::Task<> cancelAddAccount();
    // Switches to another account through the reload scope.
    QCoro::Task<> reloadAccount(QString clientName);
    // Signs the current account out; another signed-in account takes over,
    // else the signed-out scope follows.
    QCoro::Task<> logout();
    QCoro::Task<> changePassword(QString newPassword, QString oldPassword);
    QCoro::Task<> initWeb3IfNeed();
    // Asks at most `homeServerCheckLimit`; no answer in time counts as no.
    QCoro::Task<bool> checkHomeServerIsEver();

    bool isVenomServer() const;
    const QString &questServiceHost() const { return m_questServiceHost; }
    // "venom" on the quest server, else "ever" with the extension, else nullopt.
    std::optional<QString> web3NetworkType() const;
    std::optional<QString> currentUserId() const;

signals:
    // Every status set, repeats included, at the moment it is set.
    void statusAdded(quelt::AuthorizedStatus status);
    // The status stream for bindings: changes only, from the event loop.
    void userStateChanged(quelt::AuthorizedStatus status);
    // An account has signed out; its per-account local data (such as cached
    // decrypted attachments) must go with it.
    void accountSignedOut(const QString &userId);

private:
    void setStatus(AuthorizedStatus status);
    void startHomeServerCheck();
    // Follows the session of the current client: when the server ends it,
    // the signed-out scope opens for that account.
    void watchCurrentSession();

    std::shared_ptr<ICheckEverRepository> m_checkEverRepository;
    Matrix &m_matrix;
    std::function<QCoro::Task<>()> m_initWeb3Di;
    Clock &m_clock;
    QString m_questServiceHost;
    std::optional<AuthorizedStatus> m_current;
    std::optional<AuthorizedStatus> m_previous;
    std::optional<AuthorizedStatus> m_lastDelivered;
    bool m_isEver = false;
    bool m_web3Ready = false;
    QMetaObject::Connection m_sessionEndConnection;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace quelt
