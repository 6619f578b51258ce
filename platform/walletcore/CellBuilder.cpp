/*
 * Packs integers, byte strings, references and unread slices into one bit buffer and seals the
 * result as a Cell. Multi-bit values end up in appendTop as left-aligned 64-bit words, byte
 * strings passing first through appendBits, which cuts them into such words. Both helpers trust
 * their caller, so room has to be checked before they run. They also write by or-ing, so every bit
 * at or past bits_ must stay zero between calls.
 */
#include "CellBuilder.h"

#include "CellSlice.h"
#include "WalletCoreError.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace quelt::walletcore {

// The subtraction behind availableBits() cannot wrap, because bits_ grows only after this check
// and so never passes 1023.
void CellBuilder::ensureBits(unsigned n) const
{
    if (n > availableBits())
        throw WalletCoreError("Cell overflow: " + std::to_string(n) + " bits do not fit");
}

CellBuilder &CellBuilder::storeBit(bool bit)
{
    ensureBits(1);
    // A zero bit needs no write, since the buffer past bits_ is already zero.
    if (bit)
        data_[bits_ / 8] |= std::uint8_t(0x80u >> (bits_ % 8));
    ++bits_;
    return *this;
}

CellBuilder &CellBuilder::storeUint(std::uint64_t value, unsigned bits)
{
    if (bits > 64)
        throw WalletCoreError("Integer wider than 64 bits");
    if (bits < 64 && (value >> bits) != 0)
        throw WalletCoreError("Value does not fit into " + std::to_string(bits) + " bits");
    ensureBits(bits);
    // Width 0 passes the checks only for value 0, and it must leave here because the shift below
    // would be by 64, which is undefined.
    if (bits == 0)
        return *this;
    // The low `bits` bits, left-aligned.
    appendTop(bits == 64 ? value : value << (64 - bits), bits);
    return *this;
}

CellBuilder &CellBuilder::storeInt(std::int64_t value, unsigned bits)
{
    if (bits == 0 || bits > 64)
        throw WalletCoreError("Signed integer width must be 1 to 64 bits");
    if (bits < 64) {
        // For 8 bits the limit is 128, so -128 to 127 is accepted. Width 64 skips this, as every
        // int64_t fits.
        const std::int64_t limit = std::int64_t(1) << (bits - 1);
        if (value < -limit || value >= limit)
            throw WalletCoreError("Value does not fit into " + std::to_string(bits) + " bits");
    }
    // Cuts the sign extension off: -1 in 8 bits becomes 0xFF. Without the mask storeUint would
    // reject every negative value narrower than 64 bits.
    const std::uint64_t raw = std::uint64_t(value) & (bits == 64 ? ~std::uint64_t(0) : ((std::uint64_t(1) << bits) - 1));
    return storeUint(raw, bits);
}

CellBuilder &CellBuilder::storeBits(std::span<const std::uint8_t> data, unsigned bitLength)
{
    if (data.size() * 8 < bitLength)
        throw WalletCoreError("Not enough source bits");
    ensureBits(bitLength);
    appendBits(data.data(), bitLength);
    return *this;
}

namespace {

std::uint64_t loadBigEndian(const std::uint8_t *p)
{
    std::uint64_t v;
    // Copying through memcpy allows any alignment, which matters because words are laid at
    // arbitrary data bytes.
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::little)
        v = __builtin_bswap64(v);
    return v;
}

void storeBigEndian(std::uint8_t *p, std::uint64_t v)
{
    if constexpr (std::endian::native == std::endian::little)
        v = __builtin_bswap64(v);
    std::memcpy(p, &v, sizeof v);
}

} // namespace

void CellBuilder::appendTop(std::uint64_t top, unsigned count)
{
    // The word straddles at most nine bytes from the current one; the bits
    // there past the data are zero, so or-ing two words in lays it down.
    const unsigned shift = bits_ % 8;
    std::uint8_t *at = data_.data() + bits_ / 8;
    storeBigEndian(at, loadBigEndian(at) | (top >> shift));
    // With bits_ at 12 the shift is 4: the first word fills bytes 1 to 8 from the middle of byte
    // 1, and the low 4 bits of top land in byte 9. At shift 0 nothing is left over, and a shift by
    // 64 would be undefined. The furthest start, byte 127, writes up to byte 142, inside the
    // 144-byte buffer.
    if (shift != 0)
        storeBigEndian(at + 8, loadBigEndian(at + 8) | (top << (64 - shift)));
    bits_ += count;
}

void CellBuilder::appendBits(const std::uint8_t *bytes, unsigned count)
{
    // Eight source bytes at a time, then the last bits with zeros after them.
    for (; count >= 64; count -= 64, bytes += 8)
        appendTop(loadBigEndian(bytes), 64);
    if (count > 0) {
        // Only the bytes that hold wanted bits are copied, so the source is not read past its end.
        // The mask then clears what follows them in the last byte, such as a cell's completion
        // tag; left in, those bits would be or-ed into the next value stored.
        std::uint8_t last[8] = {};
        std::memcpy(last, bytes, (count + 7) / 8);
        appendTop(loadBigEndian(last) & (~std::uint64_t(0) << (64 - count)), count);
    }
}

