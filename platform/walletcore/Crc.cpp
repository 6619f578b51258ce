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

// The processor's own CRC32C instruction (SSE 4.2), eight bytes a step: a
// bag of megabytes is checked in a fraction of a millisecond.
__attribute__((target("sse4.2"))) std::uint32_t crc32cHardware(const std::uint8_t *p, std::size_t n)
{
    std::uint64_t crc = 0xFFFFFFFFu;
    while (n >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        crc = __builtin_ia32_crc32di(crc, word);
        p += 8;
        n -= 8;
    }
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
