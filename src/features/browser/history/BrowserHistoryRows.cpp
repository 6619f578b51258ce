/*
 * Turns a flat list of visits, in whatever order, into the rows of the history list. Visits are
 * first gathered into one group per calendar day, then the groups and the visits inside them are
 * sorted, and last each group is written out as a date row followed by its item rows. An empty
 * list gives no rows.
 */
#include "BrowserHistoryRows.h"

#include <algorithm>

namespace quelt::browser {

namespace {
bool sameDay(const QDateTime &a, const QDateTime &b) { return a.date() == b.date(); }
} // namespace

QList<BrowserHistoryRow> historyRows(const QList<BrowserHistoryItem> &items)
{
    struct Group {
        // The time of the first visit met for the day, not midnight.
        QDateTime key;
        QList<BrowserHistoryItem> items;
    };
    QList<Group> groups;
    for (const BrowserHistoryItem &item : items) {
        const auto it = std::find_if(groups.begin(), groups.end(),
                                     [&](const Group &g) { return sameDay(g.key, item.visitTime); });
        if (it != groups.end())
            it->items.append(item);
        else
            groups.append(Group{item.visitTime, {item}});
    }
    // No two groups share a day, so comparing their keys orders the days whichever visit supplied
    // the key.
    std::stable_sort(groups.begin(), groups.end(), [](const Group &a, const Group &b) { return a.key > b.key; });
    QList<BrowserHistoryRow> rows;
    for (Group &group : groups) {
        // Visits with equal times keep their input order.
        std::stable_sort(group.items.begin(), group.items.end(),
                         [](const BrowserHistoryItem &a, const BrowserHistoryItem &b) { return a.visitTime > b.visitTime; });
        BrowserHistoryRow date;
        date.kind = BrowserHistoryRow::Kind::date;
        date.date = group.key;
        rows.append(date);
        for (qsizetype i = 0; i < group.items.size(); ++i) {
            BrowserHistoryRow row;
            row.item = group.items.at(i);
            row.lastInGroup = i == group.items.size() - 1;
            rows.append(row);
        }
    }
    return rows;
}

} // namespace quelt::browser
