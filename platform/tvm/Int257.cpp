/*
 * Does the arithmetic for 257-bit integers and for the wider numbers they pass through. Int257
 * values are sign-extended over five limbs, so sums, bitwise operations and shifts work limb by
 * limb, and a result outside the range turns into NaN. Larger products and parsed text go through
 * IntWide: its constructor splits sign from magnitude, the helpers compute on magnitudes, and
 * toInt257 brings the result back with a range check. IntWide keeps its length trimmed, and its
 * comparison and zero tests rely on that.
 */
#include "Int257.h"

#include <HexDigits.h>

#include <algorithm>
#include <bit>

namespace quelt::tvm {

using u128 = unsigned __int128;
using i128 = __int128;

namespace {

// A value is in range when the top limb is the sign extension of bit 255.
bool inRange(const std::array<std::uint64_t, Int257::kLimbs> &l)
{
    // 2^256 has 1 in limb 4 and fails; -2^256 has four zero limbs below a limb of ones and passes.
    return l[4] == 0 || l[4] == ~std::uint64_t(0);
}

// Needs no range check, since 128 bits always fit; the sign fills the three upper limbs.
Int257 fromInt128(i128 value)
{
    Int257 r;
    r.limbRef(0) = std::uint64_t(value);
    r.limbRef(1) = std::uint64_t(value >> 64);
    const std::uint64_t ext = value < 0 ? ~std::uint64_t(0) : 0;
    r.limbRef(2) = ext;
    r.limbRef(3) = ext;
    r.limbRef(4) = ext;
    return r;
}

} // namespace

void Int257::setInt64(std::int64_t value)
{
    limb_[0] = std::uint64_t(value);
    const std::uint64_t ext = value < 0 ? ~std::uint64_t(0) : 0;
    limb_[1] = limb_[2] = limb_[3] = limb_[4] = ext;
    nan_ = false;
}

Int257 Int257::fromUint64(std::uint64_t value)
{
    Int257 r;
    r.limb_[0] = value;
    return r;
}

Int257 Int257::fromBits(std::span<const std::uint8_t> bytes, unsigned bits, bool isSigned)
{
    Int257 r;
    // Accumulate the bytes from the least significant end.
    unsigned bitIndex = 0;
    // Stops after 40 bytes, the width of the limbs, so further leading bytes are ignored.
    for (std::size_t i = bytes.size(); i-- > 0 && bitIndex < 320;) {
        r.limb_[bitIndex / 64] |= std::uint64_t(bytes[i]) << (bitIndex % 64);
        bitIndex += 8;
    }
    // Keep only `bits` bits, then sign-extend, a limb at a time.
    const bool negative = isSigned && bits > 0 && bits <= 320 && ((r.limb_[(bits - 1) / 64] >> ((bits - 1) % 64)) & 1u);
    for (unsigned limb = 0; limb < 5; ++limb) {
        const unsigned low = limb * 64;
        if (bits >= low + 64) {
            continue;
        }
        // The limb's bits at or above `bits`.
        const std::uint64_t above = bits <= low ? ~std::uint64_t(0) : ~std::uint64_t(0) << (bits - low);
        // With 8 bits, the byte 0xff has ones set above it when signed, giving -1, and stays 255
        // when unsigned. Limbs wholly below the field were skipped, which also keeps the shift by
        // `bits - low` under 64.
        r.limb_[limb] = negative ? (r.limb_[limb] | above) : (r.limb_[limb] & ~above);
    }
    return r;
}

Int257 Int257::pow2(unsigned n)
{
    if (n > 255) {
        return nan();
    }
    Int257 r;
    // The highest power, 2^255, sets the top bit of limb 3. It still reads as positive because the
    // sign is taken from limb 4.
    r.limb_[n / 64] = std::uint64_t(1) << (n % 64);
    return r;
}

namespace {

// A sign ('+' only where `plusAllowed`), then 1 to `maxDigits` digits that
// `digit` reads (-1: not a digit), accumulated by `push`; none for anything
// else or for a value out of range.
template <typename Digit, typename Push>
std::optional<Int257> parseInteger(std::string_view text, bool plusAllowed, std::size_t maxDigits, Digit digit,
                                   Push push)
{
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || (plusAllowed && text[0] == '+'))) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    // The digit cap, which counts leading zeros too, keeps the accumulator well inside IntWide: 80
    // decimal digits need at most 266 bits and 70 hex digits 280. The range can therefore be
    // checked once, at the end.
    if (text.empty() || text.size() > maxDigits) {
        return std::nullopt;
    }
    IntWide acc;
    for (char c : text) {
        const int d = digit(c);
        if (d < 0) {
            return std::nullopt;
        }
        acc = push(acc, d);
    }
    // The sign goes on before the range check, so -2^256 is accepted while 2^256 is refused.
    if (negative) {
        acc = -acc;
    }
    Int257 r = acc.toInt257();
    if (r.isNan()) {
        return std::nullopt;
    }
    return r;
}

} // namespace

