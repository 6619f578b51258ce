/*
 * Pure functions that turn typed text and token data into what the chooser shows. readTokenAmount
 * does the parsing, and amountProblem builds on it, so the message and the stored amount come from
 * the same reading.
 */
#include "TokenChooser.h"

#include <QUrl>

#include "FixedDecimal.h"

namespace quelt::room {

QString tokenChainLabel(const GateToken &token)
{
    if (token.symbol == QLatin1String("VENOM"))
        return QStringLiteral("Venom");
    return quelt::displayName(token.chain);
}

QList<GateToken> filterTokens(const QList<GateToken> &tokens, const QString &query)
{
    const QString needle = query.toLower();
    if (needle.isEmpty())
        return tokens;
    QList<GateToken> shown;
    for (const auto &token : tokens) {
        if (token.name.toLower().contains(needle) || quelt::displayName(token.chain).toLower().contains(needle)
            || token.symbol.toLower().contains(needle))
            shown.append(token);
    }
    return shown;
}

std::optional<TokenAmount> readTokenAmount(const QString &text, int decimals)
{
    QString normalized = text;
    normalized.replace(QLatin1Char(','), QLatin1Char('.'));
    // With the point read as 0, amountProblem answers OutOfRange for it, not InvalidFormat.
    if (normalized == QLatin1String("."))
        normalized = QStringLiteral("0");
    if (normalized.startsWith(QLatin1Char('-')) || normalized.startsWith(QLatin1Char('+')))
        return std::nullopt;
    // Negative decimals count as 0. At 2 decimals "1,5" becomes "1.5" and yields 150 units.
    const auto value = FixedDecimal::parse(normalized, std::max(decimals, 0));
    if (!value)
        return std::nullopt;
    return TokenAmount{value->toShortString(), value->units()};
}

MinorUnits tokenBalance(const GateToken &token) { return token.balance; }

AmountProblem amountProblem(const QString &text, const GateToken &token)
{
    // Tested before parsing, so blanks ask for a value instead of reporting a bad format.
    if (text.trimmed().isEmpty())
        return AmountProblem::Required;
    const auto amount = readTokenAmount(text, token.decimals);
    if (!amount)
        return AmountProblem::InvalidFormat;
    // Both sides are in smallest units: with 2 decimals and a balance of 150, "1.5" passes and
    // "1.51" is out of range.
    if (amount->value <= 0 || amount->value > tokenBalance(token))
        return AmountProblem::OutOfRange;
    return AmountProblem::None;
}

QString tokenIconAddress(const GateToken &token)
{
    if (!token.iconUrl)
        return {};
    const QUrl url(*token.iconUrl, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return {};
    return url.toString();
}

} // namespace quelt::room
