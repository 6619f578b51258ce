#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <boost/multiprecision/cpp_int.hpp>

#include <optional>

namespace quelt::chains {

// Unsigned 256-bit integers: EVM words, wei and token amounts. Arithmetic that
// leaves the range throws std::overflow_error (or std::range_error for a
// negative result) instead of wrapping around.
using UInt256 = boost::multiprecision::number<boost::multiprecision::cpp_int_backend<
    256, 256, boost::multiprecision::unsigned_magnitude, boost::multiprecision::checked, void>>;

namespace uint256 {

// A JSON-RPC quantity: "0x" and 1 to 64 hexadecimal digits (leading zeros are
// tolerated, as some nodes send them). Nothing for anything else.
std::optional<UInt256> fromHexQuantity(QStringView text);
// "0x" and the lower-case digits without leading zeros ("0x0" for zero).
QString toHexQuantity(const UInt256 &value);
// Decimal digits only; nothing for an empty text, a sign or a value beyond 256 bits.
std::optional<UInt256> fromDecimal(QStringView text);
QString toDecimal(const UInt256 &value);
// At most 32 unsigned big-endian bytes; nothing when longer.
std::optional<UInt256> fromBigEndian(QByteArrayView bytes);
// The big-endian bytes without leading zeros (empty for zero).
QByteArray toMinimalBigEndian(const UInt256 &value);
// Exactly 32 big-endian bytes.
QByteArray toWord(const UInt256 &value);
// An amount in minor units as a number of whole units for display:
// (value ÷ 10^decimals) + (value mod 10^decimals) ÷ 10^decimals, each part
// converted on its own so that the fraction keeps its digits.
double toUnits(const UInt256 &value, int decimals);

} // namespace uint256

// "0x" and an even number of hexadecimal digits (either case). Nothing for
// anything else.
std::optional<QByteArray> fromHexData(QStringView text);
QString toHexData(QByteArrayView bytes);

} // namespace quelt::chains
