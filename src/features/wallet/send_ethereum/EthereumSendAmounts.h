#pragma once

#include "UInt256.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace quelt::sendeth {

// Ether has 18 decimal places; wei is its smallest unit.
constexpr int EtherDecimals = 18;

// Reads an amount typed into the send form as a whole number of the coin's
// smallest unit. The text is digits with one optional decimal separator,
// which may be "." or "," (the form lets either through); when a "." is
// present, commas before it are group separators ("1,000.5"). Surrounding
// white space is ignored. Digits beyond `decimals` are cut off, never
// rounded up, so the amount sent is never more than the amount typed.
// Nothing for an empty text, signs, exponents, other characters or a value
// beyond 256 bits.
std::optional<chains::UInt256> parseAmount(QStringView text, int decimals);

// A wei amount in ether as the send screens show it: the shortest text that
// reads back as the same double ("0.0", "0.25", "1e-7").
QString etherText(const chains::UInt256 &wei);

// A gas price in ether with exactly 18 fraction digits, exact to the wei
// ("0.000000001000000000" for 1 gwei).
QString gasPriceText(const chains::UInt256 &wei);

// Whether the ether balance cannot pay the transfer. For ether the amount
// comes out of the same balance as the fee; for a token only the fee does
// (`amountWei` is then nothing). A balance that exactly covers both is
// enough.
bool insufficientFunds(const chains::UInt256 &ethBalance, const std::optional<chains::UInt256> &amountWei,
                       const chains::UInt256 &fee);

} // namespace quelt::sendeth
