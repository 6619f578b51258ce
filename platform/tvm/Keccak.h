#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace quelt::tvm {

// The original Keccak hash (padding 0x01, as Ethereum uses it, not the
// SHA-3 standard's 0x06) with a 256- or 512-bit output.
std::vector<std::uint8_t> keccak(std::span<const std::uint8_t> data, unsigned outputBits);

} // namespace quelt::tvm
