// Awaiting a signal: it resumes once for a burst of signals, with false on a
// time-out or when the sender goes, and never after it has resumed.
#include <SignalAwaiter.h>

#include <QCoroTask>
#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace quelt {
namespace {

class Sender : public QObject {
    Q_OBJECT
signals:
    void ping();
};

struct Outcome {
    std::optional<bool> result;
    int resumes = 0;
};

QCoro::Task<> awaitPing(Sender *sender, std::chrono::milliseconds timeout, std::shared_ptr<Outcome> into)
{
    into->result = co_await SignalAwaiter(sender, &Sender::ping, timeout);
    ++into->resumes;
}

TEST(SignalAwaiterTest, ResumesOnceWithWhyItEnded)
{
    using namespace std::chrono_literals;
    {
        // A burst of signals resumes the waiter exactly once, with true.
        Sender sender;
        auto outcome = std::make_shared<Outcome>();
        auto task = awaitPing(&sender, -1ms, outcome);
        emit sender.ping();
        emit sender.ping();
        EXPECT_FALSE(outcome->result) << "resumed inside the emitter's call";
        ASSERT_TRUE(QTest::qWaitFor([&] { return outcome->result.has_value(); }, 2000));
        QTest::qWait(20);
        EXPECT_EQ(outcome->result, true);
        EXPECT_EQ(outcome->resumes, 1);
    }
    {
        // Silence until the time-out: false.
        Sender sender;
        auto outcome = std::make_shared<Outcome>();
        auto task = awaitPing(&sender, 30ms, outcome);
        ASSERT_TRUE(QTest::qWaitFor([&] { return outcome->result.has_value(); }, 2000));
        EXPECT_EQ(outcome->result, false);
        emit sender.ping();
        QTest::qWait(20);
        EXPECT_EQ(outcome->resumes, 1) << "a late signal resumes nothing";
    }
    {
        // The sender goes while the waiter waits without a time-out: false,
        // at once, so no frame stays suspended for good.
        auto sender = std::make_unique<Sender>();
        auto outcome = std::make_shared<Outcome>();
        auto task = awaitPing(sender.get(), -1ms, outcome);
        sender.reset();
        EXPECT_EQ(outcome->result, false);
        EXPECT_EQ(outcome->resumes, 1);
    }
    {
        // A signal before the time-out: the timer resumes nothing afterwards.
        Sender sender;
        auto outcome = std::make_shared<Outcome>();
        auto task = awaitPing(&sender, 200ms, outcome);
        emit sender.ping();
        ASSERT_TRUE(QTest::qWaitFor([&] { return outcome->result.has_value(); }, 2000));
        QTest::qWait(300);
        EXPECT_EQ(outcome->result, true);
        EXPECT_EQ(outcome->resumes, 1);
    }
}

} // namespace
} // namespace quelt

#include "SignalAwaiterTest.moc"
