#include "FakeClock.h"
#include "QtGTestPrinters.h"

#include <QCoroTask>
#include <QCoroTimer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

TEST(FakeClock, FiresTimersInDueOrderWithTimeAtTheirDueTime)
{
    quelt::FakeClock clock;
    const auto start = clock.now();
    QList<std::pair<QString, qint64>> fired;

    auto slow = clock.createTimer();
    auto fast = clock.createTimer();
    auto repeating = clock.createTimer();
    slow->setSingleShot(true);
    fast->setSingleShot(true);
    QObject::connect(slow.get(), &quelt::ClockTimer::timeout, [&] { fired.append({"slow", start.msecsTo(clock.now())}); });
    QObject::connect(fast.get(), &quelt::ClockTimer::timeout, [&] { fired.append({"fast", start.msecsTo(clock.now())}); });
    QObject::connect(repeating.get(), &quelt::ClockTimer::timeout,
                     [&] { fired.append({"tick", start.msecsTo(clock.now())}); });
    slow->start(300ms);
    fast->start(100ms);
    repeating->start(150ms);

    clock.advance(299ms);
    const QList<std::pair<QString, qint64>> expectedBefore{{"fast", 100}, {"tick", 150}};
    EXPECT_EQ(fired, expectedBefore);

    // At equal due times, the timer that was started first fires first.
    clock.advance(1ms);
    const QList<std::pair<QString, qint64>> expectedAfter{{"fast", 100}, {"tick", 150}, {"slow", 300}, {"tick", 300}};
    EXPECT_EQ(fired, expectedAfter);
    EXPECT_FALSE(slow->isActive());
    EXPECT_TRUE(repeating->isActive());
    EXPECT_EQ(clock.monotonic(), 300ms);
}

TEST(FakeClock, TimerRestartedFromItsTimeoutFiresAgainWithinOneAdvance)
{
    quelt::FakeClock clock;
    auto timer = clock.createTimer();
    timer->setSingleShot(true);
    int count = 0;
    QObject::connect(timer.get(), &quelt::ClockTimer::timeout, [&] {
        if (++count < 3)
            timer->start(10ms);
    });
    timer->start(10ms);
    clock.advance(1s);
    EXPECT_EQ(count, 3);
}

TEST(FakeClock, StoppedAndDestroyedTimersNeverFire)
{
    quelt::FakeClock clock;
    int count = 0;
    auto stopped = clock.createTimer();
    QObject::connect(stopped.get(), &quelt::ClockTimer::timeout, [&] { ++count; });
    stopped->start(5ms);
    stopped->stop();
    {
        auto destroyed = clock.createTimer();
        QObject::connect(destroyed.get(), &quelt::ClockTimer::timeout, [&] { ++count; });
        destroyed->start(5ms);
    }
    clock.advance(1s);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(clock.activeTimers(), 0);
}

TEST(FakeClock, SleepingCoroutineResumesOnlyWhenTheClockReachesItsDeadline)
{
    quelt::FakeClock clock;
    bool resumed = false;
    auto task = [](quelt::FakeClock &sleeper, bool &woke) -> QCoro::Task<> {
        co_await sleeper.sleep(2s);
        woke = true;
    }(clock, resumed);
    clock.advance(1999ms);
    EXPECT_FALSE(resumed);
    clock.advance(1ms);
    EXPECT_TRUE(resumed);
}

TEST(FakeClock, SetNowMovesWallClockButNotMonotonicTime)
{
    quelt::FakeClock clock;
    const QDateTime later = clock.now().addDays(3);
    clock.setNow(later);
    EXPECT_EQ(clock.now(), later);
    EXPECT_EQ(clock.monotonic(), 0ms);
    clock.advance(5s);
    EXPECT_EQ(clock.now(), later.addSecs(5));
}

} // namespace
