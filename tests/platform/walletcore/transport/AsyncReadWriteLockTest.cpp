#include "Running.h"

#include <transport/AsyncReadWriteLock.h>
#include <transport/OneShot.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quelt::walletcore::transport;
using quelt::test::Running;

namespace {

// A holder that takes the lock, notes when it got it, and keeps it until
// its gate opens.
QCoro::Task<void> holder(AsyncReadWriteLock *lock, bool write, std::string name, std::vector<std::string> *log,
                         std::shared_ptr<OneShot<bool>> gate)
{
    AsyncReadWriteLock::Hold hold;
    if (write)
        hold = co_await lock->write();
    else
        hold = co_await lock->read();
    log->push_back(name);
    co_await OneShot<bool>::wait(gate);
    log->push_back("/" + name);
}

struct Step {
    std::string name;
    bool write;
};

} // namespace

TEST(AsyncReadWriteLock, GrantsInArrivalOrderReadsTogetherWritesAlone)
{
    // r1 and r2 read together; w waits for both; r3, asked after w, waits for
    // w although a read is being held when it asks.
    AsyncReadWriteLock lock;
    std::vector<std::string> log;
    const std::vector<Step> steps{{"r1", false}, {"r2", false}, {"w", true}, {"r3", false}};
    std::vector<std::shared_ptr<OneShot<bool>>> gates;
    std::vector<Running<void>> running;
    for (const auto &step : steps) {
        gates.push_back(OneShot<bool>::make());
        running.emplace_back(holder(&lock, step.write, step.name, &log, gates.back()));
    }
    EXPECT_EQ(log, (std::vector<std::string>{"r1", "r2"}));
    EXPECT_EQ(lock.waiting(), 2u);

    gates[0]->complete(true);
    EXPECT_EQ(log, (std::vector<std::string>{"r1", "r2", "/r1"})) << "w waits for every earlier read";
    gates[1]->complete(true);
    EXPECT_EQ(log, (std::vector<std::string>{"r1", "r2", "/r1", "/r2", "w"}));
    EXPECT_TRUE(lock.writing());
    gates[3]->complete(true); // r3's gate opening early changes nothing: it has not got the lock
    EXPECT_EQ(log.back(), "w");
    gates[2]->complete(true);
    EXPECT_EQ(log, (std::vector<std::string>{"r1", "r2", "/r1", "/r2", "w", "/w", "r3", "/r3"}));
    EXPECT_EQ(lock.readers(), 0u);
    EXPECT_FALSE(lock.writing());
    for (const auto &r : running)
        EXPECT_TRUE(r.done());
}

TEST(AsyncReadWriteLock, ReleasesWhenTheHolderFailsAndWhenAHoldIsMoved)
{
    AsyncReadWriteLock lock;
    auto failing = [](AsyncReadWriteLock *lock) -> QCoro::Task<void> {
        auto hold = co_await lock->write();
        throw std::runtime_error("boom");
    };
    Running<void> r(failing(&lock));
    EXPECT_TRUE(r.failed());
    EXPECT_FALSE(lock.writing());

    auto moving = [](AsyncReadWriteLock *lock) -> QCoro::Task<AsyncReadWriteLock::Hold> {
        co_return co_await lock->read();
    };
    Running<AsyncReadWriteLock::Hold> held(moving(&lock));
    ASSERT_TRUE(held.done());
    EXPECT_EQ(lock.readers(), 1u) << "the hold lives on in the moved-to guard";
}

TEST(AsyncReadWriteLock, ManyQueuedReadersBehindAWriterRunWithoutDeepStacks)
{
    AsyncReadWriteLock lock;
    std::vector<std::string> log;
    auto gate = OneShot<bool>::make();
    Running<void> writer(holder(&lock, true, "w", &log, gate));
    int finished = 0;
    auto reader = [](AsyncReadWriteLock *lock, int *finished) -> QCoro::Task<void> {
        auto hold = co_await lock->read();
        ++*finished;
    };
    std::vector<Running<void>> readers;
    for (int i = 0; i < 100000; ++i)
        readers.emplace_back(reader(&lock, &finished));
    EXPECT_EQ(finished, 0);
    gate->complete(true);
    EXPECT_EQ(finished, 100000);
    EXPECT_EQ(lock.readers(), 0u);
}
