#pragma once

#include <Clock.h>

#include <QDateTime>

#include <atomic>
#include <chrono>

namespace quelt::kestrom {

// The corrected clock of the wallet repositories: local time plus the
// offset last learned from the network time service. The hub sets the
// offset (and gives the core the same offset) whenever a new one arrives.
// One object, owned by the hub and handed to the repositories, in place of
// process-wide state.
class NtpTime {
public:
    explicit NtpTime(const Clock &clock = Clock::system()) : m_clock(&clock) {}

    std::chrono::milliseconds offset() const { return std::chrono::milliseconds(m_offsetMs.load()); }
    void setOffset(std::chrono::milliseconds offset) { m_offsetMs.store(offset.count()); }

    QDateTime now() const { return m_clock->now().addMSecs(m_offsetMs.load()); }

    // From the corrected now to `instant`; negative once it has passed.
    // The repositories wait for a sent message this long.
    std::chrono::milliseconds timeoutUntil(const QDateTime &instant) const
    {
        return std::chrono::milliseconds(now().msecsTo(instant));
    }

private:
    const Clock *m_clock;
    std::atomic<qint64> m_offsetMs{0};
};

} // namespace quelt::kestrom
