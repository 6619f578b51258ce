#pragma once

#include "SntpClient.h"
#include "lifecycle/AppLifecycle.h"

#include <Clock.h>
#include <ValueStream.h>

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <memory>
#include <vector>

namespace quelt::kestrom {

// Keeps the offset between the local clock and network time: one
// measurement at start, then every 60 seconds, and 500 ms after each return
// of the application to the foreground. The wallet layer reads corrected
// time from now(); the repository hub hands each new offset to the wallet
// core.
//
// init() starts this once: a later call does nothing (the start-up calls it
// from two steps, and a second start would double every resume's
// measurement and its follower). A failed measurement keeps the previous
// offset (zero before the first success). UI thread only.
class NtpService final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kPeriod{60000};
    static constexpr std::chrono::milliseconds kResumeDelay{500};

    NtpService(AppLifecycleService &lifecycle, std::shared_ptr<INtpClient> client, Clock &clock = Clock::system(),
               QObject *parent = nullptr);
    ~NtpService() override;

    QCoro::Task<void> init();
    // One measurement; its failure is logged, never thrown.
    QCoro::Task<void> update();
    QDateTime now() const;
    std::chrono::milliseconds offset() const { return m_offset.value(); }
    // Every measured offset (the same value again included), zero until the first.
    ValueStream<std::chrono::milliseconds> &offsetStream() { return m_offset; }
    bool isRunning() const { return m_running; }

private:
    void scheduleNext();
    void onLifecycle(const std::optional<AppLifecycleState> &state);
    void updateDetached();
    static QCoro::Task<void> measure(QPointer<NtpService> self, std::shared_ptr<INtpClient> client);

    AppLifecycleService &m_lifecycle;
    std::shared_ptr<INtpClient> m_client;
    Clock &m_clock;
    bool m_running = false;
    ValueStream<std::chrono::milliseconds> m_offset{std::chrono::milliseconds(0)};
    std::unique_ptr<ClockTimer> m_timer;
    std::vector<std::unique_ptr<ClockTimer>> m_resumeDelays;
    QObject m_listening;
};

} // namespace quelt::kestrom