std::optional<Int257> Int257::fromDecimal(std::string_view text)
{
    const IntWide ten(Int257(10));
    return parseInteger(
        text, true, 80, [](char c) { return c >= '0' && c <= '9' ? c - '0' : -1; },
        [&ten](const IntWide &acc, int d) { return acc * ten + IntWide(Int257(d)); });
}

std::optional<Int257> Int257::fromHex(std::string_view text)
{
    return parseInteger(text, false, 70, [](char c) { return hexDigitValue(c); },
                        [](const IntWide &acc, int d) { return acc.shiftLeft(4) + IntWide(Int257(d)); });
}

int Int257::sign() const
{
    if (isNegative()) {
        return -1;
    }
    return isZero() ? 0 : 1;
}

bool Int257::fitsInt64() const
{
    // The upper limbs must repeat bit 63. 2^63 fails: its low limb looks negative, but the limbs
    // above are zero.
    const std::uint64_t ext = std::int64_t(limb_[0]) < 0 ? ~std::uint64_t(0) : 0;
    return !nan_ && limb_[1] == ext && limb_[2] == ext && limb_[3] == ext && limb_[4] == ext;
}

int Int257::signedBitSize() const
{
    // The smallest n with -2^(n-1) <= x < 2^(n-1).
    const std::uint64_t ext = isNegative() ? ~std::uint64_t(0) : 0;
    // XOR with the sign clears the redundant sign bits, and the final +1 counts the sign bit
    // itself. 5 gives 3 + 1 = 4 bits; -5 becomes 4 after the XOR and also needs 4.
    for (int i = kLimbs - 1; i >= 0; --i) {
        const std::uint64_t v = limb_[i] ^ ext;
        if (v != 0) {
            return i * 64 + (64 - std::countl_zero(v)) + 1;
        }
    }
    // No differing limb means the value is 0 or -1; -1 still needs its sign bit.
    return isNegative() ? 1 : 0;
}

int Int257::unsignedBitSize() const
{
    if (isNegative()) {
        return -1;
    }
    for (int i = kLimbs - 1; i >= 0; --i) {
        if (limb_[i] != 0) {
            return i * 64 + (64 - std::countl_zero(limb_[i]));
        }
    }
    return 0;
}

bool Int257::fitsSigned(unsigned bits) const
{
    if (nan_) {
        return false;
    }
    if (bits == 0) {
        return isZero();
    }
    return signedBitSize() <= int(bits);
}

bool Int257::fitsUnsigned(unsigned bits) const
{
    // Negatives must be turned away here, because their size of -1 would pass the comparison
    // below.
    if (nan_ || isNegative()) {
        return false;
    }
    return unsignedBitSize() <= int(bits);
}

