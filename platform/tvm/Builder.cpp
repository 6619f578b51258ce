#include "Builder.h"

#include "VmError.h"

#include <WalletCoreError.h>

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

void Builder::storeUint(std::uint64_t value, unsigned count)
{
    if (count > freeBits()) {
        vmThrow(ExitCode::CellOverflow);
    }
    for (unsigned i = count; i-- > 0;) {
        if ((value >> i) & 1u) {
            data_[bits_ / 8] |= std::uint8_t(0x80u >> (bits_ % 8));
        }
        ++bits_;
    }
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
    for (unsigned i = count; i-- > 0;) {
        const unsigned src = i < 320 ? i : 319;
        if ((value.limb(int(src / 64)) >> (src % 64)) & 1u) {
            data_[bits_ / 8] |= std::uint8_t(0x80u >> (bits_ % 8));
        }
        ++bits_;
    }
}

void Builder::storeBits(std::span<const std::uint8_t> bytes, unsigned count)
{
    if (count > freeBits()) {
        vmThrow(ExitCode::CellOverflow);
    }
    if (bits_ % 8 == 0) {
        const unsigned whole = count / 8;
        for (unsigned i = 0; i < whole; ++i) {
            data_[bits_ / 8 + i] = bytes[i];
        }
        bits_ = std::uint16_t(bits_ + whole * 8);
        for (unsigned i = whole * 8; i < count; ++i) {
            storeBit((bytes[i / 8] >> (7 - i % 8)) & 1u);
        }
        return;
    }
    for (unsigned i = 0; i < count; ++i) {
        storeBit((bytes[i / 8] >> (7 - i % 8)) & 1u);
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
