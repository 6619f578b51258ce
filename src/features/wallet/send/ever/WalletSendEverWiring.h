#pragma once

#include "WalletSendEverPages.h"

#include <memory>

namespace quelt::kestrom {
class KestromHelper;
class NftProvider;
} // namespace quelt::kestrom

namespace quelt::walletsend {

class WalletSendRepositories;

// The application's send popups over the started wallet layer: each popup
// gets its own send repository from the wallet layer's maker and live
// sources (the account's balances and tokens, the NFT provider, the
// built-in Venom token table's logos). The wallet layer lives for the
// process; the pages keep it.
std::shared_ptr<WalletSendEverPages> makeWalletSendEverPages(std::shared_ptr<kestrom::KestromHelper> helper,
                                                             std::shared_ptr<kestrom::NftProvider> nfts,
                                                             std::shared_ptr<WalletSendRepositories> repositories);

} // namespace quelt::walletsend
