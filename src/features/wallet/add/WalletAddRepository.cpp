#include "WalletAddRepository.h"

#include "MatrixException.h"
#include "SecureBytes.h"
#include "SignalAwaiter.h"

#include <WalletCoreError.h>
#include <keystore/KeyStoreError.h>

#include <QLoggingCategory>

namespace quelt {

namespace {

Q_LOGGING_CATEGORY(lcWalletAdd, "quelt.wallet.add", QtInfoMsg)

void wipeAll(QString &password, QStringList &phrase)
{
    crypto::wipe(password);
    for (QString &word : phrase)
        crypto::wipe(word);
}

// The account that ends the wait in this list, if any: an Ever Wallet
// account that bears the seed's name, else the first account of the new key.
std::optional<WalletAddResult> settle(const QList<WalletAddAccount> &list, const QString &seedName,
                                      const QString &publicKey)
{
    auto pick = [&list](qsizetype index) {
        WalletAddResult result{list[index], {}};
        for (const WalletAddAccount &other : list)
            if (other.address != result.account.address)
                result.otherAccounts.append(other);
        return result;
    };
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list[i].everWallet && list[i].name == seedName)
            return pick(i);
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list[i].publicKey == publicKey)
            return pick(i);
    return std::nullopt;
}

} // namespace

QString toString(WalletAddExceptionType type)
{
    switch (type) {
    case WalletAddExceptionType::invalidSeed:
        return QStringLiteral("WalletAddExceptionType.invalidSeed");
    case WalletAddExceptionType::networkUnreachable:
        return QStringLiteral("WalletAddExceptionType.networkUnreachable");
    case WalletAddExceptionType::keyNotStored:
        return QStringLiteral("WalletAddExceptionType.keyNotStored");
    case WalletAddExceptionType::walletNotConnected:
        return QStringLiteral("WalletAddExceptionType.walletNotConnected");
    case WalletAddExceptionType::matrixCredentialsNotSet:
        return QStringLiteral("WalletAddExceptionType.matrixCredentialsNotSet");
    case WalletAddExceptionType::passwordCheckLimitExceeded:
        return QStringLiteral("WalletAddExceptionType.passwordCheckLimitExceeded");
    case WalletAddExceptionType::notSupported:
        return QStringLiteral("WalletAddExceptionType.notSupported");
    case WalletAddExceptionType::unknown:
        return QStringLiteral("WalletAddExceptionType.unknown");
    }
    return {};
}

WalletAddException::WalletAddException(WalletAddExceptionType type, QString detail)
    : std::runtime_error(toString(type).toStdString()), m_type(type), m_detail(std::move(detail))
{
}

WalletAddRepository::WalletAddRepository(Services services, std::chrono::milliseconds accountWait)
    : m_services(std::move(services)), m_accountWait(accountWait)
{
}

QString WalletAddRepository::seedName() const
{
    const std::optional<QString> userId = m_services.userId ? m_services.userId() : std::nullopt;
    QString name;
    if (userId && !userId->isEmpty())
        name = *userId + QLatin1Char(' ');
    return name + m_services.networkName() + QLatin1Char(' ') + m_services.defaultAccountName();
}

QCoro::Task<WalletAddResult> WalletAddRepository::addAccountWallet(QString password, QStringList phrase)
{
    // Nothing is added while the network is away: a key without its
    // account would stay behind, and the next try would find it there.
    if (m_services.unreachableNetwork) {
        const std::optional<QString> unreachable = co_await m_services.unreachableNetwork();
        if (unreachable) {
            wipeAll(password, phrase);
            qCWarning(lcWalletAdd) << "addAccountWallet: the network cannot be reached:" << *unreachable;
            throw WalletAddException(WalletAddExceptionType::networkUnreachable, *unreachable);
        }
    }
    std::optional<WalletAddResult> result;
    // Only words that are no seed phrase read as one; every other failure
    // keeps its own kind, so the user is not sent to retype a good phrase.
    WalletAddExceptionType failure = WalletAddExceptionType::unknown;
    try {
        result = co_await addAndWait(std::move(password), std::move(phrase));
    } catch (const WalletAddException &) {
        throw;
    } catch (const walletcore::NotSupported &error) {
        // The key is in; the network's default wallet type has no code here,
        // so no account of it can be made. That is no fault of the phrase.
        qCWarning(lcWalletAdd) << "addAccountWallet:" << error.what();
        throw;
    } catch (const walletcore::keystore::InvalidPhraseError &) {
        qCWarning(lcWalletAdd) << "addAccountWallet: the words are no seed phrase";
        failure = WalletAddExceptionType::invalidSeed;
    } catch (const walletcore::keystore::KeyStoreWriteError &) {
        qCWarning(lcWalletAdd) << "addAccountWallet: the key store could not be written";
        failure = WalletAddExceptionType::keyNotStored;
    } catch (...) {
        // The core's message may quote a word of the phrase: not logged.
        qCWarning(lcWalletAdd) << "addAccountWallet failed";
    }
    if (result)
        co_return *result;
    throw WalletAddException(failure);
}

