#pragma once

#include "BootstrapState.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <stdexcept>

namespace quelt::matrix {

class AccountSecrets;

// An answer that does not fit the dialogue's current state.
class BootstrapException : public std::runtime_error {
public:
    BootstrapException(BootstrapStep state, const QString &message)
        : std::runtime_error(message.toStdString()), m_state(state)
    {
    }
    BootstrapStep state() const { return m_state; }

private:
    BootstrapStep m_state;
};

// The dialogue that sets up, opens or replaces secret storage, cross-signing
// and the key backup of one account. After every step it reports a state
// to its one callback and waits for the matching answer; steps run
// asynchronously and end in a new state, Error or Done (both final).
class SecureBootstrap : public QObject {
    Q_OBJECT
public:
    using StateCallback = std::function<void(const BootstrapState &)>;

    // Starts at AskWipeSecretStorage when the account holds secrets, else
    // at AskNewSecretStorage. The account's secrets object must have the
    // device's encryption.
    explicit SecureBootstrap(AccountSecrets &secrets, QObject *parent = nullptr);
    ~SecureBootstrap() override;

    // What the server holds for the account, as readAccount found it.
    struct AccountKeys {
        bool secretStorage = false;
        bool crossSigning = false;
        bool keyBackup = false;
        bool any() const { return secretStorage || crossSigning || keyBackup; }
    };

    // Reads the account's secret storage, cross-signing and key backup
    // from the server and, while no answer was given yet, sets the first
    // state from them. The constructor judges by the client's copy of the
    // account data, which is empty until the first sync after a sign-in.
    QCoro::Task<> readAccount();
    const AccountKeys &accountKeys() const { return m_accountKeys; }

    const BootstrapState &state() const { return m_state; }
    BootstrapStep step() const { return stepOf(m_state); }
    // Replaces the callback; it hears every later state.
    void setStateCallback(StateCallback callback) { m_callback = std::move(callback); }

    void wipeSecretStorage(bool wipe);
    void useExistingSecretStorage(bool use);
    void unlockedOldSecretStorage();
    void ignoreBadSecrets();
    void newSecretStorage();
    // Opens the chosen key with a recovery key or its passphrase; throws
    // SecretStorageException(InvalidKey) when neither fits.
    QCoro::Task<> unlockSecretStorage(QString recoveryKeyOrPassphrase);
    void openExistingSecretStorage();
    void wipeCrossSigning(bool wipe);
    void setupCrossSigning();
    void wipeOnlineKeyBackup(bool wipe);
    void setupOnlineKeyBackup();

    // The key made or opened by this dialogue as a recovery key; empty when
    // there is none.
    QString recoveryKey() const;
    bool hasSecretStorageKey() const { return !m_keyId.isEmpty(); }

private:
    void require(BootstrapStep step, const char *answer);
    void setState(BootstrapState state);
    // Loading, then the step; its failure ends the dialogue in Error.
    void run(std::function<QCoro::Task<BootstrapState>()> step);
    BootstrapState afterKeepingStorage() const;
    BootstrapState afterRefusingExisting() const;
    QCoro::Task<BootstrapState> crossSigningQuestion();
    BootstrapState keyBackupQuestion() const;

    AccountSecrets &m_secrets;
    QPointer<AccountSecrets> m_secretsAlive;
    BootstrapState m_state;
    StateCallback m_callback;
    QString m_keyId;
    AccountKeys m_accountKeys;
    bool m_answered = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace quelt::matrix
