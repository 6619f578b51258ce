#pragma once

#include "LoginWalletBLoC.h"

#include <functional>
#include <memory>

namespace quelt {

// The steps of seed-phrase sign-in over the wallet services and the
// account flows of the accounts manager's current client.
class LoginWalletRepository final : public ILoginWalletRepository {
public:
    struct Services {
        // Starts the wallet layer at most once per process; never fails.
        std::function<QCoro::Task<>()> initWeb3Di;
        std::function<bool()> web3Ready;
        std::function<std::shared_ptr<ILoginWallet>()> wallet;
        // Signs the current client in with a user name and password, without
        // changing the account status.
        std::function<QCoro::Task<>(QString userName, QString password, QString server)> loginSilent;
        // Changes the signed-in account's password; other devices stay signed in.
        std::function<QCoro::Task<>(QString newPassword, QString oldPassword)> changePassword;
        std::function<void()> updateAuthStatus;
    };

    LoginWalletRepository(Services services, QString server);
    ~LoginWalletRepository() override;

    QCoro::Task<> init() override;
    QCoro::Task<MatrixCredentials> fetchMatrixCredentials(QStringList phrase) override;
    QCoro::Task<> login(MatrixCredentials credentials, QString newPassword, QStringList phrase) override;
    void updateAuthStatus() override;

private:
    QCoro::Task<> updateMatrixCredentials(std::shared_ptr<ILoginWallet> wallet, QString newPassword,
                                          QString oldPassword, QStringList phrase, QString userId);

    Services m_services;
    QString m_server;
    std::shared_ptr<ILoginWallet> m_wallet;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace quelt
