/*
 * Carries out a password sign-in step by step: the login, the start of the wallet layer, finding
 * or adding the account's wallet, unlocking the key backup and the switch to the signed-in state.
 * The wallet steps share m_wallet; while it is null the address lookup answers with nothing, but
 * adding a wallet or unlocking through it throws. Failed seed and address lookups are logged and
 * passed over, so the sign-in can go on without them.
 */
#include "LoginPasswordRepository.h"

#include "AuthManager.h"
#include "ILoginWallet.h"
#include "ISecureBootstrapRepository.h"
#include "Logger.h"
#include "Matrix.h"
#include "Redaction.h"

#include <QLoggingCategory>

namespace quelt {

namespace {

Q_LOGGING_CATEGORY(lcPasswordRepository, "quelt.auth.password_repository", QtWarningMsg)

QString failureText(const std::exception_ptr &failure) { return Redaction::scrub(Logger::describe(failure)); }

// A free function on plain pointers, so it can go on after the repository that started it is gone.
// The status is updated only once the client update has completed; if that throws, updateStatus is
// not reached.
QCoro::Task<> switchToSignedIn(Matrix *matrix, AuthManager *auth)
{
    co_await matrix->updateTemporaryClient();
    auth->updateStatus();
}

} // namespace

LoginPasswordRepository::LoginPasswordRepository(Services services, QString server)
    : m_services(std::move(services)), m_server(std::move(server))
{
    // The account provider may already be there from an earlier start of
    // the wallet layer.
    if (m_services.wallet)
        m_wallet = m_services.wallet();
}

// Tells an initWeb3 call that is still suspended that the object is gone; the flag itself lives on
// in that call's copy.
LoginPasswordRepository::~LoginPasswordRepository() { *m_alive = false; }

QCoro::Task<LoginPasswordResult> LoginPasswordRepository::login(QString userName, QString password)
{
    AuthManager *auth = m_services.authManager;
    const LoginModels signedIn = co_await auth->loginSilent(userName, password, m_server);
    LoginPasswordResult result;
    result.isEver = auth->isEver();
    if (!signedIn.userId.isEmpty())
        result.userId = signedIn.userId;
    co_return result;
}

QCoro::Task<bool> LoginPasswordRepository::initWeb3()
{
    auto alive = m_alive;
    if (m_services.initWeb3Di)
        co_await m_services.initWeb3Di();
    // The object may have been destroyed during the wait, so members may be read only after this
    // check.
    if (!*alive)
        co_return false;
    if (!m_services.web3Ready || !m_services.web3Ready())
        co_return false;
    std::shared_ptr<ILoginWallet> wallet = m_services.wallet ? m_services.wallet() : nullptr;
    if (!wallet) {
        qCWarning(lcPasswordRepository) << "Resolve repositories error";
        co_return false;
    }
    m_wallet = std::move(wallet);
    co_return true;
}

QCoro::Task<std::optional<QString>> LoginPasswordRepository::checkWalletAddress(QString userId)
{
    // The local copy keeps the wallet services alive across the wait.
    const std::shared_ptr<ILoginWallet> wallet = m_wallet;
    if (!wallet)
        co_return std::nullopt;
    try {
        co_return co_await wallet->userWalletAddress(userId);
    } catch (...) {
        qCWarning(lcPasswordRepository).noquote() << "checkWalletAddress:" << failureText(std::current_exception());
    }
    co_return std::nullopt;
}

// An empty list and a failure both come back as nullopt, so callers test only for a value and
// never save an empty phrase.
QCoro::Task<std::optional<QStringList>> LoginPasswordRepository::tryFetchSeed(std::shared_ptr<ILoginWallet> wallet,
                                                                              QString password)
{
    try {
        QStringList words = co_await wallet->serverSeedPhrase(password);
        if (!words.isEmpty())
            co_return words;
    } catch (...) {
        qCWarning(lcPasswordRepository).noquote() << "tryFetchSeed:" << failureText(std::current_exception());
    }
    co_return std::nullopt;
}

QCoro::Task<> LoginPasswordRepository::addWallet(QString address, QString password)
{
    const std::shared_ptr<ILoginWallet> wallet = m_wallet;
    if (!wallet)
        throw std::logic_error("the wallet layer is not running");
    // An account not held here can be added only from its phrase: without one the call ends
    // quietly and no wallet is added. The tokens go to the address that addAccountWallet returns,
    // not to the argument.
    if (!wallet->holdsAccount(address)) {
        std::optional<QStringList> words = co_await tryFetchSeed(wallet, password);
        if (!words)
            co_return;
        const WalletAccountRef added = co_await wallet->addAccountWallet(password, *words);
        co_await wallet->addDefaultEverTokens(added.address);
        co_await wallet->saveCredentials(password, *words);
        co_return;
    }
    co_await wallet->addDefaultEverTokens(address);
    std::optional<QStringList> words = co_await tryFetchSeed(wallet, password);
    // For a held account the server's copy of the phrase comes first, and the account's own export
    // is tried only when that yields nothing. If both fail, the tokens have been added but no
    // credentials are saved.
    if (!words) {
        try {
            QStringList exported = co_await wallet->exportSeedPhrase(address, password);
            if (!exported.isEmpty())
                words = std::move(exported);
        } catch (...) {
            qCWarning(lcPasswordRepository).noquote() << "addWallet: the seed phrase was not exported:" << failureText(std::current_exception());
        }
    }
    if (words)
        co_await wallet->saveCredentials(password, *words);
}

QCoro::Task<> LoginPasswordRepository::unlock(QString password, bool checkRemote)
{
    if (checkRemote) {
        const std::shared_ptr<ILoginWallet> wallet = m_wallet;
        if (!wallet)
            throw std::logic_error("the wallet layer is not running");
        co_await wallet->unlock(password);
        co_return;
    }
    co_await unlockLocal();
}

QCoro::Task<> LoginPasswordRepository::unlockLocal()
{
    if (!m_services.bootstrap || !m_services.localRecoveryKey)
        co_return;
    // The bootstrap and the key reader belong to this call, so that the
    // repository may go while it runs.
    std::shared_ptr<ISecureBootstrapRepository> bootstrap = m_services.bootstrap();
    const auto readKey = m_services.localRecoveryKey;
    bootstrap->createBootstrap();
    // Judged by what the server holds: the first sync may not have brought
    // the account's secret storage yet.
    const matrix::BootstrapStep first = co_await bootstrap->loadBootstrapState();
    // Only this step lets the unlock go on; any other ends the call with a warning instead of an
    // exception.
    if (first != matrix::BootstrapStep::AskWipeSecretStorage) {
        qCWarning(lcPasswordRepository).noquote() << "unlockLocal: Invalid bootstrap state:" << matrix::stepName(first);
        co_return;
    }
    qCInfo(lcPasswordRepository) << "Start unlocking...";
    const std::optional<QString> key = co_await readKey();
    // Without a stored key the bootstrap stays at this step. With one, initExists has to finish
    // before the key is offered.
    if (key) {
        co_await bootstrap->initExists();
        co_await bootstrap->unlock(*key);
    }
    qCInfo(lcPasswordRepository) << "Unlocking finished";
}

void LoginPasswordRepository::cleanWalletAccount()
{
    // The wallet may not have been resolved yet, so it is looked up once more here.
    if (!m_wallet && m_services.wallet)
        m_wallet = m_services.wallet();
    if (m_wallet)
        m_wallet->cleanCurrentAccount();
}

void LoginPasswordRepository::updateLoginStatus()
{
    // Started and not awaited: a QCoro task runs on after its Task object is dropped.
    switchToSignedIn(m_services.matrix, m_services.authManager);
}

} // namespace quelt