CellBuilder &CellBuilder::storeUintBytes(std::span<const std::uint8_t> bigEndian, unsigned bits)
{
    std::size_t first = 0;
    while (first < bigEndian.size() && bigEndian[first] == 0)
        ++first;
    const auto significant = bigEndian.subspan(first);
    // Bytes 01 00 give 8 + 1 = 9 value bits. Leading zero bytes don't count, so an input longer
    // than the field is accepted if its value fits.
    const unsigned valueBits = significant.empty() ? 0u
                                                   : unsigned(significant.size() * 8 - 8)
                                                         + unsigned(std::bit_width(unsigned(significant[0])));
    if (valueBits > bits)
        throw WalletCoreError("Value does not fit into " + std::to_string(bits) + " bits");
    ensureBits(bits);
    // Leading zeros up to the value, then the value's bytes shifted so that
    // its last bit ends the field.
    unsigned zeros = bits - valueBits;
    static constexpr std::uint8_t kZeros[8] = {};
    while (zeros > 0) {
        const unsigned n = std::min(zeros, 64u);
        appendBits(kZeros, n);
        zeros -= n;
    }
    if (valueBits > 0) {
        // For 01 00 the pad is 7, and the bytes become 80 00, whose first 9 bits are the value.
        // ensureBits has already limited the value to 1023 bits, hence 128 bytes, so it fits in
        // aligned.
        const unsigned pad = unsigned(significant.size() * 8) - valueBits;
        std::array<std::uint8_t, 129> aligned{};
        for (std::size_t i = 0; i < significant.size(); ++i) {
            aligned[i] = std::uint8_t(aligned[i] | (significant[i] << pad));
            if (pad > 0 && i + 1 < significant.size())
                aligned[i] = std::uint8_t(aligned[i] | (significant[i + 1] >> (8 - pad)));
        }
        appendBits(aligned.data(), valueBits);
    }
    return *this;
}

CellBuilder &CellBuilder::storeVarUint(const BigInt &value, unsigned n)
{
    if (value.isNegative())
        throw WalletCoreError("Negative value for an unsigned field");
    const auto bytes = value.toBigEndian();
    // The length field must hold 0 to n - 1: for n = 16 that is 4 bits and at most 15 value bytes.
    const unsigned lengthBits = unsigned(std::bit_width(n - 1));
    if (bytes.size() >= n)
        throw WalletCoreError("Value does not fit into VarUInteger " + std::to_string(n));
    storeUint(bytes.size(), lengthBits);
    return storeBytes(bytes);
}

CellBuilder &CellBuilder::storeBigUint(const BigInt &value, unsigned bits)
{
    if (value.isNegative())
        throw WalletCoreError("Negative value for an unsigned field");
    return storeUintBytes(value.toBigEndian(), bits);
}

CellBuilder &CellBuilder::storeRef(CellRef cell)
{
    if (!cell)
        throw WalletCoreError("Null cell reference");
    if (refCount_ >= Cell::kMaxRefs)
        throw WalletCoreError("Cell overflow: more than 4 references");
    refs_[refCount_++] = std::move(cell);
    return *this;
}

CellBuilder &CellBuilder::storeMaybeRef(const CellRef &cell)
{
    storeBit(bool(cell));
    if (cell)
        storeRef(cell);
    return *this;
}

CellBuilder &CellBuilder::storeSlice(const CellSlice &slice)
{
    // Loading advances a slice, so a copy is read and the caller's position stays put. Bits and
    // references are both checked before anything is appended, so a slice that doesn't fit leaves
    // the builder unchanged.
    CellSlice copy = slice;
    const unsigned bits = copy.remainingBits();
    const unsigned refs = copy.remainingRefs();
    ensureBits(bits);
    if (refs > availableRefs())
        throw WalletCoreError("Cell overflow: more than 4 references");
    // A word at a time, without gathering the bits in a buffer first.
    unsigned left = bits;
    for (; left >= 64; left -= 64)
        appendTop(copy.loadUint(64), 64);
    if (left > 0)
        appendTop(copy.loadUint(left) << (64 - left), left);
    for (unsigned i = 0; i < refs; ++i)
        storeRef(copy.loadRef());
    return *this;
}

// Copies content only: the cell's type is not carried over, and whether the result is exotic is
// decided by the argument to build(). Room for bits and references is checked up front, so an
// overflow changes nothing.
CellBuilder &CellBuilder::storeCell(const Cell &cell)
{
    ensureBits(cell.bitLength());
    if (cell.refCount() > availableRefs())
        throw WalletCoreError("Cell overflow: more than 4 references");
    storeBits(cell.data(), cell.bitLength());
    for (const auto &ref : cell.refs())
        storeRef(ref);
    return *this;
}

// Leaves the builder as it was, so more can be stored afterwards and another cell built. The
// checks on exotic layout, level and depth happen in Cell::create, which throws for an invalid
// cell.
CellRef CellBuilder::build(bool exotic) const
{
    return Cell::create(std::span(data_.data(), (bits_ + 7) / 8), bits_, std::span(refs_.data(), refCount_), exotic);
}

} // namespace quelt::walletcore
