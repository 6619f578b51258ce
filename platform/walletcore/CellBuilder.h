#pragma once

#include "BigInt.h"
#include "Cell.h"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace quelt::walletcore {

class CellSlice;

// Appends bits and references and seals them into a Cell. Every store checks
// the remaining room and throws WalletCoreError on overflow.
class CellBuilder {
public:
    CellBuilder &storeBit(bool bit);
    // The low `bits` bits of value, most significant first (bits <= 64).
    CellBuilder &storeUint(std::uint64_t value, unsigned bits);
    // Two's complement; the value must fit into `bits` (bits <= 64).
    CellBuilder &storeInt(std::int64_t value, unsigned bits);
    // `bitLength` bits from the start of `data`.
    CellBuilder &storeBits(std::span<const std::uint8_t> data, unsigned bitLength);
    CellBuilder &storeBytes(std::span<const std::uint8_t> bytes) { return storeBits(bytes, unsigned(bytes.size() * 8)); }
    // An unsigned integer given as big-endian bytes, right-aligned into `bits`.
    CellBuilder &storeUintBytes(std::span<const std::uint8_t> bigEndian, unsigned bits);
    CellBuilder &storeBigUint(const BigInt &value, unsigned bits);
    // VarUInteger n: a length in bytes (log2(n) bits) then the value; Grams/Coins is n = 16.
    CellBuilder &storeVarUint(const BigInt &value, unsigned n);
    CellBuilder &storeCoins(const BigInt &value) { return storeVarUint(value, 16); }
    CellBuilder &storeRef(CellRef cell);
    // Maybe ^Cell: a presence bit and, when present, the reference.
    CellBuilder &storeMaybeRef(const CellRef &cell);
    // The unread bits and references of a slice.
    CellBuilder &storeSlice(const CellSlice &slice);
    CellBuilder &storeCell(const Cell &cell);

    unsigned bitLength() const { return bits_; }
    unsigned refCount() const { return refCount_; }
    unsigned availableBits() const { return Cell::kMaxBits - bits_; }
    unsigned availableRefs() const { return Cell::kMaxRefs - refCount_; }

    CellRef build(bool exotic = false) const;

private:
    void ensureBits(unsigned n) const;
    // Appends `count` bits from the start of `bytes`; room was checked.
    void appendBits(const std::uint8_t *bytes, unsigned count);
    // Appends the first `count` bits of a left-aligned word whose later bits
    // are zero; room was checked.
    void appendTop(std::uint64_t top, unsigned count);

    // 128 data bytes and 16 after them, so that a word can be laid at any
    // data byte without a check. Every bit past the data is zero.
    std::array<std::uint8_t, 144> data_{};
    unsigned bits_ = 0;
    std::array<CellRef, Cell::kMaxRefs> refs_;
    unsigned refCount_ = 0;
};

} // namespace quelt::walletcore
