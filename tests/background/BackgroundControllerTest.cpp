// The window side's watch over the host's background service.

#include "TestBackgroundHost.h"

#include "BackgroundController.h"
#include "BackgroundHostCallbacks.h"
#include "LocalSocketMessenger.h"
#include "PlatformException.h"

#include <Await.h>
#include <FakeClock.h>

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::background;
using quelt::background::test::TestBackgroundHost;
using quelt::test::await;

namespace {

// Runs BackgroundController against a test host living in the same process and reached over a
// local socket. The fake clock steps the minute-long watch by hand, while the socket traffic still
// needs the real event loop, so tests wait on the host's request count or the controller's status.
// Calls in the other direction go through callWindow, which needs a connection the window has
// already opened; those tests therefore let the controller ask its first question before they
// call.
const QString isOpenOperation = QStringLiteral("isOpen");

class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(host.start()); }

    // Waits up to five real seconds with the event loop running and leaves the fake clock alone.
    // The count is a lower bound, so a test that has to rule out extra requests compares
    // requestCount exactly afterwards.
    bool waitForRequests(int count)
    {
        return QTest::qWaitFor([&] { return host.requestCount(isOpenOperation) >= count; }, 5000);
    }

    // The host calls a callback on the window's connection.
    std::optional<QByteArray> callWindow(const QString &callback)
    {
        // value(0) gives a null pointer for an empty list. A missing connection and a missing
        // reply both come back as nullopt, so callers can't tell them apart.
        MessageConnection *connection = host.server().connections().value(0);
        if (!connection)
            return std::nullopt;
        return await(connection->send(BackgroundHostCallbacks::channelName(callback), QByteArray()));
    }

    // Declaration order matters: the host and the messenger take the clock, and the messenger
    // takes the host's name. The name is read here, before SetUp starts the host, so it must be
    // known from construction.
    FakeClock clock;
    TestBackgroundHost host{clock};
    LocalSocketMessenger messenger{host.serverName(), clock};
};

TEST_F(ControllerTest, AsksOnceWhenMadeAndThenEveryMinute)
{
    // Set before the controller exists, because its first question goes out without being asked
    // for. The status still reads Closed just after construction, since no event has run that
    // could deliver the answer.
    host.open = true;
    BackgroundController controller(messenger, clock);
    EXPECT_EQ(controller.status(), BackgroundStatus::Closed);
    QSignalSpy changes(&controller, &BackgroundController::statusChanged);
    ASSERT_TRUE(waitForRequests(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.isOpened(); }, 5000));

    // One second short of the minute, so the count must stay at 1; the single second added below
    // completes the 60 and brings the second question.
    clock.advance(std::chrono::seconds(59));
    QCoreApplication::processEvents();
    EXPECT_EQ(host.requestCount(isOpenOperation), 1);

    host.open = false;
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(waitForRequests(2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.status() == BackgroundStatus::Closed; }, 5000));

    // The same answer again changes nothing and notifies nobody.
    clock.advance(std::chrono::seconds(60));
    ASSERT_TRUE(waitForRequests(3));
    QCoreApplication::processEvents();
    // Closed to Opened is one change and Opened to Closed the second; the third answer repeats
    // Closed and adds none.
    EXPECT_EQ(changes.count(), 2);
}

TEST(Controller, WithoutAHostTheStatusStaysClosedAndTheWatchdogGoesOn)
{
    FakeClock clock;
    QTemporaryDir dir;
    LocalSocketMessenger messenger(QDir(dir.path()).filePath(QStringLiteral("nobody")), clock);
    BackgroundController controller(messenger, clock);
    QSignalSpy changes(&controller, &BackgroundController::statusChanged);
    // Three watchdog intervals pass with nobody listening. Failed questions must neither escape
    // into the event loop nor signal a change, while the explicit isOpen call below does hand its
    // failure to the caller.
    clock.advance(std::chrono::minutes(3));
    QCoreApplication::processEvents();
    EXPECT_EQ(controller.status(), BackgroundStatus::Closed);
    EXPECT_EQ(changes.count(), 0);
    try {
        await(controller.isOpen());
        ADD_FAILURE() << "isOpen succeeded without a host";
    } catch (const PlatformException &error) {
        EXPECT_EQ(error.code(), QStringLiteral("channel-error"));
    }
}

TEST_F(ControllerTest, AnAnswerWithoutAValueClosesTheStatusAndFailsTheCaller)
{
    BackgroundController controller(messenger, clock);
    // Reaching Opened first makes the final Closed a real transition, not just the value the
    // controller started with.
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.isOpened(); }, 5000));
    host.open = std::nullopt;
    try {
        await(controller.isOpen());
        ADD_FAILURE() << "isOpen accepted an answer without a value";
    } catch (const BackgroundStateException &error) {
        EXPECT_STREQ(error.what(), "Service status is unknown.");
    }
    EXPECT_EQ(controller.status(), BackgroundStatus::Closed);
}

