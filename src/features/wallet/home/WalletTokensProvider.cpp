/*
 * Gathers the tokens of the chain families the homeserver supports and offers them as one merged
 * list. The constructor asks for the chains, and the answer reaches start(), which connects to the
 * matching sources and fills their lists. From then on each source's signal rebuilds its own list
 * and emits changed, until dispose() disconnects them.
 */
#include "WalletTokensProvider.h"

#include "EthereumAccountProvider.h"
#include "ISynapseEverRepository.h"
#include "TronAccountProvider.h"
#include "VenomCustomTokens.h"

#include <QLoggingCategory>

#include <QCoroTask>

namespace quelt {

Q_LOGGING_CATEGORY(lcWalletTokens, "quelt.wallet.tokens")

namespace {

// Holds the repository by shared pointer so that it outlives the await, and the provider by
// QPointer so that a pending request does not keep it alive.
QCoro::Task<> askServerChains(std::shared_ptr<ISynapseEverRepository> server, QPointer<WalletTokensProvider> provider,
                              std::function<void(QList<UserWalletBlockchain>)> apply)
{
    // Never throws: any failure reads as an empty list.
    QList<UserWalletBlockchain> chains;
    if (server)
        chains = co_await server->currentServerBlockchains();
    // Checked after the await, since the provider may have been destroyed or disposed while the
    // request was running.
    if (provider && !provider->isDisposed())
        apply(std::move(chains));
}

chains::UInt256 minorOf(const QString &text)
{
    try {
        return text.isEmpty() ? chains::UInt256(0) : chains::UInt256(text.toStdString());
    } catch (const std::exception &) {
        // Text that does not parse as a number counts as zero, so one bad balance does not stop
        // the list from being built.
        return 0;
    }
}

} // namespace

QList<WalletToken> everWalletTokens(const EverHoldings &holdings, bool venom)
{
    QList<WalletToken> out;
    const EverHolding &coin = holdings.native;
    // An unknown balance is listed as "0". The minor amount is read only when balanceText is set,
    // so the text and the number do not disagree about whether a balance is known.
    out.append({UserWalletBlockchain::everscale, QStringLiteral("EVER"), coin.name, coin.symbol, coin.decimals,
                std::nullopt, coin.balanceText.value_or(QStringLiteral("0")),
                coin.balanceText ? minorOf(coin.balanceMinor) : chains::UInt256(0), coin.icon});
    for (const EverHolding &token : holdings.tokens) {
        const QString root = token.contract ? token.contract->address.address() : QString();
        std::optional<QString> icon = token.icon;
        // Only a missing icon is looked up; a logo the token brings along is kept.
        if (venom && !icon && token.contract) {
            if (const auto custom = venomCustomToken(token.contract->address))
                icon = custom->logoURI;
        }
        out.append({venom ? UserWalletBlockchain::venom : UserWalletBlockchain::everscale, root, token.name,
                    token.symbol, token.decimals, std::nullopt, token.balanceText.value_or(QStringLiteral("0")),
                    token.balanceText ? minorOf(token.balanceMinor) : chains::UInt256(0), icon});
    }
    return out;
}

WalletTokensProvider::WalletTokensProvider(std::shared_ptr<ISynapseEverRepository> server,
                                           std::shared_ptr<EthereumAccountProvider> ethereum,
                                           std::shared_ptr<TronAccountProvider> tron,
                                           std::shared_ptr<IEverHoldingsSource> ever, QObject *parent)
    : QObject(parent), m_server(std::move(server)), m_ethereum(std::move(ethereum)), m_tron(std::move(tron)),
      m_ever(std::move(ever))
{
    QPointer<WalletTokensProvider> self(this);
    // The task starts running at once. Without a server it never suspends, so start() runs inside
    // the constructor with an empty list and its signal comes before anyone can connect; the maker
    // should read the state after construction.
    auto asking = askServerChains(m_server, self, [self](QList<UserWalletBlockchain> chains) {
        if (self)
            self->start(std::move(chains));
    });
    // Dropping the task object does not cancel the request; the coroutine runs on by itself.
    Q_UNUSED(asking);
}

WalletTokensProvider::~WalletTokensProvider() { dispose(); }

void WalletTokensProvider::start(QList<UserWalletBlockchain> chains)
{
    // Only the first answer counts, which also keeps the sources from being connected twice.
    if (m_disposed || m_serverChains)
        return;
    QStringList names;
    for (UserWalletBlockchain chain : chains)
        names << wireName(chain);
    qCDebug(lcWalletTokens) << "server chains:" << names;
    m_serverChains = chains;
    if (chains.contains(UserWalletBlockchain::everscale) || chains.contains(UserWalletBlockchain::venom)) {
        // Set before rebuildEver(), which uses it to choose the chain of the token entries.
        m_isVenom = m_ever && m_ever->isVenom();
        if (m_ever) {
            m_listeners << connect(m_ever.get(), &IEverHoldingsSource::changed, this, &WalletTokensProvider::rebuildEver);
            m_listeners << connect(m_ever.get(), &IEverHoldingsSource::amountsChanged, this,
                                   &WalletTokensProvider::rebuildEver);
            rebuildEver();
        }
    }
    if (chains.contains(UserWalletBlockchain::tron) && m_tron) {
        m_listeners << connect(m_tron.get(), &ChainAccountProvider::changed, this, &WalletTokensProvider::rebuildTron);
        rebuildTron();
    }
    // Needs ethereum itself in the answer: arbitrum or bsc alone do not start this list.
    if (chains.contains(UserWalletBlockchain::ethereum) && m_ethereum) {
        m_listeners << connect(m_ethereum.get(), &ChainAccountProvider::changed, this,
                               &WalletTokensProvider::rebuildEthereum);
        rebuildEthereum();
    }
    // Announces serverChains() even when no source was followed.
    emit changed();
}

void WalletTokensProvider::rebuildEver()
{
    const std::optional<EverHoldings> holdings = m_ever ? m_ever->holdings() : std::nullopt;
    // Missing holdings empty the list, so the tokens of an account that has gone do not linger.
    m_everTokens = holdings ? everWalletTokens(*holdings, m_isVenom) : QList<WalletToken>();
    emit changed();
}

void WalletTokensProvider::rebuildTron()
{
    m_tronTokens = m_tron ? walletTokensOf(*m_tron) : QList<WalletToken>();
    emit changed();
}

void WalletTokensProvider::rebuildEthereum()
{
    m_ethereumTokens = m_ethereum ? walletTokensOf(*m_ethereum) : QList<WalletToken>();
    emit changed();
}

QList<WalletToken> WalletTokensProvider::tokens() const
{
    // Merged anew on each call from the three lists, so there is no combined copy to keep up to
    // date.
    return mergedWalletTokens(m_everTokens, m_tronTokens, m_ethereumTokens);
}

void WalletTokensProvider::dispose()
{
    if (m_disposed)
        return;
    // Set for good, so a chain answer that arrives later is ignored. The lists stay as they were,
    // and tokens() still returns their last contents.
    m_disposed = true;
    for (const QMetaObject::Connection &listener : std::as_const(m_listeners))
        disconnect(listener);
    m_listeners.clear();
}

} // namespace quelt
