#pragma once

#include "BrowserStoreAccess.h"

#include <QDate>
#include <QList>

namespace quelt::browser {

// One row of the history list: a day's date row, or one visit.
struct BrowserHistoryRow {
    enum class Kind { date, item };
    Kind kind = Kind::item;
    QDateTime date;           // a date row's day (its first visit's time)
    BrowserHistoryItem item;  // an item row's visit
    bool lastInGroup = false; // the last visit of its day: no divider under it
    bool operator==(const BrowserHistoryRow &) const = default;
};

// The visits grouped by calendar day (each visit's local day), newest day
// first and newest visit first within a day, each day headed by its date
// row.
QList<BrowserHistoryRow> historyRows(const QList<BrowserHistoryItem> &items);

} // namespace quelt::browser
