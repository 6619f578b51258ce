/*
 * Gathers one account's network, balances, tokens and NFT collections from the wallet services and
 * emits `changed` when something may have moved. Balances are cached here, fed by listeners on the
 * account's main wallet and on each of its token wallets; the other getters read the services at
 * the time of the call. The two map handlers keep those listeners in step with the wallets
 * currently published. The destructor takes the stream and balance listeners off again, so the
 * referenced services must still exist then.
 */
#include "WalletSendEverLiveSources.h"

#include <AmountParser.h>
#include <network/CommonTransportStrategy.h>

#include <QLoggingCategory>

namespace quelt::walletsend {

Q_LOGGING_CATEGORY(lcSendSources, "quelt.wallet.send.sources")

namespace {

// Converts between the two number types by way of text; the callers below leave the stored balance
// alone when the result is empty.
std::optional<BigInt> toBigInt(const MinorUnits &units)
{
    return BigInt::parse(AmountParser::toString(units).toStdString());
}

// The current network's strategy; none before the first network was set.
kestrom::SharedStrategy currentOf(const kestrom::TransportRepositoryImpl &transports)
{
    // The repository is asked for its transport only after `hasTransport` confirms one, so callers
    // need to test just for null.
    return transports.hasTransport() ? transports.currentTransport() : nullptr;
}

} // namespace

WalletSendEverLiveSources::WalletSendEverLiveSources(Dependencies dependencies, Address wallet, QObject *parent)
    : WalletSendEverSources(parent)
    , m_deps(std::move(dependencies))
    , m_wallet(std::move(wallet))
{
    // The guarded pointer turns null when this object is destroyed, so a callback that still
    // arrives does nothing.
    QPointer<WalletSendEverLiveSources> self(this);
    // Nothing about the network is cached, so passing the signal on is enough: the getters look up
    // the new strategy themselves.
    m_transportListener = m_deps.transports.currentTransportStream().listen([self](const kestrom::SharedStrategy &) {
        if (self)
            emit self->changed();
    });
    m_walletsListener = m_deps.tonWallets.walletsMapStream().listen([self](const kestrom::SharedWalletsMap &map) {
        if (self)
            self->onWallets(map);
    });
    m_tokensListener = m_deps.tokenWallets.tokenWalletsStream().listen([self](const kestrom::SharedTokenWalletsMap &map) {
        if (self)
            self->onTokenWallets(map);
    });
    if (m_deps.contracts)
        m_deps.contracts->subscribe(this, [this](const TokenList &) { emit changed(); });
    // Qt drops this connection when either object is destroyed, so the destructor need not undo
    // it.
    if (m_deps.nfts)
        connect(m_deps.nfts.data(), &kestrom::NftProvider::changed, this, &WalletSendEverSources::changed);
}

WalletSendEverLiveSources::~WalletSendEverLiveSources()
{
    m_deps.transports.currentTransportStream().unlisten(m_transportListener);
    m_deps.tonWallets.walletsMapStream().unlisten(m_walletsListener);
    m_deps.tokenWallets.tokenWalletsStream().unlisten(m_tokensListener);
    // The state listener belongs to the wallet held, not to a repository, and exists only while
    // there is one.
    if (m_tonWallet)
        m_tonWallet->onStateChangedStream().unlisten(m_stateListener);
    dropTokenListeners();
}

void WalletSendEverLiveSources::onWallets(const kestrom::SharedWalletsMap &wallets)
{
    std::shared_ptr<kestrom::TonWallet> found;
    if (wallets) {
        const auto it = wallets->find(m_wallet);
        if (it != wallets->end())
            found = it->second.wallet;
    }
    // The same wallet object is already being listened to. A new object for the same address is
    // not equal and goes through the exchange below.
    if (found == m_tonWallet)
        return;
    // Must come before `m_tonWallet` is replaced, because the listener id is valid only on the old
    // wallet.
    if (m_tonWallet)
        m_tonWallet->onStateChangedStream().unlisten(m_stateListener);
    m_tonWallet = found;
    m_stateListener = -1;
    if (!m_tonWallet)
        return;
    // The state read at subscription is not published again: take it now.
    try {
        const BigInt balance = m_tonWallet->contractState().balance;
        // An empty optional differs from any value, so the first balance is announced even when it
        // is zero.
        if (m_nativeBalance != balance) {
            m_nativeBalance = balance;
            emit changed();
        }
    } catch (const std::exception &e) {
        // Not an error for the screens: the listener below brings the balance once a state is
        // published.
        qCDebug(lcSendSources) << "wallet state not read yet:" << e.what();
    }
    QPointer<WalletSendEverLiveSources> self(this);
    m_stateListener = m_tonWallet->onStateChangedStream().listen([self](const walletcore::ContractState &state) {
        // States that leave the balance as it was cause no signal.
        if (!self || self->m_nativeBalance == state.balance)
            return;
        self->m_nativeBalance = state.balance;
        emit self->changed();
    });
}

void WalletSendEverLiveSources::dropTokenListeners()
{
    for (auto &[root, listener] : m_tokenListeners)
        if (listener.wallet)
            listener.wallet->unlistenMoneyBalance(listener.id);
    m_tokenListeners.clear();
}

void WalletSendEverLiveSources::onTokenWallets(const kestrom::SharedTokenWalletsMap &wallets)
{
    // Keyed by token root, one wallet per root: `emplace` keeps the first if two entries share
    // one. Entries without a wallet are left out, so each stored listener has a wallet to
    // unlisten.
    std::map<Address, std::shared_ptr<kestrom::GenericTokenWallet>> mine;
    if (wallets)
        for (const auto &[key, state] : *wallets)
            if (state.owner == m_wallet && state.wallet)
                mine.emplace(state.rootTokenContract, state.wallet);
    // Drop the listeners of wallets that went or were replaced.
    for (auto it = m_tokenListeners.begin(); it != m_tokenListeners.end();) {
        // With listeners for roots A and B and a new map holding A and C, B is dropped here, C is
        // added below, and A stays unless its wallet object was replaced.
        const auto now = mine.find(it->first);
        if (now == mine.end() || now->second != it->second.wallet) {
            it->second.wallet->unlistenMoneyBalance(it->second.id);
            // Without this the old wallet's balance would still be reported for a root that is
            // gone or whose new wallet has not been read.
            m_tokenBalances.erase(it->first);
            // Erasing invalidates the iterator, so the loop goes on from the one `erase` returns.
            it = m_tokenListeners.erase(it);
        } else {
            ++it;
        }
    }
    QPointer<WalletSendEverLiveSources> self(this);
    for (const auto &[root, wallet] : mine) {
        // Whatever survived the loop above is listening to the right wallet; a second listener
        // would overwrite nothing and lose its id.
        if (m_tokenListeners.count(root))
            continue;
        // The callback outlives the local map, so it carries its own copy of the root.
        const Address key = root;
        // The balance read at subscription is not published again.
        try {
            if (const std::optional<BigInt> balance = toBigInt(wallet->moneyBalance().minorUnits()))
                m_tokenBalances[root] = *balance;
        } catch (const std::exception &e) {
            qCDebug(lcSendSources) << "token balance not read yet:" << e.what();
        }
        // Unlike the native balance, a token balance is announced at each publication that
        // converts, even if the amount is the same.
        const int id = wallet->listenMoneyBalance([self, key](const Money &money) {
            if (!self)
                return;
            const std::optional<BigInt> balance = toBigInt(money.minorUnits());
            if (!balance)
                return;
            self->m_tokenBalances[key] = *balance;
            emit self->changed();
        });
        m_tokenListeners.emplace(root, TokenListener{wallet, id});
    }
    // One signal covers the whole map, including balances read or removed above.
    emit changed();
}

bool WalletSendEverLiveSources::isVenom() const
{
    const kestrom::SharedStrategy current = currentOf(m_deps.transports);
    return current && current->network && current->network->networkType() == QLatin1String("venom");
}

QString WalletSendEverLiveSources::nativeTicker() const
{
    const kestrom::SharedStrategy current = currentOf(m_deps.transports);
    return current ? current->nativeTokenTicker : QString();
}

int WalletSendEverLiveSources::nativeDecimals() const
{
    const kestrom::SharedStrategy current = currentOf(m_deps.transports);
    // Before a network is set, amounts are taken to have 9 decimals.
    return current ? current->nativeTokenDecimals : 9;
}

QString WalletSendEverLiveSources::nativeIcon() const
{
    const kestrom::SharedStrategy current = currentOf(m_deps.transports);
    // An icon that is present but empty counts as none.
    if (current && current->network)
        if (const std::optional<QString> &icon = current->network->icons().nativeToken; icon && !icon->isEmpty())
            return *icon;
    return {};
}

std::vector<TokenContractAsset> WalletSendEverLiveSources::tokens() const
{
    // A missing service and a list not yet published both look like an account without tokens.
    if (!m_deps.contracts || !m_deps.contracts->value())
        return {};
    const QList<TokenContractAsset> &list = *m_deps.contracts->value();
    return {list.begin(), list.end()};
}

std::optional<BigInt> WalletSendEverLiveSources::tokenBalance(const Address &root) const
{
    const auto it = m_tokenBalances.find(root);
    // Empty means that no balance is known for this root, which is not the same as a zero balance.
    return it == m_tokenBalances.end() ? std::nullopt : std::optional<BigInt>(it->second);
}

std::optional<QString> WalletSendEverLiveSources::venomTokenLogo(const Address &root) const
{
    // The function is optional, and calling an empty `std::function` would throw.
    return m_deps.venomTokenLogo ? m_deps.venomTokenLogo(root) : std::nullopt;
}

NftCollections WalletSendEverLiveSources::collections() const
{
    // The pointer also becomes null if the provider is destroyed, which then reads as no
    // collections.
    return m_deps.nfts ? m_deps.nfts->nftCollections() : NftCollections{};
}

bool WalletSendEverLiveSources::collectionsLoading() const
{
    return m_deps.nfts && m_deps.nfts->isLoading();
}

} // namespace quelt::walletsend
