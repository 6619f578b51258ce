// The polling queue on the fake clock: one refresh at a time, the next one
// interval after the last ended, pause and resume, and a failure that stops
// the queue reaching everyone who waits.
#include "RefreshPollingQueue.h"

#include <FakeClock.h>

#include <gtest/gtest.h>

#include <stdexcept>

namespace quelt::kestrom {
namespace {

using namespace std::chrono_literals;

// Refreshes that take `duration` of the fake clock and fail while
// `failures` lasts; records when each began and ended.
class ScriptedRefresher final : public IRefreshing {
public:
    explicit ScriptedRefresher(FakeClock &clock) : m_clock(clock) {}

    QCoro::Task<void> refresh() override { return run(this); }
    QString refreshDescription() const override { return QStringLiteral("ScriptedRefresher"); }

    std::chrono::milliseconds duration{0};
    int failures = 0;
    std::vector<qint64> starts;
    std::vector<qint64> ends;

private:
    static QCoro::Task<void> run(ScriptedRefresher *self)
    {
        self->starts.push_back(self->m_clock.monotonic().count());
        if (self->duration.count() > 0)
            co_await self->m_clock.sleep(self->duration);
        self->ends.push_back(self->m_clock.monotonic().count());
        if (self->failures > 0) {
            --self->failures;
            throw std::runtime_error("node unreachable");
        }
    }

