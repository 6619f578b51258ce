#pragma once

#include "SecureBootstrapRestoreStatus.h"
#include "secrets/BootstrapState.h"

#include <QCoroTask>
#include <QPointer>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace quelt::matrix {
class UiaRequest;
}

namespace quelt {

// Either the new recovery key or the auth request the server raised first.
struct SecureBootstrapCreateRecoveryKeyResult {
    std::optional<QString> recoveryKey;
    QPointer<matrix::UiaRequest> request;

    // For logs: the key is masked, the request shows its first next stage.
    QString toString() const;
};

// Drives the key bootstrap of one Matrix client: unlocking existing secret
// storage with a recovery key, creating the first key, or replacing
// everything when the key is lost.
class ISecureBootstrapRepository {
public:
    virtual ~ISecureBootstrapRepository() = default;

    // A fresh bootstrap replaces the kept one; throws without encryption.
    virtual void createBootstrap() = 0;
    virtual matrix::BootstrapStep initBootstrapState() const = 0;
    // Reads the account's secret storage, cross-signing and key backup from
    // the server, then answers as initBootstrapState: the client's own copy
    // is empty right after a sign-in.
    virtual QCoro::Task<matrix::BootstrapStep> loadBootstrapState() { co_return initBootstrapState(); }
    // After loadBootstrapState: the server holds secret storage,
    // cross-signing or a key backup for the account.
    virtual bool accountHasKeys() const { return false; }
    // This device holds the key of the account's key backup (a recovery key
    // was entered here, or the key came with the sign-in): old messages
    // open here without the key being asked again.
    virtual bool deviceUnlocked() const { return false; }
    // The restore of the message keys an unlock starts; `listener` hears
    // each change while this repository lives.
    virtual SecureBootstrapRestoreStatus restoreStatus() const { return {}; }
    virtual void setRestoreListener(std::function<void()> listener) { Q_UNUSED(listener); }
    // From "wipe storage?": ends at "existing storage opened" or "new storage?".
    virtual QCoro::Task<matrix::BootstrapStep> initExists() = 0;
    virtual QCoro::Task<> unlock(QString recoveryKey) = 0;
    virtual QCoro::Task<SecureBootstrapCreateRecoveryKeyResult> createRecoveryKey(bool createNewBootstrap) = 0;
    virtual QCoro::Task<std::optional<QString>> createRecoveryKeyPassword(QString password,
                                                                           QPointer<matrix::UiaRequest> request) = 0;
    virtual QCoro::Task<std::optional<QString>> createRecoveryKeySso(QPointer<matrix::UiaRequest> request) = 0;
    virtual QCoro::Task<QPointer<matrix::UiaRequest>> recoverKeys() = 0;
    virtual QCoro::Task<std::optional<QString>> recoverPassword(QString password,
                                                                 QPointer<matrix::UiaRequest> request) = 0;
    virtual QCoro::Task<std::optional<QString>> recoverSso(QPointer<matrix::UiaRequest> request) = 0;
    virtual QCoro::Task<> recoverRequestSso(QPointer<matrix::UiaRequest> request) = 0;
    virtual QCoro::Task<std::optional<QString>> recoveryKey() = 0;
    virtual QCoro::Task<> storeRecoveryKey(QString key) = 0;
};

} // namespace quelt
