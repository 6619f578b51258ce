#include "EthereumAccountProvider.h"

#include "BalanceText.h"
#include "ChainError.h"
#include "EthereumAddress.h"
#include "IconUrls.h"

#include <QLoggingCategory>

namespace quelt {

Q_LOGGING_CATEGORY(lcEthereumAccount, "quelt.wallet.ethereum.account")

using chains::EthereumAddress;
using chains::UInt256;

namespace {

// Contract texts are shown in one line; a contract answering pages of text
// gets cut.
constexpr qsizetype MaxTokenText = 100;

QString shortened(const QString &text) { return text.size() > MaxTokenText ? text.left(MaxTokenText) : text; }

QString describe(const std::exception &error) { return QString::fromUtf8(error.what()); }

} // namespace

EthereumAccountProvider::EthereumAccountProvider(QString userId, std::shared_ptr<IEthereumRepository> repository,
                                                 std::shared_ptr<IEthereumStorage> storage,
                                                 std::shared_ptr<ISynapseEverRepository> serverRegistry,
                                                 QString assetsBase, QObject *parent)
    : ChainAccountProvider({UserWalletBlockchain::ethereum, "Ethereum", lcEthereumAccount}, std::move(userId),
                           std::move(storage), std::move(serverRegistry), parent),
      m_repository(std::move(repository)), m_assetsBase(std::move(assetsBase))
{
}

std::optional<QString> EthereumAccountProvider::addressString() const
{
    if (!m_address)
        return std::nullopt;
    return EthereumAddress::checksummed(*m_address);
}

QString EthereumAccountProvider::balanceStr() const { return balance_text::ofToken(m_balance, 18); }

QString EthereumAccountProvider::coinIconUrl() const
{
    return loadableIconUrl(EthereumToken::nativeIconUrl(m_assetsBase));
}

QCoro::Task<std::optional<QByteArray>> EthereumAccountProvider::fetchAccount()
{
    auto registry = m_serverRegistry;
    if (!registry)
        co_return std::nullopt;
    const std::optional<QString> text = co_await registry->getCurrentUserAddress(UserWalletBlockchain::ethereum);
    if (!text)
        co_return std::nullopt;
    // All-lower and all-upper case texts carry no checksum and are taken as
    // they are; a mixed-case text must carry a valid one.
    const auto address = EthereumAddress::parse(*text);
    if (!address)
        throw chains::ChainError(chains::ChainError::Kind::InvalidArgument,
                                 QStringLiteral("The homeserver's registry holds no valid Ethereum address"));
    co_return address;
}

QCoro::Task<> EthereumAccountProvider::init() { return loadAccount(); }

QCoro::Task<> EthereumAccountProvider::loadHoldings()
{
    QPointer<EthereumAccountProvider> self(this);
    auto storage = m_storage;
    const QString user = m_user;
    try {
        co_await fetchBalance();
    } catch (const std::exception &error) {
        qCInfo(lcEthereumAccount) << "The ether balance could not be read:" << describe(error);
    }
    if (!self)
        co_return;
    const QStringList stored = co_await storage->getTokens(user);
    for (const QString &token : stored) {
        if (!self)
            co_return;
        try {
            co_await addToken(token, false);
        } catch (const std::exception &error) {
            qCInfo(lcEthereumAccount) << "A stored token could not be followed:" << token << describe(error);
        }
    }
    if (!self)
        co_return;
    emit changed();
}

QCoro::Task<bool> EthereumAccountProvider::add(QStringList words)
{
    QPointer<EthereumAccountProvider> self(this);
    auto repository = m_repository;
    auto storage = m_storage;
    const QString user = m_user;

    crypto::SecureBytes key = co_await repository->getPrivateKeyBySeed(std::move(words));
    if (!self)
        co_return false;
    const QByteArray address = chains::EthereumClient::addressOf(key.view());
    m_address = address;
    m_loadError.clear();
    emit changed();
    co_await storage->setAddress(user, address);
    if (!self)
        co_return false;

    const bool bound = co_await bindOnServer(std::move(key));
    if (!self)
        co_return bound;

    try {
        co_await updateBalance();
    } catch (const std::exception &error) {
        qCInfo(lcEthereumAccount) << "The new account's balances could not be read:" << describe(error);
    }
    if (self)
        emit changed();
    co_return bound;
}

QCoro::Task<> EthereumAccountProvider::fetchBalance()
{
    if (!m_address)
        co_return;
    QPointer<EthereumAccountProvider> self(this);
    auto repository = m_repository;
    const UInt256 balance = co_await repository->getEthBalance(EthereumAddress::lowerCase(*m_address));
    if (!self)
        co_return;
    m_balance = balance;
    emit changed();
}

QCoro::Task<> EthereumAccountProvider::fetchTokensBalance()
{
    if (!m_address)
        co_return;
    QPointer<EthereumAccountProvider> self(this);
    const QByteArray owner = *m_address;
    // Tokens followed or dropped meanwhile are neither read nor an error.
    const QList<EthereumToken> tokens = m_tokens;
    for (const EthereumToken &token : tokens) {
        try {
            const UInt256 raw = co_await token.contract()->balanceOf(owner);
            if (!self)
                co_return;
            m_tokensBalance.insert(token.address(), {balance_text::ofToken(raw, token.decimals()), raw});
        } catch (const std::exception &error) {
            if (!self)
                co_return;
            qCDebug(lcEthereumAccount) << "A token balance could not be read:" << token.address() << describe(error);
        }
    }
    emit changed();
}

bool EthereumAccountProvider::follows(const QByteArray &contract) const
{
    for (const EthereumToken &token : m_tokens)
        if (token.contract()->contractAddress() == contract)
            return true;
    return false;
}

QCoro::Task<> EthereumAccountProvider::addToken(QString address, bool save)
{
    QPointer<EthereumAccountProvider> self(this);
    auto repository = m_repository;
    auto storage = m_storage;
    const QString user = m_user;

    // Fails on a malformed address or checksum before any request.
    const std::shared_ptr<chains::Erc20> contract = repository->getErc20Contract(address);
    // One token per contract, whatever the case of the text it came in.
    if (follows(contract->contractAddress()))
        co_return;
    const QString name = shortened(co_await contract->name());
    const QString symbol = shortened(co_await contract->symbol());
    const UInt256 decimals = co_await contract->decimals();
    if (!self || follows(contract->contractAddress()))
        co_return;

    const auto listed = findEthereumListed(contract->address());
    EthereumToken token(contract, name, symbol, !listed || listed->noIcon, decimals, m_assetsBase);
    m_tokens.append(token);
    emit changed();
    if (save) {
        const QStringList added(token.address());
        co_await storage->addTokens(user, added);
        if (!self)
            co_return;
    }
    UInt256 raw = 0;
    if (m_address)
        raw = co_await contract->balanceOf(*m_address);
    if (!self)
        co_return;
    m_tokensBalance.insert(token.address(), {balance_text::ofToken(raw, decimals), raw});
    emit changed();
}

QCoro::Task<> EthereumAccountProvider::addTokens(QStringList addresses)
{
    QPointer<EthereumAccountProvider> self(this);
    for (const QString &address : addresses) {
        co_await addToken(address, false);
        if (!self)
            co_return;
    }
}

QCoro::Task<> EthereumAccountProvider::removeTokens(QStringList addresses)
{
    QPointer<EthereumAccountProvider> self(this);
    auto storage = m_storage;
    const QString user = m_user;
    QSet<QByteArray> dropped;
    for (const QString &text : addresses)
        if (const auto parsed = EthereumAddress::parse(text))
            dropped.insert(*parsed);
    m_tokens.removeIf([&](const EthereumToken &token) {
        if (!dropped.contains(token.contract()->contractAddress()))
            return false;
        m_tokensBalance.remove(token.address());
        return true;
    });
    // The stored list holds the texts as followed: drop every case form.
    QStringList stored = addresses;
    for (const QByteArray &address : dropped) {
        stored.append(EthereumAddress::checksummed(address));
        stored.append(EthereumAddress::lowerCase(address));
    }
    stored.removeDuplicates();
    co_await storage->removeTokens(user, stored);
    if (self)
        emit changed();
}

QCoro::Task<> EthereumAccountProvider::remove()
{
    QPointer<EthereumAccountProvider> self(this);
    auto registry = m_serverRegistry;
    const Chain chain = m_chain;
    try {
        co_await clean();
    } catch (...) {
        if (self)
            emit changed();
        throw;
    }
    co_await unbindOnServer(std::move(registry), chain);
    if (self)
        emit changed();
}

QCoro::Task<bool> EthereumAccountProvider::bindKey(ISynapseEverRepository &registry, crypto::SecureBytes key)
{
    return registry.setCurrentUserEthereumWallet(UserWalletBlockchain::ethereum, std::move(key));
}

QCoro::Task<> EthereumAccountProvider::follow(QString address) { co_await addToken(std::move(address), true); }

QList<TokenChoice> EthereumAccountProvider::followedChoices() const
{
    QList<TokenChoice> out;
    out.reserve(m_tokens.size());
    for (const EthereumToken &token : m_tokens)
        out.append({token.address(), token.name(), token.symbol(), loadableIconUrl(token.iconUrl().value_or(QString()))});
    return out;
}

QList<TokenChoice> EthereumAccountProvider::listedChoices() const
{
    QList<TokenChoice> out;
    out.reserve(ethereumWhiteList().size());
    for (const WhiteListEthereumToken &entry : ethereumWhiteList()) {
        const QString icon = entry.noIcon
                                 ? QString()
                                 : m_assetsBase + QStringLiteral("assets/") + entry.address + QStringLiteral("/logo.png");
        out.append({entry.address, entry.name, entry.symbol, loadableIconUrl(icon)});
    }
    return out;
}

} // namespace quelt
