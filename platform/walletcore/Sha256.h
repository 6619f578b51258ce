#pragma once

#include <cstddef>
#include <cstdint>

namespace quelt::walletcore {

// SHA-256 of `size` bytes into `out` (32 bytes). Cells are hashed as they
// are made, a few hundred bytes at a time, so the per-call cost of a general
// digest API (context set-up, copying into its block buffer, wiping it)
// weighs as much as the rounds: where the processor has the SHA extensions
// the rounds run straight from the input, otherwise OpenSSL does it.
void sha256Digest(const std::uint8_t *data, std::size_t size, std::uint8_t *out);

// The same for a message built in a buffer of at least `size` +
// kSha256PaddingRoom bytes: the padding is written after the message in
// place (those bytes are overwritten) instead of the last block being
// copied out.
inline constexpr std::size_t kSha256PaddingRoom = 72;
void sha256DigestPadding(std::uint8_t *message, std::size_t size, std::uint8_t *out);

} // namespace quelt::walletcore
