/*
 * Works out the donation and emoji lists of a message and what a tap on a transaction may do,
 * without keeping any state. The first half flattens grouped reactions and sorts donations into
 * local calendar days. The second half turns a donation's body into an address under strict
 * conditions and compares its host with the explorer configured for the network.
 */
#include "ChatMessageInfoRules.h"

#include "ChatMessageReactionGroups.h"

#include <QSettings>

#include <algorithm>
#include <utility>
#include <vector>

namespace quelt {

// The lookup is in lower case, so keys in `hosts` must be too. An empty host counts as none.
std::optional<QString> DonationExplorerHosts::hostOf(const QString &network) const
{
    const auto it = hosts.constFind(network.toLower());
    if (it == hosts.cend() || it->isEmpty())
        return std::nullopt;
    return *it;
}

// Starts from the default hosts and overwrites entry by entry. A key "explorer_host_Tron" with an
// empty value stores an empty host under "tron", which hostOf then reports as missing, while the
// other defaults stay.
DonationExplorerHosts DonationExplorerHosts::fromPreferences(const QSettings &preferences)
{
    DonationExplorerHosts out;
    const QString prefix = QStringLiteral("explorer_host_");
    for (const QString &key : preferences.allKeys()) {
        if (!key.startsWith(prefix) || key.size() == prefix.size())
            continue;
        out.hosts.insert(key.mid(prefix.size()).toLower(), preferences.value(key).toString().trimmed());
    }
    return out;
}

ChatMessageInfoRules::Split ChatMessageInfoRules::split(const QList<ChatUiModelReaction> &reactions)
{
    const auto groups = ChatMessageReactionGroups::group(reactions, QString());
    Split out;
    for (const auto &group : groups.donations)
        out.donations << group.donations;
    for (const auto &emoji : groups.emojis)
        out.emojis << EmojiCount{emoji.key, int(emoji.reactions.size())};
    return out;
}

// Takes the list by value so that each donation can be moved into its day; every index occurs once
// in `order`, so none is moved twice. For donations at 09:00 and 23:59 on 1 May and 00:00 on 2
// May, the first two share a day, and the third equals dayEnd and opens the next.
QList<DonationDay> ChatMessageInfoRules::groupByDay(QList<DonateReaction> donations)
{
    // Sort times with their places rather than the donations themselves,
    // and convert to a local day only where a day ends: in time order, a
    // donation before the end of the current day belongs to it.
    std::vector<std::pair<qint64, qsizetype>> order;
    order.reserve(size_t(donations.size()));
    for (qsizetype i = 0; i < donations.size(); ++i)
        order.emplace_back(donations[i].event.originServerTs, i);
    std::stable_sort(order.begin(), order.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<DonationDay> days;
    qint64 dayEnd = 0;
    for (const auto &[ts, index] : order) {
        if (days.isEmpty() || ts >= dayEnd) {
            const QDate day = QDateTime::fromMSecsSinceEpoch(ts).toLocalTime().date();
            // The end is the next local midnight by calendar rather than 24 hours later, so days
            // of 23 or 25 hours at a clock change are cut correctly.
            dayEnd = QDateTime(day.addDays(1), QTime(0, 0)).toMSecsSinceEpoch();
            // A new entry needs a later date, not just a time past dayEnd, so the same date can't
            // appear twice and days stay in rising order.
            if (days.isEmpty() || day > days.last().day)
                days << DonationDay{day, {}};
        }
        days.last().donations << std::move(donations[index]);
    }
    return days;
}

QString ChatMessageInfoRules::ellipseTransaction(const QString &transaction)
{
    if (transaction.size() <= 6)
        return transaction;
    // The result has 13 characters whatever the length of the id: six, three dots and four.
    return transaction.left(6) + QStringLiteral("...") + transaction.right(4);
}

std::optional<QUrl> ChatMessageInfoRules::openableBody(const DonateReaction &donation)
{
    const auto body = donation.event.content.value(QLatin1String("body"));
    if (!body.isString() || body.toString().trimmed().isEmpty())
        return std::nullopt;
    const QUrl url(body.toString().trimmed(), QUrl::StrictMode);
    // User info is refused because text before an "@" can look like the host while the address
    // leads elsewhere. The host must be present, as transactionTap compares it.
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() || !url.userInfo().isEmpty())
        return std::nullopt;
    return url;
}

ChatMessageInfoRules::TransactionTap ChatMessageInfoRules::transactionTap(const DonateReaction &donation,
                                                                          const DonationExplorerHosts &explorers,
                                                                          bool inAppBrowser)
{
    const auto url = openableBody(donation);
    if (!url)
        return TransactionTap::CopyId;
    const auto explorer = explorers.hostOf(donation.network);
    // The whole host must match, so a subdomain of the explorer goes to the system browser. A port
    // of -1 means none was given and 443 is the https default; the same host with port 8443 also
    // opens outside the app.
    if (inAppBrowser && explorer && url->host().compare(*explorer, Qt::CaseInsensitive) == 0 &&
        (url->port() == -1 || url->port() == 443))
        return TransactionTap::OpenInApp;
    return TransactionTap::OpenInSystemBrowser;
}

} // namespace quelt
