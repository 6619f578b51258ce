#pragma once

#include "TonConnectSheets.h"

#include <memory>

namespace quelt {
class DiContainer;
}
namespace quelt::kestrom {
class KestromRepository;
}

namespace quelt::browser {

// The sheets' ports over the wallet layer: its link service, request
// service and connect step from `wallet` (its locator), the current TON
// wallet from the hub, and the wallet's own transfer of a dApp's messages
// (built, signed with the password, sent; no service fee).
std::shared_ptr<TonConnectWalletPorts> makeTonConnectHubPorts(DiContainer &wallet,
                                                             std::shared_ptr<kestrom::KestromRepository> hub,
                                                             std::function<std::optional<walletcore::Address>()> current);

} // namespace quelt::browser
