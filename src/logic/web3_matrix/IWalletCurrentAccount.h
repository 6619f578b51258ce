#pragma once

namespace quelt {

// Whether the wallet has a current account: the bots, dApps and gated rooms
// open only then. Read at the moment of asking, never cached by callers.
class IWalletCurrentAccount {
public:
    virtual ~IWalletCurrentAccount() = default;
    virtual bool hasCurrentAccount() const = 0;
};

} // namespace quelt