QCoro::Task<WalletAddResult> WalletAddRepository::addAndWait(QString password, QStringList phrase)
{
    const QString name = seedName();
    QString publicKey;
    try {
        publicKey = co_await m_services.addSeed(name, password, phrase);
    } catch (const walletcore::keystore::KeyExistsError &existing) {
        // The phrase's key is here already (an earlier add that stopped
        // midway, or a wallet disconnected on the server only): adding goes
        // on with it and its accounts, one being asked for when it has none.
        qCInfo(lcWalletAdd) << "addAccountWallet: the key is stored already; going on with it";
        publicKey = existing.publicKey();
    } catch (...) {
        wipeAll(password, phrase);
        throw;
    }
    for (QString &word : phrase)
        crypto::wipe(word);
    m_services.changeCurrentKey(publicKey);
    if (m_services.biometryEnabled && m_services.biometryEnabled())
        co_await m_services.storeBiometryPassword(password, publicKey);
    crypto::wipe(password);

    // The list that carries the new key's account may still be on its way
    // when the seed call returns: an account is asked for only on a list
    // published after that, or when none came within a short grace. An
    // account asked for and any account of the new key end the wait, which
    // is bounded.
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + m_accountWait;
    const auto grace = start + m_accountWait / 10;
    bool requested = false;
    bool published = false;
    std::optional<WalletAddResult> result;
    for (;;) {
        const QList<WalletAddAccount> list = m_services.accounts();
        // An empty list asks for nothing at once; once the grace is over it
        // does too: a key kept from before may have no account left (its
        // wallet was disconnected).
        if (!list.isEmpty()) {
            result = settle(list, name, publicKey);
            if (result)
                break;
        }
        // One reading of the clock decides both whether to ask and how long
        // to wait: read twice, the grace could end between the two, and the
        // wait would run to the deadline with nothing asked for.
        const auto now = std::chrono::steady_clock::now();
        if (!requested && ((published && !list.isEmpty()) || now >= grace)) {
            requested = true;
            m_services.requestAccount(name, publicKey);
        }
        const auto until = requested ? deadline : grace;
        if (!m_services.accountsChanged || now >= until) {
            // The account comes from the network's settings: without an
            // answer from the network it never does.
            qCWarning(lcWalletAdd) << "no account of the new key appeared in time";
            throw WalletAddException(WalletAddExceptionType::networkUnreachable, m_services.networkName());
        }
        // Rounded up, so that the wait never ends just short of its moment
        // and spins until it comes.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now);
        const bool fired = co_await SignalAwaiter(m_services.accountsChanged, &ValueStreamBase::changedOrClosed, left);
        if (fired)
            published = true;
    }
    co_await m_services.setCurrentActiveAccount(result->account.address);
    co_return *result;
}

QCoro::Task<> WalletAddRepository::connectEverWallet(QString address, QString password, QString publicKey)
{
    bool bound = false;
    try {
        bound = co_await m_services.registry->setCurrentUserAddress(address, password, publicKey);
    } catch (const std::exception &error) {
        qCWarning(lcWalletAdd) << "connectWallet" << error.what();
    }
    crypto::wipe(password);
    if (!bound) {
        qCWarning(lcWalletAdd) << "connectWallet" << "the homeserver did not bind the address";
        throw WalletAddException(WalletAddExceptionType::walletNotConnected);
    }
}

QCoro::Task<> WalletAddRepository::checkPassword(QString password)
{
    bool limited = false;
    try {
        co_await m_services.checkPassword(password);
    } catch (const matrix::MatrixException &error) {
        if (error.errcode() != QLatin1String("M_LIMIT_EXCEEDED")) {
            crypto::wipe(password);
            throw;
        }
        limited = true;
    }
    crypto::wipe(password);
    if (limited)
        throw WalletAddException(WalletAddExceptionType::passwordCheckLimitExceeded);
}

bool WalletAddRepository::biometryAvailable() const
{
    return m_services.biometryAvailable && m_services.biometryAvailable();
}

bool WalletAddRepository::biometryEnabled() const { return m_services.biometryEnabled && m_services.biometryEnabled(); }

QCoro::Task<bool> WalletAddRepository::useFaceBiometry()
{
    if (!m_services.useFaceBiometry)
        co_return false;
    try {
        const bool face = co_await m_services.useFaceBiometry();
        co_return face;
    } catch (...) {
        qCInfo(lcWalletAdd) << "the kinds of biometrics could not be read";
    }
    co_return false;
}

QCoro::Task<> WalletAddRepository::enableBiometry()
{
    if (!m_services.enableBiometry)
        co_return;
    try {
        co_await m_services.enableBiometry();
    } catch (...) {
        qCInfo(lcWalletAdd) << "biometric unlock stays off";
    }
}

QCoro::Task<> WalletAddRepository::unlock(QString password)
{
    if (m_services.unlock)
        co_await m_services.unlock(password);
    crypto::wipe(password);
}

QCoro::Task<> WalletAddRepository::addDefaultEverTokens(QString address)
{
    Q_UNUSED(address)
    co_return;
}

QCoro::Task<> WalletAddRepository::saveCredentials(QString password, QStringList phrase)
{
    qCInfo(lcWalletAdd) << "saveCredentials";
    const std::optional<QString> userId = m_services.userId ? m_services.userId() : std::nullopt;
    if (!userId || userId->isEmpty()) {
        qCInfo(lcWalletAdd) << "UserId is null";
        wipeAll(password, phrase);
        throw WalletAddException(WalletAddExceptionType::matrixCredentialsNotSet);
    }
    bool saved = true;
    try {
        co_await m_services.credentials->setMatrixCredentials(password, phrase, *userId);
    } catch (...) {
        qCWarning(lcWalletAdd) << "saveCredentials";
        saved = false;
    }
    wipeAll(password, phrase);
    if (!saved)
        throw WalletAddException(WalletAddExceptionType::matrixCredentialsNotSet);
}

} // namespace quelt
