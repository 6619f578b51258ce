#include "HashmapBuilder.h"

#include <WalletCoreError.h>

#include <algorithm>
#include <array>
#include <bit>
#include <span>

namespace quelt::executor {

using walletcore::CellRef;

namespace {

bool bitAt(const std::vector<std::uint8_t> &key, std::size_t i)
{
    return (key[i >> 3] >> (7 - (i & 7))) & 1u;
}

// The bits of one dictionary node, written in place: nodes are many and
// small, and their labels rarely start on a byte boundary.
class NodeBits {
public:
    void bit(bool value)
    {
        if (count_ >= 1023) {
            throw walletcore::WalletCoreError("A dictionary node does not fit a cell");
        }
        if (value) {
            bytes_[count_ >> 3] = std::uint8_t(bytes_[count_ >> 3] | (0x80u >> (count_ & 7)));
        }
        ++count_;
    }
    void uint(std::uint64_t value, unsigned width)
    {
        for (unsigned i = width; i-- > 0;) {
            bit((value >> i) & 1u);
        }
    }
    void bits(std::span<const std::uint8_t> data, std::size_t from, unsigned length)
    {
        for (std::size_t i = from; i < from + length; ++i) {
            bit((data[i >> 3] >> (7 - (i & 7))) & 1u);
        }
    }
    CellRef cell(std::span<const CellRef> refs) const
    {
        return walletcore::Cell::create(std::span<const std::uint8_t>(bytes_.data(), (count_ + 7) / 8), count_, refs);
    }

private:
    std::array<std::uint8_t, 128> bytes_{};
    unsigned count_ = 0;
};

// HmLabel of `len` bits of `key` starting at `pos`, for a remaining key length
// `m`: the shortest of the three forms, as the network chooses.
void storeLabel(NodeBits &b, const std::vector<std::uint8_t> &key, std::size_t pos, unsigned len, unsigned m)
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
        b.uint(3, 2);
        b.bit(firstBit);
        b.uint(len, k);
    } else if (shortLen <= longLen) {
        b.bit(false);
        for (unsigned i = 0; i < len; ++i) {
            b.bit(true);
        }
        b.bit(false);
        b.bits(key, pos, len);
    } else {
        b.uint(2, 2);
        b.uint(len, k);
        b.bits(key, pos, len);
    }
}

} // namespace

CellRef buildHashmap(const std::vector<std::vector<std::uint8_t>> &keys, const std::vector<CellRef> &values,
                     std::size_t from, std::size_t to, std::size_t pos, unsigned m)
{
    NodeBits b;
    if (to - from == 1) {
        storeLabel(b, keys[from], pos, m, m);
        const CellRef &value = values[from];
        b.bits(value->data(), 0, value->bitLength());
        return b.cell(value->refs());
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
    const std::array<CellRef, 2> children{
        buildHashmap(keys, values, from, split, pos + common + 1, m - common - 1),
        buildHashmap(keys, values, split, to, pos + common + 1, m - common - 1)};
    return b.cell(children);
}

} // namespace quelt::executor
