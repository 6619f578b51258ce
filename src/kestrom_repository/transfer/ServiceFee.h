#pragma once

// The program's service fee as plain arithmetic on minor units: the native
// coin's share of a transfer and the token fee held between what 0.01 and
// 1 US dollar buy. No state, no network; the fee service feeds it.

#include <AmountParser.h>

#include <QString>

#include <optional>
#include <stdexcept>

namespace quelt::kestrom::service_fee {

// The native fee is a thousandth of the amount, at least 0.01 and at most
// 1 coin of 9 decimals.
inline const MinorUnits kNativeDivisor = 1000;
inline const MinorUnits kNativeMin = 10000000;
inline const MinorUnits kNativeMax = 1000000000;
// Native coins attached to the token transfer that pays a token fee.
inline const MinorUnits kTokenFeeAttachedAmount = 1000000000;
// The amount whose native fee a token off the system list pays.
inline const MinorUnits kDefaultAttachAmount = 3000000000LL;
// The token fee's bounds in US dollars, as cents (two decimal digits).
inline constexpr int kMinFiatCents = 1;
inline constexpr int kMaxFiatCents = 100;

// A price that cannot price a fee: text that is no number, or a number
// that is not finite and above zero.
class BadTokenPrice : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Whole division, so the fee of every amount (of any size) is exact; a
// negative amount pays the minimum.
MinorUnits nativeFee(const MinorUnits &amount);

// The price text of one whole token as a positive finite number; throws
// BadTokenPrice otherwise.
double parsePrice(const QString &text);

// The fee of `amount` (minor units of a token with `decimals` digits) at
// `price` US dollars per whole token: a thousandth of the amount (rounded
// half away from zero) while that is worth between 0.01 and 1 dollar,
// else the tokens worth 0.01 or 1 dollar. Throws BadTokenPrice for a
// price parsePrice refuses and std::invalid_argument for negative decimals.
MinorUnits tokenFee(const MinorUnits &amount, int decimals, double price);

} // namespace quelt::kestrom::service_fee
