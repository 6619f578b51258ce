#include "NetworkConfig.h"

#include <Hashmap.h>
#include <WalletCoreError.h>

#include <algorithm>

namespace quelt::executor {

using walletcore::CellRef;
using walletcore::CellSlice;
using walletcore::WalletCoreError;

namespace {

GasPrices parseGas(CellSlice s)
{
    GasPrices g;
    unsigned tag = unsigned(s.loadUint(8));
    if (tag == 0xd1) {
        g.flatGasLimit = s.loadUint(64);
        g.flatGasPrice = s.loadUint(64);
        tag = unsigned(s.loadUint(8));
    }
    if (tag == 0xde) {
        g.gasPrice = s.loadUint(64);
        g.gasLimit = s.loadUint(64);
        g.specialGasLimit = s.loadUint(64);
    } else if (tag == 0xdd) {
        g.gasPrice = s.loadUint(64);
        g.gasLimit = s.loadUint(64);
        g.specialGasLimit = g.gasLimit;
    } else {
        throw WalletCoreError("Malformed gas prices in the network configuration");
    }
    g.gasCredit = s.loadUint(64);
    g.blockGasLimit = s.loadUint(64);
    g.freezeDueLimit = s.loadUint(64);
    g.deleteDueLimit = s.loadUint(64);
    if (g.gasPrice == 0) {
        throw WalletCoreError("A zero gas price in the network configuration");
    }
    return g;
}

MsgPrices parseMsg(CellSlice s)
{
    if (s.loadUint(8) != 0xea) {
        throw WalletCoreError("Malformed message prices in the network configuration");
    }
    MsgPrices m;
    m.lumpPrice = s.loadUint(64);
    m.bitPrice = s.loadUint(64);
    m.cellPrice = s.loadUint(64);
    m.ihrPriceFactor = std::uint32_t(s.loadUint(32));
    m.firstFrac = std::uint16_t(s.loadUint(16));
    m.nextFrac = std::uint16_t(s.loadUint(16));
    return m;
}

} // namespace

Coins GasPrices::feeFor(std::uint64_t gas) const
{
    if (gas <= flatGasLimit) {
        return flatGasPrice;
    }
    const Coins rest = Coins(gas - flatGasLimit) * gasPrice;
    return Coins(flatGasPrice) + ((rest + 0xffff) >> 16);
}

std::uint64_t GasPrices::gasBoughtFor(Coins amount) const
{
    if (amount < flatGasPrice) {
        return 0;
    }
    const Coins gas = ((amount - flatGasPrice) << 16) / gasPrice + flatGasLimit;
    return gas > gasLimit ? gasLimit : std::uint64_t(gas);
}

Coins MsgPrices::forwardFee(std::uint64_t cells, std::uint64_t bits) const
{
    const Coins variable = Coins(bitPrice) * bits + Coins(cellPrice) * cells;
    return Coins(lumpPrice) + ((variable + 0xffff) >> 16);
}

NetworkConfig NetworkConfig::parse(const CellRef &root)
{
    if (!root) {
        throw WalletCoreError("No network configuration");
    }
    NetworkConfig config;
    config.root_ = root;
    std::map<std::uint32_t, CellRef> params;
    walletcore::readHashmap(root, 32, [&](const std::vector<std::uint8_t> &key, CellSlice &value) {
        if (value.remainingRefs() > 0) {
            params[std::uint32_t(walletcore::hashmapKeyToUint(key, 32))] = value.preloadRef();
        }
    });
    const auto need = [&](std::uint32_t index) {
        const auto it = params.find(index);
        if (it == params.end()) {
            throw WalletCoreError("The network configuration lacks parameter " + std::to_string(index));
        }
        return CellSlice(it->second);
    };
    if (params.count(8)) {
        CellSlice s = need(8);
        if (s.loadUint(8) == 0xc4) {
            config.globalVersion_ = std::uint32_t(s.loadUint(32));
            config.capabilities_ = s.loadUint(64);
        }
    }
    if (params.count(19)) {
        CellSlice s = need(19);
        config.globalId_ = std::int32_t(s.loadInt(32));
    }
    config.mcGas_ = parseGas(need(20));
    config.wcGas_ = parseGas(need(21));
    config.mcMsg_ = parseMsg(need(24));
    config.wcMsg_ = parseMsg(need(25));
    walletcore::readHashmap(need(18).cell(), 32, [&](const std::vector<std::uint8_t> &, CellSlice &value) {
        if (value.loadUint(8) != 0xcc) {
            throw WalletCoreError("Malformed storage prices in the network configuration");
        }
        StoragePrices p;
        p.since = std::uint32_t(value.loadUint(32));
        p.bitPrice = value.loadUint(64);
        p.cellPrice = value.loadUint(64);
        p.mcBitPrice = value.loadUint(64);
        p.mcCellPrice = value.loadUint(64);
        config.storage_.push_back(p);
    });
    std::sort(config.storage_.begin(), config.storage_.end(),
              [](const StoragePrices &a, const StoragePrices &b) { return a.since < b.since; });
    return config;
}

Coins NetworkConfig::storageFee(std::uint64_t cells, std::uint64_t bits, std::uint32_t lastPaid, std::uint32_t now,
                                bool masterchain) const
{
    if (now <= lastPaid || lastPaid == 0 || storage_.empty() || now <= storage_.front().since) {
        return 0;
    }
    Coins total = 0;
    std::uint32_t upto = std::max(lastPaid, storage_.front().since);
    for (std::size_t i = 0; i < storage_.size() && upto < now; ++i) {
        const std::uint32_t end = i + 1 < storage_.size() ? std::min(now, storage_[i + 1].since) : now;
        if (end <= upto) {
            continue;
        }
        const StoragePrices &p = storage_[i];
        const Coins rate = masterchain ? Coins(cells) * p.mcCellPrice + Coins(bits) * p.mcBitPrice
                                       : Coins(cells) * p.cellPrice + Coins(bits) * p.bitPrice;
        total += rate * (end - upto);
        upto = end;
    }
    return (total + 0xffff) >> 16;
}

} // namespace quelt::executor