std::vector<std::uint8_t> Int257::toBits(unsigned bits) const
{
    std::vector<std::uint8_t> out((bits + 7) / 8);
    for (unsigned i = 0; i < bits; ++i) {
        // Bits past the stored 320 repeat the top bit, so wide fields come out sign-extended.
        const unsigned src = std::min(i, 319u);
        const bool bit = (limb_[src / 64] >> (src % 64)) & 1u;
        if (bit) {
            const unsigned pos = bits - 1 - i; // from the most significant
            // Right-aligned: the last byte holds the least significant bits.
            const unsigned shift = unsigned(out.size()) * 8 - bits;
            // Skips the unused high bits of the first byte. For 3 in 5 bits the shift is 3, so bit
            // 0 lands at position 7 and bit 1 at 6, giving 0x03.
            const unsigned absolute = pos + shift;
            out[absolute / 8] |= std::uint8_t(0x80u >> (absolute % 8));
        }
    }
    return out;
}

std::string Int257::toDecimal() const
{
    if (nan_) {
        return "NaN";
    }
    // Also handles zero, for which the loop below would produce no digits.
    if (fitsInt64()) {
        return std::to_string(toInt64());
    }
    IntWide value(*this);
    const bool negative = value.isNegative();
    if (negative) {
        value = -value;
    }
    std::string digits;
    // 10^18 keeps a remainder within int64 and makes a chunk worth 18 digits.
    const IntWide base(Int257(1000000000000000000LL));
    while (!value.isZero()) {
        IntWide q, r;
        IntWide::divide(value, base, Rounding::Floor, q, r);
        std::string chunk = std::to_string(r.toInt257().toInt64());
        value = q;
        // Lower chunks need their leading zeros, the topmost must not have them. 10^19 + 5 splits
        // into 10 and 5, and the 5 is padded to 18 digits before "10" goes in front.
        if (!value.isZero()) {
            chunk.insert(0, 18 - chunk.size(), '0');
        }
        digits.insert(0, chunk);
    }
    return negative ? "-" + digits : digits;
}

Int257 operator+(const Int257 &a, const Int257 &b)
{
    if (a.nan_ || b.nan_) {
        return Int257::nan();
    }
    Int257 r;
    std::uint64_t carry = 0;
    for (int i = 0; i < Int257::kLimbs; ++i) {
        const u128 s = u128(a.limb_[i]) + b.limb_[i] + carry;
        r.limb_[i] = std::uint64_t(s);
        carry = std::uint64_t(s >> 64);
    }
    // The sum of two in-range values cannot wrap 320 bits, so overflow shows in limb 4: 2^256-1
    // plus 1 leaves 1 there and becomes NaN.
    r.normalizeRange();
    return r;
}

Int257 operator-(const Int257 &a, const Int257 &b)
{
    if (a.nan_ || b.nan_) {
        return Int257::nan();
    }
    Int257 r;
    std::uint64_t borrow = 0;
    for (int i = 0; i < Int257::kLimbs; ++i) {
        const u128 d = u128(a.limb_[i]) - b.limb_[i] - borrow;
        r.limb_[i] = std::uint64_t(d);
        // A difference below zero wraps and sets the high half to ones, so its lowest bit is the
        // borrow.
        borrow = std::uint64_t(d >> 64) & 1u;
    }
    r.normalizeRange();
    return r;
}

Int257 Int257::operator-() const
{
    // Going through subtraction covers NaN and the one value without a counterpart: negating
    // -2^256 gives NaN.
    return Int257(0) - *this;
}

Int257 operator*(const Int257 &a, const Int257 &b)
{
    if (a.nan_ || b.nan_) {
        return Int257::nan();
    }
    // Two 64-bit factors have a product that fits in 128 bits, which spares the trip through
    // IntWide.
    if (a.fitsInt64() && b.fitsInt64()) {
        return fromInt128(i128(a.toInt64()) * i128(b.toInt64()));
    }
    return (IntWide(a) * IntWide(b)).toInt257();
}

Int257 operator&(const Int257 &a, const Int257 &b)
{
    if (a.nan_ || b.nan_) {
        return Int257::nan();
    }
    Int257 r;
    // Both top limbs are all zeros or all ones, and so is their combination; bitwise results need
    // no range check.
    for (int i = 0; i < Int257::kLimbs; ++i) r.limb_[i] = a.limb_[i] & b.limb_[i];
    return r;
}

