#include "TronAccountProvider.h"

#include "BalanceText.h"
#include "ChainError.h"
#include "ChainKeys.h"
#include "IconUrls.h"
#include "TronAddress.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QtConcurrent>

#include <QCoroFuture>

namespace quelt {

Q_LOGGING_CATEGORY(lcTronAccount, "quelt.wallet.tron.account")

using chains::TronAddress;
using chains::UInt256;

namespace {

constexpr qsizetype MaxTokenText = 100;

QString describe(const std::exception &error) { return QString::fromUtf8(error.what()); }

QString parsedContract(const QString &text)
{
    const auto address = TronAddress::parse(text);
    if (!address)
        throw chains::ChainError(chains::ChainError::Kind::InvalidArgument, QStringLiteral("Not a Tron address"));
    return TronAddress::toBase58(*address);
}

} // namespace

TronAccountProvider::TronAccountProvider(QString userId, std::shared_ptr<ITronRepository> repository,
                                         std::shared_ptr<ITronStorage> storage,
                                         std::shared_ptr<ISynapseEverRepository> serverRegistry, QString logoBase,
                                         QString trxLogoUrl, QObject *parent)
    : ChainAccountProvider({UserWalletBlockchain::tron, "Tron", lcTronAccount}, std::move(userId), std::move(storage),
                           std::move(serverRegistry), parent),
      m_repository(std::move(repository)), m_available(tronWhiteList(logoBase)), m_trxLogoUrl(std::move(trxLogoUrl))
{
}

std::optional<QString> TronAccountProvider::addressString() const
{
    if (!m_address)
        return std::nullopt;
    return TronAddress::toBase58(*m_address);
}

QString TronAccountProvider::balanceStr() const { return balance_text::ofSun(m_balance); }

QString TronAccountProvider::coinIconUrl() const { return loadableIconUrl(m_trxLogoUrl); }

QCoro::Task<std::optional<QByteArray>> TronAccountProvider::fetchAccount()
{
    auto registry = m_serverRegistry;
    if (!registry)
        co_return std::nullopt;
    const std::optional<QString> text = co_await registry->getCurrentUserAddress(UserWalletBlockchain::tron);
    if (!text)
        co_return std::nullopt;
    const auto address = TronAddress::parse(*text);
    if (!address)
        qCWarning(lcTronAccount) << "The homeserver's registry holds no valid Tron address";
    co_return address;
}

QCoro::Task<> TronAccountProvider::load() { return loadAccount(); }

QCoro::Task<> TronAccountProvider::loadHoldings()
{
    QPointer<TronAccountProvider> self(this);
    co_await fetchBalance();
    if (self)
        co_await initTokens();
}

QCoro::Task<bool> TronAccountProvider::add(QStringList words)
{
    QPointer<TronAccountProvider> self(this);
    auto storage = m_storage;
    const QString user = m_user;

    // Key derivation takes a few milliseconds of hashing: off this thread.
    // The key comes back through shared memory rather than the future's
    // result store, which would keep an unwiped copy.
    auto derived = std::make_shared<crypto::SecureBytes>();
    co_await QtConcurrent::run(
        [](QStringList phrase, std::shared_ptr<crypto::SecureBytes> into) {
            *into = TronRepository::getPrivateKeyBySeed(phrase);
            for (QString &word : phrase)
                crypto::wipe(word);
        },
        words, derived);
    for (QString &word : words)
        crypto::wipe(word);
    crypto::SecureBytes key = std::move(*derived);
    if (!self)
        co_return false;
    const QByteArray address = TronAddress::fromPublicKey(chains::ChainKeys::publicPoint(key.view()));
    if (address.isEmpty())
        throw chains::ChainError(chains::ChainError::Kind::InvalidArgument, QStringLiteral("No Tron key in the phrase"));
    m_address = address;
    m_loadError.clear();
    emit changed();
    co_await storage->setAddress(user, address);
    if (!self)
        co_return false;

    const bool bound = co_await bindOnServer(std::move(key));
    if (!self)
        co_return bound;
    co_await fetchBalance();
    if (self)
        co_await initTokens();
    co_return bound;
}

QCoro::Task<> TronAccountProvider::fetchBalance()
{
    if (!m_address)
        co_return;
    QPointer<TronAccountProvider> self(this);
    auto repository = m_repository;
    try {
        const auto account = co_await repository->accountInfo(TronAddress::toBase58(*m_address));
        if (!self)
            co_return;
        // An account the chain does not know yet keeps the balance it had.
        if (!account)
            co_return;
        const QJsonValue balance = account->value(QStringLiteral("balance"));
        if (balance.isUndefined()) {
            m_balance = 0;
        } else {
            const qint64 sun = balance.toInteger(-1);
            if (sun < 0)
                throw chains::ChainError(chains::ChainError::Kind::BadReply, QStringLiteral("Unreadable TRX balance"));
            m_balance = UInt256(static_cast<quint64>(sun));
        }
        emit changed();
    } catch (const std::exception &error) {
        qCInfo(lcTronAccount) << "The TRX balance could not be read:" << describe(error);
    }
}

QCoro::Task<UInt256> TronAccountProvider::fetchTokenBalance(TronToken token)
{
    if (!m_address)
        co_return UInt256(0);
    auto repository = m_repository;
    const auto balance = co_await repository->getErc20Balance(TronAddress::toBase58(*m_address), token.contract);
    co_return balance.value_or(UInt256(0));
}

QCoro::Task<> TronAccountProvider::fetchTokensBalance()
{
    QPointer<TronAccountProvider> self(this);
    const QList<TronToken> tokens = m_tokens;
    for (const TronToken &token : tokens) {
        try {
            const UInt256 raw = co_await fetchTokenBalance(token);
            if (!self)
                co_return;
            m_tokensBalance.insert(token.contract, {balance_text::ofToken(raw, token.decimals), raw});
        } catch (const std::exception &error) {
            if (!self)
                co_return;
            qCDebug(lcTronAccount) << "A token balance could not be read:" << token.contract << describe(error);
        }
    }
    emit changed();
}

QCoro::Task<std::optional<TronToken>> TronAccountProvider::buildToken(QString contract)
{
    auto repository = m_repository;
    const QList<WhiteListTronToken> available = m_available;
    std::optional<TronToken> token = co_await repository->getErc20Details(contract);
    if (!token)
        co_return std::nullopt;
    token->contract = contract;
    token->name = token->name.left(MaxTokenText);
    token->symbol = token->symbol.left(MaxTokenText);
    token->iconUrl.reset();
    for (const WhiteListTronToken &entry : available)
        if (entry.contract == contract)
            token->iconUrl = entry.iconUrl;
    co_return token;
}

bool TronAccountProvider::follows(const QString &contract) const
{
    return std::any_of(m_tokens.cbegin(), m_tokens.cend(),
                       [&](const TronToken &token) { return token.contract == contract; });
}

QCoro::Task<> TronAccountProvider::initTokens()
{
    QPointer<TronAccountProvider> self(this);
    auto storage = m_storage;
    const QStringList stored = co_await storage->getTokens(m_user);
    for (const QString &text : stored) {
        if (!self)
            co_return;
        const auto parsed = TronAddress::parse(text);
        if (!parsed) {
            qCInfo(lcTronAccount) << "A stored token address is unreadable and skipped";
            continue;
        }
        const QString contract = TronAddress::toBase58(*parsed);
        if (follows(contract))
            continue;
        const std::optional<TronToken> token = co_await buildToken(contract);
        if (!self)
            co_return;
        if (!token || follows(contract))
            continue;
        m_tokens.append(*token);
        const UInt256 raw = co_await fetchTokenBalance(*token);
        if (!self)
            co_return;
        m_tokensBalance.insert(contract, {balance_text::ofToken(raw, token->decimals), raw});
    }
    if (self)
        emit changed();
}

QCoro::Task<bool> TronAccountProvider::addToken(QString address)
{
    QPointer<TronAccountProvider> self(this);
    auto storage = m_storage;
    const QString user = m_user;
    const QString contract = parsedContract(address);
    if (follows(contract))
        co_return true;
    const std::optional<TronToken> token = co_await buildToken(contract);
    if (!self || !token)
        co_return false;
    if (follows(contract))
        co_return true;
    m_tokens.append(*token);
    emit changed();
    const QStringList added(contract);
    co_await storage->addTokens(user, added);
    if (!self)
        co_return true;
    const UInt256 raw = co_await fetchTokenBalance(*token);
    if (!self)
        co_return true;
    m_tokensBalance.insert(contract, {balance_text::ofToken(raw, token->decimals), raw});
    emit changed();
    co_return true;
}

QCoro::Task<> TronAccountProvider::follow(QString address) { co_await addToken(std::move(address)); }

QCoro::Task<> TronAccountProvider::removeTokens(QStringList addresses)
{
    QPointer<TronAccountProvider> self(this);
    auto storage = m_storage;
    const QString user = m_user;
    m_tokens.removeIf([&](const TronToken &token) {
        if (!addresses.contains(token.contract))
            return false;
        m_tokensBalance.remove(token.contract);
        return true;
    });
    co_await storage->removeTokens(user, addresses);
    if (self)
        emit changed();
}

QCoro::Task<> TronAccountProvider::remove()
{
    QPointer<TronAccountProvider> self(this);
    auto registry = m_serverRegistry;
    const Chain chain = m_chain;
    try {
        co_await clean();
    } catch (const std::exception &error) {
        qCInfo(lcTronAccount) << "The stored Tron account could not be deleted:" << describe(error);
    }
    co_await unbindOnServer(std::move(registry), chain);
    if (self)
        emit changed();
}

QCoro::Task<bool> TronAccountProvider::bindKey(ISynapseEverRepository &registry, crypto::SecureBytes key)
{
    return registry.setCurrentUserTronWallet(std::move(key));
}

QList<TokenChoice> TronAccountProvider::followedChoices() const
{
    QList<TokenChoice> out;
    out.reserve(m_tokens.size());
    for (const TronToken &token : m_tokens)
        out.append({token.contract, token.name, token.symbol, loadableIconUrl(token.iconUrl.value_or(QString()))});
    return out;
}

QList<TokenChoice> TronAccountProvider::listedChoices() const
{
    QList<TokenChoice> out;
    out.reserve(m_available.size());
    for (const WhiteListTronToken &entry : m_available)
        out.append({entry.contract, entry.name, entry.symbol, loadableIconUrl(entry.iconUrl)});
    return out;
}

} // namespace quelt
