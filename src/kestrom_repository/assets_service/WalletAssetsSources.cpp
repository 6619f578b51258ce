/*
 * Adapts the hub, the account and connection services and the presets to the narrow interfaces of
 * the header. Most methods only forward a stream or a task. HubWalletBalances alone keeps state:
 * it holds the latest wallet maps, listens to each wallet in them and turns map changes and
 * balance updates into signals. The signals carry no value, so a receiver asks nativeBalance or
 * tokenBalance, which look the wallet up in the held map and read it at that moment.
 */
#include "WalletAssetsSources.h"

#include <ConnectionsStorageService.h>
#include <KestromRepository.h>
#include <PresetsConnectionService.h>
#include <current/CurrentServices.h>

#include <map>
#include <vector>

namespace quelt::kestrom {

using walletcore::Address;

// --- Accounts ----------------------------------------------------------------

ValueStream<std::optional<walletcore::keystore::SeedList>> &CurrentWalletAccounts::seedListStream()
{
    return m_hub.seedListStream();
}

ValueStream<std::optional<walletcore::keystore::AccountList>> &CurrentWalletAccounts::currentAccountsStream()
{
    return m_accounts.currentAccountsStream();
}

ValueStream<std::optional<walletcore::keystore::KeyAccount>> &CurrentWalletAccounts::activeAccountStream()
{
    return m_accounts.currentActiveAccountStream();
}

QCoro::Task<void> CurrentWalletAccounts::addTokenWallets(Address account, std::vector<Address> roots)
{
    // Goes through the hub's accounts, while the account streams above come from the
    // current-accounts service.
    return m_hub.accounts().addTokenWallets(std::move(account), std::move(roots));
}

// --- Default tokens ------------------------------------------------------------

ValueStream<std::optional<QString>> &PresetsDefaultTokens::currentConnectionIdStream()
{
    return m_connections.currentConnectionIdStream();
}

// The group is looked up on every call, so after a network switch the next call gives the new
// group's roots.
QList<Address> PresetsDefaultTokens::currentDefaultTokens() const
{
    QList<Address> roots;
    for (const DefaultActiveAsset &asset : m_presets.getDefaultActiveAsset(m_connections.currentConnection().common().group))
        roots.append(asset.address);
    return roots;
}

// --- Token roots ---------------------------------------------------------------

QCoro::Task<RootTokenContractDetails> CoreTokenRootLookup::tip3RootDetails(Address root,
                                                                           std::shared_ptr<CoreTransport> transport)
{
    return TokenWallet::getTokenRootDetails(m_core, std::move(root), std::move(transport));
}

QCoro::Task<JettonRootData> CoreTokenRootLookup::jettonRootDetails(Address root,
                                                                   std::shared_ptr<CoreTransport> transport)
{
    return JettonWallet::getJettonRootDetails(m_core, std::move(root), std::move(transport));
}

// --- Balances of the hub's wallets -----------------------------------------------

struct HubWalletBalances::State {
    State(TonWalletRepositoryImpl &tonWallets, TokenWalletRepositoryImpl &tokenWallets)
        : ton(tonWallets), tokens(tokenWallets)
    {
    }
    TonWalletRepositoryImpl &ton;
    TokenWalletRepositoryImpl &tokens;
    int tonListener = 0;
    int tokenListener = 0;
    SharedWalletsMap tonMap;
    SharedTokenWalletsMap tokenMap;
    // Listener ids on the wallets of the maps held above.
    std::vector<std::pair<std::shared_ptr<TonWallet>, int>> tonUpdates;
    // The shared pointer keeps a wallet alive until its listener is removed, even when a newer map
    // no longer contains it.
    std::vector<std::pair<std::shared_ptr<GenericTokenWallet>, int>> tokenUpdates;

