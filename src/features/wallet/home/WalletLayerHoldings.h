#pragma once

// The wallet layer's side of the Everscale/Venom account view: the current
// account's coin and enabled tokens with their balances and dollar values,
// and the token switches, over the account provider, the assets, balance and
// conversion services and the hub's subscribed wallets.

#include "EverHoldings.h"

#include <memory>

namespace quelt {

class DiContainer;

namespace kestrom {
class KestromHelper;
class AccountProvider;
class NftProvider;
} // namespace kestrom

// Registers IEverHoldingsSource and IEverTokenSwitches over the started
// wallet layer, and points the NFT state holder at the current account
// from now on.
void registerWalletHome(DiContainer &container, std::shared_ptr<kestrom::KestromHelper> helper,
                        std::shared_ptr<kestrom::AccountProvider> accounts, std::shared_ptr<kestrom::NftProvider> nfts);

} // namespace quelt
