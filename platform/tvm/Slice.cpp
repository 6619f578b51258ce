/*
 * Does the out-of-line reads, cuts and comparisons of a window of bits and references over one
 * cell. Peeks neither move the window nor check the requested length against it, so callers test
 * bits() first; fetches, prefix and suffix do check, and raise a cell underflow. Comparisons and
 * bit runs look at data bits only, not at references.
 */
#include "Slice.h"

#include "VmError.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace quelt::tvm {

std::uint64_t Slice::peekUintSlow(unsigned pos, unsigned count) const
{
    // A zero count would make the last shift 64 bits wide, which is undefined in C++.
    if (count == 0) {
        return 0;
    }
    // The bits span nine bytes: a word and the byte after it (the cell's
    // zero bytes after its data cover both loads).
    static_assert(Cell::kDataPadding >= 8);
    const std::uint8_t *p = cell_->data().data() + pos / 8;
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if constexpr (std::endian::native == std::endian::little) {
        word = __builtin_bswap64(word);
    }
    const unsigned shift = pos % 8;
    // With pos 13 and count 60, shift is 5: the word gives the top 59 bits, the ninth byte fills
    // the low 5, and the final shift by 4 keeps 60.
    const std::uint64_t top = shift == 0 ? word : (word << shift) | (std::uint64_t(p[8]) >> (8 - shift));
    return top >> (64 - count);
}

void Slice::throwUnderflow()
{
    vmThrow(ExitCode::CellUnderflow);
}

std::int64_t Slice::fetchInt(unsigned count)
{
    const std::uint64_t v = fetchUint(count);
    if (count == 0 || count == 64) {
        return std::int64_t(v);
    }
    const std::uint64_t sign = std::uint64_t(1) << (count - 1);
    // Flipping the sign bit and then subtracting it extends the sign: for 4 bits, 13 becomes 13 ^
    // 8 = 5, then 5 - 8 = -3.
    return std::int64_t((v ^ sign) - sign);
}

Int257 Slice::peekInt(unsigned count, bool isSigned) const
{
    // The limit is 63 because an unsigned 64-bit field may not fit std::int64_t.
    if (count <= 63) {
        const std::uint64_t v = count ? peekUint(0, count) : 0;
        if (isSigned && count > 0) {
            const std::uint64_t sign = std::uint64_t(1) << (count - 1);
            return Int257(std::int64_t((v ^ sign) - sign));
        }
        return Int257(std::int64_t(v));
    }
    const std::vector<std::uint8_t> bytes = peekBytes(count);
    // Left-aligned bytes moved into right alignment.
    std::vector<std::uint8_t> right(bytes.size());
    // 257 bits take 33 bytes, so pad is 7 and the first bit lands in the lowest bit of byte 0.
    const unsigned pad = unsigned(bytes.size()) * 8 - count;
    // Rebuild bit by bit; only long fields take this path.
    for (unsigned i = 0; i < count; ++i) {
        const bool b = (bytes[i / 8] >> (7 - i % 8)) & 1u;
        if (b) {
            const unsigned at = pad + i;
            right[at / 8] |= std::uint8_t(0x80u >> (at % 8));
        }
    }
    return Int257::fromBits(right, count, isSigned);
}

std::vector<std::uint8_t> Slice::peekBytes(unsigned count) const
{
    std::vector<std::uint8_t> out((count + 7) / 8);
    const auto data = cell_->data();
    const unsigned start = bitStart_;
    // On a byte boundary whole bytes are copied and only the tail goes bit by bit: for 12 bits,
    // one byte is copied and i runs from 8 to 11.
    if (start % 8 == 0) {
        std::copy_n(data.begin() + start / 8, count / 8, out.begin());
        for (unsigned i = count / 8 * 8; i < count; ++i) {
            const unsigned p = start + i;
            if ((data[p / 8] >> (7 - p % 8)) & 1u) {
                out[i / 8] |= std::uint8_t(0x80u >> (i % 8));
            }
        }
        return out;
    }
    for (unsigned i = 0; i < count; ++i) {
        const unsigned p = start + i;
        if ((data[p / 8] >> (7 - p % 8)) & 1u) {
            out[i / 8] |= std::uint8_t(0x80u >> (i % 8));
        }
    }
    return out;
}

CellRef Slice::fetchRef()
{
    if (refs() == 0) {
        vmThrow(ExitCode::CellUnderflow);
    }
    return cell_->ref(refStart_++);
}

Slice Slice::prefix(unsigned bitCount, unsigned refCount) const
{
    if (bitCount > bits() || refCount > refs()) {
        vmThrow(ExitCode::CellUnderflow);
    }
    Slice r = *this;
    r.bitEnd_ = std::uint16_t(bitStart_ + bitCount);
    r.refEnd_ = std::uint8_t(refStart_ + refCount);
    return r;
}

Slice Slice::suffix(unsigned bitCount, unsigned refCount) const
{
    if (bitCount > bits() || refCount > refs()) {
        vmThrow(ExitCode::CellUnderflow);
    }
    Slice r = *this;
    r.bitStart_ = std::uint16_t(bitEnd_ - bitCount);
    r.refStart_ = std::uint8_t(refEnd_ - refCount);
    return r;
}

int Slice::compareData(const Slice &other) const
{
    // Addresses and dictionary keys are compared here: 56 bits at a time
    // (one word read at any bit offset), the first differing bit deciding.
    const unsigned n = std::min(bits(), other.bits());
    for (unsigned i = 0; i < n; i += 56) {
        const unsigned count = std::min(56u, n - i);
        const std::uint64_t a = peekUint(i, count), b = other.peekUint(i, count);
        if (a != b) {
            return a > b ? 1 : -1;
        }
    }
    if (bits() == other.bits()) {
        return 0;
    }
    // When one slice begins with the other, the shorter sorts first: 10 comes before 101.
    return bits() < other.bits() ? -1 : 1;
}

bool Slice::sameData(const Slice &other) const
{
    return compareData(other) == 0;
}

unsigned Slice::leadingBits(bool value) const
{
    const unsigned total = bits();
    for (unsigned n = 0; n < total; n += 56) {
        const unsigned count = std::min(56u, total - n);
        std::uint64_t chunk = peekUint(n, count);
        if (value) {
            // Inverting within the chunk's bits turns leading ones into zeros: for 8 bits,
            // 11101111 becomes 00010000, whose 59 leading zeros less the 56 unused bits give 3.
            chunk = ~chunk & ((std::uint64_t(1) << count) - 1);
        }
        if (chunk != 0) {
            // The chunk's first set bit, counted from its top.
            return n + unsigned(std::countl_zero(chunk)) - (64 - count);
        }
    }
    return total;
}

unsigned Slice::trailingBits(bool value) const
{
    unsigned n = 0;
    // The length test comes first so that the index does not wrap below zero; an empty slice gives
    // 0.
    while (n < bits() && bit(bits() - 1 - n) == value) {
        ++n;
    }
    return n;
}

} // namespace quelt::tvm
