#include "CellSlice.h"

#include "WalletCoreError.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace quelt::walletcore {

CellSlice::CellSlice(CellRef cell) : cell_(std::move(cell))
{
    if (!cell_)
        throw WalletCoreError("Slice of a null cell");
}

void CellSlice::ensureBits(unsigned n) const
{
    if (n > remainingBits())
        throw WalletCoreError("Cell underflow: " + std::to_string(n) + " bits requested, "
                              + std::to_string(remainingBits()) + " left");
}

bool CellSlice::loadBit()
{
    ensureBits(1);
    return cell_->bit(bitPos_++);
}

std::uint64_t CellSlice::preloadUint(unsigned bits) const
{
    if (bits > 64)
        throw WalletCoreError("Integer wider than 64 bits");
    ensureBits(bits);
    if (bits == 0)
        return 0;
    const auto data = cell_->data();
    if (bitPos_ % 8 + bits <= 64) {
        // One big-endian word over the bytes the bits lie in (the cell keeps
        // zero bytes after its data for such reads).
        static_assert(Cell::kDataPadding >= 8);
        std::uint64_t word;
        std::memcpy(&word, data.data() + bitPos_ / 8, sizeof word);
        if constexpr (std::endian::native == std::endian::little)
            word = __builtin_bswap64(word);
        return (word << (bitPos_ % 8)) >> (64 - bits);
    }
    std::uint64_t value = 0;
    unsigned pos = bitPos_;
    unsigned left = bits;
    while (left > 0) {
        const unsigned offset = pos % 8;
        const unsigned take = std::min(8 - offset, left);
        const unsigned byte = data[pos / 8];
        const unsigned chunk = (byte >> (8 - offset - take)) & ((1u << take) - 1u);
        value = (value << take) | chunk;
        pos += take;
        left -= take;
    }
    return value;
}

std::uint64_t CellSlice::loadUint(unsigned bits)
{
    const std::uint64_t value = preloadUint(bits);
    bitPos_ += bits;
    return value;
}

std::int64_t CellSlice::loadInt(unsigned bits)
{
    if (bits == 0)
        return 0;
    const std::uint64_t raw = loadUint(bits);
    if (bits == 64)
        return std::int64_t(raw);
    const std::uint64_t sign = std::uint64_t(1) << (bits - 1);
    return std::int64_t(raw ^ sign) - std::int64_t(sign);
}

std::vector<std::uint8_t> CellSlice::loadBits(unsigned bits)
{
    ensureBits(bits);
    std::vector<std::uint8_t> out((bits + 7) / 8);
    const auto data = cell_->data();
    if (bitPos_ % 8 == 0) {
        std::copy_n(data.begin() + bitPos_ / 8, out.size(), out.begin());
        if (bits % 8)
            out.back() &= std::uint8_t(0xFF00u >> (bits % 8));
        bitPos_ += bits;
        return out;
    }
    // Each output byte joins the tail of one source byte with the head of
    // the next; the source ends at its last data byte.
    const unsigned shift = bitPos_ % 8;
    const std::size_t at = bitPos_ / 8;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const unsigned high = unsigned(data[at + i]) << shift;
        const unsigned low = at + i + 1 < data.size() ? unsigned(data[at + i + 1]) >> (8 - shift) : 0u;
        out[i] = std::uint8_t(high | low);
    }
    if (bits % 8)
        out.back() &= std::uint8_t(0xFF00u >> (bits % 8));
    bitPos_ += bits;
    return out;
}

BigInt CellSlice::loadBigUint(unsigned bits)
{
    const auto packed = loadBits(bits);
    // Right-align the packed bits into whole bytes.
    std::vector<std::uint8_t> aligned((bits + 7) / 8);
    const unsigned pad = unsigned(aligned.size() * 8 - bits);
    if (pad == 0)
        return BigInt::fromBigEndian(packed);
    for (std::size_t i = 0; i < aligned.size(); ++i) {
        const unsigned high = i > 0 ? unsigned(packed[i - 1]) << (8 - pad) : 0u;
        aligned[i] = std::uint8_t(high | (unsigned(packed[i]) >> pad));
    }
    return BigInt::fromBigEndian(aligned);
}

BigInt CellSlice::loadVarUint(unsigned n)
{
    const unsigned lengthBits = unsigned(std::bit_width(n - 1));
    const unsigned length = unsigned(loadUint(lengthBits));
    return BigInt::fromBigEndian(loadBytes(length));
}

CellRef CellSlice::loadRef()
{
    if (remainingRefs() == 0)
        throw WalletCoreError("Cell underflow: no references left");
    return cell_->ref(refPos_++);
}

CellRef CellSlice::preloadRef(unsigned index) const
{
    if (index >= remainingRefs())
        throw WalletCoreError("Cell underflow: no references left");
    return cell_->ref(refPos_ + index);
}

CellRef CellSlice::loadMaybeRef()
{
    return loadBit() ? loadRef() : nullptr;
}

void CellSlice::skipBits(unsigned bits)
{
    ensureBits(bits);
    bitPos_ += bits;
}

void CellSlice::expectEnd() const
{
    if (!empty())
        throw WalletCoreError("Unexpected data left in cell");
}

} // namespace quelt::walletcore
