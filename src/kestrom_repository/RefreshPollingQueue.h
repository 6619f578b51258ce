#pragma once

#include <Clock.h>

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace quelt::kestrom {

// The text of a caught failure, for logs and failure reports.
QString failureText(const std::exception_ptr &error);

// Something a polling queue keeps fresh: a subscribed wallet, token wallet
// or contract, a block poller, the price refresher.
class IRefreshing {
public:
    virtual ~IRefreshing() = default;
    // One refresh; a failure completes the task with the error.
    virtual QCoro::Task<void> refresh() = 0;
    // Names the object in the queue's log lines.
    virtual QString refreshDescription() const = 0;
};

struct RefreshFailure {
    std::exception_ptr error;
    QString message;
};

// The completion of one refresh, shared with those who wait for it (they
// may outlive the queue).
class RefreshCompletion : public QObject {
    Q_OBJECT
public:
    bool isDone() const { return m_done; }
    const std::optional<RefreshFailure> &failure() const { return m_failure; }
    void complete(const std::optional<RefreshFailure> &failure);

signals:
    void finished();

private:
    bool m_done = false;
    std::optional<RefreshFailure> m_failure;
};

// Keeps one object fresh by refreshing it again and again:
//  - single flight: a request while a refresh runs is dropped;
//  - fixed delay: the next refresh starts one interval after the previous
//    one ended, success or failure, so a slow network stretches the period;
//  - pause and resume: resume refreshes at once.
// A refresh always begins in a later turn of the clock (a zero-length wait
// on a timer of the queue), never inside the call that asked for it. The
// queue does not own the object and never disposes it; it may be destroyed
// while a refresh runs, which then reports to no one. A refresh asked for
// but not yet begun goes with the queue: nothing of it is left waiting on
// the clock, and those waiting for it learn that it ended. All of it runs
// on one thread.
class RefreshPollingQueue : public QObject {
    Q_OBJECT
public:
    // Told after every refresh: no failure after a success.
    using CompletedCallback = std::function<void(const std::optional<RefreshFailure> &)>;

    RefreshPollingQueue(IRefreshing &refresher, std::chrono::milliseconds refreshInterval, bool stopOnError,
                        Clock &clock, CompletedCallback onRefreshCompleted = {}, QObject *parent = nullptr);
    ~RefreshPollingQueue() override;

    // Makes the queue run: the first refresh after one interval, or at once.
    // A second start changes nothing.
    void start(bool refreshImmediately = false);
    // Idle; also clears a pause. A refresh in flight finishes.
    void stop();
    // Stops scheduling until resume.
    void pause();
    // Restarts a paused queue with an immediate refresh; nothing otherwise.
    void resume();
    // Completes when the refresh in flight does (with its failure), or in a
    // later turn when none runs.
    QCoro::Task<void> currentRefresh();

    bool isRunning() const { return m_running; }
    bool isPaused() const { return m_paused; }
    bool isRefreshing() const { return m_inFlight != nullptr; }

private:
    void requestRefresh();
    void beginRefresh();
    void createTimer();
    void cancelTimer();
    static QCoro::Task<void> makeRefresh(QPointer<RefreshPollingQueue> queue, IRefreshing *refresher,
                                         std::shared_ptr<RefreshCompletion> completion);
    void finishRefresh(const std::optional<RefreshFailure> &failure);

    IRefreshing &m_refresher;
    const std::chrono::milliseconds m_interval;
    const bool m_stopOnError;
    Clock &m_clock;
    CompletedCallback m_onRefreshCompleted;
    bool m_running = false;
    bool m_paused = false;
    std::unique_ptr<ClockTimer> m_timer;
    // Set from the request of a refresh until it begins.
    std::unique_ptr<ClockTimer> m_beginTimer;
    std::shared_ptr<RefreshCompletion> m_inFlight;
};

} // namespace quelt::kestrom
