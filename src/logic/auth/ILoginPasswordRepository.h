#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace quelt {

// What a password sign-in answered.
struct LoginPasswordResult {
    // The homeserver carries the blockchain extension (asked again right
    // after signing in).
    bool isEver = false;
    std::optional<QString> userId;
};

// The steps of a password sign-in and of preparing the new account, each
// on the client of the account being added.
class ILoginPasswordRepository {
public:
    virtual ~ILoginPasswordRepository() = default;

    // Signs in without changing the account status. Failures propagate as
    // the client raised them.
    virtual QCoro::Task<LoginPasswordResult> login(QString userName, QString password) = 0;
    // Starts the wallet layer and takes the services the wallet steps need;
    // no when the layer or those services are not there.
    virtual QCoro::Task<bool> initWeb3() = 0;
    // The Everscale wallet address the server binds to the user; none when
    // there is none or the lookup failed.
    virtual QCoro::Task<std::optional<QString>> checkWalletAddress(QString userId) = 0;
    // Restores the wallet of that address on this device. Failures propagate.
    virtual QCoro::Task<> addWallet(QString address, QString password) = 0;
    // Unlocks the key backup: with `checkRemote` the recovery key kept on
    // this device or else on the server, without it only the one kept on
    // this device. Failures propagate.
    virtual QCoro::Task<> unlock(QString password, bool checkRemote) = 0;
    // Hides the wallet account that is selected, when the wallet layer runs.
    virtual void cleanWalletAccount() = 0;
    // The new client becomes the active one and the status signed in, which
    // switches the application to the signed-in scope. Started, not awaited.
    virtual void updateLoginStatus() = 0;
};

} // namespace quelt
