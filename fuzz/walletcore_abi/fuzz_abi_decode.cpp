// ABI decoding of untrusted bodies and ABI texts of untrusted pages. A body
// must decode or fail with WalletCoreError; what decodes must encode again
// and decode to the same values. An ABI text must parse or fail the same way.
// The first input byte picks the parameter list, the second the version and
// partial reading; the rest is a bag of cells (or, from '{', an ABI text).
#include "AbiCodec.h"
#include "AbiContract.h"
#include "Boc.h"
#include "KnownPayloadParser.h"
#include "WalletCoreError.h"

#include <cstdint>
#include <cstdlib>

using namespace quelt::walletcore;
using namespace quelt::walletcore::abi;

namespace {

const char *const kParamLists[] = {
    R"abi([{"name":"a","type":"uint8"},{"name":"b","type":"int256"},{"name":"c","type":"varuint16"},
        {"name":"d","type":"varint32"},{"name":"e","type":"bool"},{"name":"f","type":"address"},{"name":"g","type":"token"}])abi",
    R"abi([{"name":"a","type":"cell"},{"name":"b","type":"bytes"},{"name":"c","type":"string"},{"name":"d","type":"fixedbytes32"}])abi",
    R"abi([{"name":"a","type":"uint32[]"},{"name":"b","type":"map(uint32,address)"},{"name":"c","type":"optional(uint64)"}])abi",
    R"abi([{"name":"a","type":"tuple","components":[{"name":"x","type":"uint8"},{"name":"y","type":"optional(cell)"}]},
        {"name":"b","type":"map(address,tuple)","components":[{"name":"value","type":"uint128"},{"name":"payload","type":"cell"}]},
        {"name":"c","type":"string[]"}])abi",
    R"abi([{"name":"a","type":"uint8[][]"},{"name":"b","type":"map(int16,optional(uint16)[])"},{"name":"c","type":"optional(bytes)"},
        {"name":"d","type":"uint8[3]"}])abi",
    R"abi([{"name":"a","type":"cell"},{"name":"b","type":"cell"},{"name":"c","type":"cell"},{"name":"d","type":"cell"},
        {"name":"e","type":"cell"},{"name":"f","type":"address"},{"name":"g","type":"address"},{"name":"h","type":"address"}])abi",
};

const std::vector<std::vector<AbiParam>> &paramLists()
{
    static const auto lists = [] {
        std::vector<std::vector<AbiParam>> out;
        for (const char *text : kParamLists)
            out.push_back(AbiParam::listFromJson(Json::parse(text)));
        return out;
    }();
    return lists;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size >= 1 && data[0] == '{') {
        try {
            const auto contract = AbiContract::parse(std::string(reinterpret_cast<const char *>(data), size));
            for (const auto &f : contract.functions())
                (void)AbiContract::functionSignature(f.name, f.inputs, f.outputs);
        } catch (const WalletCoreError &) {
        }
        return 0;
    }
    if (size < 2)
        return 0;
    const auto &params = paramLists()[data[0] % paramLists().size()];
    const AbiVersion version = (data[1] & 1) ? AbiVersion{2, 1} : AbiVersion{2, 3};
    const bool partial = data[1] & 2;
    CellRef root;
    try {
        root = Boc::deserializeOne({data + 2, size - 2}, BocLimits::payload());
    } catch (const WalletCoreError &) {
        return 0;
    }
    (void)KnownPayloadParser::parse(root);
    Json decoded;
    try {
        decoded = AbiCodec::unpack(version, params, CellSlice(root), partial);
    } catch (const WalletCoreError &) {
        return 0;
    }
    (void)decoded.dump();
    const auto again = AbiCodec::unpack(version, params, CellSlice(AbiCodec::pack(version, params, decoded)));
    if (again != decoded)
        std::abort();
    return 0;
}
