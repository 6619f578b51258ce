#pragma once

#include "WalletAddTypes.h"

#include <QCoroTask>
#include <QStringList>

namespace quelt {

// What the import and create flows need of the wallet layer, the homeserver
// and the device.
class IWalletAddRepository {
public:
    virtual ~IWalletAddRepository() = default;

    // Completes when the homeserver accepts the password for the signed-in
    // user; WalletAddException(passwordCheckLimitExceeded) when it limits
    // the rate; the underlying error otherwise.
    virtual QCoro::Task<> checkPassword(QString password) = 0;
    virtual bool biometryAvailable() const = 0;
    virtual bool biometryEnabled() const = 0;
    // Whether the device's biometrics include face recognition.
    virtual QCoro::Task<bool> useFaceBiometry() = 0;
    // Never fails: a refusal leaves biometric unlock off.
    virtual QCoro::Task<> enableBiometry() = 0;

    virtual QCoro::Task<WalletAddResult> addAccountWallet(QString password, QStringList phrase) = 0;
    virtual QCoro::Task<> addDefaultEverTokens(QString address) = 0;
    virtual QCoro::Task<> connectEverWallet(QString address, QString password, QString publicKey) = 0;
    virtual QCoro::Task<> saveCredentials(QString password, QStringList phrase) = 0;
    virtual QCoro::Task<> unlock(QString password) = 0;
};

} // namespace quelt
