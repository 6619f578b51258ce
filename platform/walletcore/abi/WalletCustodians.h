#pragma once

#include "Messages.h"

#include <string>
#include <vector>

namespace quelt::walletcore::abi {

// The custodians of a deployed wallet, known by its code: the key in the
// data of a single-key wallet (EverWallet and the TON-style versions), the
// answer of the getCustodians getter of a carried multisig run on the local
// VM (in custodian index order). Keys are 64 lower-case hexadecimal digits.
//
// `account` is a full account bag of cells (base64). Throws WalletCoreError
// for an account that is not deployed, a getter that fails, or code that
// is no wallet the program knows; NotSupported for a wallet kind whose code
// the program does not carry.
std::vector<std::string> walletCustodians(const std::string &account,
                                          const MessageClock &clock = MessageClock::shared());

} // namespace quelt::walletcore::abi
