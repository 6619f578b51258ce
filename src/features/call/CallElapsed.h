#pragma once

#include <QDateTime>
#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <memory>
#include <optional>

namespace quelt {
class Clock;
class ClockTimer;
}

namespace quelt::call {

// "SS"/"MM:SS", "HH:MM:SS" from an hour on, "DD:HH:MM:SS" from a day on;
// each part padded to two digits, larger values written in full.
QString formatElapsed(std::chrono::microseconds duration);

// How long ago `start` was at `now`, both cut to whole milliseconds; never
// negative: a start ahead of this machine's clock (a clock set back, a
// server's time stamp) counts from zero.
std::chrono::milliseconds elapsedSince(const QDateTime &start, const QDateTime &now);

// The running time of a call for the status lines: a stopwatch that starts
// when `running` becomes true, plus the time already passed since
// `startTime` at that moment (zero without one), re-read once a second.
// Stopping resets the stopwatch. Follows the engine's animation clock, so
// tests step it with a fake clock. UI thread.
class CallElapsedCounter : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged FINAL)
    Q_PROPERTY(QDateTime startTime READ startTime WRITE setStartTime NOTIFY startTimeChanged FINAL)
    Q_PROPERTY(QString text READ text NOTIFY textChanged FINAL)

public:
    explicit CallElapsedCounter(QObject *parent = nullptr);
    // For code outside QML: counts on the given clock.
    explicit CallElapsedCounter(Clock &clock, QObject *parent = nullptr);
    ~CallElapsedCounter() override;

    bool running() const { return m_running; }
    void setRunning(bool running);
    const QDateTime &startTime() const { return m_startTime; }
    void setStartTime(const QDateTime &start);
    const QString &text() const { return m_text; }

    void classBegin() override {}
    void componentComplete() override;

signals:
    void runningChanged();
    void startTimeChanged();
    void textChanged();

private:
    Clock &clock() const;
    void start();
    void stop();
    void refresh();
    std::chrono::milliseconds offset() const;

    Clock *m_clock = nullptr;
    std::unique_ptr<ClockTimer> m_timer;
    bool m_running = false;
    bool m_complete = false;
    QDateTime m_startTime;
    std::optional<std::chrono::milliseconds> m_stopwatchOrigin;
    std::chrono::milliseconds m_offset{0};
    QString m_text;
};

} // namespace quelt::call
