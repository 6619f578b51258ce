#pragma once

namespace quelt {

// The value of one hexadecimal digit, in either case; -1 for anything else.
constexpr int hexDigitValue(char32_t c) noexcept
{
    if (c >= U'0' && c <= U'9')
        return int(c - U'0');
    if (c >= U'a' && c <= U'f')
        return int(c - U'a') + 10;
    if (c >= U'A' && c <= U'F')
        return int(c - U'A') + 10;
    return -1;
}

namespace detail {
// Every byte's digit value, so that reading a byte is one lookup: account
// ids and hashes are random hex, which branches would mispredict.
struct HexDigitTable {
    signed char values[256];
    constexpr HexDigitTable() : values{}
    {
        for (int c = 0; c < 256; ++c)
            values[c] = static_cast<signed char>(hexDigitValue(char32_t(c)));
    }
};
inline constexpr HexDigitTable kHexDigitTable{};
} // namespace detail

// A byte of text: bytes above 0x7F are never digits, whatever char's sign.
constexpr int hexDigitValue(char c) noexcept { return detail::kHexDigitTable.values[static_cast<unsigned char>(c)]; }

} // namespace quelt
