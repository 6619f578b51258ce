#pragma once

#include "Int257.h"

#include <Cell.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace quelt::tvm {

using walletcore::Cell;
using walletcore::CellRef;

// A window [bitStart, bitEnd) x [refStart, refEnd) over one cell: the
// machine's slice value. Reading past the window raises a cell underflow.
class Slice {
public:
    Slice() = default;
    explicit Slice(CellRef cell)
        : cell_(std::move(cell)), bitEnd_(std::uint16_t(cell_->bitLength())), refEnd_(std::uint8_t(cell_->refCount()))
    {
    }

    const CellRef &cell() const { return cell_; }
    bool valid() const { return cell_ != nullptr; }
    unsigned bits() const { return bitEnd_ - bitStart_; }
    unsigned refs() const { return refEnd_ - refStart_; }
    unsigned bitStart() const { return bitStart_; }
    unsigned refStart() const { return refStart_; }
    bool empty() const { return bits() == 0 && refs() == 0; }

    bool bit(unsigned index) const { return cell_->bit(bitStart_ + index); }
    // Up to 64 bits at `offset` from the start, as an unsigned number.
    std::uint64_t peekUint(unsigned offset, unsigned count) const
    {
        // Every instruction reads its first bits and operands through here:
        // eight bytes as one word (a cell's data is followed by zero bytes
        // for that), wider fields out of line.
        const unsigned pos = bitStart_ + offset;
        if (count != 0 && pos % 8 + count <= 64) {
            static_assert(Cell::kDataPadding >= 8);
            std::uint64_t word;
            std::memcpy(&word, cell_->data().data() + pos / 8, sizeof word);
            if constexpr (std::endian::native == std::endian::little) {
                word = __builtin_bswap64(word);
            }
            return (word << (pos % 8)) >> (64 - count);
        }
        return peekUintSlow(pos, count);
    }
    // Up to 32 bits from the start, left-aligned and zero-padded.
    std::uint32_t window32() const
    {
        const unsigned n = bits() < 32 ? bits() : 32;
        return n == 0 ? 0 : std::uint32_t(peekUint(0, n) << (32 - n));
    }
    std::uint64_t fetchUint(unsigned count)
    {
        if (count > bits()) {
            throwUnderflow();
        }
        const std::uint64_t v = peekUint(0, count);
        bitStart_ = std::uint16_t(bitStart_ + count);
        return v;
    }
    std::int64_t fetchInt(unsigned count);
    // Up to 257 bits as an integer.
    Int257 peekInt(unsigned count, bool isSigned) const;
    std::vector<std::uint8_t> peekBytes(unsigned count) const; // count bits, left-aligned
    const CellRef &ref(unsigned index) const { return cell_->ref(refStart_ + index); }
    CellRef fetchRef();

    void skip(unsigned bitCount, unsigned refCount = 0)
    {
        if (bitCount > bits() || refCount > refs()) {
            throwUnderflow();
        }
        bitStart_ = std::uint16_t(bitStart_ + bitCount);
        refStart_ = std::uint8_t(refStart_ + refCount);
    }
    // A slice of the next `bits` bits and `refs` references; this slice is unchanged.
    Slice prefix(unsigned bits, unsigned refs) const;
    // Keeps the last `bits` bits and `refs` references.
    Slice suffix(unsigned bits, unsigned refs) const;

    bool sameData(const Slice &other) const;
    // Bit-exact comparison of data, then length.
    int compareData(const Slice &other) const;
    // Leading zero / one bits, and the count of a given bit at the end.
    unsigned leadingBits(bool value) const;
    unsigned trailingBits(bool value) const;

private:
    std::uint64_t peekUintSlow(unsigned pos, unsigned count) const;
    [[noreturn]] static void throwUnderflow();

    CellRef cell_;
    std::uint16_t bitStart_ = 0;
    std::uint16_t bitEnd_ = 0;
    std::uint8_t refStart_ = 0;
    std::uint8_t refEnd_ = 0;
};

} // namespace quelt::tvm
