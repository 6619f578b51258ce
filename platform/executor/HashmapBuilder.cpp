#include "HashmapBuilder.h"

#include <CellBuilder.h>
#include <CellSlice.h>

#include <algorithm>
#include <bit>

namespace quelt::executor {

using walletcore::CellBuilder;
using walletcore::CellRef;
using walletcore::CellSlice;

namespace {

bool bitAt(const std::vector<std::uint8_t> &key, std::size_t i)
{
    return (key[i >> 3] >> (7 - (i & 7))) & 1u;
}

// Bits [pos, pos + len) of a key, left-aligned in whole bytes.
void storeKeyBits(CellBuilder &b, const std::vector<std::uint8_t> &key, std::size_t pos, unsigned len)
{
    if (len == 0) {
        return;
    }
    std::uint8_t buffer[128];
    const unsigned shift = unsigned(pos & 7);
    const std::size_t first = pos >> 3;
    const std::size_t bytes = (len + 7) / 8;
    for (std::size_t i = 0; i < bytes; ++i) {
        const unsigned hi = key[first + i];
        const unsigned lo = first + i + 1 < key.size() ? key[first + i + 1] : 0u;
        buffer[i] = std::uint8_t(shift == 0 ? hi : (hi << shift) | (lo >> (8 - shift)));
    }
    b.storeBits(std::span<const std::uint8_t>(buffer, bytes), len);
}

void storeOnes(CellBuilder &b, unsigned count)
{
    for (; count >= 32; count -= 32) {
        b.storeUint(0xffffffffu, 32);
    }
    if (count > 0) {
        b.storeUint((std::uint64_t(1) << count) - 1, count);
    }
}

// HmLabel of `len` bits of `key` starting at `pos`, for a remaining key length
// `m`: the shortest of the three forms, as the network chooses.
void storeLabel(CellBuilder &b, const std::vector<std::uint8_t> &key, std::size_t pos, unsigned len, unsigned m)
{
    const unsigned k = unsigned(std::bit_width(m));
    bool same = true;
    const bool firstBit = len > 0 && bitAt(key, pos);
    for (unsigned i = 1; i < len && same; ++i) {
        same = bitAt(key, pos + i) == firstBit;
    }
    const unsigned shortLen = 2 * len + 2;
    const unsigned longLen = 2 + k + len;
    const unsigned sameLen = 3 + k;
    if (len > 0 && same && sameLen < std::min(shortLen, longLen)) {
        b.storeUint(3, 2);
        b.storeBit(firstBit);
        b.storeUint(len, k);
    } else if (shortLen <= longLen) {
        b.storeBit(false);
        storeOnes(b, len);
        b.storeBit(false);
        storeKeyBits(b, key, pos, len);
    } else {
        b.storeUint(2, 2);
        b.storeUint(len, k);
        storeKeyBits(b, key, pos, len);
    }
}

} // namespace

CellRef buildHashmap(const std::vector<std::vector<std::uint8_t>> &keys, const std::vector<CellRef> &values,
                     std::size_t from, std::size_t to, std::size_t pos, unsigned m)
{
    CellBuilder b;
    if (to - from == 1) {
        storeLabel(b, keys[from], pos, m, m);
        b.storeSlice(CellSlice(values[from]));
        return b.build();
    }
    unsigned common = 0;
    while (common < m && bitAt(keys[from], pos + common) == bitAt(keys[to - 1], pos + common)) {
        ++common;
    }
    storeLabel(b, keys[from], pos, common, m);
    std::size_t split = from;
    while (split < to && !bitAt(keys[split], pos + common)) {
        ++split;
    }
    b.storeRef(buildHashmap(keys, values, from, split, pos + common + 1, m - common - 1));
    b.storeRef(buildHashmap(keys, values, split, to, pos + common + 1, m - common - 1));
    return b.build();
}

} // namespace quelt::executor
