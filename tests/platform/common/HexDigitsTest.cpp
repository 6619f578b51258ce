#include <HexDigits.h>

#include <gtest/gtest.h>

namespace quelt {
namespace {

// Every digit in both cases, and the neighbours of each digit range, which
// an off-by-one in a range check would let through.
TEST(HexDigitsTest, DigitsInEitherCaseAndNothingBesideThem)
{
    const struct {
        char32_t c;
        int value;
    } cases[] = {{U'0', 0},  {U'9', 9},  {U'a', 10}, {U'f', 15}, {U'A', 10}, {U'F', 15}, {U'/', -1},
                 {U':', -1}, {U'`', -1}, {U'g', -1}, {U'@', -1}, {U'G', -1}, {U' ', -1}, {U'\0', -1},
                 // A full-width digit is not a hexadecimal digit.
                 {U'\uFF10', -1}, {U'\U0001D7CE', -1}};
    for (const auto &c : cases)
        EXPECT_EQ(hexDigitValue(c.c), c.value) << std::uint32_t(c.c);
    for (int d = 0; d < 16; ++d) {
        EXPECT_EQ(hexDigitValue("0123456789abcdef"[d]), d);
        EXPECT_EQ(hexDigitValue("0123456789ABCDEF"[d]), d);
    }
}

// A byte above 0x7F (a signed char below zero) is never a digit, even one
// whose low bits look like one.
TEST(HexDigitsTest, HighBytesAreNotDigits)
{
    for (int byte = 0x80; byte <= 0xFF; ++byte)
        EXPECT_EQ(hexDigitValue(char(byte)), -1) << byte;
    static_assert(hexDigitValue('b') == 11, "usable in constant expressions");
}

} // namespace
} // namespace quelt
