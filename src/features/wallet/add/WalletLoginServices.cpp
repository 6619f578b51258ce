#include "WalletLoginServices.h"

#include "CryptoUtil.h"
#include "ISynapseEverRepository.h"
#include "SecureBytes.h"
#include "SeedWords.h"

#include <AccountsStorage.h>
#include <KestromRepository.h>
#include <SeedKeyRepositoryImpl.h>
#include <current/AccountProvider.h>

#include <QLoggingCategory>

namespace quelt {

namespace {

Q_LOGGING_CATEGORY(lcWalletLogin, "quelt.wallet.login", QtInfoMsg)

std::optional<walletcore::keystore::SeedList> seedsOf(const kestrom::KestromRepository &hub)
{
    try {
        return hub.seedList();
    } catch (const std::logic_error &) {
        return std::nullopt; // not built yet: no seeds
    }
}

QCoro::Task<> cleanDetached(std::shared_ptr<kestrom::AccountProvider> accounts)
{
    try {
        co_await accounts->cleanCurrentAccount();
    } catch (const std::exception &error) {
        qCWarning(lcWalletLogin) << "the current account was not cleared:" << error.what();
    }
}

} // namespace

WalletLoginServices::WalletLoginServices(WalletAddLayer layer, std::shared_ptr<IMatrixCredentialsRepository> credentials)
    : m_layer(std::move(layer)), m_credentials(std::move(credentials))
{
}

std::shared_ptr<IWalletAddRepository> WalletLoginServices::repository() const
{
    auto credentials = m_credentials;
    auto layer = m_layer;
    auto services = walletAddServices(layer, credentials);
    return std::shared_ptr<IWalletAddRepository>(new WalletAddRepository(std::move(services)),
                                                 [layer, credentials](IWalletAddRepository *made) { delete made; });
}

QCoro::Task<std::optional<QString>> WalletLoginServices::userWalletAddress(QString userId)
{
    auto registry = m_layer.registry;
    std::optional<QString> address = co_await registry->getAnyUserWalletAddress(UserWalletBlockchain::everscale, userId);
    co_return address;
}

bool WalletLoginServices::holdsAccount(const QString &address) const
{
    const auto seeds = seedsOf(*m_layer.hub);
    return seeds && seeds->findAccountByAddress(walletcore::Address(address)).has_value();
}

QCoro::Task<QStringList> WalletLoginServices::serverSeedPhrase(QString password)
{
    auto registry = m_layer.registry;
    const QString encoded = co_await registry->getEncodedSeed();
    const crypto::SecureBytes keyText = crypto::SecureBytes::fromUtf8(password);
    crypto::wipe(password);
    QByteArray box = QByteArray::fromBase64(encoded.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (box.isEmpty())
        throw std::runtime_error("the kept seed phrase is not Base64");
    QString text = CryptoUtil::decrypt(box, keyText);
    QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    crypto::wipe(text);
    co_return words;
}

QCoro::Task<QStringList> WalletLoginServices::exportSeedPhrase(QString address, QString password)
{
    const auto seeds = seedsOf(*m_layer.hub);
    const auto account = seeds ? seeds->findAccountByAddress(walletcore::Address(address)) : std::nullopt;
    if (!account) {
        crypto::wipe(password);
        throw std::runtime_error("no account of this address in the wallet");
    }
    const auto key = seeds->findSeedKey(account->publicKey);
    if (!key) {
        crypto::wipe(password);
        throw std::runtime_error("the account's key is not in the wallet");
    }
    auto hub = m_layer.hub;
    const bool legacy = key->isLegacy();
    walletcore::PublicKey publicKey = key->publicKey();
    QStringList words = co_await hub->seedKeys().exportSeed(legacy, std::move(publicKey), std::move(password));
    co_return words;
}

QCoro::Task<WalletAccountRef> WalletLoginServices::addAccountWallet(QString password, QStringList words)
{
    auto added = repository();
    const WalletAddResult result = co_await added->addAccountWallet(std::move(password), std::move(words));
    co_return WalletAccountRef{result.account.address, result.account.publicKey};
}

QCoro::Task<> WalletLoginServices::addDefaultEverTokens(QString address)
{
    auto added = repository();
    co_await added->addDefaultEverTokens(std::move(address));
}

QCoro::Task<> WalletLoginServices::saveCredentials(QString password, QStringList words)
{
    auto added = repository();
    co_await added->saveCredentials(std::move(password), std::move(words));
}

QCoro::Task<> WalletLoginServices::unlock(QString password)
{
    auto added = repository();
    co_await added->unlock(std::move(password));
}

QCoro::Task<> WalletLoginServices::connectEverWallet(QString address, QString password, QString publicKey)
{
    auto added = repository();
    co_await added->connectEverWallet(std::move(address), std::move(password), std::move(publicKey));
}

void WalletLoginServices::cleanCurrentAccount()
{
    if (m_layer.accounts)
        cleanDetached(m_layer.accounts);
}

bool WalletLoginServices::isValidPhrase(const QStringList &words) const
{
    // As the wallet takes a phrase: words of its list that derive a key (it
    // does not hold BIP-39 phrases to their checksum).
    if (words.isEmpty() || !wallet::SeedWords::invalidIndexes(words).isEmpty())
        return false;
    try {
        walletcore::keystore::Keypair pair = CryptoUtil::getKeyPair(words);
        crypto::wipe(pair.secret);
        return true;
    } catch (...) {
        return false;
    }
}

QCoro::Task<MatrixCredentials> WalletLoginServices::getMatrixCredentials(QStringList words, QString server)
{
    auto credentials = m_credentials;
    MatrixCredentials login = co_await credentials->getMatrixCredentials(std::move(words), std::move(server));
    co_return login;
}

QCoro::Task<> WalletLoginServices::setMatrixCredentials(QString password, QStringList words, QString userId)
{
    auto credentials = m_credentials;
    co_await credentials->setMatrixCredentials(std::move(password), std::move(words), std::move(userId));
}

QCoro::Task<std::optional<WalletAccountRef>> WalletLoginServices::heldSeedAccount(QStringList words)
{
    walletcore::keystore::Keypair pair = CryptoUtil::getKeyPair(words);
    for (QString &word : words)
        crypto::wipe(word);
    crypto::wipe(pair.secret);
    const auto seeds = seedsOf(*m_layer.hub);
    if (!seeds || !seeds->findSeedKey(walletcore::PublicKey(pair.publicKey)))
        co_return std::nullopt;
    if (const auto &accounts = m_layer.hub->accountsStorage().accounts())
        for (const walletcore::AssetsList &account : *accounts)
            if (account.tonWallet.publicKey.publicKey() == pair.publicKey)
                co_return WalletAccountRef{account.tonWallet.address.toRaw(), pair.publicKey};
    throw std::runtime_error("the seed is held but has no account");
}

} // namespace quelt
