#include "Builder.h"

#include "VmError.h"

#include <WalletCoreError.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace quelt::tvm {

void Builder::storeBit(bool value)
{
    if (bits_ >= Cell::kMaxBits) {
        vmThrow(ExitCode::CellOverflow);
    }
    if (value) {
        data_[bits_ / 8] |= std::uint8_t(0x80u >> (bits_ % 8));
    }
    ++bits_;
}

namespace {

std::uint64_t loadBigEndian(const std::uint8_t *p)
{
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::little) {
        v = __builtin_bswap64(v);
    }
    return v;
}

void storeBigEndian(std::uint8_t *p, std::uint64_t v)
{
    if constexpr (std::endian::native == std::endian::little) {
        v = __builtin_bswap64(v);
    }
    std::memcpy(p, &v, sizeof v);
}

} // namespace

void Builder::appendTop(std::uint64_t top, unsigned count)
{
    // The word straddles at most nine bytes from the current one; the bits
    // there past the data are zero, so or-ing two words in lays it down.
    const unsigned shift = bits_ % 8;
    std::uint8_t *at = data_.data() + bits_ / 8;
    storeBigEndian(at, loadBigEndian(at) | (top >> shift));
    if (shift != 0) {
        storeBigEndian(at + 8, loadBigEndian(at + 8) | (top << (64 - shift)));
    }
    bits_ = std::uint16_t(bits_ + count);
}

void Builder::storeUint(std::uint64_t value, unsigned count)
{
    if (count > freeBits()) {
        vmThrow(ExitCode::CellOverflow);
    }
    if (count == 0) {
        return;
    }
    // The low `count` bits, left-aligned.
    appendTop(count == 64 ? value : value << (64 - count), count);
}

void Builder::storeInt(const Int257 &value, unsigned count)
{
    if (count > freeBits()) {
        vmThrow(ExitCode::CellOverflow);
    }
    if (count <= 64) {
        storeUint(value.limb(0), count);
        return;
    }
    // The low `count` bits of the two's complement, sign-extended past the
    // limbs: whole bytes from the least significant end, right-aligned, then
    // moved up to start at the first byte's top bit.
    const unsigned nbytes = (count + 7) / 8;
    const unsigned pad = nbytes * 8 - count;
    const std::uint8_t sign = (value.limb(4) >> 63) != 0 ? 0xFF : 0x00;
    std::uint8_t right[128];
    for (unsigned k = 0; k < nbytes; ++k) {
        right[nbytes - 1 - k] = k < 40 ? std::uint8_t(value.limb(int(k / 8)) >> (8 * (k % 8))) : sign;
    }
    std::uint8_t bytes[128];
    for (unsigned i = 0; i < nbytes; ++i) {
        const unsigned next = i + 1 < nbytes ? right[i + 1] : 0u;
        bytes[i] = pad == 0 ? right[i] : std::uint8_t((right[i] << pad) | (next >> (8 - pad)));
    }
    storeBits(std::span<const std::uint8_t>(bytes, nbytes), count);
}

void Builder::storeBits(std::span<const std::uint8_t> bytes, unsigned count)
{
    if (count > freeBits()) {
        vmThrow(ExitCode::CellOverflow);
    }
    // Eight source bytes at a time, then the last bits with zeros after them.
    const std::uint8_t *p = bytes.data();
    for (; count >= 64; count -= 64, p += 8) {
        appendTop(loadBigEndian(p), 64);
    }
    if (count > 0) {
        std::uint8_t last[8] = {};
        std::memcpy(last, p, (count + 7) / 8);
        appendTop(loadBigEndian(last) & (~std::uint64_t(0) << (64 - count)), count);
    }
}

void Builder::storeSliceBits(const Slice &slice, unsigned offset, unsigned count)
{
    if (count > freeBits()) {
        vmThrow(ExitCode::CellOverflow);
    }
    unsigned i = 0;
    while (count - i >= 64) {
        storeUint(slice.peekUint(offset + i, 64), 64);
        i += 64;
    }
    if (count > i) {
        storeUint(slice.peekUint(offset + i, count - i), count - i);
    }
}

void Builder::storeSlice(const Slice &slice)
{
    if (!canStore(slice.bits(), slice.refs())) {
        vmThrow(ExitCode::CellOverflow);
    }
    storeSliceBits(slice, 0, slice.bits());
    for (unsigned i = 0; i < slice.refs(); ++i) {
        refs_[refCount_++] = slice.ref(i);
    }
}

void Builder::storeBuilder(const Builder &other)
{
    if (!canStore(other.bits(), other.refs())) {
        vmThrow(ExitCode::CellOverflow);
    }
    storeBits(std::span<const std::uint8_t>(other.data_.data(), 128), other.bits_);
    for (unsigned i = 0; i < other.refCount_; ++i) {
        refs_[refCount_++] = other.refs_[i];
    }
}

void Builder::storeRef(CellRef cell)
{
    if (refCount_ >= Cell::kMaxRefs) {
        vmThrow(ExitCode::CellOverflow);
    }
    refs_[refCount_++] = std::move(cell);
}

void Builder::storeSame(bool value, unsigned count)
{
    if (count > freeBits()) {
        vmThrow(ExitCode::CellOverflow);
    }
    for (unsigned i = 0; i < count; ++i) {
        storeBit(value);
    }
}

CellRef Builder::finalize(bool exotic) const
{
    try {
        return Cell::create(std::span<const std::uint8_t>(data_.data(), (bits_ + 7u) / 8u), bits_,
                            std::span<const CellRef>(refs_.data(), refCount_), exotic);
    } catch (const walletcore::WalletCoreError &) {
        vmThrow(ExitCode::CellOverflow);
    }
}

} // namespace quelt::tvm
