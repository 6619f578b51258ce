/*
 * Answers questions about the current network, a wallet's key and the time by asking the
 * repository hub anew on each call. Nothing is cached, so two calls in a row may see different
 * transports or wallets.
 */
#include "HubTonConnectWallet.h"

#include "KestromRepository.h"
#include "TonWalletRepositoryImpl.h"
#include "TransportRepositoryImpl.h"
#include "network/CommonTransportStrategy.h"
#include "records/ConnectionRecords.h"

#include <TonWallet.h>

namespace quelt::kestrom::tonconnect {

std::optional<ITonConnectWallet::Network> HubTonConnectWallet::currentNetwork() const
{
    TransportRepositoryImpl &transports = m_hub.transports();
    if (!transports.hasTransport())
        return std::nullopt;
    const SharedStrategy &strategy = transports.currentTransport();
    if (!strategy || !strategy->transport)
        return std::nullopt;
    // A strategy without a network still yields a result: it counts as not TON but keeps the
    // transport's network id.
    const bool ton = strategy->network && isTon(strategy->network->networkType());
    return Network{ton, strategy->transport->networkId()};
}

QCoro::Task<std::optional<PublicKey>> HubTonConnectWallet::walletPublicKey(Address address)
{
    const TonWalletState state = co_await m_hub.tonWallets().getWallet(address);
    if (!state.wallet)
        co_return std::nullopt;
    co_return state.wallet->publicKey();
}

QCoro::Task<std::optional<ITonConnectWallet::Identity>> HubTonConnectWallet::walletIdentity(Address address)
{
    const TonWalletState state = co_await m_hub.tonWallets().getWallet(address);
    // A state without a wallet becomes an empty result, while an exception from the lookup passes
    // through to the awaiting caller.
    if (!state.wallet)
        co_return std::nullopt;
    co_return Identity{state.wallet->publicKey(), state.wallet->walletType().type(), state.wallet->workchain()};
}

QDateTime HubTonConnectWallet::now() const { return m_hub.ntpTime().now(); }

} // namespace quelt::kestrom::tonconnect
