#pragma once

// What the core reads from and writes for token contracts, by running the
// contracts' own code locally on the virtual machine:
// - TIP-3 roots and wallets through their ABIs' responsible getters (the
//   TIP-3 interface, or the older v4 contracts' getDetails), the version
//   being which ABI the contract answers;
// - jetton masters and wallets through the jetton standard's get methods
//   (get_jetton_data, get_wallet_data, get_wallet_address), whatever their
//   storage layout, with the master's content read as token metadata;
// - the bodies of token transfers: the TIP-3 wallet's transfer call and the
//   jetton standard's transfer message.
// Every function is pure (accounts in, values out) and may run on a worker.
// A contract that does not answer, or answers something else than its
// standard says, fails with WalletCoreError.

#include "TokenRecords.h"

#include <Cell.h>
#include <JsonRecord.h>
#include <StdAddress.h>
#include <abi/Messages.h>

#include <optional>
#include <string>

namespace quelt::kestrom::tokens {

using walletcore::CellRef;
using walletcore::StdAddress;

// The ABIs the program carries (JSON text).
const std::string &tip3RootAbi();
const std::string &tip3WalletAbi();
const std::string &oldTip3RootAbi();
const std::string &oldTip3WalletAbi();

// --- TIP-3 ---------------------------------------------------------------------
RootTokenContractDetails tip3RootDetails(const CellRef &rootAccount, const walletcore::abi::MessageClock &clock);
StdAddress tip3WalletOf(const CellRef &rootAccount, TokenWalletVersion version, const StdAddress &owner,
                        const walletcore::abi::MessageClock &clock);

struct Tip3WalletData {
    TokenWalletVersion version = TokenWalletVersion::tip3;
    StdAddress root;
    StdAddress owner;
    BigInt balance;
};
Tip3WalletData tip3WalletData(const CellRef &walletAccount, const walletcore::abi::MessageClock &clock);

// The wallet's transfer call; `deployWalletValue` pays for the recipient's
// token wallet when it does not exist yet.
CellRef tip3TransferBody(TokenWalletVersion version, const BigInt &amount, const StdAddress &recipient,
                         const BigInt &deployWalletValue, const StdAddress &remainingGasTo, bool notify,
                         const CellRef &payload);

// --- Jettons -------------------------------------------------------------------
struct JettonMaster {
    BigInt totalSupply;
    JettonRootData data;
};
JettonMaster jettonMasterData(const CellRef &rootAccount, const walletcore::abi::MessageClock &clock);
StdAddress jettonWalletAddress(const CellRef &rootAccount, const StdAddress &owner,
                               const walletcore::abi::MessageClock &clock);

struct JettonWalletData {
    BigInt balance;
    StdAddress owner;
    StdAddress master;
};
JettonWalletData jettonWalletData(const CellRef &walletAccount, const walletcore::abi::MessageClock &clock);

// The master's content cell as token metadata: on-chain (a dictionary of
// the attributes' SHA-256 keys to snake or chunked texts) or off-chain (a
// URI). Unknown layouts and unreadable attributes give empty fields;
// "decimals" is kept only as a whole number from 0 to 255.
JettonMetaData readJettonContent(const CellRef &content);

// The standard's transfer message (op 0x0f8a7ea5, query id 0).
CellRef jettonTransferBody(const BigInt &amount, const StdAddress &destination, const StdAddress &responseDestination,
                           const CellRef &customPayload, const BigInt &forwardAmount, const CellRef &forwardPayload);

// The meaning of a token wallet's transaction, read from its incoming
// message: TokenWalletTransaction JSON ({"type", "data"}), or null when the
// message is none the token standards define (or cannot be read).
// Jetton wallets: an outgoing transfer from the owner ("transfer") or an
// incoming internal transfer ("internal_transfer"). TIP-3 wallets: an
// incoming transfer, a mint ("accept"), an outgoing transfer or burn from
// the owner, and the bounces of a transfer or burn.
walletcore::Json decodeTokenTransaction(bool jetton, const walletcore::Json &transaction);

// addr_std without anycast.
void storeAddress(walletcore::CellBuilder &builder, const StdAddress &address);

} // namespace quelt::kestrom::tokens
