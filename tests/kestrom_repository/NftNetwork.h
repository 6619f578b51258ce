#pragma once

// NFT states for the loopback network, built from the contracts written for
// the tests (tests/peers/tvm/generate-nft-contracts.js): the fixture's
// accounts as they are, and many more indexes and items of one owner made
// from the same codes.

#include "LoopbackNetwork.h"

#include <Boc.h>
#include <CellBuilder.h>
#include <JsonRecord.h>
#include <StdAddress.h>

#include <fstream>
#include <string>

namespace quelt::test::nfts {

using walletcore::BigInt;
using walletcore::Boc;
using walletcore::CellBuilder;
using walletcore::CellRef;
using walletcore::Json;
using walletcore::StdAddress;

inline Json vectors(const char *path)
{
    std::ifstream in(path);
    return Json::parse(in);
}

// An active account at `address` with the code and data given.
inline CellRef account(const StdAddress &address, const CellRef &code, const CellRef &data)
{
    CellBuilder b;
    b.storeBit(true);
    b.storeUint(0b10, 2).storeBit(false).storeInt(address.workchain, 8).storeBytes(address.id);
    b.storeVarUint(BigInt(1), 7).storeVarUint(BigInt(100), 7).storeVarUint(BigInt(0), 7);
    b.storeUint(1765000000, 32).storeBit(false);
    b.storeUint(5, 64).storeCoins(BigInt::fromDecimal("2000000000")).storeBit(false);
    b.storeBit(true).storeBit(false).storeBit(false).storeMaybeRef(code).storeMaybeRef(data).storeMaybeRef(nullptr);
    return b.build();
}

inline void setAccount(LoopbackNetwork &network, const std::string &raw, const CellRef &code, const CellRef &data)
{
    const StdAddress address = *StdAddress::parseRaw(raw);
    network.setAccount(address, account(address, code, data), 5);
}

inline void serveFixture(LoopbackNetwork &network, const Json &fixture)
{
    for (const auto &entry : fixture["accounts"])
        setAccount(network, entry["address"].get<std::string>(), Boc::fromBase64(entry["code"].get<std::string>()),
                   Boc::fromBase64(entry["data"].get<std::string>()));
}

inline void storeAddress(CellBuilder &b, const StdAddress &address)
{
    b.storeUint(0b10, 2).storeBit(false).storeInt(address.workchain, 8).storeBytes(address.id);
}

// A string as ABI values hold it: a reference to its bytes (short texts).
inline CellRef stringData(const std::string &text)
{
    CellBuilder bytes;
    bytes.storeBytes(std::vector<std::uint8_t>(text.begin(), text.end()));
    CellBuilder b;
    b.storeRef(bytes.build());
    return b.build();
}

inline std::string numbered(int prefix, int n)
{
    char text[80];
    std::snprintf(text, sizeof text, "0:%02x%060x%02x", prefix, 0, n & 0xff);
    // The counter also fills the second byte, so more than 256 stay apart.
    std::string raw(text);
    raw[4] = "0123456789abcdef"[(n >> 12) & 0xf];
    raw[5] = "0123456789abcdef"[(n >> 8) & 0xf];
    return raw;
}

// `count` indexes of the fixture's bench owner, each naming its own item of
// collection A, in address order.
inline std::vector<std::string> serveManyItems(LoopbackNetwork &network, const Json &fixture, int count)
{
    const Json &expected = fixture["expected"];
    const CellRef indexCode = Boc::fromBase64(expected["benchIndexCode"].get<std::string>());
    const CellRef jsonCode = Boc::fromBase64(expected["jsonCode"].get<std::string>());
    const StdAddress owner = *StdAddress::parseRaw(expected["benchOwner"].get<std::string>());
    const StdAddress collection = *StdAddress::parseRaw(expected["collectionA"].get<std::string>());
    std::vector<std::string> items;
    for (int i = 0; i < count; ++i) {
        const std::string item = numbered(0x61, i);
        CellBuilder nft;
        storeAddress(nft, *StdAddress::parseRaw(item));
        CellBuilder data;
        storeAddress(data, collection);
        storeAddress(data, owner);
        data.storeRef(nft.build());
        setAccount(network, numbered(0x60, i), indexCode, data.build());
        const std::string json = "{\"name\":\"Item " + std::to_string(i)
            + "\",\"description\":\"d\",\"preview\":{\"source\":\"https://example.org/" + std::to_string(i) + ".png\"}}";
        setAccount(network, item, jsonCode, stringData(json));
        items.push_back(item);
    }
    return items;
}

} // namespace quelt::test::nfts
