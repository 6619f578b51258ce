#pragma once

// The wallet kinds the core works with, known by their code: which kind an
// account is, what it reports about itself (capabilities, custodians, the
// transactions a multisig waits to have confirmed) and how a transfer of
// each kind is built. Getters of multisig wallets run on the virtual
// machine: call the functions that run them off the user-interface thread.

#include "CoreUnsignedMessage.h"

#include <JsonRecord.h>
#include <StdAddress.h>
#include <WalletType.h>
#include <abi/Messages.h>

#include <memory>
#include <optional>
#include <string>

namespace quelt::kestrom::wallets {

// One wallet as the core follows it.
struct WalletIdentity {
    walletcore::WalletType type;
    std::string publicKey; // 64 lower-case hexadecimal digits
    walletcore::StdAddress address;
};

// The wallet of a key: its address from the kind's carried code. Throws
// NotSupported for a kind whose code the program does not carry.
WalletIdentity walletOfKey(const std::string &publicKey, const walletcore::WalletType &type, std::int32_t workchain);

// The wallet an account's code makes, with the key in its data. Throws
// WalletCoreError for an account that is not deployed or whose code is no
// wallet the program knows, NotSupported for a known kind it does not carry.
WalletIdentity walletOfAccount(const walletcore::CellRef &account, const walletcore::StdAddress &address);

// What a wallet reports about itself, as JSON: TonWalletDetails, the
// custodians (null where the wallet has none to report), and the
// unconfirmed multisig transactions (an array, empty for other kinds).
struct WalletFacts {
    walletcore::Json details;
    walletcore::Json custodians;
    walletcore::Json unconfirmed = walletcore::Json::array();
    bool operator==(const WalletFacts &) const = default;
};
// `account` is the full account bag of cells, or empty for a wallet that
// does not exist yet. Runs multisig getters on the virtual machine.
WalletFacts walletFacts(const WalletIdentity &wallet, const std::string &account,
                        const walletcore::abi::MessageClock &clock);

// The external message of a transfer, waiting for the signature of
// `publicKey`. `rawState` is RawContractState JSON, `params` a JSON array
// of transfer params ({"destination", "amount", "bounce", "body",
// "stateInit"}), `timeoutMs` the message's lifetime. Runs multisig getters
// on the virtual machine.
std::unique_ptr<CoreUnsignedMessage> prepareTransfer(const WalletIdentity &wallet, const walletcore::Json &rawState,
                                                     const std::string &publicKey, const walletcore::Json &params,
                                                     std::int64_t timeoutMs,
                                                     const walletcore::abi::MessageClock &clock);

} // namespace quelt::kestrom::wallets