    // Must run while the listener ids still belong to the recorded wallets; clearing the list then
    // lets go of those wallets.
    void dropTon()
    {
        for (const auto &[wallet, id] : tonUpdates)
            wallet->fieldUpdatesStream().unlisten(id);
        tonUpdates.clear();
    }
    void dropTokens()
    {
        for (const auto &[wallet, id] : tokenUpdates)
            wallet->unlistenMoneyBalance(id);
        tokenUpdates.clear();
    }
};

HubWalletBalances::HubWalletBalances(TonWalletRepositoryImpl &tonWallets, TokenWalletRepositoryImpl &tokenWallets,
                                     QObject *parent)
    : IWalletBalances(parent), m_state(std::make_unique<State>(tonWallets, tokenWallets))
{
    // The listeners capture this plain pointer. It stays valid because m_state is never replaced
    // and the destructor removes the listeners before State is freed.
    State *state = m_state.get();
    state->tonListener = tonWallets.walletsMapStream().listen([this, state](const SharedWalletsMap &map) {
        // The old listeners go before new ones are added; otherwise a wallet found in both maps
        // would be listened to twice and signal twice per update.
        state->dropTon();
        state->tonMap = map;
        if (map) {
            for (const auto &[address, entry] : *map) {
                // An entry may have no wallet; nativeBalance reports it as not subscribed.
                if (!entry.wallet)
                    continue;
                const int id = entry.wallet->fieldUpdatesStream().listen([this](const Tick &) { emit nativeChanged(); });
                state->tonUpdates.emplace_back(entry.wallet, id);
            }
        }
        // Sent after the map is replaced, so a receiver that reads back at once sees the new
        // wallets. It is also sent for a null map, as balances known before are then gone.
        emit nativeChanged();
    });
    // Same steps as for the native wallets, on the token map and its own listener list.
    state->tokenListener = tokenWallets.tokenWalletsStream().listen([this, state](const SharedTokenWalletsMap &map) {
        state->dropTokens();
        state->tokenMap = map;
        if (map) {
            for (const auto &[key, entry] : *map) {
                if (!entry.wallet)
                    continue;
                // The new balance is ignored here; receivers read it through tokenBalance.
                const int id = entry.wallet->listenMoneyBalance([this](const Money &) { emit tokensChanged(); });
                state->tokenUpdates.emplace_back(entry.wallet, id);
            }
        }
        emit tokensChanged();
    });
}

HubWalletBalances::~HubWalletBalances()
{
    // The map listeners are removed first, since another map arriving after the drops would attach
    // wallet listeners that capture this object.
    m_state->ton.walletsMapStream().unlisten(m_state->tonListener);
    m_state->tokens.tokenWalletsStream().unlisten(m_state->tokenListener);
    m_state->dropTon();
    m_state->dropTokens();
}

IWalletBalances::NativeBalance HubWalletBalances::nativeBalance(const Address &address) const
{
    NativeBalance result;
    if (!m_state->tonMap)
        return result;
    const auto found = m_state->tonMap->find(address);
    if (found == m_state->tonMap->end() || !found->second.wallet)
        return result;
    // Set before the state is read, so a wallet whose state has not arrived gives subscribed =
    // true with no balance, unlike an unknown address, which gives false.
    result.subscribed = true;
    try {
        // The balance passes between the two number types as text. Only UnsetFieldError is caught;
        // any other exception reaches the caller.
        result.balance = MinorUnits(found->second.wallet->contractState().balance.toString());
    } catch (const UnsetFieldError &) {
        // subscribed, no state read yet
    }
    return result;
}

IWalletBalances::TokenBalance HubWalletBalances::tokenBalance(const Address &owner, const Address &root) const
{
    TokenBalance result;
    if (!m_state->tokenMap)
        return result;
    // Owner and root together form the key, so two accounts holding the same token have separate
    // entries.
    const auto found = m_state->tokenMap->find(TokenWalletKey{owner, root});
    if (found == m_state->tokenMap->end() || !found->second.wallet)
        return result;
    // As with the native balance, true without money means that the wallet is known but its
    // balance is not yet.
    result.subscribed = true;
    try {
        result.money = found->second.wallet->moneyBalance();
    } catch (const UnsetFieldError &) {
        // subscribed, no balance read yet
    }
    return result;
}

} // namespace quelt::kestrom
