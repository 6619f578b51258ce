/*
 * Converts bytes to checksummed Bech32 text and back. Encoding regroups the bytes into five-bit
 * words, computes a checksum over the expanded human-readable part and those words, and writes
 * words and checksum through one 32-character alphabet. Decoding takes the same path backwards and
 * gives nothing at the first rule the text breaks. Both directions share expandedPart and polymod,
 * so a change in either makes texts written earlier fail to decode.
 */
#include "Bech32.h"

#include <array>
#include <cstdint>
#include <vector>

namespace quelt::kestrom::tonconnect::bech32 {

namespace {

constexpr char kAlphabet[] = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";

// Inverse of kAlphabet: 'q' gives 0, 'p' gives 1, a character outside it gives -1. The range test
// keeps UTF-16 units of 128 and above from indexing past the table.
int alphabetIndex(char16_t c)
{
    static const std::array<std::int8_t, 128> table = [] {
        std::array<std::int8_t, 128> t{};
        t.fill(-1);
        for (int i = 0; i < 32; ++i)
            t[std::size_t(kAlphabet[i])] = std::int8_t(i);
        return t;
    }();
    return c < 128 ? table[c] : -1;
}

// Keeps a 30-bit remainder. Each step shifts in one five-bit value, and the five bits pushed out
// at the top select which generator words are mixed back in.
std::uint32_t polymod(const std::vector<std::uint8_t> &values)
{
    static constexpr std::uint32_t generator[] = {0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd, 0x2a1462b3};
    std::uint32_t checksum = 1;
    for (std::uint8_t value : values) {
        const std::uint32_t top = checksum >> 25;
        checksum = ((checksum & 0x1ffffff) << 5) ^ value;
        for (int i = 0; i < 5; ++i)
            if ((top >> i) & 1)
                checksum ^= generator[i];
    }
    return checksum;
}

// High bits of each character, a zero, then the low bits: "a" (97) becomes 3, 0, 1.
std::vector<std::uint8_t> expandedPart(const QString &hrp)
{
    std::vector<std::uint8_t> out;
    out.reserve(std::size_t(hrp.size()) * 2 + 1);
    for (QChar c : hrp)
        out.push_back(std::uint8_t(c.unicode() >> 5));
    out.push_back(0);
    for (QChar c : hrp)
        out.push_back(std::uint8_t(c.unicode() & 31));
    return out;
}

} // namespace

QString encode(const QString &humanReadablePart, QByteArrayView data)
{
    std::vector<std::uint8_t> words;
    words.reserve(std::size_t(data.size()) * 8 / 5 + 1);
    std::uint32_t accumulator = 0;
    int bits = 0;
    for (char byte : data) {
        accumulator = (accumulator << 8) | std::uint8_t(byte);
        bits += 8;
        while (bits >= 5) {
            bits -= 5;
            words.push_back(std::uint8_t((accumulator >> bits) & 31));
        }
    }
    // Left-over bits are padded with zeros on the right: the single byte 0xff gives the words 31
    // and 28.
    if (bits > 0)
        words.push_back(std::uint8_t((accumulator << (5 - bits)) & 31));

    std::vector<std::uint8_t> values = expandedPart(humanReadablePart);
    values.insert(values.end(), words.begin(), words.end());
    // Six zero words hold the checksum's place. The XOR with 1 makes polymod over the finished
    // text come out as 1, which decode tests.
    values.insert(values.end(), 6, 0);
    const std::uint32_t checksum = polymod(values) ^ 1;

    QString out = humanReadablePart;
    out.reserve(humanReadablePart.size() + 1 + qsizetype(words.size()) + 6);
    out.append(QLatin1Char('1'));
    for (std::uint8_t word : words)
        out.append(QLatin1Char(kAlphabet[word]));
    for (int i = 0; i < 6; ++i)
        out.append(QLatin1Char(kAlphabet[(checksum >> (5 * (5 - i))) & 31]));
    return out;
}

std::optional<Decoded> decode(const QString &text, qsizetype maxLength)
{
    if (text.size() < 8 || text.size() > maxLength)
        return std::nullopt;
    bool lower = false;
    bool upper = false;
    for (QChar c : text) {
        if (c.unicode() < 33 || c.unicode() > 126)
            return std::nullopt;
        lower = lower || (c >= QLatin1Char('a') && c <= QLatin1Char('z'));
        upper = upper || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
    }
    if (lower && upper)
        return std::nullopt;
    const QString folded = text.toLower();
    // The alphabet has no '1', so the last one is the separator even when the prefix contains
    // others.
    const qsizetype separator = folded.lastIndexOf(QLatin1Char('1'));
    if (separator < 1 || separator + 7 > folded.size())
        return std::nullopt;
    const QString hrp = folded.left(separator);

    std::vector<std::uint8_t> words;
    words.reserve(std::size_t(folded.size() - separator - 1));
    for (qsizetype i = separator + 1; i < folded.size(); ++i) {
        const int index = alphabetIndex(folded.at(i).unicode());
        if (index < 0)
            return std::nullopt;
        words.push_back(std::uint8_t(index));
    }
    std::vector<std::uint8_t> values = expandedPart(hrp);
    values.insert(values.end(), words.begin(), words.end());
    if (polymod(values) != 1)
        return std::nullopt;
    words.resize(words.size() - 6);

    QByteArray data;
    data.reserve(qsizetype(words.size() * 5 / 8));
    std::uint32_t accumulator = 0;
    int bits = 0;
    for (std::uint8_t word : words) {
        accumulator = (accumulator << 5) | word;
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            data.append(char((accumulator >> bits) & 0xff));
        }
        // Keeps just the bits not yet written out, so that after the loop the accumulator is
        // exactly the padding. The words 31 and 28 give 0xff and leave two zero bits.
        accumulator &= (1u << bits) - 1;
    }
    // Leftover padding must be shorter than five bits and all zero.
    if (bits >= 5 || accumulator != 0)
        return std::nullopt;
    return Decoded{hrp, data};
}

} // namespace quelt::kestrom::tonconnect::bech32
