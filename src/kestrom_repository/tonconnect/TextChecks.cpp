/*
 * Checks UTF-8 and decodes base64 in single passes over the input. The two functions do not depend
 * on each other and keep no state between calls apart from a constant lookup table, built on first
 * use. Bad input gives false or an empty result instead of an exception.
 */
#include "TextChecks.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace quelt::kestrom::tonconnect {

bool isValidUtf8(QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const std::uint8_t *>(bytes.data());
    const auto *end = p + bytes.size();
    while (p != end) {
        // Eight ASCII bytes at a time: nearly every byte of the JSON we read.
        while (end - p >= 8) {
            // The copy avoids an unaligned read. The mask tests the top bit of all eight bytes, so
            // byte order does not matter.
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080ull)
                break;
            p += 8;
        }
        if (p == end)
            break;
        const std::uint8_t lead = *p;
        if (lead < 0x80) {
            ++p;
            continue;
        }
        int length;
        // Bounds for the second byte alone, which some lead bytes narrow below. Later bytes need
        // only be continuation bytes.
        std::uint8_t low = 0x80, high = 0xbf;
        // 0xc0 and 0xc1 are left out because they could only start overlong forms of ASCII.
        if (lead >= 0xc2 && lead <= 0xdf) {
            length = 2;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3;
            // After 0xe0 a second byte under 0xa0 would encode a value below U+0800, which fits in
            // two bytes. After 0xed one above 0x9f would be a surrogate.
            if (lead == 0xe0)
                low = 0xa0;
            else if (lead == 0xed)
                high = 0x9f;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4;
            if (lead == 0xf0)
                low = 0x90;
            else if (lead == 0xf4)
                high = 0x8f;
        } else {
            return false;
        }
        // The length test must stay first, as it keeps p[1] and the loop below from reading past
        // the end.
        if (end - p < length || p[1] < low || p[1] > high)
            return false;
        for (int i = 2; i < length; ++i)
            if ((p[i] & 0xc0) != 0x80)
                return false;
        p += length;
    }
    return true;
}

std::optional<QByteArray> decodeBase64(QByteArrayView text, qsizetype maxBytes)
{
    static const std::array<std::int8_t, 256> table = [] {
        std::array<std::int8_t, 256> t{};
        t.fill(-1);
        const char *alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            t[std::uint8_t(alphabet[i])] = std::int8_t(i);
        return t;
    }();
    qsizetype length = text.size();
    if (length % 4 == 0 && length > 0 && text[length - 1] == '=') {
        --length;
        if (text[length - 1] == '=')
            --length;
    }
    // One character left over carries six bits, too few for a byte. Padding is already cut off, so
    // "QQ==" and "QQ" both arrive here with length 2.
    if (length % 4 == 1)
        return std::nullopt;
    // Six characters give 3 + 1 = 4 bytes. The limit is tested before anything is allocated.
    const qsizetype bytes = length / 4 * 3 + (length % 4 == 0 ? 0 : length % 4 - 1);
    if (bytes > maxBytes)
        return std::nullopt;
    QByteArray out(bytes, Qt::Uninitialized);
    auto *to = reinterpret_cast<std::uint8_t *>(out.data());
    const auto *from = reinterpret_cast<const std::uint8_t *>(text.data());
    qsizetype i = 0;
    std::uint32_t bad = 0;
    for (; i + 4 <= length; i += 4) {
        const std::int32_t a = table[from[i]], b = table[from[i + 1]], c = table[from[i + 2]], d = table[from[i + 3]];
        // A -1 from the table sets the sign bit of the OR. It is collected here and tested once
        // after the loop, so bytes written from a bad group are never returned.
        bad |= std::uint32_t(a | b | c | d) & 0x80000000u;
        const std::uint32_t v = (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) | (std::uint32_t(c) << 6)
                                | std::uint32_t(d);
        *to++ = std::uint8_t(v >> 16);
        *to++ = std::uint8_t(v >> 8);
        *to++ = std::uint8_t(v);
    }
    if (bad)
        return std::nullopt;
    const qsizetype rest = length - i;
    if (rest >= 2) {
        const std::int32_t a = table[from[i]], b = table[from[i + 1]];
        const std::int32_t c = rest == 3 ? table[from[i + 2]] : 0;
        if (a < 0 || b < 0 || c < 0)
            return std::nullopt;
        // "QQ" gives 0x410000 and decodes to "A", while "QR" gives 0x411000 and is refused for its
        // stray low bits.
        const std::uint32_t v = (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) | (std::uint32_t(c) << 6);
        // Bits below the last whole byte must be zero (one text per value).
        if ((rest == 2 && (v & 0xffff)) || (rest == 3 && (v & 0xff)))
            return std::nullopt;
        *to++ = std::uint8_t(v >> 16);
        if (rest == 3)
            *to++ = std::uint8_t(v >> 8);
    }
    return out;
}

} // namespace quelt::kestrom::tonconnect
