#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quelt::tvm {

enum class Rounding : std::uint8_t { Floor, Nearest, Ceil };

// A machine integer: a signed 257-bit value (-2^256 .. 2^256-1) or NaN.
// Held as 320-bit two's complement in five limbs, least significant first,
// so that addition and bitwise operations are plain limb loops; products
// and quotients go through a wider sign-and-magnitude form (IntWide) and
// become NaN when the result leaves the range.
class Int257 {
public:
    static constexpr int kLimbs = 5;

    Int257() = default;
    Int257(std::int64_t value) { setInt64(value); } // NOLINT(google-explicit-constructor)

    static Int257 nan() { Int257 v; v.nan_ = true; return v; }
    static Int257 fromUint64(std::uint64_t value);
    // Big-endian bytes read as an unsigned or two's complement number of
    // `bits` bits (bits <= 257), right-aligned in the bytes.
    static Int257 fromBits(std::span<const std::uint8_t> bigEndian, unsigned bits, bool isSigned);
    // 2^n for n <= 256 (2^256 itself is out of range: NaN).
    static Int257 pow2(unsigned n);
    static std::optional<Int257> fromDecimal(std::string_view text);
    static std::optional<Int257> fromHex(std::string_view text);

    bool isNan() const { return nan_; }
    bool isZero() const { return !nan_ && (limb_[0] | limb_[1] | limb_[2] | limb_[3] | limb_[4]) == 0; }
    bool isNegative() const { return !nan_ && std::int64_t(limb_[4]) < 0; }
    int sign() const;
    bool fitsInt64() const;
    std::int64_t toInt64() const { return std::int64_t(limb_[0]); }
    // Whether the value fits a signed / unsigned field of `bits` bits.
    bool fitsSigned(unsigned bits) const;
    bool fitsUnsigned(unsigned bits) const;
    // Bits needed as a signed / unsigned number (-1 for unsigned of a negative).
    int signedBitSize() const;
    int unsignedBitSize() const;
    // `bits` bits of two's complement, big-endian, right-aligned in ceil(bits/8) bytes.
    std::vector<std::uint8_t> toBits(unsigned bits) const;
    std::string toDecimal() const;

    std::uint64_t limb(int index) const { return limb_[index]; }
    std::uint64_t &limbRef(int index) { return limb_[index]; }

    // The operations below return NaN when an operand is NaN or the result
    // leaves the 257-bit range; callers decide whether that throws.
    friend Int257 operator+(const Int257 &a, const Int257 &b);
    friend Int257 operator-(const Int257 &a, const Int257 &b);
    friend Int257 operator*(const Int257 &a, const Int257 &b);
    Int257 operator-() const;
    friend Int257 operator&(const Int257 &a, const Int257 &b);
    friend Int257 operator|(const Int257 &a, const Int257 &b);
    friend Int257 operator^(const Int257 &a, const Int257 &b);
    Int257 operator~() const;
    Int257 shiftLeft(unsigned n) const;
    // Floor division by 2^n; n may exceed 256.
    Int257 shiftRight(unsigned n) const;

    // Signed comparison of two non-NaN values.
    std::strong_ordering compare(const Int257 &other) const;
    bool operator==(const Int257 &other) const;

    void normalizeRange();

private:
    void setInt64(std::int64_t value);

    std::array<std::uint64_t, kLimbs> limb_{};
    bool nan_ = false;
};

// A signed integer of up to 704 bits in sign-and-magnitude form: the exact
// intermediate results of the multiply-then-divide and shift-then-divide
// instructions.
class IntWide {
public:
    static constexpr int kLimbs = 11;

    IntWide() = default;
    explicit IntWide(const Int257 &value);

    bool isZero() const { return len_ == 0; }
    bool isNegative() const { return neg_ && len_ != 0; }
    // NaN when out of the 257-bit range.
    Int257 toInt257() const;

    friend IntWide operator+(const IntWide &a, const IntWide &b);
    friend IntWide operator-(const IntWide &a, const IntWide &b);
    friend IntWide operator*(const IntWide &a, const IntWide &b);
    IntWide operator-() const { IntWide r = *this; r.neg_ = !r.neg_ && r.len_ != 0; return r; }
    IntWide shiftLeft(unsigned n) const;
    static IntWide pow2(unsigned n);

    // Quotient and remainder with the given rounding; the divisor is not zero.
    static void divide(const IntWide &x, const IntWide &y, Rounding rounding, IntWide &quotient, IntWide &remainder);

private:
    static int compareMagnitude(const IntWide &a, const IntWide &b);
    static IntWide addMagnitude(const IntWide &a, const IntWide &b);
    static IntWide subMagnitude(const IntWide &a, const IntWide &b); // |a| >= |b|
    static void divMagnitude(const IntWide &u, const IntWide &v, IntWide &q, IntWide &r);
    void trim();

    std::array<std::uint64_t, kLimbs> m_{};
    int len_ = 0;
    bool neg_ = false;
};

} // namespace quelt::tvm
