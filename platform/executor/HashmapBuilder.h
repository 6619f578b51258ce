#pragma once

#include <Cell.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quelt::executor {

// A Hashmap of `m`-bit keys over sorted distinct keys (keys[from..to),
// big-endian bytes, read from bit `pos`); each leaf holds the content (bits and references) of
// its value cell. The layout is the canonical one, so equal contents give
// equal hashes.
walletcore::CellRef buildHashmap(const std::vector<std::vector<std::uint8_t>> &keys,
                                 const std::vector<walletcore::CellRef> &values, std::size_t from, std::size_t to,
                                 std::size_t pos, unsigned m);

} // namespace quelt::executor
