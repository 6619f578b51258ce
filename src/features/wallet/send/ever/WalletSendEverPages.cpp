/*
 * Assembles a page model for each send request from two injected makers, one for the flow's
 * repository and one for the account's sources, plus options and a clock shared by all models.
 * liveSources supplies the second maker over the running wallet services.
 */
#include "WalletSendEverPages.h"

#include "WalletSendEverLiveSources.h"

#include <KestromRepository.h>
#include <assets_service/AssetsService.h>

namespace quelt::walletsend {

WalletSendEverPages::WalletSendEverPages(RepositoryMaker repositories, SourcesMaker sources,
                                         WalletSendBLoC::Options options, Clock &clock)
    : m_repositories(std::move(repositories))
    , m_sources(std::move(sources))
    , m_options(std::move(options))
    , m_clock(clock)
{
}

std::unique_ptr<WalletSendEverPageModel> WalletSendEverPages::make(const Request &request) const
{
    // Runs first and without a check for an empty maker; if it throws, no model is made and the
    // exception reaches the caller.
    std::shared_ptr<IWalletSendEverRepository> repository = m_repositories(request.account, request.destination);
    WalletSendEverPageModel::Options options;
    options.recipientName = request.recipientName;
    options.titleFallback = request.titleFallback;
    options.nftAllowed = request.nftAllowed;
    options.bloc = m_options;
    options.titles = WalletSendRowTitles::localized();
    // The model keeps this pointer, so the clock must outlive every model made here.
    options.clock = &m_clock;
    return std::make_unique<WalletSendEverPageModel>(std::move(repository),
                                                     m_sources ? m_sources(request.account) : nullptr,
                                                     std::move(options));
}

WalletSendEverPages::SourcesMaker
WalletSendEverPages::liveSources(kestrom::KestromRepository &hub, kestrom::AssetsService &assets,
                                 std::function<kestrom::NftProvider *()> nfts,
                                 std::function<std::optional<QString>(const Address &)> venomTokenLogo)
{
    // The hub and the assets service are captured by reference and must outlive the returned
    // maker. The NFT provider is asked for anew on each call, so one that appears later is picked
    // up by the next popup.
    return [&hub, &assets, nfts = std::move(nfts),
            venomTokenLogo = std::move(venomTokenLogo)](const walletcore::keystore::KeyAccount &account) {
        const Address wallet = account.address();
        WalletSendEverLiveSources::Dependencies deps{hub.transports(),
                                                     hub.tonWallets(),
                                                     hub.tokenWallets(),
                                                     assets.contractsForAccount(wallet),
                                                     nfts ? QPointer<kestrom::NftProvider>(nfts()) : nullptr,
                                                     venomTokenLogo};
        return std::make_shared<WalletSendEverLiveSources>(std::move(deps), wallet);
    };
}

} // namespace quelt::walletsend
