// A coroutine's wait for a signal: the emissions that must wake it, the ones
// that come after it was woken or gave up, and its time limit.

#include "Await.h"
#include "NextSignal.h"

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;
using quelt::nextSignal;
using quelt::test::await;

namespace {

class Ticker : public QObject {
    Q_OBJECT
public:
    int turns = 0;
    void tick(int value)
    {
        turns = value;
        emit ticked(value);
    }
signals:
    void ticked(int value);
};

void drainEvents()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// Waiting in a loop, as a queue of turns does: every emission of one turn
// but the first comes after the awaiter that turn's first woke is gone.
QCoro::Task<int> waitUntilTurn(Ticker *ticker, int turn)
{
    int wakes = 0;
    while (ticker->turns < turn) {
        co_await nextSignal(ticker, &Ticker::ticked);
        ++wakes;
    }
    co_return wakes;
}

} // namespace

TEST(NextSignalTest, EmissionsAfterTheWaitEndedWakeNothing)
{
    Ticker ticker;
    auto waiting = waitUntilTurn(&ticker, 3);
    // Three emissions in one turn of the event loop: the first delivered
    // wakes the loop, which finds turn 3 and ends; the other two come to
    // awaiters that no longer exist.
    ticker.tick(1);
    ticker.tick(2);
    ticker.tick(3);
    EXPECT_EQ(await(std::move(waiting)), 1);
    drainEvents();

    // Emissions spread over turns wake the loop each time.
    auto spread = waitUntilTurn(&ticker, 6);
    for (int turn = 4; turn <= 6; ++turn) {
        ticker.tick(turn);
        drainEvents();
    }
    EXPECT_EQ(await(std::move(spread)), 3);
}

TEST(NextSignalTest, TheSignalTheTimeLimitOrNoSenderEndTheWait)
{
    Ticker ticker;
    auto signalled = nextSignal(&ticker, &Ticker::ticked, 10s);
    ticker.tick(1);
    EXPECT_TRUE(await(std::move(signalled)));

    EXPECT_FALSE(await(nextSignal(&ticker, &Ticker::ticked, 1ms))) << "the time limit ends it with false";
    // A late emission after the time limit ended the wait does nothing.
    ticker.tick(2);
    drainEvents();

    EXPECT_FALSE(await(nextSignal(static_cast<Ticker *>(nullptr), &Ticker::ticked, 10s), 1s));
}

#include "NextSignalTest.moc"
