#include "OrvaneSocialFormat.h"

#include "DateFormatter.h"
#include "S.h"

#include <QHash>
#include <QTimeZone>

#include <memory>

namespace quelt::orvane {

namespace {

// Local time through the system's zone rules, looked up once per thread: a
// conversion to Qt's local time asks the C library (and its zone file) every
// time, which costs more than the formatting itself.
QDateTime local(const QDateTime &instant)
{
    thread_local const QTimeZone zone = QTimeZone::systemTimeZone();
    return zone.isValid() ? instant.toTimeZone(zone) : instant.toLocalTime();
}

QString shortDate(const QDateTime &instant, const QDateTime &now, const QString &language)
{
    const QDateTime date = local(instant);
    return formatQuestDate(date, date.date().year() == local(now).date().year() ? QStringLiteral("d MMM")
                                                                                       : QStringLiteral("d MMM. yy"),
                           language);
}

} // namespace

OrvaneRoomSection roomSection(const OrvaneSocialRoom &room, const QDateTime &now)
{
    // An end exactly now counts as reached: the reload at that moment must
    // find the room somewhere.
    const bool ended = room.endDate && *room.endDate <= now;
    if (room.completed || ended)
        return OrvaneRoomSection::completed;
    if (room.started)
        return OrvaneRoomSection::active;
    return OrvaneRoomSection::none;
}

QString countdownText(std::chrono::seconds remaining)
{
    const qint64 total = std::max<qint64>(remaining.count(), 0);
    const qint64 days = total / 86400;
    const qint64 hours = total / 3600 % 24;
    const qint64 minutes = total / 60 % 60;
    const qint64 seconds = total % 60;
    if (days != 0)
        return QStringLiteral("%1d.%2h.%3m.%4s'").arg(days).arg(hours).arg(minutes).arg(seconds);
    if (hours != 0)
        return QStringLiteral("%1h.%2m.%3s'").arg(hours).arg(minutes).arg(seconds);
    if (minutes != 0)
        return QStringLiteral("%1m.%2s'").arg(minutes).arg(seconds);
    return QStringLiteral("%1s'").arg(seconds);
}

QString formatQuestDate(const QDateTime &date, const QString &pattern, const QString &language)
{
    // ICU formatters are costly to build and not for concurrent use: one per
    // thread, pattern and language.
    thread_local QHash<QString, std::shared_ptr<DateFormatter>> formatters;
    const QString key = pattern + QLatin1Char('\n') + language;
    std::shared_ptr<DateFormatter> &formatter = formatters[key];
    if (!formatter)
        formatter = std::make_shared<DateFormatter>(DateFormatter::Kind::Pattern, pattern, language);
    return formatter->format(date);
}

QString epochPeriod(const QDateTime &startInstant, const QDateTime &endInstant, const QDateTime &now,
                    const QString &language)
{
    const QDateTime start = local(startInstant);
    const QDateTime end = local(endInstant);
    const int year = local(now).date().year();
    const QString pattern = start.date().year() == year && end.date().year() == year ? QStringLiteral("dd MMM")
                                                                                     : QStringLiteral("dd MMM yyyy");
    return formatQuestDate(start, pattern, language) + QStringLiteral(" - ") + formatQuestDate(end, pattern, language);
}

QString roomDateLine(const OrvaneSocialRoom &room, const OrvaneSocialEpoch &epoch, const QDateTime &now,
                     const QString &language)
{
    const QDateTime start = room.startDate.value_or(epoch.startDate);
    const QDateTime end = room.endDate.value_or(epoch.endDate);
    if (room.completed)
        return shortDate(start, now, language) + QStringLiteral(" - ") + shortDate(end, now, language);
    return S().until_date(shortDate(end, now, language));
}

} // namespace quelt::orvane
