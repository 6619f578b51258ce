#include "HashmapBuilder.h"

#include <WalletCoreError.h>

#include <algorithm>
#include <array>
#include <bit>
#include <span>

namespace quelt::executor {

using walletcore::CellRef;

namespace {

template <typename Key>
bool bitAt(const Key &key, std::size_t i)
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
        if (count_ + width > 1023) {
            throw walletcore::WalletCoreError("A dictionary node does not fit a cell");
        }
        while (width > 0) {
            const unsigned take = std::min(width, 8u);
            width -= take;
            put(std::uint8_t(((value >> width) << (8 - take)) & 0xFFu), take);
        }
    }
    // `length` bits of `data` from bit `from`, a byte at a time.
    void bits(std::span<const std::uint8_t> data, std::size_t from, unsigned length)
    {
        if (count_ + length > 1023) {
            throw walletcore::WalletCoreError("A dictionary node does not fit a cell");
        }
        const unsigned offset = unsigned(from & 7);
        std::size_t at = from >> 3;
        while (length > 0) {
            const unsigned take = std::min(length, 8u);
            unsigned v = unsigned(data[at]) << offset;
            if (offset != 0 && at + 1 < data.size()) {
                v |= unsigned(data[at + 1]) >> (8 - offset);
            }
            put(std::uint8_t(v & (0xFF00u >> take)), take);
            length -= take;
            ++at;
        }
    }
    CellRef cell(std::span<const CellRef> refs) const
    {
        return walletcore::Cell::create(std::span<const std::uint8_t>(bytes_.data(), (count_ + 7) / 8), count_, refs);
    }

private:
    // The top `take` bits of `v` (the rest zero) after the bits so far.
    void put(std::uint8_t v, unsigned take)
    {
        const unsigned shift = count_ & 7;
        bytes_[count_ >> 3] = std::uint8_t(bytes_[count_ >> 3] | (v >> shift));
        if (shift + take > 8) {
            bytes_[(count_ >> 3) + 1] = std::uint8_t(v << (8 - shift));
        }
        count_ += take;
    }

    std::array<std::uint8_t, 128> bytes_{};
    unsigned count_ = 0;
};

// HmLabel of `len` bits of `key` starting at `pos`, for a remaining key length
// `m`: the shortest of the three forms, as the network chooses.
template <typename Key>
void storeLabel(NodeBits &b, const Key &key, std::size_t pos, unsigned len, unsigned m)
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

// The canonical layout over sorted distinct keys[from..to); `leaf` adds a
// value's content to its leaf node and gives the node's references.
template <typename Keys, typename Leaf>
CellRef buildNodes(const Keys &keys, const Leaf &leaf, std::size_t from, std::size_t to, std::size_t pos, unsigned m)
{
    NodeBits b;
    if (to - from == 1) {
        storeLabel(b, keys[from], pos, m, m);
        return leaf(b, from);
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
    const std::array<CellRef, 2> children{buildNodes(keys, leaf, from, split, pos + common + 1, m - common - 1),
                                          buildNodes(keys, leaf, split, to, pos + common + 1, m - common - 1)};
    return b.cell(children);
}

} // namespace

CellRef buildHashmap(const std::vector<std::vector<std::uint8_t>> &keys, const std::vector<CellRef> &values,
                     std::size_t from, std::size_t to, std::size_t pos, unsigned m)
{
    const auto leaf = [&values](NodeBits &b, std::size_t i) {
        const CellRef &value = values[i];
        b.bits(value->data(), 0, value->bitLength());
        return b.cell(value->refs());
    };
    return buildNodes(keys, leaf, from, to, pos, m);
}

CellRef buildHashmap256(std::span<const walletcore::CellHash> keys, std::span<const std::uint64_t> values,
                        unsigned valueBits)
{
    const auto leaf = [values, valueBits](NodeBits &b, std::size_t i) {
        b.uint(values[i], valueBits);
        return b.cell({});
    };
    return buildNodes(keys, leaf, 0, keys.size(), 0, 256);
}

} // namespace quelt::executor
