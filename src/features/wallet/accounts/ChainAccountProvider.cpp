#include "ChainAccountProvider.h"

#include <QPointer>
#include <QVariantMap>

namespace quelt {

namespace {

QString describe(const std::exception &error) { return QString::fromUtf8(error.what()); }

} // namespace

ChainAccountProvider::ChainAccountProvider(Chain chain, QString userId, std::shared_ptr<IChainAccountStorage> storage,
                                           std::shared_ptr<ISynapseEverRepository> serverRegistry, QObject *parent)
    : QObject(parent), m_chain(chain), m_user(std::move(userId)), m_storage(std::move(storage)),
      m_serverRegistry(std::move(serverRegistry))
{
}

QString ChainAccountProvider::ellipse(const QString &text)
{
    if (text.size() <= 6)
        return text;
    return text.left(6) + QStringLiteral("...") + text.right(4);
}

std::optional<QString> ChainAccountProvider::ellipseAddress() const
{
    const auto address = addressString();
    if (!address)
        return std::nullopt;
    return ellipse(*address);
}

QVariantList ChainAccountProvider::tokenRows() const
{
    QVariantList rows;
    for (const TokenChoice &token : followedChoices())
        rows.append(QVariantMap{{QStringLiteral("address"), token.address},
                                {QStringLiteral("name"), token.name},
                                {QStringLiteral("symbol"), token.symbol},
                                {QStringLiteral("balance"), tokenBalanceText(token.address)},
                                {QStringLiteral("iconUrl"), token.iconUrl}});
    return rows;
}

QString ChainAccountProvider::tokenBalanceText(const QString &address) const
{
    const auto found = m_tokensBalance.constFind(address);
    return found == m_tokensBalance.constEnd() ? QStringLiteral("0") : found->text;
}

QCoro::Task<> ChainAccountProvider::drop(QString address)
{
    QStringList addresses;
    addresses.append(std::move(address));
    co_await removeTokens(std::move(addresses));
}

QCoro::Task<> ChainAccountProvider::updateBalance()
{
    QPointer<ChainAccountProvider> self(this);
    co_await fetchBalance();
    if (self)
        co_await fetchTokensBalance();
}

QCoro::Task<> ChainAccountProvider::clean()
{
    auto storage = m_storage;
    const QString user = m_user;
    m_address.reset();
    m_balance = 0;
    clearTokens();
    m_tokensBalance.clear();
    m_serverBindingFailed = false;
    co_await storage->clean(user);
}

QCoro::Task<> ChainAccountProvider::loadAccount()
{
    QPointer<ChainAccountProvider> self(this);
    const Chain chain = m_chain;
    try {
        std::optional<QByteArray> address = co_await storedOrRegisteredAddress();
        if (!self)
            co_return;
        m_address = address;
        emit changed();
        if (!m_address)
            co_return;
        co_await loadHoldings();
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        qCWarning(chain.log) << "The" << chain.name << "account could not be loaded:" << describe(error);
        m_loadError = describe(error);
        emit changed();
    }
}

QCoro::Task<std::optional<QByteArray>> ChainAccountProvider::storedOrRegisteredAddress()
{
    QPointer<ChainAccountProvider> self(this);
    auto storage = m_storage;
    const QString user = m_user;
    std::optional<QByteArray> address = co_await storage->getAddress(user);
    if (!self || address)
        co_return address;
    address = co_await fetchAccount();
    if (!self)
        co_return std::nullopt;
    if (address)
        co_await storage->setAddress(user, address);
    co_return address;
}

QCoro::Task<bool> ChainAccountProvider::bindOnServer(crypto::SecureBytes key)
{
    QPointer<ChainAccountProvider> self(this);
    auto registry = m_serverRegistry;
    const Chain chain = m_chain;
    bool bound = false;
    try {
        if (registry)
            bound = co_await bindKey(*registry, std::move(key));
    } catch (const std::exception &error) {
        qCWarning(chain.log) << "The homeserver did not take the" << chain.name << "binding:" << describe(error);
    }
    if (!self)
        co_return bound;
    if (!bound)
        qCWarning(chain.log) << "The" << chain.name << "account is linked on this device only";
    m_serverBindingFailed = !bound;
    emit changed();
    co_return bound;
}

QCoro::Task<> ChainAccountProvider::unbindOnServer(std::shared_ptr<ISynapseEverRepository> registry, Chain chain)
{
    try {
        if (registry) {
            const bool unbound = co_await registry->deleteCurrentUserWallet(chain.blockchain);
            if (!unbound)
                qCInfo(chain.log) << "The homeserver kept the" << chain.name << "binding";
        }
    } catch (const std::exception &error) {
        qCInfo(chain.log) << "The" << chain.name << "binding could not be removed on the homeserver:"
                          << describe(error);
    }
}

} // namespace quelt