Int257 operator|(const Int257 &a, const Int257 &b)
{
    if (a.nan_ || b.nan_) {
        return Int257::nan();
    }
    Int257 r;
    for (int i = 0; i < Int257::kLimbs; ++i) r.limb_[i] = a.limb_[i] | b.limb_[i];
    return r;
}

Int257 operator^(const Int257 &a, const Int257 &b)
{
    if (a.nan_ || b.nan_) {
        return Int257::nan();
    }
    Int257 r;
    for (int i = 0; i < Int257::kLimbs; ++i) r.limb_[i] = a.limb_[i] ^ b.limb_[i];
    return r;
}

Int257 Int257::operator~() const
{
    if (nan_) {
        return nan();
    }
    Int257 r;
    for (int i = 0; i < kLimbs; ++i) r.limb_[i] = ~limb_[i];
    return r;
}

Int257 Int257::shiftLeft(unsigned n) const
{
    if (nan_) {
        return nan();
    }
    // Zero is settled first, so it can be shifted by any amount without becoming NaN.
    if (isZero()) {
        return *this;
    }
    if (n > 256) {
        return nan();
    }
    // Tests the size before shifting, so no significant bit is lost. -1 shifted by 256 needs 1 +
    // 256 = 257 bits and fits; 1 shifted by 256 needs 258 and gives NaN.
    if (signedBitSize() + int(n) > 257) {
        return nan();
    }
    Int257 r;
    const unsigned limbs = n / 64, bits = n % 64;
    for (int i = kLimbs - 1; i >= 0; --i) {
        const int src = i - int(limbs);
        std::uint64_t v = 0;
        if (src >= 0) {
            v = limb_[src] << bits;
            // A shift by 64 is undefined, so whole-limb moves must skip the carry-in from the limb
            // below.
            if (bits != 0 && src >= 1) {
                v |= limb_[src - 1] >> (64 - bits);
            }
        }
        r.limb_[i] = v;
    }
    return r;
}

Int257 Int257::shiftRight(unsigned n) const
{
    if (nan_) {
        return nan();
    }
    const std::uint64_t ext = isNegative() ? ~std::uint64_t(0) : 0;
    if (n >= 320) {
        Int257 r;
        r.limb_.fill(ext);
        return r;
    }
    Int257 r;
    const unsigned limbs = n / 64, bits = n % 64;
    for (int i = 0; i < kLimbs; ++i) {
        const unsigned src = unsigned(i) + limbs;
        // Sign limbs shifted in from above make this a floor division: -5 shifted by 1 gives -3.
        const std::uint64_t lo = src < unsigned(kLimbs) ? limb_[src] : ext;
        const std::uint64_t hi = src + 1 < unsigned(kLimbs) ? limb_[src + 1] : ext;
        r.limb_[i] = bits == 0 ? lo : (lo >> bits) | (hi << (64 - bits));
    }
    return r;
}

