#pragma once

#include "WalletSendEverPages.h"

#include <memory>

namespace quelt::kestrom {
class KestromHelper;
class NftProvider;
} // namespace quelt::kestrom

namespace quelt::walletsend {

// The application's send popups over the started wallet layer: each popup
// gets its own send repository (the hub's wallets, the fee service, the
// seed list's signer, the NFT transfer message, the corrected clock) and
// live sources (the account's balances and tokens, the NFT provider, the
// built-in Venom token table's logos). The wallet layer lives for the
// process; the pages keep it.
std::shared_ptr<WalletSendEverPages> makeWalletSendEverPages(std::shared_ptr<kestrom::KestromHelper> helper,
                                                             std::shared_ptr<kestrom::NftProvider> nfts);

} // namespace quelt::walletsend
