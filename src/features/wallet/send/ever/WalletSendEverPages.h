#pragma once

#include "WalletSendEverPageModel.h"

#include <keystore/SeedList.h>

#include <functional>
#include <memory>

namespace quelt::kestrom {
class AssetsService;
class KestromRepository;
class NftProvider;
} // namespace quelt::kestrom

namespace quelt::walletsend {

// Makes the view model of one send popup for an account and a destination.
// The opener (the send manager) keeps the model until its session is
// released and shows it with `WalletSendEver.open(context, model)`.
class WalletSendEverPages {
public:
    // The flow's repository for the account and the destination; throws
    // for an account whose wallet kind cannot sign, before any form shows.
    using RepositoryMaker = std::function<std::shared_ptr<IWalletSendEverRepository>(
        const walletcore::keystore::KeyAccount &account, const QString &destination)>;
    using SourcesMaker =
        std::function<std::shared_ptr<WalletSendEverSources>(const walletcore::keystore::KeyAccount &account)>;

    struct Request {
        walletcore::keystore::KeyAccount account;
        QString destination;
        // The recipient's display name; the title is the fallback without one.
        QString recipientName;
        QString titleFallback;
        // NFT transfers are offered: sending money, not donating.
        bool nftAllowed = true;
    };

    WalletSendEverPages(RepositoryMaker repositories, SourcesMaker sources, WalletSendBLoC::Options options = {},
                        Clock &clock = Clock::system());

    std::unique_ptr<WalletSendEverPageModel> make(const Request &request) const;

    // The sources of an account over the wallet services: the hub's
    // repositories, the assets' list of the account's tokens, the NFT
    // provider (none: no NFT tab) and the Venom token table's logos.
    static SourcesMaker liveSources(kestrom::KestromRepository &hub, kestrom::AssetsService &assets,
                                    std::function<kestrom::NftProvider *()> nfts,
                                    std::function<std::optional<QString>(const Address &)> venomTokenLogo);

private:
    RepositoryMaker m_repositories;
    SourcesMaker m_sources;
    WalletSendBLoC::Options m_options;
    Clock &m_clock;
};

} // namespace quelt::walletsend
