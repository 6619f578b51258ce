#pragma once

#include "Int257.h"
#include "Slice.h"

#include <array>
#include <cstdint>
#include <span>

namespace quelt::tvm {

// The machine's builder value: up to 1023 bits and four references. Stores
// that do not fit raise a cell overflow.
class Builder {
public:
    unsigned bits() const { return bits_; }
    unsigned refs() const { return refCount_; }
    unsigned freeBits() const { return Cell::kMaxBits - bits_; }
    unsigned freeRefs() const { return Cell::kMaxRefs - refCount_; }
    bool canStore(unsigned bitCount, unsigned refCount = 0) const
    {
        return bitCount <= freeBits() && refCount <= freeRefs();
    }

    void storeBit(bool value);
    void storeUint(std::uint64_t value, unsigned count); // count <= 64
    // `count` bits of the integer's two's complement; the caller checked the range.
    void storeInt(const Int257 &value, unsigned count);
    // `count` bits from left-aligned bytes.
    void storeBits(std::span<const std::uint8_t> bytes, unsigned count);
    void storeSliceBits(const Slice &slice, unsigned offset, unsigned count);
    void storeSlice(const Slice &slice);
    void storeBuilder(const Builder &other);
    void storeRef(CellRef cell);
    void storeSame(bool value, unsigned count);

    const std::uint8_t *data() const { return data_.data(); }
    bool bit(unsigned index) const { return (data_[index / 8] >> (7 - index % 8)) & 1u; }
    const CellRef &ref(unsigned index) const { return refs_[index]; }

    // Throws a cell overflow for an invalid exotic layout.
    CellRef finalize(bool exotic = false) const;

private:
    // Lays the first `count` bits of a left-aligned word after the data; the
    // bits after them in the word must be zero.
    void appendTop(std::uint64_t top, unsigned count);

    // 128 data bytes and 16 after them, so that a word can be laid at any of
    // the data bytes without a check. Every bit past the data is zero.
    std::array<std::uint8_t, 144> data_{};
    std::uint16_t bits_ = 0;
    std::array<CellRef, Cell::kMaxRefs> refs_;
    std::uint8_t refCount_ = 0;
};

} // namespace quelt::tvm
