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

// HmLabel of `len` bits of `key` starting at `pos`, for a remaining key length `m`.
void storeLabel(CellBuilder &b, const std::vector<bool> &key, std::size_t pos, unsigned len, unsigned m)
{
    const unsigned k = unsigned(std::bit_width(m));
    bool same = true;
    for (unsigned i = 1; i < len; ++i) {
        same = same && key[pos + i] == key[pos];
    }
    const unsigned shortLen = 2 * len + 2;
    const unsigned longLen = 2 + k + len;
    const unsigned sameLen = 3 + k;
    if (len > 0 && same && sameLen < std::min(shortLen, longLen)) {
        b.storeUint(3, 2);
        b.storeBit(key[pos]);
        b.storeUint(len, k);
    } else if (shortLen <= longLen) {
        b.storeBit(false);
        for (unsigned i = 0; i < len; ++i) {
            b.storeBit(true);
        }
        b.storeBit(false);
        for (unsigned i = 0; i < len; ++i) {
            b.storeBit(key[pos + i]);
        }
    } else {
        b.storeUint(2, 2);
        b.storeUint(len, k);
        for (unsigned i = 0; i < len; ++i) {
            b.storeBit(key[pos + i]);
        }
    }
}

} // namespace

// A Hashmap n X over sorted distinct keys; each leaf holds the content (bits
// and references) of its value cell.
CellRef buildHashmap(const std::vector<std::vector<bool>> &keys, const std::vector<CellRef> &values, std::size_t from,
                     std::size_t to, std::size_t pos, unsigned m)
{
    CellBuilder b;
    if (to - from == 1) {
        storeLabel(b, keys[from], pos, m, m);
        b.storeSlice(CellSlice(values[from]));
        return b.build();
    }
    unsigned common = 0;
    while (common < m && keys[from][pos + common] == keys[to - 1][pos + common]) {
        ++common;
    }
    storeLabel(b, keys[from], pos, common, m);
    std::size_t split = from;
    while (split < to && !keys[split][pos + common]) {
        ++split;
    }
    b.storeRef(buildHashmap(keys, values, from, split, pos + common + 1, m - common - 1));
    b.storeRef(buildHashmap(keys, values, split, to, pos + common + 1, m - common - 1));
    return b.build();
}


} // namespace quelt::executor
