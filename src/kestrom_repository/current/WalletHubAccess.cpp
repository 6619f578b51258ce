/*
 * Passes the requests of IWalletHubAccess on to the part of KestromRepository that does the work:
 * wallet calls to tonWallets, token calls to tokenWallets, hiding and showing to
 * storageRepository. Methods that return a task hand back the callee's own, so a failure surfaces
 * where the caller awaits it. The repository is held by reference and has to outlive this object.
 */
#include "current/WalletHubAccess.h"

#include "KestromRepository.h"

#include <KestromCore.h>

namespace quelt::kestrom {

using walletcore::Address;

ValueStream<std::optional<walletcore::keystore::SeedList>> &HubWalletAccess::seedListStream()
{
    return m_hub.seedListStream();
}

QCoro::Task<void> HubWalletAccess::updateSubscriptions(std::vector<std::pair<walletcore::TonWalletAsset, bool>> assets)
{
    return m_hub.tonWallets().updateSubscriptions(std::move(assets));
}

QCoro::Task<void> HubWalletAccess::updateTokenSubscriptions(std::vector<walletcore::AssetsList> accounts)
{
    return m_hub.tokenWallets().updateTokenSubscriptions(std::move(accounts));
}

void HubWalletAccess::stopPolling() { m_hub.tonWallets().stopPolling(); }
void HubWalletAccess::stopPollingToken() { m_hub.tokenWallets().stopPollingToken(); }

QCoro::Task<void> HubWalletAccess::startPolling(Address address)
{
    return m_hub.tonWallets().startPolling(std::move(address));
}

// The last argument is fixed here and not open to callers of the interface.
// CurrentAccountsService::follow calls this once per token and relies on the earlier ones staying
// polled.
QCoro::Task<void> HubWalletAccess::startPollingToken(Address owner, Address root)
{
    return m_hub.tokenWallets().startPollingToken(std::move(owner), std::move(root), false);
}

QString HubWalletAccess::networkGroup() const { return m_hub.currentNetwork().networkGroup(); }

// Asks KestromCore directly and not through m_hub, so the answer rests on the wallet kind alone.
bool HubWalletAccess::canRun(const walletcore::WalletType &type) const { return KestromCore::carriesWalletType(type); }

QCoro::Task<void> HubWalletAccess::hideAccounts(std::vector<Address> addresses)
{
    return m_hub.storageRepository().hideAccounts(std::move(addresses));
}

QCoro::Task<void> HubWalletAccess::showAccounts(std::vector<Address> addresses)
{
    return m_hub.storageRepository().showAccounts(std::move(addresses));
}

QCoro::Task<void> HubWalletAccess::removeAccounts(std::vector<walletcore::keystore::KeyAccount> accounts)
{
    return m_hub.accounts().removeAccounts(std::move(accounts));
}

// Copies the addresses out, so a caller can await unsubscribeWallet for one after another without
// holding an iterator into the map.
std::vector<Address> HubWalletAccess::subscribedWallets() const
{
    std::vector<Address> out;
    for (const auto &[address, state] : m_hub.tonWallets().walletsMap())
        out.push_back(address);
    return out;
}

QCoro::Task<void> HubWalletAccess::unsubscribeWallet(Address address)
{
    return m_hub.tonWallets().unsubscribe(std::move(address));
}

// The map's keys are already pairs of addresses and are copied whole, as a snapshot like that of
// subscribedWallets.
std::vector<std::pair<Address, Address>> HubWalletAccess::subscribedTokens() const
{
    std::vector<std::pair<Address, Address>> out;
    for (const auto &[key, state] : m_hub.tokenWallets().tokenWalletsMap())
        out.push_back(key);
    return out;
}

QCoro::Task<void> HubWalletAccess::unsubscribeToken(Address owner, Address root)
{
    return m_hub.tokenWallets().unsubscribeToken(std::move(owner), std::move(root));
}

void HubWalletAccess::closeAllSubscriptions() { m_hub.tonWallets().closeAllSubscriptions(); }
void HubWalletAccess::closeAllTokenSubscriptions() { m_hub.tokenWallets().closeAllTokenSubscriptions(); }
// This clears through the hub itself, while clearSensitiveData reaches only the storage
// repository; neither calls the other here.
QCoro::Task<void> HubWalletAccess::clearKeysAndAccounts() { return m_hub.clear(); }
QCoro::Task<void> HubWalletAccess::clearSensitiveData() { return m_hub.storageRepository().clearSensitiveData(); }

} // namespace quelt::kestrom
