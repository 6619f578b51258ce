#pragma once

#include "Int257.h"

#include <Cell.h>

#include <cstdint>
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
    std::uint64_t peekUint(unsigned offset, unsigned count) const;
    // Up to 32 bits from the start, left-aligned and zero-padded.
    std::uint32_t window32() const;
    std::uint64_t fetchUint(unsigned count);
    std::int64_t fetchInt(unsigned count);
    // Up to 257 bits as an integer.
    Int257 peekInt(unsigned count, bool isSigned) const;
    std::vector<std::uint8_t> peekBytes(unsigned count) const; // count bits, left-aligned
    const CellRef &ref(unsigned index) const { return cell_->ref(refStart_ + index); }
    CellRef fetchRef();

    void skip(unsigned bits, unsigned refs = 0);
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
    CellRef cell_;
    std::uint16_t bitStart_ = 0;
    std::uint16_t bitEnd_ = 0;
    std::uint8_t refStart_ = 0;
    std::uint8_t refEnd_ = 0;
};

} // namespace quelt::tvm
