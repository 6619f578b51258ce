#include <Int257.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

using quelt::tvm::Int257;
using quelt::tvm::IntWide;
using quelt::tvm::Rounding;

namespace {

Int257 dec(const char *text)
{
    auto v = Int257::fromDecimal(text);
    EXPECT_TRUE(v.has_value()) << text;
    return v.value_or(Int257::nan());
}

const char *kMax = "115792089237316195423570985008687907853269984665640564039457584007913129639935"; // 2^256-1
const char *kMin = "-115792089237316195423570985008687907853269984665640564039457584007913129639936";

TEST(Int257, DecimalRoundTripAndRangeEdges)
{
    for (const char *text : {"0", "1", "-1", "9223372036854775807", "-9223372036854775808",
                             "18446744073709551616", "-340282366920938463463374607431768211456", kMax, kMin}) {
        EXPECT_EQ(dec(text).toDecimal(), text);
    }
    EXPECT_FALSE(Int257::fromDecimal("115792089237316195423570985008687907853269984665640564039457584007913129639936"));
    EXPECT_TRUE((dec(kMax) + Int257(1)).isNan());
    EXPECT_TRUE((dec(kMin) - Int257(1)).isNan());
    EXPECT_TRUE((-dec(kMin)).isNan());
    EXPECT_EQ((dec(kMin) + Int257(1)).toDecimal(), "-115792089237316195423570985008687907853269984665640564039457584007913129639935");
}

// Decimal and hexadecimal text: a sign, then digits of the base, within
// the 257-bit range; anything else is refused.
TEST(Int257, TextIsReadOnlyWhenWellFormedAndInRange)
{
    const std::string zeros64(64, '0');
    struct Case {
        bool hex;
        std::string text;
        std::optional<std::string> decimal; // none: refused
    };
    const Case cases[] = {
        {false, "+5", "5"},
        {false, "-0", "0"},
        {false, "12a", std::nullopt},
        {false, "", std::nullopt},
        {false, "-", std::nullopt},
        {false, std::string(80, '0'), "0"},
        {false, std::string(81, '0'), std::nullopt},
        {true, "ff", "255"},
        {true, "-FF", "-255"},
        {true, "+ff", std::nullopt},
        {true, "0x10", std::nullopt},
        {true, "g", std::nullopt},
        {true, "", std::nullopt},
        {true, std::string(64, 'f'), kMax},
        {true, "1" + zeros64, std::nullopt},
        {true, "-1" + zeros64, kMin},
        {true, std::string(70, '0'), "0"},
        {true, std::string(71, '0'), std::nullopt},
    };
    for (const Case &c : cases) {
        const auto v = c.hex ? Int257::fromHex(c.text) : Int257::fromDecimal(c.text);
        ASSERT_EQ(v.has_value(), c.decimal.has_value()) << (c.hex ? "hex " : "decimal ") << c.text;
        if (v) {
            EXPECT_EQ(v->toDecimal(), *c.decimal) << c.text;
        }
    }
}

TEST(Int257, MultiplicationAndShiftsOverflowToNan)
{
    const Int257 big = Int257::pow2(200);
    EXPECT_TRUE((big * big).isNan());
    EXPECT_EQ((Int257::pow2(128) * Int257::pow2(127)).toDecimal(), Int257::pow2(255).toDecimal());
    EXPECT_EQ((Int257(-3) * Int257::pow2(100)).toDecimal(), "-3802951800684688204490109616128");
    EXPECT_TRUE(Int257(1).shiftLeft(256).isNan());
    EXPECT_EQ(Int257(-1).shiftLeft(256).toDecimal(), kMin);
    EXPECT_EQ(Int257(-5).shiftRight(1).toDecimal(), "-3");
    EXPECT_EQ(Int257(-5).shiftRight(400).toDecimal(), "-1");
    EXPECT_EQ(Int257(5).shiftRight(400).toDecimal(), "0");
}

TEST(Int257, DivisionRoundsEachWay)
{
    struct Case {
        std::int64_t x, y;
        Rounding r;
        std::int64_t q, rem;
    };
    const Case cases[] = {
        {7, 2, Rounding::Floor, 3, 1},    {-7, 2, Rounding::Floor, -4, 1},  {7, -2, Rounding::Floor, -4, -1},
        {-7, -2, Rounding::Floor, 3, -1}, {7, 2, Rounding::Ceil, 4, -1},    {-7, 2, Rounding::Ceil, -3, -1},
        {7, 2, Rounding::Nearest, 4, -1}, {-7, 2, Rounding::Nearest, -3, -1}, {5, 3, Rounding::Nearest, 2, -1},
        {-5, 3, Rounding::Nearest, -2, 1}, {6, 3, Rounding::Floor, 2, 0},
    };
    for (const Case &c : cases) {
        IntWide q, r;
        IntWide::divide(IntWide(Int257(c.x)), IntWide(Int257(c.y)), c.r, q, r);
        EXPECT_EQ(q.toInt257().toInt64(), c.q) << c.x << "/" << c.y << " mode " << int(c.r);
        EXPECT_EQ(r.toInt257().toInt64(), c.rem) << c.x << "/" << c.y << " mode " << int(c.r);
    }
}

TEST(Int257, WideDivisionMatchesMultiplication)
{
    // (a * b + c) / b == a with remainder c, across multi-limb divisors.
    const Int257 a = dec("98765432109876543210987654321098765432109876543210");
    const Int257 b = dec("123456789012345678901234567890123456789");
    const Int257 c = dec("1234567");
    const IntWide n = IntWide(a) * IntWide(b) + IntWide(c);
    IntWide q, r;
    IntWide::divide(n, IntWide(b), Rounding::Floor, q, r);
    EXPECT_EQ(q.toInt257(), a);
    EXPECT_EQ(r.toInt257(), c);
    IntWide::divide(-n, IntWide(b), Rounding::Floor, q, r);
    EXPECT_EQ(q.toInt257(), -(a + Int257(1)));
    EXPECT_EQ(r.toInt257(), b - c);
}

TEST(Int257, BitSizesAndFits)
{
    EXPECT_EQ(Int257(0).signedBitSize(), 0);
    EXPECT_EQ(Int257(-1).signedBitSize(), 1);
    EXPECT_EQ(Int257(1).signedBitSize(), 2);
    EXPECT_EQ(Int257(-128).signedBitSize(), 8);
    EXPECT_EQ(Int257(128).signedBitSize(), 9);
    EXPECT_EQ(Int257(255).unsignedBitSize(), 8);
    EXPECT_EQ(dec(kMin).signedBitSize(), 257);
    EXPECT_TRUE(Int257(127).fitsSigned(8));
    EXPECT_FALSE(Int257(128).fitsSigned(8));
    EXPECT_FALSE(Int257(-1).fitsUnsigned(64));
    EXPECT_EQ(Int257::fromBits(std::vector<std::uint8_t>{0xFF, 0xFE}, 16, true).toInt64(), -2);
    EXPECT_EQ(Int257::fromBits(std::vector<std::uint8_t>{0xFF, 0xFE}, 16, false).toInt64(), 65534);
    EXPECT_EQ(Int257(-2).toBits(16), (std::vector<std::uint8_t>{0xFF, 0xFE}));
}

} // namespace