    FakeClock &m_clock;
};

struct Outcome {
    bool done = false;
    std::exception_ptr error;
};

QCoro::Task<void> observeInto(QCoro::Task<void> task, std::shared_ptr<Outcome> outcome)
{
    try {
        co_await std::move(task);
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}

// Every test lets the refreshes it started end: a refresh still waiting on
// the fake clock when the clock goes would never resume.
class RefreshPollingQueueTest : public ::testing::Test {
protected:
    std::shared_ptr<Outcome> observe(QCoro::Task<void> task)
    {
        auto outcome = std::make_shared<Outcome>();
        m_observers.push_back(observeInto(std::move(task), outcome));
        return outcome;
    }
    // Lets the zero-length waits of the queue pass.
    void settle() { clock.advance(0ms); }

    FakeClock clock;
    ScriptedRefresher refresher{clock};
    std::vector<std::optional<RefreshFailure>> completed;
    RefreshPollingQueue::CompletedCallback record()
    {
        return [this](const std::optional<RefreshFailure> &failure) { completed.push_back(failure); };
    }

private:
    std::vector<QCoro::Task<void>> m_observers;
};

TEST_F(RefreshPollingQueueTest, StartingTwiceArmsOneTimer)
{
    RefreshPollingQueue queue(refresher, 10s, true, clock);
    queue.start();
    queue.start();
    EXPECT_EQ(clock.activeTimers(), 1);
    queue.start(true); // running already: no refresh
    settle();
    EXPECT_TRUE(refresher.starts.empty());
    clock.advance(10s);
    EXPECT_EQ(refresher.starts, (std::vector<qint64>{10000}));
    clock.advance(10s);
    EXPECT_EQ(refresher.starts, (std::vector<qint64>{10000, 20000}));
}

// A refresh slower than the interval: the next begins one interval after
// the last one ended, and a timer firing during a refresh is not queued.
TEST_F(RefreshPollingQueueTest, TheDelayCountsFromTheEndOfTheLastRefresh)
{
    refresher.duration = 15s;
    RefreshPollingQueue queue(refresher, 10s, true, clock);
    queue.start(true);
    EXPECT_TRUE(refresher.starts.empty()); // begins in a later turn
    EXPECT_TRUE(queue.isRefreshing());
    clock.advance(60s);
    EXPECT_EQ(refresher.starts, (std::vector<qint64>{0, 25000, 50000}));
    EXPECT_EQ(refresher.ends, (std::vector<qint64>{15000, 40000}));
    queue.stop();
    clock.advance(15s); // let the refresh in flight end before the clock goes
}

TEST_F(RefreshPollingQueueTest, PauseAndResume)
{
    RefreshPollingQueue queue(refresher, 10s, true, clock);
    queue.resume(); // not paused: nothing
    settle();
    EXPECT_FALSE(queue.isRunning());
    EXPECT_EQ(clock.activeTimers(), 0);

    queue.start();
    queue.pause();
    EXPECT_EQ(clock.activeTimers(), 0);
    clock.advance(30s);
    EXPECT_TRUE(refresher.starts.empty());
    queue.resume(); // refreshes at once
    settle();
    EXPECT_EQ(refresher.starts, (std::vector<qint64>{30000}));

    queue.pause();
    queue.stop();
    queue.resume(); // stop cleared the pause
    clock.advance(30s);
    EXPECT_EQ(refresher.starts.size(), 1u);

    // Resumed while the refresh begun before the pause still runs: the
    // immediate request is dropped, and the queue arms its timer when that
    // refresh ends.
    refresher.duration = 5s;
    queue.start(true);
    settle();
    queue.pause();
    queue.resume();
    settle();
    EXPECT_EQ(refresher.starts.size(), 2u);
    clock.advance(5s);
    EXPECT_EQ(clock.activeTimers(), 1);
    clock.advance(10s);
    EXPECT_EQ(refresher.starts.size(), 3u);
    queue.stop();
    clock.advance(5s); // let the refresh in flight end before the clock goes
}

TEST_F(RefreshPollingQueueTest, AFailureStopsTheQueueAndReachesEveryoneWaiting)
{
    refresher.duration = 1s;
    refresher.failures = 1;
    RefreshPollingQueue queue(refresher, 10s, true, clock, record());
    queue.start(true);
    settle();
    const auto waiting = observe(queue.currentRefresh());
    EXPECT_FALSE(waiting->done);
    clock.advance(1s);
    ASSERT_TRUE(waiting->done);
    ASSERT_TRUE(waiting->error);
    try {
        std::rethrow_exception(waiting->error);
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "node unreachable");
    }
    ASSERT_EQ(completed.size(), 1u);
    ASSERT_TRUE(completed[0]);
    EXPECT_EQ(completed[0]->message, QStringLiteral("node unreachable"));
    EXPECT_FALSE(queue.isRunning());
    EXPECT_FALSE(queue.isRefreshing());
    clock.advance(60s);
    EXPECT_EQ(refresher.starts.size(), 1u);
}

TEST_F(RefreshPollingQueueTest, WithoutStopOnErrorTheNextRefreshFollowsAsAfterASuccess)
{
    refresher.failures = 1;
    RefreshPollingQueue queue(refresher, 10s, false, clock, record());
    queue.start(true);
    clock.advance(20s);
    EXPECT_EQ(refresher.starts, (std::vector<qint64>{0, 10000, 20000}));
    ASSERT_EQ(completed.size(), 3u);
    EXPECT_TRUE(completed[0]);
    EXPECT_FALSE(completed[1]);
}

TEST_F(RefreshPollingQueueTest, WaitingOnAnIdleQueueEndsWithoutARefresh)
{
    RefreshPollingQueue queue(refresher, 10s, true, clock);
    const auto waiting = observe(queue.currentRefresh());
    EXPECT_FALSE(waiting->done); // in a later turn
    settle();
    EXPECT_TRUE(waiting->done);
    EXPECT_FALSE(waiting->error);
    EXPECT_TRUE(refresher.starts.empty());
}

TEST_F(RefreshPollingQueueTest, StoppingDuringARefreshLetsItReportAndSchedulesNothing)
{
    refresher.duration = 3s;
    RefreshPollingQueue queue(refresher, 10s, true, clock, record());
    queue.start(true);
    settle();
    queue.stop();
    clock.advance(3s);
    EXPECT_EQ(completed.size(), 1u);
    EXPECT_EQ(clock.activeTimers(), 0);
    clock.advance(60s);
    EXPECT_EQ(refresher.starts.size(), 1u);
}

// A listener that fails after a success stops a queue that stops on errors;
// one that fails after a failure changes nothing more. Neither escapes.
TEST_F(RefreshPollingQueueTest, AFailingListenerReachesNoCaller)
{
    int calls = 0;
    RefreshPollingQueue queue(refresher, 10s, true, clock, [&calls](const std::optional<RefreshFailure> &) {
        ++calls;
        throw std::runtime_error("listener broke");
    });
    queue.start(true);
    const auto waiting = observe(queue.currentRefresh());
    settle();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(waiting->done);
    EXPECT_FALSE(waiting->error); // the refresh itself succeeded
    EXPECT_FALSE(queue.isRunning());
}

// A refresh asked for but not begun goes with its queue at once: nothing is
// left waiting on the clock (a waiting coroutine would outlive the queue
// until the clock's next turn, and for good if none comes), the refresher is
// never called, and those waiting learn that it ended.
TEST_F(RefreshPollingQueueTest, AQueueDroppedBeforeItsRefreshBeganLeavesNothingBehind)
{
    auto queue = std::make_unique<RefreshPollingQueue>(refresher, 10s, true, clock, record());
    queue->start(true);
    const auto waiting = observe(queue->currentRefresh());
    queue.reset();
    EXPECT_EQ(clock.activeTimers(), 0);
    settle();
    EXPECT_TRUE(waiting->done);
    EXPECT_FALSE(waiting->error);
    clock.advance(60s);
    EXPECT_TRUE(refresher.starts.empty());
    EXPECT_TRUE(completed.empty());
}

TEST_F(RefreshPollingQueueTest, AQueueDroppedDuringARefreshStillAnswersItsWaiters)
{
    refresher.duration = 2s;
    auto queue = std::make_unique<RefreshPollingQueue>(refresher, 10s, true, clock, record());
    queue->start(true);
    settle();
    const auto waiting = observe(queue->currentRefresh());
    queue.reset();
    clock.advance(2s);
    EXPECT_TRUE(waiting->done);
    EXPECT_TRUE(completed.empty()); // no one to tell
    EXPECT_EQ(clock.activeTimers(), 0);
}

} // namespace
} // namespace quelt::kestrom
