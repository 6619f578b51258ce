/*
 * Builds the send pages from three shared collaborators by wrapping them in callables, so nothing
 * is fetched or created per account here. A popup later calls the first callable for its
 * repository and the second for its live sources. One logo lookup serves both those sources and
 * the flow's options, so the two agree on Venom logos.
 */
#include "WalletSendEverWiring.h"

#include <VenomCustomTokens.h>
#include <WalletSendRepositories.h>

#include <KestromRepository.h>
#include <startup/KestromHelper.h>

namespace quelt::walletsend {

std::shared_ptr<WalletSendEverPages> makeWalletSendEverPages(std::shared_ptr<kestrom::KestromHelper> helper,
                                                             std::shared_ptr<kestrom::NftProvider> nfts,
                                                             std::shared_ptr<WalletSendRepositories> repositories)
{
    auto venomLogo = [](const Address &root) -> std::optional<QString> {
        if (const std::optional<kestrom::TokenContractAsset> token = venomCustomToken(root))
            return token->logoURI;
        // A root outside the built-in table has no logo.
        return std::nullopt;
    };
    // The captured shared pointer keeps the repositories alive as long as the pages hold this
    // maker.
    WalletSendEverPages::RepositoryMaker make = [repositories](const walletcore::keystore::KeyAccount &account,
                                                               const QString &destination) {
        return repositories->make(account, destination);
    };
    // Held weakly, so the sources don't prolong the provider's life; the callable below yields
    // null once it is gone.
    std::weak_ptr<kestrom::NftProvider> weakNfts = nfts;
    auto sources = WalletSendEverPages::liveSources(
        helper->kestrom(), helper->assetsService(), [weakNfts] { return weakNfts.lock().get(); }, venomLogo);
    WalletSendBLoC::Options options;
    options.venomTokenLogo = venomLogo;
    // The sources maker holds references into the helper; the pages keep it.
    auto keep = [helper, sources](const walletcore::keystore::KeyAccount &account) { return sources(account); };
    return std::make_shared<WalletSendEverPages>(std::move(make), std::move(keep), std::move(options));
}

} // namespace quelt::walletsend
