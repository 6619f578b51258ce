#pragma once

#include <Boc.h>
#include <CellBuilder.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <string>

namespace quelt::kestrom::test {

// A full account in the Everscale layout, active with the given code and
// data and a balance of 2 coins.
inline std::string activeAccountBoc(const walletcore::CellRef &code, const walletcore::CellRef &data)
{
    using namespace walletcore;
    CellBuilder b;
    b.storeBit(true);
    b.storeUint(0b10, 2).storeBit(false).storeInt(0, 8).storeBytes(std::vector<std::uint8_t>(32, 0x42));
    b.storeVarUint(BigInt(1), 7).storeVarUint(BigInt(100), 7).storeVarUint(BigInt(0), 7);
    b.storeUint(1700000000, 32).storeBit(false);
    b.storeUint(1, 64).storeCoins(BigInt::fromDecimal("2000000000")).storeBit(false);
    b.storeBit(true).storeBit(false).storeBit(false).storeMaybeRef(code).storeMaybeRef(data).storeMaybeRef(nullptr);
    b.storeBit(false);
    return Boc::toBase64(b.build());
}

inline nlohmann::json loadJson(const std::string &path)
{
    std::ifstream in(path);
    return nlohmann::json::parse(in);
}

} // namespace quelt::kestrom::test
