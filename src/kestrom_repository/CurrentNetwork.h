#pragma once

#include <WalletType.h>

#include <QString>

namespace quelt::kestrom {

// What the seed and account operations read of the current network, at the
// time of each call: whether its transport is still usable, its network
// group (under which tokens are kept) and the wallet kind a new seed's
// first account gets. The transport repository provides it.
class ICurrentNetwork {
public:
    virtual ~ICurrentNetwork() = default;

    virtual bool isTransportDisposed() const = 0;
    virtual QString networkGroup() const = 0;
    virtual walletcore::WalletType defaultWalletType() const = 0;
    // The name a new account of `walletType` gets on this network.
    virtual QString defaultAccountName(const walletcore::WalletType &walletType) const = 0;
};

} // namespace quelt::kestrom
