#pragma once

#include <Cell.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quelt::executor {

// A Hashmap of `m`-bit keys over sorted distinct keys (keys[from..to),
// big-endian bytes, read from bit `pos`); each leaf holds the content (bits and references) of
// its value cell. The layout is the canonical one, so equal contents give
// equal hashes.
walletcore::CellRef buildHashmap(const std::vector<std::vector<std::uint8_t>> &keys,
                                 const std::vector<walletcore::CellRef> &values, std::size_t from, std::size_t to,
                                 std::size_t pos, unsigned m);
// A Hashmap 256 over sorted distinct cell hashes whose values are plain
// integers of `valueBits` bits (no references), without a cell per value.
walletcore::CellRef buildHashmap256(std::span<const walletcore::CellHash> keys, std::span<const std::uint64_t> values,
                                    unsigned valueBits);

} // namespace quelt::executor
