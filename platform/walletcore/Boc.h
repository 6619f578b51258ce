#pragma once

#include "Cell.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quelt::walletcore {

// Bounds for reading a bag of cells from an untrusted source. Input beyond
// them fails with WalletCoreError before any large allocation is made. Each
// caller names the bounds that fit what it reads; they follow the chain's
// own limits, so anything the chain can hold fits, and the memory a hostile
// input can claim stays small (a cell in memory takes a little over 100
// bytes plus its data).
struct BocLimits {
    std::size_t maxBytes = 2u * 1024 * 1024;
    std::size_t maxCells = 1u << 16;
    std::size_t maxRoots = 1;

    // Anything a page, a dApp or a peer hands over: message bodies and
    // payloads, state inits, contract code and data, single messages. An
    // account's whole state holds at most 65,536 cells on chain, so no code
    // or data is larger. This is the default.
    static constexpr BocLimits payload() { return {}; }
    // An account's full state, or the blockchain configuration, as a server
    // reports it: the account's cells and the few cells around them.
    static constexpr BocLimits accountState() { return {16u * 1024 * 1024, 1u << 17, 1}; }
    // A transaction with its messages: up to 255 outbound messages of at
    // most 8,192 cells each would exceed this, but such a transaction
    // cannot pay its fees; a list of transactions is read one by one.
    static constexpr BocLimits transaction() { return {16u * 1024 * 1024, 1u << 18, 1}; }
};

struct BocWriteOptions {
    bool withIndex = false;
    bool withCrc32c = true;
};

// The bag-of-cells serialisation (magic b5ee9c72, and the two older indexed
// magics on reading). Reading refuses a bag that holds cells its roots do not
// reach: nothing is built for them, and a bag padded with them is malformed.
class Boc {
public:
    static std::vector<CellRef> deserialize(std::span<const std::uint8_t> bytes, const BocLimits &limits = {});
    // Exactly one root.
    static CellRef deserializeOne(std::span<const std::uint8_t> bytes, const BocLimits &limits = {});
    static std::vector<std::uint8_t> serialize(std::span<const CellRef> roots, const BocWriteOptions &options = {});
    static std::vector<std::uint8_t> serialize(const CellRef &root, const BocWriteOptions &options = {});

    // Standard base64 (padding optional on reading; the URL-safe alphabet is accepted too).
    static CellRef fromBase64(std::string_view base64, const BocLimits &limits = {});
    static std::string toBase64(const CellRef &root, const BocWriteOptions &options = {});
};

std::vector<std::uint8_t> base64Decode(std::string_view text, bool *ok);
std::string base64Encode(std::span<const std::uint8_t> bytes, bool urlSafe = false);

} // namespace quelt::walletcore
