#pragma once

// What the send popups of Everscale/Venom accounts take from the wallet
// layer: the process's service-fee door, and a send repository made for
// each popup over the hub (its roles, the keystore through the seed list,
// the NFT repository and provider). Made once at the wallet layer's
// start-up.

#include "IWalletSendEverRepository.h"
#include "IWalletSendExternalRepository.h"

#include <keystore/SeedList.h>

#include <memory>

namespace quelt {
class Clock;
class DiContainer;
}

namespace quelt::kestrom {
class KestromRepository;
class IKestromCore;
class NftProvider;
class WalletFeeService;
}

namespace quelt::walletsend {

class WalletSendRepositories {
public:
    WalletSendRepositories(std::shared_ptr<kestrom::KestromRepository> hub, std::shared_ptr<kestrom::IKestromCore> core,
                           std::shared_ptr<kestrom::WalletFeeService> fees,
                           std::shared_ptr<kestrom::NftProvider> nftProvider, Clock &clock);

    std::shared_ptr<IWalletSendExternalRepository> external() const { return m_external; }

    // The repository of one popup. Throws walletcore::NotSupported for an
    // account whose wallet kind cannot sign here, before any form is shown.
    std::shared_ptr<IWalletSendEverRepository> make(walletcore::keystore::KeyAccount account,
                                                    QString destination) const;

private:
    std::shared_ptr<kestrom::KestromRepository> m_hub;
    std::shared_ptr<kestrom::IKestromCore> m_core;
    std::shared_ptr<kestrom::WalletFeeService> m_fees;
    std::shared_ptr<kestrom::NftProvider> m_nftProvider;
    Clock &m_clock;
    std::shared_ptr<IWalletSendExternalRepository> m_external;
};

// Registers the service-fee door under IWalletSendExternalRepository and the
// maker under WalletSendRepositories.
void registerWalletSend(DiContainer &container, std::shared_ptr<WalletSendRepositories> repositories);

} // namespace quelt::walletsend
