#pragma once

#include "IMatrixCredentialsRepository.h"
#include "ISynapseEverRepository.h"

#include <functional>

namespace quelt {

class MatrixCredentialsRepository final : public IMatrixCredentialsRepository {
public:
    // What changing the password needs of the chat account.
    struct Account {
        // A sign-in that shows nothing: user name, password, server.
        std::function<QCoro::Task<>(QString, QString, QString)> loginSilent;
        // New password, old password.
        std::function<QCoro::Task<>(QString, QString)> changePassword;
    };

    explicit MatrixCredentialsRepository(ISynapseEverRepository &registry, Account account = {});

    QCoro::Task<> setMatrixCredentials(QString password, QStringList words, QString userId) override;
    QCoro::Task<MatrixCredentials> getMatrixCredentials(QStringList words, QString server) override;
    QCoro::Task<> updateMatrixCredentials(QString newPassword, QString oldPassword, QStringList words, QString server,
                                          QString userId) override;

private:
    ISynapseEverRepository &m_registry;
    Account m_account;
};

} // namespace quelt