std::strong_ordering Int257::compare(const Int257 &other) const
{
    const bool an = isNegative(), bn = other.isNegative();
    if (an != bn) {
        return an ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    // With equal signs, two's complement limbs order correctly as unsigned numbers from the top
    // down.
    for (int i = kLimbs - 1; i >= 0; --i) {
        if (limb_[i] != other.limb_[i]) {
            return limb_[i] < other.limb_[i] ? std::strong_ordering::less : std::strong_ordering::greater;
        }
    }
    return std::strong_ordering::equal;
}

bool Int257::operator==(const Int257 &other) const
{
    // NaN equals NaN here, unlike in floating point, and the limbs are not looked at.
    if (nan_ || other.nan_) {
        return nan_ == other.nan_;
    }
    return limb_ == other.limb_;
}

void Int257::normalizeRange()
{
    if (!nan_ && !inRange(limb_)) {
        *this = nan();
    }
}

// --- IntWide ---------------------------------------------------------------

IntWide::IntWide(const Int257 &value)
{
    Int257 mag = value;
    // The NaN flag is not carried over, so NaN has to be ruled out before converting, as the
    // multiplication does.
    neg_ = value.isNegative();
    if (neg_) {
        // Negation in 320 bits never overflows for a 257-bit value.
        std::uint64_t carry = 1;
        for (int i = 0; i < Int257::kLimbs; ++i) {
            const u128 s = u128(~value.limb(i)) + carry;
            mag.limbRef(i) = std::uint64_t(s);
            carry = std::uint64_t(s >> 64);
        }
    }
    for (int i = 0; i < Int257::kLimbs; ++i) {
        m_[i] = mag.limb(i);
    }
    len_ = Int257::kLimbs;
    trim();
}

void IntWide::trim()
{
    // Keeps the top limb nonzero and gives zero the length 0 and no minus sign. Limbs at or above
    // the length stay zero, which addition relies on when its operands differ in length.
    while (len_ > 0 && m_[len_ - 1] == 0) {
        --len_;
    }
    if (len_ == 0) {
        neg_ = false;
    }
}

Int257 IntWide::toInt257() const
{
    if (len_ > Int257::kLimbs) {
        return Int257::nan();
    }
    Int257 r;
    for (int i = 0; i < len_; ++i) {
        r.limbRef(i) = m_[i];
    }
    // The magnitude must stay below 2^256, or equal it when negative.
    if (r.limb(4) != 0) {
        if (!(neg_ && r.limb(4) == 1 && (r.limb(0) | r.limb(1) | r.limb(2) | r.limb(3)) == 0)) {
            return Int257::nan();
        }
    }
    if (neg_) {
        std::uint64_t carry = 1;
        for (int i = 0; i < Int257::kLimbs; ++i) {
            const u128 s = u128(~r.limb(i)) + carry;
            r.limbRef(i) = std::uint64_t(s);
            carry = std::uint64_t(s >> 64);
        }
    }
    return r;
}

int IntWide::compareMagnitude(const IntWide &a, const IntWide &b)
{
    // Lengths decide alone because trimmed numbers have no leading zero limbs.
    if (a.len_ != b.len_) {
        return a.len_ < b.len_ ? -1 : 1;
    }
    for (int i = a.len_ - 1; i >= 0; --i) {
        if (a.m_[i] != b.m_[i]) {
            return a.m_[i] < b.m_[i] ? -1 : 1;
        }
    }
    return 0;
}

IntWide IntWide::addMagnitude(const IntWide &a, const IntWide &b)
{
    IntWide r;
    const int n = std::max(a.len_, b.len_);
    std::uint64_t carry = 0;
    for (int i = 0; i < n; ++i) {
        const u128 s = u128(a.m_[i]) + b.m_[i] + carry;
        r.m_[i] = std::uint64_t(s);
        carry = std::uint64_t(s >> 64);
    }
    r.len_ = n;
    if (carry != 0 && n < kLimbs) {
        r.m_[n] = carry;
        r.len_ = n + 1;
    }
    r.trim();
    return r;
}

IntWide IntWide::subMagnitude(const IntWide &a, const IntWide &b)
{
    IntWide r;
    std::uint64_t borrow = 0;
    // Runs over the longer operand; with |a| >= |b| no borrow is left at the end.
    for (int i = 0; i < a.len_; ++i) {
        const u128 d = u128(a.m_[i]) - b.m_[i] - borrow;
        r.m_[i] = std::uint64_t(d);
        borrow = std::uint64_t(d >> 64) & 1u;
    }
    r.len_ = a.len_;
    r.trim();
    return r;
}

IntWide operator+(const IntWide &a, const IntWide &b)
{
    if (a.neg_ == b.neg_) {
        IntWide r = IntWide::addMagnitude(a, b);
        r.neg_ = a.neg_ && r.len_ != 0;
        return r;
    }
    // Opposite signs subtract the smaller magnitude from the larger, whose sign wins: 5 + (-7)
    // takes 7 - 5 and becomes -2.
    if (IntWide::compareMagnitude(a, b) >= 0) {
        IntWide r = IntWide::subMagnitude(a, b);
        r.neg_ = a.neg_ && r.len_ != 0;
        return r;
    }
    IntWide r = IntWide::subMagnitude(b, a);
    r.neg_ = b.neg_ && r.len_ != 0;
    return r;
}

IntWide operator-(const IntWide &a, const IntWide &b)
{
    return a + (-b);
}

IntWide operator*(const IntWide &a, const IntWide &b)
{
    IntWide r;
    if (a.len_ == 0 || b.len_ == 0) {
        return r;
    }
    for (int i = 0; i < a.len_; ++i) {
        std::uint64_t carry = 0;
        for (int j = 0; j < b.len_ && i + j < IntWide::kLimbs; ++j) {
            // Cannot overflow: the largest product plus two full limbs is exactly 2^128 - 1.
            const u128 p = u128(a.m_[i]) * b.m_[j] + r.m_[i + j] + carry;
            r.m_[i + j] = std::uint64_t(p);
            carry = std::uint64_t(p >> 64);
        }
        // Earlier rows have not reached this limb, so the carry is stored rather than added.
        if (i + b.len_ < IntWide::kLimbs) {
            r.m_[i + b.len_] = carry;
        }
    }
    r.len_ = std::min(a.len_ + b.len_, IntWide::kLimbs);
    r.neg_ = a.neg_ != b.neg_;
    r.trim();
    return r;
}

IntWide IntWide::shiftLeft(unsigned n) const
{
    IntWide r;
    if (len_ == 0) {
        return r;
    }
    const int limbs = int(n / 64);
    const unsigned bits = n % 64;
    for (int i = kLimbs - 1; i >= 0; --i) {
        const int src = i - limbs;
        std::uint64_t v = 0;
        if (src >= 0 && src < len_) {
            v = m_[src] << bits;
        }
        // Tested apart from the limb above, since one past the top limb there are still bits to
        // receive: 2^63 shifted by 1 puts 1 in limb 1.
        if (bits != 0 && src - 1 >= 0 && src - 1 < len_) {
            v |= m_[src - 1] >> (64 - bits);
        }
        r.m_[i] = v;
    }
    r.len_ = kLimbs;
    r.neg_ = neg_;
    r.trim();
    return r;
}

IntWide IntWide::pow2(unsigned n)
{
    // Needs n below 704, the width of the limbs.
    IntWide r;
    r.m_[n / 64] = std::uint64_t(1) << (n % 64);
    r.len_ = int(n / 64) + 1;
    return r;
}

void IntWide::divMagnitude(const IntWide &u, const IntWide &v, IntWide &q, IntWide &r)
{
    // Clearing the outputs first means they must not be the same objects as u or v; divide passes
    // locals. Signs are ignored here and set by the caller.
    q = IntWide();
    r = IntWide();
    if (compareMagnitude(u, v) < 0) {
        r = u;
        r.neg_ = false;
        return;
    }
    const int n = v.len_, m = u.len_;
    if (n == 1) {
        std::uint64_t rem = 0;
        // The remainder stays below the divisor, so each quotient digit fits one limb.
        for (int i = m - 1; i >= 0; --i) {
            const u128 cur = (u128(rem) << 64) | u.m_[i];
            q.m_[i] = std::uint64_t(cur / v.m_[0]);
            rem = std::uint64_t(cur % v.m_[0]);
        }
        q.len_ = m;
        q.trim();
        r.m_[0] = rem;
        r.len_ = 1;
        r.trim();
        return;
    }
    // Long division in base 2^64 with a normalised divisor: each quotient
    // digit estimated from the top two limbs is at most two too large.
    const int s = std::countl_zero(v.m_[n - 1]);
    std::array<std::uint64_t, kLimbs> vn{};
    std::array<std::uint64_t, kLimbs + 1> un{};
    // Shifting both numbers by s sets the divisor's top bit and leaves the quotient unchanged; the
    // dividend may spill into one extra limb.
    for (int i = n - 1; i > 0; --i) {
        vn[i] = (v.m_[i] << s) | (s ? v.m_[i - 1] >> (64 - s) : 0);
    }
    vn[0] = v.m_[0] << s;
    un[m] = s ? u.m_[m - 1] >> (64 - s) : 0;
    for (int i = m - 1; i > 0; --i) {
        un[i] = (u.m_[i] << s) | (s ? u.m_[i - 1] >> (64 - s) : 0);
    }
    un[0] = u.m_[0] << s;
    const u128 base = u128(1) << 64;
    for (int j = m - n; j >= 0; --j) {
        const u128 top = (u128(un[j + n]) << 64) | un[j + n - 1];
        u128 qhat = top / vn[n - 1];
        u128 rhat = top % vn[n - 1];
        // Checks the estimate against the next divisor limb. In base 10, 4100 / 588 starts with 41
        // / 5 = 8, remainder 1; 8 * 8 > 10 lowers it to 7, remainder 6, and 7 * 8 <= 60 stops.
        while (qhat >= base || qhat * vn[n - 2] > ((rhat << 64) | un[j + n - 2])) {
            --qhat;
            rhat += vn[n - 1];
            if (rhat >= base) {
                break;
            }
        }
        // un[j..j+n] -= qhat * vn
        std::int64_t borrow = 0;
        std::uint64_t carry = 0;
        for (int i = 0; i < n; ++i) {
            const u128 p = qhat * vn[i] + carry;
            carry = std::uint64_t(p >> 64);
            const i128 t = i128(un[i + j]) - borrow - i128(std::uint64_t(p));
            un[i + j] = std::uint64_t(t);
            borrow = t < 0 ? 1 : 0;
        }
        const i128 t = i128(un[j + n]) - borrow - i128(carry);
        un[j + n] = std::uint64_t(t);
        // The digit was still one too large, so the divisor is added back once. In the example 7 *
        // 588 = 4116 exceeds 4100, which leaves 6 and the remainder 572.
        if (t < 0) {
            --qhat;
            std::uint64_t c = 0;
            for (int i = 0; i < n; ++i) {
                const u128 sum = u128(un[i + j]) + vn[i] + c;
                un[i + j] = std::uint64_t(sum);
                c = std::uint64_t(sum >> 64);
            }
            un[j + n] += c;
        }
        q.m_[j] = std::uint64_t(qhat);
    }
    q.len_ = m - n + 1;
    q.trim();
    for (int i = 0; i < n; ++i) {
        // Undoes the scaling, which multiplied the remainder by 2^s.
        r.m_[i] = (un[i] >> s) | (s ? un[i + 1] << (64 - s) : 0);
    }
    r.len_ = n;
    r.trim();
}

void IntWide::divide(const IntWide &x, const IntWide &y, Rounding rounding, IntWide &quotient, IntWide &remainder)
{
    if (rounding == Rounding::Nearest) {
        // round(x / y) = floor((2x + y) / 2y), ties towards +infinity.
        IntWide q, r;
        divide(x.shiftLeft(1) + y, y.shiftLeft(1), Rounding::Floor, q, r);
        quotient = q;
        // Recomputed from x, because the inner division's remainder belongs to the doubled
        // numbers. 7 / 2 becomes 16 / 4 = 4 with remainder -1.
        remainder = x - q * y;
        return;
    }
    IntWide q, r;
    divMagnitude(x, y, q, r);
    q.neg_ = (x.neg_ != y.neg_) && q.len_ != 0;
    r.neg_ = x.neg_ && r.len_ != 0;
    // So far the quotient is cut towards zero and the remainder has x's sign. An inexact result
    // moves by one step, keeping x = q * y + r: -7 / 2 goes from -3, -1 to -4, 1 for Floor, and 7
    // / 2 from 3, 1 to 4, -1 for Ceil.
    if (!r.isZero()) {
        const bool sameSign = x.neg_ == y.neg_;
        if (rounding == Rounding::Floor && !sameSign) {
            q = q - IntWide(Int257(1));
            r = r + y;
        } else if (rounding == Rounding::Ceil && sameSign) {
            q = q + IntWide(Int257(1));
            r = r - y;
        }
    }
    // Written last, so the inputs are still intact while q and r are worked out.
    quotient = q;
    remainder = r;
}

} // namespace quelt::tvm
