#include "CellBuilder.h"

#include "CellSlice.h"
#include "WalletCoreError.h"

#include <algorithm>
#include <bit>

namespace quelt::walletcore {

void CellBuilder::ensureBits(unsigned n) const
{
    if (n > availableBits())
        throw WalletCoreError("Cell overflow: " + std::to_string(n) + " bits do not fit");
}

CellBuilder &CellBuilder::storeBit(bool bit)
{
    ensureBits(1);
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
    if (bits == 0)
        return *this;
    // The low `bits` bits, left-aligned in big-endian bytes, laid down whole.
    const std::uint64_t aligned = bits == 64 ? value : value << (64 - bits);
    std::uint8_t bytes[8];
    for (unsigned i = 0; i < 8; ++i)
        bytes[i] = std::uint8_t(aligned >> (56 - 8 * i));
    appendBits(bytes, bits);
    return *this;
}

CellBuilder &CellBuilder::storeInt(std::int64_t value, unsigned bits)
{
    if (bits == 0 || bits > 64)
        throw WalletCoreError("Signed integer width must be 1 to 64 bits");
    if (bits < 64) {
        const std::int64_t limit = std::int64_t(1) << (bits - 1);
        if (value < -limit || value >= limit)
            throw WalletCoreError("Value does not fit into " + std::to_string(bits) + " bits");
    }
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

void CellBuilder::appendBits(const std::uint8_t *bytes, unsigned count)
{
    // Whole source bytes at a time; the bits past the builder's end are zero,
    // so each byte is laid over the two it straddles.
    const unsigned shift = bits_ % 8;
    const unsigned at = bits_ / 8;
    const unsigned whole = count / 8;
    const unsigned rest = count % 8;
    if (shift == 0) {
        std::copy_n(bytes, whole, data_.begin() + at);
    } else {
        for (unsigned i = 0; i < whole; ++i) {
            data_[at + i] = std::uint8_t(data_[at + i] | (bytes[i] >> shift));
            data_[at + i + 1] = std::uint8_t(bytes[i] << (8 - shift));
        }
    }
    if (rest > 0) {
        const std::uint8_t last = std::uint8_t(bytes[whole] & (0xFFu << (8 - rest)));
        data_[at + whole] = std::uint8_t(data_[at + whole] | (last >> shift));
        if (shift + rest > 8)
            data_[at + whole + 1] = std::uint8_t(last << (8 - shift));
    }
    bits_ += count;
}

CellBuilder &CellBuilder::storeUintBytes(std::span<const std::uint8_t> bigEndian, unsigned bits)
{
    std::size_t first = 0;
    while (first < bigEndian.size() && bigEndian[first] == 0)
        ++first;
    const auto significant = bigEndian.subspan(first);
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
    CellSlice copy = slice;
    const unsigned bits = copy.remainingBits();
    const unsigned refs = copy.remainingRefs();
    ensureBits(bits);
    if (refs > availableRefs())
        throw WalletCoreError("Cell overflow: more than 4 references");
    storeBits(copy.loadBits(bits), bits);
    for (unsigned i = 0; i < refs; ++i)
        storeRef(copy.loadRef());
    return *this;
}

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

CellRef CellBuilder::build(bool exotic) const
{
    return Cell::create(std::span(data_.data(), (bits_ + 7) / 8), bits_, std::span(refs_.data(), refCount_), exotic);
}

} // namespace quelt::walletcore
