#pragma once

#include <CellBuilder.h>
#include <CellSlice.h>

#include <cstdint>

namespace quelt::executor {

// Amounts of the native coin: at most 120 bits on the wire (VarUInteger 16).
using Coins = unsigned __int128;

inline Coins loadCoins(walletcore::CellSlice &s)
{
    const unsigned len = unsigned(s.loadUint(4));
    Coins value = 0;
    for (unsigned i = 0; i < len; ++i) {
        value = (value << 8) | s.loadUint(8);
    }
    return value;
}

// VarUInteger n for a value below 2^64 (gas figures, cell and bit counts).
inline std::uint64_t loadVarUint(walletcore::CellSlice &s, unsigned n)
{
    unsigned lenBits = 0;
    while ((1u << lenBits) < n) {
        ++lenBits;
    }
    const unsigned len = unsigned(s.loadUint(lenBits));
    std::uint64_t value = 0;
    for (unsigned i = 0; i < len; ++i) {
        value = (value << 8) | s.loadUint(8);
    }
    return value;
}

inline void storeVarUint(walletcore::CellBuilder &b, Coins value, unsigned n)
{
    unsigned lenBits = 0;
    while ((1u << lenBits) < n) {
        ++lenBits;
    }
    unsigned len = 0;
    for (Coins v = value; v != 0; v >>= 8) {
        ++len;
    }
    b.storeUint(len, lenBits);
    for (unsigned i = len; i > 0; --i) {
        b.storeUint(std::uint64_t((value >> (8 * (i - 1))) & 0xff), 8);
    }
}

inline void storeCoins(walletcore::CellBuilder &b, Coins value) { storeVarUint(b, value, 16); }

} // namespace quelt::executor
