#pragma once

#include "TonConnectService.h"

namespace quelt::kestrom {
class KestromRepository;
}

namespace quelt::kestrom::tonconnect {

// The request checks' view of the repository hub: the current transport's
// network, the native-coin wallet repository and the corrected clock.
class HubTonConnectWallet final : public ITonConnectWallet {
public:
    explicit HubTonConnectWallet(KestromRepository &hub) : m_hub(hub) {}

    std::optional<Network> currentNetwork() const override;
    QCoro::Task<std::optional<PublicKey>> walletPublicKey(Address address) override;
    QDateTime now() const override;
    QCoro::Task<std::optional<Identity>> walletIdentity(Address address) override;

private:
    KestromRepository &m_hub;
};

} // namespace quelt::kestrom::tonconnect
