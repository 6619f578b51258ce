/*
 * Turns the time since a call began into a ticking text. The counter adds a monotonic stopwatch to
 * an offset taken from the wall clock when counting starts, so later wall-clock changes do not
 * move a running count. Property writes made before componentComplete() are just stored and
 * announced; that method then takes the offset and starts the stopwatch if running is already set.
 */
#include "CallElapsed.h"

#include "AnimationClock.h"
#include "Clock.h"

#include <QQmlEngine>
#include <QStringList>

#include <algorithm>

namespace quelt::call {

using namespace std::chrono;

QString formatElapsed(microseconds duration)
{
    // The divisions give running totals, from which the larger units are taken off: 90,061 s make
    // 1 day, 25 hours and 1,501 minutes, hence 25 - 24, 1,501 - 1,500 and 90,061 - 90,060, shown
    // as "01:01:01:01".
    const qint64 total = std::max<qint64>(duration.count(), 0);
    const qint64 days = total / 86'400'000'000LL;
    const qint64 hours = total / 3'600'000'000LL;
    const qint64 minutes = total / 60'000'000LL;
    const qint64 seconds = total / 1'000'000LL;
    const auto two = [](qint64 value) { return QString::number(value).rightJustified(2, QLatin1Char('0')); };
    QStringList parts;
    if (days > 0)
        parts << two(days);
    if (hours > 0)
        parts << two(hours - 24 * days);
    parts << two(minutes - 60 * hours) << two(seconds - 60 * minutes);
    return parts.join(QLatin1Char(':'));
}

milliseconds elapsedSince(const QDateTime &start, const QDateTime &now)
{
    if (!start.isValid() || !now.isValid())
        return milliseconds(0);
    return milliseconds(std::max<qint64>(now.toMSecsSinceEpoch() - start.toMSecsSinceEpoch(), 0));
}

CallElapsedCounter::CallElapsedCounter(QObject *parent) : QObject(parent) {}

CallElapsedCounter::CallElapsedCounter(Clock &clock, QObject *parent) : QObject(parent), m_clock(&clock)
{
    // No QML engine calls componentComplete() for this constructor's users, so the counter is
    // ready from the start.
    m_complete = true;
    refresh();
}

CallElapsedCounter::~CallElapsedCounter() = default;

Clock &CallElapsedCounter::clock() const
{
    return m_clock ? *m_clock : AnimationClock::of(qmlEngine(this));
}

void CallElapsedCounter::setRunning(bool running)
{
    if (running == m_running)
        return;
    m_running = running;
    emit runningChanged();
    // componentComplete() acts on the stored flag later; starting here would need the clock too
    // early.
    if (!m_complete)
        return;
    if (running)
        start();
    else
        stop();
}

void CallElapsedCounter::setStartTime(const QDateTime &start)
{
    if (start == m_startTime)
        return;
    m_startTime = start;
    emit startTimeChanged();
    // While stopped the text shows where a count would begin; a running
    // count keeps the offset it started with, so it never jumps.
    if (m_complete && !m_running) {
        m_offset = offset();
        refresh();
    }
}

void CallElapsedCounter::componentComplete()
{
    m_complete = true;
    m_offset = offset();
    refresh();
    if (m_running)
        start();
}

std::chrono::milliseconds CallElapsedCounter::offset() const
{
    return elapsedSince(m_startTime, clock().now());
}

void CallElapsedCounter::start()
{
    if (!m_stopwatchOrigin)
        m_stopwatchOrigin = clock().monotonic();
    m_offset = offset();
    if (!m_timer) {
        m_timer = clock().createTimer(this);
        connect(m_timer.get(), &ClockTimer::timeout, this, &CallElapsedCounter::refresh);
    }
    m_timer->stop();
    m_timer->setSingleShot(false);
    m_timer->start(seconds(1));
    refresh();
}

void CallElapsedCounter::stop()
{
    if (m_timer)
        m_timer->stop();
    // The next start() takes a new origin. No refresh follows, so the text keeps the last value
    // counted.
    m_stopwatchOrigin.reset();
}

void CallElapsedCounter::refresh()
{
    const milliseconds watched = m_stopwatchOrigin ? clock().monotonic() - *m_stopwatchOrigin : milliseconds(0);
    // With an offset of 5,000 ms and 2,300 ms on the stopwatch the text is "00:07".
    const QString text = formatElapsed(duration_cast<microseconds>(watched + m_offset));
    if (text == m_text)
        return;
    m_text = text;
    emit textChanged();
}

} // namespace quelt::call
