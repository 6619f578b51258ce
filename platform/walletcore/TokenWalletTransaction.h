#pragma once

// The meaning the wallet core decoded for a transaction of a token wallet:
// one union serves TIP-3 token wallets and jetton wallets.

#include "PayloadRecords.h"

namespace quelt::walletcore {

struct TokenIncomingTransfer : JsonRecord<TokenIncomingTransfer> {
    static constexpr const char *kName = "TokenIncomingTransfer";
    BigInt tokens;
    Address senderAddress;
    static auto fields()
    {
        return std::make_tuple(json::field("tokens", "tokens", &TokenIncomingTransfer::tokens),
                               json::field("senderAddress", "senderAddress", &TokenIncomingTransfer::senderAddress));
    }
    bool operator==(const TokenIncomingTransfer &) const = default;
};

// Tags are compared exactly and in this order; the first two members are
// jetton-wallet events, the others TIP-3 events. The three amount members
// carry the token amount as decimal text.
struct TokenWalletTransactionTraits {
    static constexpr const char *kName = "TokenWalletTransaction";
    static constexpr std::array<UnionMemberInfo, 8> kMembers{{
        {"transfer", "transfer"},
        {"internal_transfer", "internalTransfer"},
        {"incoming_transfer", "incomingTransfer"},
        {"outgoing_transfer", "outgoingTransfer"},
        {"swap_back", "swapBack"},
        {"accept", "accept"},
        {"transfer_bounced", "transferBounced"},
        {"swap_back_bounced", "swapBackBounced"},
    }};
    using Data = std::variant<JettonOutgoingTransfer, JettonIncomingTransfer, TokenIncomingTransfer, TokenOutgoingTransfer,
                              TokenSwapBack, BigInt, BigInt, BigInt>;
};
using TokenWalletTransaction = JsonUnion<TokenWalletTransactionTraits>;
namespace TokenWalletTransactionMember {
enum : std::size_t {
    transfer,
    internalTransfer,
    incomingTransfer,
    outgoingTransfer,
    swapBack,
    accept,
    transferBounced,
    swapBackBounced,
};
}

} // namespace quelt::walletcore
