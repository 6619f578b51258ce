/*
 * Creates a send repository for each popup from the shared hub, core, fee service and NFT
 * provider, and registers the long-lived pieces in the container. The callbacks wired up in make()
 * hold plain pointers, so the pointer it returns carries a deleter that owns what they reach. The
 * clock is held by reference only and must outlast every repository made here.
 */
#include "WalletSendRepositories.h"

#include "WalletSendEverRepository.h"
#include "WalletSendExternalRepository.h"

#include <KestromRepository.h>
#include <nft/NftProvider.h>
#include <transfer/WalletFeeService.h>

#include <DiContainer.h>

#include <QPointer>

namespace quelt::walletsend {

// m_external is built from m_fees because the fees parameter has already been moved from; this
// relies on m_fees being declared before m_external.
WalletSendRepositories::WalletSendRepositories(std::shared_ptr<kestrom::KestromRepository> hub,
                                               std::shared_ptr<kestrom::IKestromCore> core,
                                               std::shared_ptr<kestrom::WalletFeeService> fees,
                                               std::shared_ptr<kestrom::NftProvider> nftProvider, Clock &clock)
    : m_hub(std::move(hub)), m_core(std::move(core)), m_fees(std::move(fees)), m_nftProvider(std::move(nftProvider)),
      m_clock(clock), m_external(std::make_shared<WalletSendExternalRepository>(*m_fees))
{
}

std::shared_ptr<IWalletSendEverRepository> WalletSendRepositories::make(walletcore::keystore::KeyAccount account,
                                                                        QString destination) const
{
    kestrom::KestromRepository *hub = m_hub.get();
    // The returned pointer does not keep the provider alive, so once it is gone the QPointer reads
    // null and a late reload does nothing.
    const QPointer<kestrom::NftProvider> provider = m_nftProvider.get();
    WalletSendEverRepository::Dependencies deps{
        kestrom::TransferHub::of(*hub, *m_core),
        m_external,
        WalletSendEverRepository::seedListSigner([hub] { return hub->seedList(); }, hub->keyStore().native()),
        [hub](walletcore::Address nft, walletcore::Address owner, walletcore::Address to, walletcore::Address gasTo) {
            return hub->nfts().prepareNftTransfer(std::move(nft), std::move(owner), std::move(to), std::move(gasTo));
        },
        [provider] {
            if (provider)
                provider->reload();
        },
        hub->ntpTime(),
        m_clock};
    // The repository keeps the hub and the fee service it reaches through
    // references alive for as long as a send runs.
    auto repository = std::make_shared<WalletSendEverRepository>(std::move(deps), std::move(account),
                                                                 std::move(destination));
    // The captures do the work, not the empty body: they own the repository, hub, core and fee
    // service until the control block is destroyed.
    return std::shared_ptr<IWalletSendEverRepository>(
        repository.get(), [repository, hub = m_hub, core = m_core, fees = m_fees](IWalletSendEverRepository *) {});
}

void registerWalletSend(DiContainer &container, std::shared_ptr<WalletSendRepositories> repositories)
{
    // external() has to be read before the next line moves repositories away.
    container.registerSingleton<IWalletSendExternalRepository>(repositories->external());
    container.registerSingleton<WalletSendRepositories>(std::move(repositories));
}

} // namespace quelt::walletsend
