/*
 * Turns the two recipient settings into optional addresses, refusing malformed text when read, and
 * picks one by network type.
 */
#include "FeeRecipients.h"

namespace quelt::kestrom {

namespace {

std::optional<walletcore::Address> readRecipient(const QString &text, const char *which)
{
    if (text.isEmpty())
        return std::nullopt;
    // 66 is the two characters of "0:" plus 64 digits. The scan starts after the prefix and stops
    // at the first bad character, so "0:AB..." fails at index 2.
    bool fits = text.size() == 66 && text.startsWith(QStringLiteral("0:"));
    for (qsizetype i = 2; fits && i < text.size(); ++i) {
        const QChar c = text.at(i);
        fits = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
    }
    if (!fits)
        throw FeeRecipientError(std::string("The ") + which
                                + " fee recipient is no raw workchain-0 address (\"0:\" and 64 lower-case hex digits)");
    return walletcore::Address(text);
}

} // namespace

FeeRecipients FeeRecipients::read(const FeeRecipientSettings &settings)
{
    return FeeRecipients(readRecipient(settings.venom, "Venom"), readRecipient(settings.other, "default"));
}

const std::optional<walletcore::Address> &FeeRecipients::forNetworkType(const QString &networkType) const
{
    // An unset Venom recipient does not fall back to the other one.
    return networkType == QLatin1String("venom") ? m_venom : m_other;
}

} // namespace quelt::kestrom
