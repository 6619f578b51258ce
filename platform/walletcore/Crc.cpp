#include "Crc.h"

#include <array>
#include <cstring>

namespace quelt::walletcore {
namespace {

constexpr std::array<std::uint16_t, 256> makeCrc16Table()
{
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t crc = static_cast<std::uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
        table[i] = crc;
    }
    return table;
}

// Slicing-by-8 tables: bags of cells can be megabytes long and the checksum
// is computed on every read and write.
constexpr std::array<std::array<std::uint32_t, 256>, 8> makeCrc32cTables()
{
    std::array<std::array<std::uint32_t, 256>, 8> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t crc = i;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0x82F63B78u : crc >> 1;
        t[0][i] = crc;
    }
    for (std::uint32_t i = 0; i < 256; ++i)
        for (int k = 1; k < 8; ++k)
            t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}

constexpr auto kCrc16Table = makeCrc16Table();
constexpr auto kCrc32cTables = makeCrc32cTables();

} // namespace

std::uint16_t crc16Xmodem(std::span<const std::uint8_t> data)
{
    std::uint16_t crc = 0;
    for (std::uint8_t byte : data)
        crc = static_cast<std::uint16_t>((crc << 8) ^ kCrc16Table[((crc >> 8) ^ byte) & 0xFF]);
    return crc;
}

#if defined(__x86_64__)
namespace {

// The processor's own CRC32C instruction (SSE 4.2), eight bytes a step.
__attribute__((target("sse4.2"))) std::uint64_t crc32cSteps(std::uint64_t crc, const std::uint8_t *p, std::size_t n)
{
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        crc = __builtin_ia32_crc32di(crc, word);
    }
    return crc;
}

// A bag of megabytes is checked in three streams at once: each step of the
// instruction waits for the one before, the streams not on each other. The
// register of a stream run after another is the other's register moved
// past the stream's bytes (a linear map: what it would be after as many
// zero bytes), combined with the stream's own register started at zero.
constexpr std::size_t kStreamBytes = 4096;

struct ZerosShift {
    // The map applied a byte of the register at a time.
    std::array<std::array<std::uint32_t, 256>, 4> byByte{};

    __attribute__((target("sse4.2"))) ZerosShift()
    {
        static const std::array<std::uint8_t, kStreamBytes> zeros{};
        std::array<std::uint32_t, 32> columns{};
        for (unsigned bit = 0; bit < 32; ++bit)
            columns[bit] = std::uint32_t(crc32cSteps(std::uint64_t(1) << bit, zeros.data(), zeros.size()));
        for (unsigned k = 0; k < 4; ++k) {
            for (unsigned v = 0; v < 256; ++v) {
                std::uint32_t out = 0;
                for (unsigned b = 0; b < 8; ++b) {
                    if (v & (1u << b))
                        out ^= columns[8 * k + b];
                }
                byByte[k][v] = out;
            }
        }
    }
    std::uint32_t operator()(std::uint32_t r) const
    {
        return byByte[0][r & 0xFF] ^ byByte[1][(r >> 8) & 0xFF] ^ byByte[2][(r >> 16) & 0xFF] ^ byByte[3][r >> 24];
    }
};

__attribute__((target("sse4.2"))) std::uint32_t crc32cHardware(const std::uint8_t *p, std::size_t n)
{
    std::uint64_t crc = 0xFFFFFFFFu;
    if (n >= 3 * kStreamBytes) {
        static const ZerosShift shift;
        for (; n >= 3 * kStreamBytes; p += 3 * kStreamBytes, n -= 3 * kStreamBytes) {
            std::uint64_t a = crc, b = 0, c = 0;
            for (std::size_t i = 0; i < kStreamBytes; i += 8) {
                std::uint64_t wa, wb, wc;
                std::memcpy(&wa, p + i, 8);
                std::memcpy(&wb, p + kStreamBytes + i, 8);
                std::memcpy(&wc, p + 2 * kStreamBytes + i, 8);
                a = __builtin_ia32_crc32di(a, wa);
                b = __builtin_ia32_crc32di(b, wb);
                c = __builtin_ia32_crc32di(c, wc);
            }
            crc = shift(shift(std::uint32_t(a)) ^ std::uint32_t(b)) ^ std::uint32_t(c);
        }
    }
    crc = crc32cSteps(crc, p, n);
    p += n & ~std::size_t(7);
    n &= 7;
    auto crc32 = std::uint32_t(crc);
    while (n--)
        crc32 = __builtin_ia32_crc32qi(crc32, *p++);
    return crc32 ^ 0xFFFFFFFFu;
}

const bool kHasCrc32Instruction = __builtin_cpu_supports("sse4.2");

} // namespace
#endif

std::uint32_t crc32c(std::span<const std::uint8_t> data)
{
#if defined(__x86_64__)
    if (kHasCrc32Instruction)
        return crc32cHardware(data.data(), data.size());
#endif
    std::uint32_t crc = 0xFFFFFFFFu;
    const std::uint8_t *p = data.data();
    std::size_t n = data.size();
    const auto &t = kCrc32cTables;
    while (n >= 8) {
        const std::uint32_t lo = crc ^ (std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16
                                        | std::uint32_t(p[3]) << 24);
        crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][p[4]]
              ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
        p += 8;
        n -= 8;
    }
    while (n--)
        crc = (crc >> 8) ^ t[0][(crc ^ *p++) & 0xFF];
    return crc ^ 0xFFFFFFFFu;
}

} // namespace quelt::walletcore
