#pragma once

#include "ChangePasswordBLoC.h"

#include <QPointer>
#include <QStringList>

#include <functional>
#include <optional>

namespace quelt::matrix {
class MatrixClient;
}

namespace quelt::profile {

// What the wallet does after the account password changed, as the wallet
// layer offers it; an absent step is a service that is not there.
struct ChangePasswordWalletSteps {
    struct Account {
        QString address;
        QString publicKey;
    };
    // The wallet's current account, or none.
    std::function<std::optional<Account>()> currentAccount;
    // The key's password follows the account's.
    std::function<QCoro::Task<>(QString newPassword, QString oldPassword, QString publicKey)> changeKeyPassword;
    // The address bound again with a proof signed under the new password;
    // false when the homeserver did not take it.
    std::function<QCoro::Task<bool>(QString address, QString password, QString publicKey)> bindAddress;
    // The phrase of the seed whose master key is `publicKey`; none for a
    // derived key, which no phrase signs in with.
    std::function<QCoro::Task<std::optional<QStringList>>(QString publicKey, QString password)> exportPhrase;
    // The chat login kept on the homeserver for signing in with the phrase.
    std::function<QCoro::Task<>(QString password, QStringList words, QString userId)> storeSeedLogin;
};

// The names of the wallet steps as a warning shows them.
inline const QString kWalletStepKeyPassword = QStringLiteral("the wallet key password");
inline const QString kWalletStepAddressBinding = QStringLiteral("the wallet address binding");
inline const QString kWalletStepSeedLogin = QStringLiteral("the sign-in with the seed phrase");

// Runs the wallet's steps one after another; a failing step does not stop
// the next. Answers the names of the steps that failed. The exported phrase
// is wiped once stored.
QCoro::Task<QStringList> followPasswordInWallet(ChangePasswordWalletSteps steps, QString userId, QString newPassword,
                                                QString oldPassword);
// The warning after a change whose wallet steps failed.
QString walletStepsWarning(const QStringList &failedSteps);

// The change through the signed-in client. The check sets the password to
// itself with the other devices kept; the change leaves "logout_devices"
// out, so the server signs the other devices out. With the wallet present
// (read when the change is opened) the wallet follows the new password; its
// failures never fail the change but are told through `onWalletStepsFailed`.
class ChangePasswordRepository final : public IChangePasswordRepository {
public:
    explicit ChangePasswordRepository(QPointer<matrix::MatrixClient> client,
                                      std::optional<ChangePasswordWalletSteps> wallet = std::nullopt,
                                      std::function<void(QStringList)> onWalletStepsFailed = {});

    QCoro::Task<> checkOldPassword(QString oldPassword) override;
    QCoro::Task<> changePassword(QString newPassword, QString oldPassword) override;

private:
    QPointer<matrix::MatrixClient> m_client;
    std::optional<ChangePasswordWalletSteps> m_wallet;
    std::function<void(QStringList)> m_onWalletStepsFailed;
};

} // namespace quelt::profile
