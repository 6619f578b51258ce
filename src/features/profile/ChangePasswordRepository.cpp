/*
 * Changes the account password through the Matrix client and then lets the wallet catch up. The
 * account comes first: if the server refuses, the exception leaves before any wallet step has run.
 * After that the wallet's steps run in a fixed order, each catching its own failure, and the names
 * of those that failed are gathered and handed to the callback.
 */
#include "ChangePasswordRepository.h"

#include "MatrixClient.h"
#include "MatrixException.h"
#include "SecureBytes.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcChangePassword, "quelt.profile.password", QtWarningMsg)

namespace quelt::profile {

namespace {

// Turns a client that is gone into an exception, so callers see it the same way as a refused
// request. The reference is good only while the client lives.
matrix::MatrixClient &requireClient(const QPointer<matrix::MatrixClient> &client)
{
    if (!client)
        throw matrix::MatrixException(matrix::MatrixException::Kind::Cancelled, QStringLiteral("no signed-in client"));
    return *client;
}

// Call it only from inside a catch block: the bare `throw` picks up the exception being handled,
// and with none it would end the program.
void logFailure(const QString &step)
{
    try {
        throw;
    } catch (const std::exception &error) {
        qCWarning(lcChangePassword) << "After the password change," << step << "failed:" << error.what();
    } catch (...) {
        qCWarning(lcChangePassword) << "After the password change," << step << "failed";
    }
}

void wipeWords(QStringList &words)
{
    for (QString &word : words)
        crypto::wipe(word);
    words.clear();
}

} // namespace

// The parameters are taken by value because the coroutine outlives the caller's arguments once it
// waits.
QCoro::Task<QStringList> followPasswordInWallet(ChangePasswordWalletSteps steps, QString userId, QString newPassword,
                                                QString oldPassword)
{
    QStringList failed;
    const std::optional<ChangePasswordWalletSteps::Account> account =
        steps.currentAccount ? steps.currentAccount() : std::nullopt;
    // Without an account there is nothing to update, which answers an empty list just as a full
    // success does.
    if (!account)
        co_return failed;
    // An absent step is skipped and does not count as failed.
    if (steps.changeKeyPassword) {
        try {
            co_await steps.changeKeyPassword(newPassword, oldPassword, account->publicKey);
        } catch (...) {
            logFailure(kWalletStepKeyPassword);
            failed << kWalletStepKeyPassword;
        }
    }
    if (steps.bindAddress) {
        try {
            const bool bound = co_await steps.bindAddress(account->address, newPassword, account->publicKey);
            // A refusal arrives as false, not as an exception, so it is logged here directly;
            // logFailure would find nothing to rethrow.
            if (!bound) {
                qCWarning(lcChangePassword) << "After the password change, the homeserver refused the address binding";
                failed << kWalletStepAddressBinding;
            }
        } catch (...) {
            logFailure(kWalletStepAddressBinding);
            failed << kWalletStepAddressBinding;
        }
    }
    if (steps.exportPhrase && steps.storeSeedLogin) {
        // Declared outside the try so that the words are still wiped when storing the login
        // throws.
        std::optional<QStringList> words;
        try {
            words = co_await steps.exportPhrase(account->publicKey, newPassword);
            // No words means a derived key: nothing is stored and no failure is noted.
            if (words)
                co_await steps.storeSeedLogin(newPassword, *words, userId);
        } catch (...) {
            logFailure(kWalletStepSeedLogin);
            failed << kWalletStepSeedLogin;
        }
        if (words)
            wipeWords(*words);
    }
    // Wiped only now, because the steps above still pass both passwords on.
    crypto::wipe(newPassword);
    crypto::wipe(oldPassword);
    co_return failed;
}

QString walletStepsWarning(const QStringList &failedSteps)
{
    // Two failed steps read "the wallet key password, the wallet address binding could not be
    // updated."
    return QStringLiteral("The password was changed, but the wallet did not follow: %1 could not be updated.")
        .arg(failedSteps.join(QStringLiteral(", ")));
}

ChangePasswordRepository::ChangePasswordRepository(QPointer<matrix::MatrixClient> client,
                                                   std::optional<ChangePasswordWalletSteps> wallet,
                                                   std::function<void(QStringList)> onWalletStepsFailed)
    : m_client(std::move(client)), m_wallet(std::move(wallet)), m_onWalletStepsFailed(std::move(onWalletStepsFailed))
{
}

QCoro::Task<> ChangePasswordRepository::checkOldPassword(QString oldPassword)
{
    co_await requireClient(m_client).changePassword(oldPassword, oldPassword, false);
}

QCoro::Task<> ChangePasswordRepository::changePassword(QString newPassword, QString oldPassword)
{
    // Copied before the first wait: the repository may go with the page
    // while the request and the wallet's steps run.
    const std::optional<ChangePasswordWalletSteps> wallet = m_wallet;
    const auto report = m_onWalletStepsFailed;
    matrix::MatrixClient &client = requireClient(m_client);
    // Read before the wait, as the client may be gone once the request returns.
    const QString userId = client.userId();
    co_await client.changePassword(newPassword, oldPassword, std::nullopt);
    if (!wallet)
        co_return;
    const QStringList failed = co_await followPasswordInWallet(*wallet, userId, newPassword, oldPassword);
    if (!failed.isEmpty() && report)
        report(failed);
}

} // namespace quelt::profile
