#pragma once

#include "OrvaneSocialEpoch.h"

#include <QDateTime>
#include <QString>

#include <chrono>

namespace quelt::orvane {

// Where a quest room shows on the Rooms Tracker at a given moment.
enum class OrvaneRoomSection { active, completed, none };

// Active: started, not completed and not yet ended (or without an end);
// completed: flagged so, or its end reached. A room that has not started and
// has not ended shows nowhere.
OrvaneRoomSection roomSection(const OrvaneSocialRoom &room, const QDateTime &now);

// "1d.2h.3m.4s'", "2h.0m.5s'", "5m.0s'", "59s'": the largest unit present
// first, no leading zeros; nothing below zero.
QString countdownText(std::chrono::seconds remaining);

// A date in the catalog's language (`language` as "de" or "ru_RU") with an
// ICU pattern, read in the time zone the value carries.
QString formatQuestDate(const QDateTime &date, const QString &pattern, const QString &language);

// "05 Mar - 02 Apr" within the current year, else both with their years;
// the dates and years of these texts are those of local time.
QString epochPeriod(const QDateTime &start, const QDateTime &end, const QDateTime &now, const QString &language);

// A room's date line: a completed room's span ("5 Mar - 2 Apr", a date
// outside the current year with its own "d MMM. yy"), another room's
// "Until …"; the room's own dates, else the epoch's.
QString roomDateLine(const OrvaneSocialRoom &room, const OrvaneSocialEpoch &epoch, const QDateTime &now,
                     const QString &language);

} // namespace quelt::orvane
