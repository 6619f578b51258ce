/*
 * Hashes bytes with a Keccak sponge held in 25 lanes of 64 bits. The input is padded to full
 * blocks, each block is XORed into the state and mixed by the permutation, and the digest is then
 * read from the first lanes. The state lives inside one call, so calls are independent.
 */
#include "Keccak.h"

#include <array>

namespace quelt::tvm {

namespace {

constexpr std::array<std::uint64_t, 24> kRoundConstants = {
    0x0000000000000001ULL, 0x0000000000008082ULL, 0x800000000000808AULL, 0x8000000080008000ULL,
    0x000000000000808BULL, 0x0000000080000001ULL, 0x8000000080008081ULL, 0x8000000000008009ULL,
    0x000000000000008AULL, 0x0000000000000088ULL, 0x0000000080008009ULL, 0x000000008000000AULL,
    0x000000008000808BULL, 0x800000000000008BULL, 0x8000000000008089ULL, 0x8000000000008003ULL,
    0x8000000000008002ULL, 0x8000000000000080ULL, 0x000000000000800AULL, 0x800000008000000AULL,
    0x8000000080008081ULL, 0x8000000000008080ULL, 0x0000000080000001ULL, 0x8000000080008008ULL,
};

// Rotation of lane x + 5y.
constexpr std::array<unsigned, 25> kRotations = {
    0, 1, 62, 28, 27, 36, 44, 6, 55, 20, 3, 10, 43, 25, 39, 41, 45, 15, 21, 8, 18, 2, 61, 56, 14,
};

std::uint64_t rotl(std::uint64_t v, unsigned n)
{
    // A shift by 64 would be undefined, and lane 0 has rotation 0.
    return n == 0 ? v : (v << n) | (v >> (64 - n));
}

void permute(std::array<std::uint64_t, 25> &a)
{
    for (std::uint64_t rc : kRoundConstants) {
        // Column parities are all taken before any lane changes, since each column is mixed with
        // the parities of both neighbours.
        std::array<std::uint64_t, 5> c{};
        for (int x = 0; x < 5; ++x) {
            c[x] = a[x] ^ a[x + 5] ^ a[x + 10] ^ a[x + 15] ^ a[x + 20];
        }
        for (int x = 0; x < 5; ++x) {
            const std::uint64_t d = c[(x + 4) % 5] ^ rotl(c[(x + 1) % 5], 1);
            for (int y = 0; y < 5; ++y) {
                a[x + 5 * y] ^= d;
            }
        }
        // Lanes move to new places, so a second array keeps the sources intact; the row step below
        // then reads its neighbours from it unmodified.
        std::array<std::uint64_t, 25> b{};
        for (int x = 0; x < 5; ++x) {
            for (int y = 0; y < 5; ++y) {
                b[y + 5 * ((2 * x + 3 * y) % 5)] = rotl(a[x + 5 * y], kRotations[x + 5 * y]);
            }
        }
        for (int x = 0; x < 5; ++x) {
            for (int y = 0; y < 5; ++y) {
                a[x + 5 * y] = b[x + 5 * y] ^ (~b[(x + 1) % 5 + 5 * y] & b[(x + 2) % 5 + 5 * y]);
            }
        }
        a[0] ^= rc;
    }
}

} // namespace

std::vector<std::uint8_t> keccak(std::span<const std::uint8_t> data, unsigned outputBits)
{
    // Bytes absorbed per block: 136 for a 256-bit output, 72 for 512.
    const std::size_t rate = 200 - 2 * (outputBits / 8);
    std::array<std::uint64_t, 25> state{};
    std::vector<std::uint8_t> padded(data.begin(), data.end());
    padded.push_back(0x01);
    while (padded.size() % rate != 0) {
        padded.push_back(0);
    }
    // With one byte of padding both marks share it, giving 0x81. Input that already fills its
    // blocks gets a whole extra block, and empty input still gets one.
    padded.back() |= 0x80;
    for (std::size_t block = 0; block < padded.size(); block += rate) {
        for (std::size_t i = 0; i < rate; ++i) {
            state[i / 8] ^= std::uint64_t(padded[block + i]) << (8 * (i % 8));
        }
        permute(state);
    }
    // The digest is shorter than the rate for both output sizes, so no further permutation is
    // needed.
    std::vector<std::uint8_t> out(outputBits / 8);
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = std::uint8_t(state[i / 8] >> (8 * (i % 8)));
    }
    return out;
}

} // namespace quelt::tvm
