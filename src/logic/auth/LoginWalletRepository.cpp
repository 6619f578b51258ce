/*
 * Carries out seed-phrase sign-in against the wallet services and the chat account. init has to
 * succeed first, since it sets the m_wallet that the later steps use and without which they throw
 * web3Error. fetchMatrixCredentials then finds the stored credentials, and login replaces their
 * password, attaches the wallet and unlocks with the new password.
 */
#include "LoginWalletRepository.h"

#include "Logger.h"
#include "MatrixUserName.h"
#include "Redaction.h"

#include <QLoggingCategory>

#include <stdexcept>

namespace quelt {

namespace {

Q_LOGGING_CATEGORY(lcWalletRepository, "quelt.auth.wallet_repository", QtWarningMsg)

QString failureText(const std::exception_ptr &failure) { return Redaction::scrub(Logger::describe(failure)); }

} // namespace

LoginWalletRepository::LoginWalletRepository(Services services, QString server)
    : m_services(std::move(services)), m_server(std::move(server))
{
}

LoginWalletRepository::~LoginWalletRepository() { *m_alive = false; }

QCoro::Task<> LoginWalletRepository::init()
{
    auto alive = m_alive;
    if (m_services.initWeb3Di)
        co_await m_services.initWeb3Di();
    // Members may be gone after the wait; the copied flag tells.
    if (!*alive)
        co_return;
    std::shared_ptr<ILoginWallet> wallet = m_services.wallet ? m_services.wallet() : nullptr;
    // The start itself reports no result, so readiness and the services are both checked
    // afterwards. m_wallet is set only when both are there.
    if (!m_services.web3Ready || !m_services.web3Ready() || !wallet)
        throw LoginWalletException(LoginWalletExceptionType::web3Error);
    m_wallet = std::move(wallet);
}

QCoro::Task<MatrixCredentials> LoginWalletRepository::fetchMatrixCredentials(QStringList phrase)
{
    const std::shared_ptr<ILoginWallet> wallet = m_wallet;
    if (!wallet)
        throw LoginWalletException(LoginWalletExceptionType::web3Error);
    // A malformed phrase is turned away before any credentials are requested.
    if (!wallet->isValidPhrase(phrase))
        throw LoginWalletException(LoginWalletExceptionType::invalidSeed);
    try {
        // Awaited inside the try block so that a failure of the request is caught here. Only
        // MatrixCredentialsException is translated; other exceptions reach the caller unchanged.
        co_return co_await wallet->getMatrixCredentials(phrase, m_server);
    } catch (const MatrixCredentialsException &e) {
        const std::exception_ptr cause = std::current_exception();
        qCWarning(lcWalletRepository).noquote() << "fetchMatrixCredentials:" << failureText(cause);
        switch (e.type()) {
        case MatrixCredentialsException::Type::invalidSeed:
            throw LoginWalletException(LoginWalletExceptionType::invalidSeed, cause);
        case MatrixCredentialsException::Type::seedNotFound:
            throw LoginWalletException(LoginWalletExceptionType::seedNotFound, cause);
        case MatrixCredentialsException::Type::unknown:
            break;
        }
        throw LoginWalletException(LoginWalletExceptionType::unknown, cause);
    }
}

QCoro::Task<> LoginWalletRepository::updateMatrixCredentials(std::shared_ptr<ILoginWallet> wallet, QString newPassword,
                                                             QString oldPassword, QStringList phrase, QString userId)
{
    const QString userName = matrixUserName(userId);
    // changePassword is given no user, so it relies on the sign-in made just before it.
    co_await m_services.loginSilent(userName, oldPassword, m_server);
    co_await m_services.changePassword(newPassword, oldPassword);
    // The failure is carried out of the handler because C++ forbids co_await inside a catch block,
    // and putting the password back has to be awaited.
    std::exception_ptr storeFailure;
    try {
        co_await wallet->setMatrixCredentials(newPassword, phrase, userId);
    } catch (...) {
        storeFailure = std::current_exception();
    }
    if (!storeFailure)
        co_return;
    // The server still keeps the old password under the phrase: put the
    // account back on it, so the phrase keeps signing in.
    qCWarning(lcWalletRepository).noquote() << "updateMatrixCredentials:" << failureText(storeFailure);
    // The arguments are swapped to undo the change: after going from A to B, this goes from B to
    // A. A failure here is only logged, so that the caller still gets the original one.
    try {
        co_await m_services.changePassword(oldPassword, newPassword);
    } catch (...) {
        qCWarning(lcWalletRepository).noquote() << "updateMatrixCredentials: restoring the password:"
                                                << failureText(std::current_exception());
    }
    // Thrown even when the old password is back in place, so login stops before it touches the
    // wallet accounts.
    std::rethrow_exception(storeFailure);
}

QCoro::Task<> LoginWalletRepository::login(MatrixCredentials credentials, QString newPassword, QStringList phrase)
{
    const std::shared_ptr<ILoginWallet> wallet = m_wallet;
    try {
        if (!wallet)
            throw LoginWalletException(LoginWalletExceptionType::web3Error);
        co_await updateMatrixCredentials(wallet, newPassword, credentials.userPassword, phrase, credentials.userId);
        // An account already held for this phrase is reused; only a missing one is added. Either
        // way account has a value below.
        std::optional<WalletAccountRef> account = co_await wallet->heldSeedAccount(phrase);
        if (!account) {
            qCInfo(lcWalletRepository) << "login: Seed not found";
            account = co_await wallet->addAccountWallet(newPassword, phrase);
        }
        co_await wallet->connectEverWallet(account->address, newPassword, account->publicKey);
        co_await wallet->addDefaultEverTokens(account->address);
        co_await wallet->unlock(newPassword);
    } catch (...) {
        qCWarning(lcWalletRepository).noquote() << "login:" << failureText(std::current_exception());
        // Rethrows the same exception, so the caller can still recognise a MatrixException and
        // read its rate-limit wait.
        throw;
    }
}

void LoginWalletRepository::updateAuthStatus()
{
    if (m_services.updateAuthStatus)
        m_services.updateAuthStatus();
}

} // namespace quelt
