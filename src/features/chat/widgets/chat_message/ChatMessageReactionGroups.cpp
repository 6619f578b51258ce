#include "ChatMessageReactionGroups.h"

#include <cmath>
#include <unordered_map>

namespace quelt {

namespace {

const QLatin1String kDonatePrefix("donate");
const QLatin1String kDonateType("m.quelt.wallet.donate");

// Keys are a few UTF-16 units: a plain FNV-1a over them is cheaper than the
// general string hash, which dominated grouping a large reaction list.
struct KeyHash {
    size_t operator()(QStringView key) const noexcept
    {
        size_t h = 1469598103934665603ull;
        for (const QChar c : key) {
            h ^= c.unicode();
            h *= 1099511628211ull;
        }
        return h;
    }
};
// Views into the grouped list's keys, which outlive the grouping.
using KeyIndex = std::unordered_map<QStringView, qsizetype, KeyHash>;

} // namespace

std::optional<double> ChatMessageReactionGroups::parseAmount(QStringView text)
{
    return DonateReaction::parseAmount(text);
}

QString ChatMessageReactionGroups::sumText(const QList<DonateReaction> &donations)
{
    double total = 0;
    for (const auto &donation : donations) {
        if (const auto amount = parseAmount(donation.amount))
            total += *amount;
    }
    if (!std::isfinite(total) || !(total >= 0.01))
        return std::isfinite(total) ? QStringLiteral("<0.01") : QString();
    QString text = QString::number(total, 'f', 3);
    // Three decimals always give a point: drop the zeros after it, then the
    // point when nothing is left behind it.
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

const DonateReaction *ChatMessageReactionGroups::withIcon(const QList<DonateReaction> &donations)
{
    for (const auto &donation : donations) {
        if (donation.icon && !donation.icon->isEmpty())
            return &donation;
    }
    return donations.isEmpty() ? nullptr : &donations.first();
}

ChatMessageReactionGroups ChatMessageReactionGroups::group(const QList<ChatUiModelReaction> &reactions,
                                                           const QString &ownUserId)
{
    ChatMessageReactionGroups out;
    KeyIndex emojiAt;
    std::unordered_map<QString, qsizetype, KeyHash> donationAt;
    for (const auto &reaction : reactions) {
        if (reaction.event && reaction.key.startsWith(kDonatePrefix) &&
            reaction.event->messageType() == kDonateType) {
            auto donation = DonateReaction::fromEvent(*reaction.event);
            if (!donation || !parseAmount(donation->amount))
                continue;
            QString key = donation->network + QLatin1Char('_') + donation->symbol;
            auto [at, added] = donationAt.try_emplace(key, out.donations.size());
            if (added)
                out.donations.append(Donations{std::move(key), {}});
            out.donations[at->second].donations.append(std::move(*donation));
            continue;
        }
        // A keyless annotation has nothing to show.
        if (reaction.key.isEmpty())
            continue;
        auto [at, added] = emojiAt.try_emplace(QStringView(reaction.key), out.emojis.size());
        if (added)
            out.emojis.append(Emoji{reaction.key, {}});
        out.emojis[at->second].reactions.append(&reaction);
        if (!ownUserId.isEmpty() && reaction.sender == ownUserId)
            out.ownKeys.insert(reaction.key);
    }
    return out;
}

} // namespace quelt
