/*
 * Converts between typed or displayed ether text and whole numbers of the smallest unit, using
 * integers for parsing, gas prices and the funds check. Parsing shifts the decimal point by
 * padding the fraction, so no floating point touches the amount to send.
 */
#include "EthereumSendAmounts.h"

#include "BalanceText.h"

namespace quelt::sendeth {

using chains::UInt256;

std::optional<UInt256> parseAmount(QStringView text, int decimals)
{
    // 10^77 still fits in 256 bits, 10^78 does not.
    if (decimals < 0 || decimals > 77)
        return std::nullopt;
    const QStringView trimmed = text.trimmed();
    // Finding the point first tells the comma's role: "1,000.5" gives whole "1000", while "1,5"
    // gives whole "1" and fraction "5".
    const qsizetype point = trimmed.indexOf(u'.');
    QString whole;
    QString fraction;
    bool seenSeparator = false;
    for (qsizetype i = 0; i < trimmed.size(); ++i) {
        const QChar c = trimmed.at(i);
        // isDigit also accepts other scripts' digits, hence the ASCII test.
        if (c.isDigit() && c.unicode() < 128) {
            (seenSeparator ? fraction : whole).append(c);
        } else if (c == u',' && point >= 0 && i < point) {
            continue; // a group separator in front of the decimal point
        } else if ((c == u'.' || c == u',') && !seenSeparator) {
            seenSeparator = true;
        } else {
            return std::nullopt;
        }
    }
    if (whole.isEmpty() && fraction.isEmpty())
        return std::nullopt;
    // With 2 decimals, "1.239" becomes "1" and "23", read as 123; "1.2" becomes 120.
    fraction.truncate(decimals);
    while (fraction.size() < decimals)
        fraction.append(u'0');
    const QString digits = whole + fraction;
    // Reached by ".5" at 0 decimals, where the only digit was cut off.
    if (digits.isEmpty())
        return UInt256(0);
    return chains::uint256::fromDecimal(digits);
}

QString etherText(const UInt256 &wei) { return balance_text::ofToken(wei, UInt256(EtherDecimals)); }

QString gasPriceText(const UInt256 &wei)
{
    const UInt256 unit = boost::multiprecision::pow(UInt256(10), EtherDecimals);
    QString fraction = chains::uint256::toDecimal(wei % unit);
    fraction = QString(EtherDecimals - fraction.size(), u'0') + fraction;
    return chains::uint256::toDecimal(wei / unit) + u'.' + fraction;
}

bool insufficientFunds(const UInt256 &ethBalance, const std::optional<UInt256> &amountWei, const UInt256 &fee)
{
    // Subtracting only after the comparison keeps the unsigned difference from going below zero.
    // Balance 10, amount 8 and fee 3 leave 2, which is too little.
    const UInt256 spent = amountWei ? *amountWei : UInt256(0);
    if (ethBalance < spent)
        return true;
    return ethBalance - spent < fee;
}

} // namespace quelt::sendeth
