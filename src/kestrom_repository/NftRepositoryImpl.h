#pragma once

#include "AbiLoader.h"
#include "TransportRepositoryImpl.h"

#include <IKestromCore.h>

#include <QCoroTask>

#include <utility>
#include <vector>

namespace quelt::kestrom {

using walletcore::InternalMessage;
using walletcore::NftCallbackPayload;

// The input of an NFT's "transfer" method: the new owner, where the
// remaining coins go, and the addresses told of the transfer, in order.
struct NftTransferInput {
    Address to;
    Address sendGasTo;
    std::vector<std::pair<Address, NftCallbackPayload>> callbacks;

    // The encoder's input: addresses in raw form, the callbacks as
    // [address, payload] pairs in their order. Throws WalletCoreError for an
    // invalid address.
    walletcore::Json toJson() const;
    bool operator==(const NftTransferInput &) const = default;
};

// Prepares the internal message that moves one NFT to a new owner; the
// owner's native-coin wallet carries it. Holds no state of its own.
class NftRepositoryImpl {
public:
    static constexpr const char *kTransferMethod = "transfer";
    // Attached to each callback: 0.1 of a coin of 9 decimals.
    static inline const BigInt kCallbackValue{100'000'000};
    // Sent with the transfer message: 3 coins of 9 decimals.
    static inline const BigInt kTransferAmount{3'000'000'000};

    NftRepositoryImpl(IKestromCore &core, TransportRepositoryImpl &transports, AbiLoader &abiLoader);

    // The message from `owner` to the NFT calling "transfer" to `to`, with
    // the owner and then the new owner told (once when they are the same
    // address), the rest of the coins going to `sendGasTo`. Runs under the
    // current transport's read lock and makes no network call. Fails when
    // the ABI cannot be loaded or an address cannot be encoded.
    QCoro::Task<InternalMessage> prepareNftTransfer(Address nftAddress, Address owner, Address to, Address sendGasTo);

private:
    IKestromCore &m_core;
    TransportRepositoryImpl &m_transports;
    AbiLoader &m_abiLoader;
};

} // namespace quelt::kestrom
