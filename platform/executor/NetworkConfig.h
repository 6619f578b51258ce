#pragma once

#include "Coins.h"

#include <Cell.h>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace quelt::executor {

struct GasPrices {
    std::uint64_t flatGasLimit = 0;
    std::uint64_t flatGasPrice = 0;
    std::uint64_t gasPrice = 0; // per 2^16 units of gas
    std::uint64_t gasLimit = 0;
    std::uint64_t specialGasLimit = 0;
    std::uint64_t gasCredit = 0;
    std::uint64_t blockGasLimit = 0;
    std::uint64_t freezeDueLimit = 0;
    std::uint64_t deleteDueLimit = 0;

    // The fee of an amount of gas: the flat part, then the rest at the price.
    Coins feeFor(std::uint64_t gas) const;
    // The gas an amount of coins buys, capped by the limit.
    std::uint64_t gasBoughtFor(Coins amount) const;
};

struct MsgPrices {
    std::uint64_t lumpPrice = 0;
    std::uint64_t bitPrice = 0;  // per 2^16 bits
    std::uint64_t cellPrice = 0; // per 2^16 cells
    std::uint32_t ihrPriceFactor = 0;
    std::uint16_t firstFrac = 0;
    std::uint16_t nextFrac = 0;

    Coins forwardFee(std::uint64_t cells, std::uint64_t bits) const;
    // The part of a forward fee the sender's action phase keeps.
    Coins firstPart(Coins fee) const { return (fee * firstFrac) >> 16; }
};

struct StoragePrices {
    std::uint32_t since = 0;
    std::uint64_t bitPrice = 0;
    std::uint64_t cellPrice = 0;
    std::uint64_t mcBitPrice = 0;
    std::uint64_t mcCellPrice = 0;
};

// The parts of a network configuration that transactions read. Parsed once;
// a missing or malformed parameter the executor needs fails the parse.
class NetworkConfig {
public:
    // The root of the config dictionary (32-bit keys, values in references).
    static NetworkConfig parse(const walletcore::CellRef &root);

    const walletcore::CellRef &root() const { return root_; }
    std::uint32_t globalVersion() const { return globalVersion_; }
    std::uint64_t capabilities() const { return capabilities_; }
    // The network's global id (parameter 19; 0 when the parameter is absent).
    std::int32_t globalId() const { return globalId_; }
    // What signature checks prefix to the data they verify: the global id,
    // on networks with the signature-id capability.
    std::optional<std::int32_t> signatureId() const
    {
        return hasCapability(kCapSignatureWithId) ? std::optional<std::int32_t>(globalId_) : std::nullopt;
    }
    bool hasCapability(std::uint64_t bit) const { return (capabilities_ & bit) != 0; }

    const GasPrices &gasPrices(bool masterchain) const { return masterchain ? mcGas_ : wcGas_; }
    const MsgPrices &msgPrices(bool masterchain) const { return masterchain ? mcMsg_ : wcMsg_; }
    const std::vector<StoragePrices> &storagePrices() const { return storage_; }

    // The storage fee of `cells` and `bits` held from `lastPaid` until `now`.
    Coins storageFee(std::uint64_t cells, std::uint64_t bits, std::uint32_t lastPaid, std::uint32_t now,
                     bool masterchain) const;

    // Capability bits of parameter 8.
    static constexpr std::uint64_t kCapBounceMsgBody = 4;
    static constexpr std::uint64_t kCapSignatureWithId = 0x4000000;

private:
    walletcore::CellRef root_;
    std::uint32_t globalVersion_ = 0;
    std::uint64_t capabilities_ = 0;
    std::int32_t globalId_ = 0;
    GasPrices mcGas_, wcGas_;
    MsgPrices mcMsg_, wcMsg_;
    std::vector<StoragePrices> storage_;
};

} // namespace quelt::executor
