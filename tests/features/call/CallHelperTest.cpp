/*
 * Checks that a call holds one screen saver inhibition for its duration and gives it back at the
 * end. A fake service on the session bus hands out numbered cookies and records those returned, so
 * a test can match each release to its request. The end steps also clean up the call's streams or
 * the group call's backend, and scripted sessions make those fail to show that the error stays
 * inside the helper. One test ends the call before the cookie has arrived, and another runs with
 * no bus at all.
 */
#include <Await.h>
#include <CallHelper.h>

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <stdexcept>

namespace quelt::call {

// A stand-in for the desktop's screen saver, on its own connection to the
// private session bus the tests run in.
class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public slots:
    uint Inhibit(const QString &application, const QString &reason)
    {
        Q_UNUSED(reason);
        applications.append(application);
        // Increments first, so the cookies run 41, 42 and so on, and a zero or stale number in a
        // test stands out.
        return ++lastCookie;
    }
    void UnInhibit(uint cookie) { released.append(cookie); }

public:
    QStringList applications;
    QList<uint> released;
    uint lastCookie = 40;
};

namespace {

using quelt::test::await;

struct Streams : ICallStreamsSession {
    QCoro::Task<> deleteAllStreams() override
    {
        // Counts before the possible throw, so an attempt that fails is counted too.
        ++deletes;
        if (fail)
            throw std::runtime_error("streams are gone");
        co_return;
    }
    int deletes = 0;
    bool fail = false;
};

struct Group : IGroupCallSession {
    QCoro::Task<> disposeBackend() override
    {
        ++disposals;
        // The `co_return` after it is never reached, but it makes this function a coroutine.
        // Without it the exception would leave the call itself instead of arriving when the task
        // is awaited.
        throw std::runtime_error("backend already disposed");
        co_return;
    }
    int disposals = 0;
};

class CallHelperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "no session bus (scripts/with-test-env.sh gives one)";
        // The fake has a named connection of its own, so the helper's requests cross the bus as
        // they would to another program.
        service = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-screensaver")));
        ASSERT_TRUE(service->registerService(CallHelper::kService));
        ASSERT_TRUE(service->registerObject(CallHelper::kPath, &fake, QDBusConnection::ExportAllSlots));
    }
    void TearDown() override
    {
        // TearDown also runs after a skipped SetUp, when no connection was made.
        if (!service)
            return;
        service->unregisterObject(CallHelper::kPath);
        service->unregisterService(CallHelper::kService);
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-screensaver"));
    }

    // Declared before the connection and therefore destroyed after it, so the registered object
    // outlives the connection that exports it.
    FakeScreenSaver fake;
    std::unique_ptr<QDBusConnection> service;
};

TEST_F(CallHelperTest, StartInhibitsOnceAndTheEndStepsReleaseThatCookie)
{
    CallHelper helper;
    await(helper.onStartCall());
    await(helper.onStartCall());
    EXPECT_EQ(fake.applications, QStringList{QStringLiteral("Quelt")}) << "one wake lock per call";
    EXPECT_TRUE(helper.isWakeLockHeld());

    Streams streams;
    await(helper.onEndCall(&streams));
    EXPECT_EQ(fake.released, QList<uint>{41u});
    EXPECT_EQ(streams.deletes, 1);
    EXPECT_FALSE(helper.isWakeLockHeld());
    // A second end releases nothing; a failing stream deletion is ignored.
    streams.fail = true;
    EXPECT_NO_THROW(await(helper.onEndCall(&streams)));
    EXPECT_EQ(fake.released, QList<uint>{41u});

    // The next call takes and releases its own cookie; a failing backend
    // disposal of a group call is printed and ignored.
    await(helper.onStartCall());
    Group group;
    EXPECT_NO_THROW(await(helper.onEndGroupCall(&group)));
    EXPECT_EQ(fake.released, (QList<uint>{41u, 42u}));
    EXPECT_EQ(group.disposals, 1);
}

TEST_F(CallHelperTest, AnEndWhileTheLockIsBeingTakenReleasesItWhenItComes)
{
    CallHelper helper;
    // A QCoro task starts at once and runs to its first suspension, so the request is under way
    // when the call ends on the next line. The release has to wait for the reply, because until
    // then there is no cookie to give back.
    QCoro::Task<> starting = helper.onStartCall();
    await(helper.onEndCall(nullptr));
    EXPECT_TRUE(fake.released.isEmpty()) << "no cookie yet";
    await(std::move(starting));
    ASSERT_EQ(fake.applications.size(), 1);
    EXPECT_EQ(fake.released, QList<uint>{41u});
    EXPECT_FALSE(helper.isWakeLockHeld());
}

TEST(CallHelperNoBusTest, WithoutABusNothingHappens)
{
    // The address leads nowhere, so the helper gets a connection that is not connected. Taking the
    // lock must then finish quietly instead of throwing or waiting.
    CallHelper helper(QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/quelt-bus"), QStringLiteral("no-bus")));
    await(helper.onStartCall());
    EXPECT_FALSE(helper.isWakeLockHeld());
    Streams streams;
    await(helper.onEndCall(&streams));
    EXPECT_EQ(streams.deletes, 1) << "the session's streams go all the same";
}

} // namespace
} // namespace quelt::call

#include "CallHelperTest.moc"
