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

// A byte of text: bytes above 0x7F are never digits, whatever char's sign.
constexpr int hexDigitValue(char c) noexcept { return hexDigitValue(char32_t(static_cast<unsigned char>(c))); }

} // namespace quelt
