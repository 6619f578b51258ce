#pragma once

#include "Value.h"

#include <StdAddress.h>

#include <array>
#include <cstdint>

namespace quelt::tvm {

// What a contract sees of its surroundings through c7: the time, logical
// times, random seed, its balance and address, the network configuration
// (config params as a dictionary keyed by 32-bit index) and its own code.
struct SmcContext {
    std::uint32_t now = 0;
    std::uint64_t blockLt = 0;
    std::uint64_t transLt = 0;
    std::array<std::uint8_t, 32> randSeed{};
    Int257 balance = Int257(0);
    CellRef extraCurrencies; // dictionary of currency id (32 bits) to VarUInteger 32; null when none
    walletcore::StdAddress address;
    CellRef config; // the root of the config dictionary; null when unknown
    CellRef code;
    Int257 incomingValue = Int257(0);
    Int257 storageFees = Int257(0);
    int globalVersion = 12;

    // The context tuple [params] in the layout of the given global version.
    TupleRef buildC7() const;
};

} // namespace quelt::tvm