TEST_F(ControllerTest, AFailingHostClosesTheStatusAndTheCallerSeesTheFailure)
{
    BackgroundController controller(messenger, clock);
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.isOpened(); }, 5000));
    // From here on isOpen gets an error reply. The controller has to do two things with it: set
    // the status to Closed and still let the exception through to the caller.
    host.setFailure(isOpenOperation, QStringLiteral("E_DOWN"), "service crashed", ChannelValue());
    try {
        await(controller.isOpen());
        ADD_FAILURE() << "isOpen hid the host's failure";
    } catch (const PlatformException &error) {
        EXPECT_EQ(error.code(), QStringLiteral("E_DOWN"));
    }
    EXPECT_EQ(controller.status(), BackgroundStatus::Closed);
}

TEST_F(ControllerTest, TheHostsCallbacksSetTheStatus)
{
    host.open = false;
    BackgroundController controller(messenger, clock);
    // The first question also opens the connection that callWindow needs, and its answer leaves
    // the status Closed, so the change to Opened below can come from the callback alone.
    ASSERT_TRUE(waitForRequests(1));
    QCoreApplication::processEvents();
    EXPECT_EQ(controller.status(), BackgroundStatus::Closed);

    EXPECT_EQ(callWindow(QStringLiteral("afterOpening")), std::optional<QByteArray>(QByteArray::fromHex("0c00")));
    EXPECT_EQ(controller.status(), BackgroundStatus::Opened);
    EXPECT_EQ(callWindow(QStringLiteral("afterClosing")), std::optional<QByteArray>(QByteArray::fromHex("0c00")));
    EXPECT_EQ(controller.status(), BackgroundStatus::Closed);
}

TEST_F(ControllerTest, EnableAndDisablePollSwitchTheHost)
{
    BackgroundController controller(messenger, clock);
    await(controller.enablePoll());
    EXPECT_EQ(host.pollEnabled, std::optional<bool>(true));
    await(controller.disablePoll());
    EXPECT_EQ(host.pollEnabled, std::optional<bool>(false));
    // disablePoll has no operation of its own: it sends enablePoll with false, so both calls are
    // recorded under one name, in call order.
    const auto arguments = host.arguments(QStringLiteral("enablePoll"));
    ASSERT_EQ(arguments.size(), 2u);
    EXPECT_EQ(arguments[0], ChannelValue(ChannelValue::List{BooleanValue{true}}));
    EXPECT_EQ(arguments[1], ChannelValue(ChannelValue::List{BooleanValue{false}}));
}

TEST_F(ControllerTest, DisposeForgetsTheInstanceStopsTheWatchdogAndDropsTheCallbacks)
{
    BackgroundController &controller = BackgroundController::instance(messenger, clock);
    // A second request for the instance must return the same object, not a second controller with
    // its own watchdog.
    EXPECT_EQ(&BackgroundController::instance(messenger, clock), &controller);
    ASSERT_TRUE(waitForRequests(1));
    // QPointer becomes null when the object is destroyed. The test waits for that below because
    // the deletion may come some event loop turns after dispose().
    QPointer<BackgroundController> watched(&controller);

    controller.dispose();
    EXPECT_EQ(BackgroundController::existingInstance(), nullptr);
    clock.advance(std::chrono::minutes(5));
    QCoreApplication::processEvents();
    // A watchdog still running would have asked again during those five minutes.
    EXPECT_EQ(host.requestCount(isOpenOperation), 1);
    EXPECT_EQ(callWindow(QStringLiteral("afterOpening")), std::nullopt);
    EXPECT_TRUE(QTest::qWaitFor([&] { return watched.isNull(); }, 5000));

    // The next use makes a fresh controller that asks again.
    BackgroundController &fresh = BackgroundController::instance(messenger, clock);
    ASSERT_TRUE(waitForRequests(2));
    // The instance outlives a test unless disposed, and this one refers to the fixture's messenger
    // and clock, which are destroyed with the fixture.
    fresh.dispose();
}

TEST_F(ControllerTest, AControllerDeletedWhileItsQuestionIsOutIgnoresTheAnswer)
{
    // Hold keeps the question unanswered, so the controller can be destroyed while it is still
    // waiting for the reply.
    host.setMode(isOpenOperation, TestBackgroundHost::Mode::Hold);
    auto controller = std::make_unique<BackgroundController>(messenger, clock);
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.heldCount(isOpenOperation) == 1; }, 5000));
    controller.reset();
    host.releaseHeld(isOpenOperation);
    // The answer arrives for nobody; a later call on the same messenger still works.
    host.setMode(isOpenOperation, TestBackgroundHost::Mode::Normal);
    BackgroundHostApi api(messenger);
    EXPECT_EQ(await(api.isOpen()), BooleanValue{true});
}

} // namespace
