#include "WalletSendEverWiring.h"

#include <VenomCustomTokens.h>
#include <WalletSendEverRepository.h>
#include <WalletSendExternalRepository.h>

#include <KestromCore.h>
#include <KestromRepository.h>
#include <startup/KestromHelper.h>

namespace quelt::walletsend {

std::shared_ptr<WalletSendEverPages> makeWalletSendEverPages(std::shared_ptr<kestrom::KestromHelper> helper,
                                                             std::shared_ptr<kestrom::NftProvider> nfts)
{
    auto core = helper->locator().resolve<kestrom::KestromCore>();
    auto external = std::make_shared<WalletSendExternalRepository>(helper->walletFeeService());
    auto venomLogo = [](const Address &root) -> std::optional<QString> {
        if (const std::optional<kestrom::TokenContractAsset> token = venomCustomToken(root))
            return token->logoURI;
        return std::nullopt;
    };
    WalletSendEverPages::RepositoryMaker repositories = [helper, nfts, core, external](
                                                            const walletcore::keystore::KeyAccount &account,
                                                            const QString &destination) {
        kestrom::KestromRepository &hub = helper->kestrom();
        WalletSendEverRepository::Dependencies deps{
            kestrom::TransferHub::of(hub, *core),
            external,
            WalletSendEverRepository::seedListSigner([&hub] { return hub.seedList(); }, hub.keyStore().native()),
            [&hub](Address nft, Address owner, Address to, Address gasTo) {
                return hub.nfts().prepareNftTransfer(std::move(nft), std::move(owner), std::move(to), std::move(gasTo));
            },
            [nfts] {
                if (nfts)
                    nfts->reload();
            },
            hub.ntpTime(),
            Clock::system()};
        return std::make_shared<WalletSendEverRepository>(std::move(deps), account, destination);
    };
    std::weak_ptr<kestrom::NftProvider> weakNfts = nfts;
    auto sources = WalletSendEverPages::liveSources(
        helper->kestrom(), helper->assetsService(), [weakNfts] { return weakNfts.lock().get(); }, venomLogo);
    WalletSendBLoC::Options options;
    options.venomTokenLogo = venomLogo;
    // The sources maker holds references into the helper; the pages keep it.
    auto keep = [helper, sources](const walletcore::keystore::KeyAccount &account) { return sources(account); };
    return std::make_shared<WalletSendEverPages>(std::move(repositories), std::move(keep), std::move(options));
}

} // namespace quelt::walletsend
