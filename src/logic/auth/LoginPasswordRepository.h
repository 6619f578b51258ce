#pragma once

#include "ILoginPasswordRepository.h"

#include <functional>
#include <memory>

namespace quelt {

class AuthManager;
class ILoginWallet;
class ISecureBootstrapRepository;
class Matrix;

// The steps of a password sign-in on the accounts manager's current client
// (the client of the account being added).
class LoginPasswordRepository final : public ILoginPasswordRepository {
public:
    struct Services {
        AuthManager *authManager = nullptr;
        Matrix *matrix = nullptr;
        // Starts the wallet layer at most once per process; never fails.
        std::function<QCoro::Task<>()> initWeb3Di;
        // Whether the wallet layer runs.
        std::function<bool()> web3Ready;
        // The wallet services, or null while the wallet layer lacks them.
        std::function<std::shared_ptr<ILoginWallet>()> wallet;
        // A fresh key bootstrap over the current client with the recovery
        // key kept on this device.
        std::function<std::unique_ptr<ISecureBootstrapRepository>()> bootstrap;
        // Reads the recovery key kept on this device for the current user.
        std::function<QCoro::Task<std::optional<QString>>()> localRecoveryKey;
    };

    LoginPasswordRepository(Services services, QString server);
    ~LoginPasswordRepository() override;

    QCoro::Task<LoginPasswordResult> login(QString userName, QString password) override;
    QCoro::Task<bool> initWeb3() override;
    QCoro::Task<std::optional<QString>> checkWalletAddress(QString userId) override;
    QCoro::Task<> addWallet(QString address, QString password) override;
    QCoro::Task<> unlock(QString password, bool checkRemote) override;
    void cleanWalletAccount() override;
    void updateLoginStatus() override;

private:
    QCoro::Task<std::optional<QStringList>> tryFetchSeed(std::shared_ptr<ILoginWallet> wallet, QString password);
    QCoro::Task<> unlockLocal();

    Services m_services;
    QString m_server;
    // Taken once, when the wallet layer has started.
    std::shared_ptr<ILoginWallet> m_wallet;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace quelt
