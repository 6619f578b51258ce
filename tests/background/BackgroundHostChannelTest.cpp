// The host API and callbacks over the local socket, against the test host.

#include "TestBackgroundHost.h"

#include "BackgroundHostApi.h"
#include "BackgroundHostCallbacks.h"
#include "LocalSocketMessenger.h"
#include "MessageCodecException.h"
#include "PlatformException.h"

#include <Await.h>
#include <FakeClock.h>

#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTest>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::background;
using quelt::background::test::TestBackgroundHost;
using quelt::test::await;

namespace {

// Tests BackgroundHostApi and BackgroundHostCallbacks over a real local socket, in both
// directions. Table tests walk TestBackgroundHost::operations(), run each one by name through
// callOperation and get the thrown PlatformException back as a value from failureOf. Calls that
// must stay pending run through recordFailure or recordIsOpen, whose outcome lands in an optional
// that the test watches while it steps the clock, releases held requests or stops the host.
// Another fixture replaces the host with a plain QLocalServer that answers with chosen bytes, and
// the last one reuses the normal host to call back into the window.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Runs one host API operation by name, for tables over every operation.
QCoro::Task<> callOperation(BackgroundHostApi &api, QString operation)
{
    // The operation name is taken by value, so it lives in the coroutine's frame across
    // suspensions. The api is a reference and has to outlive the task.
    if (operation == QLatin1String("enablePoll")) {
        const BooleanValue enabled{true};
        co_await api.enablePoll(enabled);
    } else if (operation == QLatin1String("isOpen")) {
        co_await api.isOpen();
    } else if (operation == QLatin1String("isPollEnabled")) {
        co_await api.isPollEnabled();
    } else if (operation == QLatin1String("getAuth")) {
        co_await api.getAuth();
    } else {
        // A name not matched above ends up here and is sent as notify, so a new operation needs a
        // branch of its own.
        const NotifyMessage message{QStringLiteral("Quelt"), QStringLiteral("New message"), 1};
        co_await api.notify(message);
    }
}

PlatformException failureOf(BackgroundHostApi &api, const QString &operation)
{
    // Turns the expected exception into a return value so that one test can check several fields.
    // Exceptions of another type pass through and fail the test by themselves.
    try {
        await(callOperation(api, operation));
    } catch (const PlatformException &error) {
        return error;
    }
    ADD_FAILURE() << operation.toStdString() << " did not fail";
    // Reached when the call succeeded. The failure is already recorded, and this placeholder lets
    // a loop over the operations go on to the next one.
    return PlatformException(QString());
}

QString channelErrorText(const QString &operation)
{
    // For isOpen the quoted channel ends in BackgroundHostApi.isOpen. The tests compare the whole
    // text, so the wording and the channel prefix are both fixed here.
    return QStringLiteral("Unable to establish connection on channel: \"dev.quelt.background.BackgroundHostApi.%1\".")
        .arg(operation);
}

// Runs an operation nobody awaits, recording the failure's code or the
// result. Everything comes in as parameters: a coroutine must not rely on
// the captures of a lambda that is gone once it first suspends.
QCoro::Task<> recordFailure(BackgroundHostApi *api, QString operation, std::optional<QString> *code)
{
    // A call that succeeds leaves code empty, so a test waiting for has_value() then runs into its
    // time limit. Both pointers must stay valid until the task ends.
    try {
        co_await callOperation(*api, operation);
    } catch (const PlatformException &error) {
        *code = error.code();
    }
}

// The result stays empty until the reply arrives, so has_value() means answered, even when the
// answer itself carries a null value.
QCoro::Task<> recordIsOpen(BackgroundHostApi *api, std::optional<BooleanValue> *result)
{
    *result = co_await api->isOpen();
}

class HostChannelTest : public ::testing::Test {
protected:
    // The messenger is built before the host listens, so it can't depend on a connection at
    // construction; the first call has to find the server.
    void SetUp() override { ASSERT_TRUE(host.start()); }

    FakeClock clock;
    TestBackgroundHost host{clock};
    LocalSocketMessenger messenger{host.serverName(), clock};
    BackgroundHostApi api{messenger};
};

TEST_F(HostChannelTest, EveryOperationRoundTrips)
{
    host.open = true;
    host.pollEnabled = true;
    // Set directly on the host, so the reads below compare what crossed the socket with the
    // original values.
    host.auth = Auth{QStringLiteral("https://matrix.example.org"), QStringLiteral("secret-token")};

    EXPECT_EQ(await(api.isOpen()), BooleanValue{true});
    EXPECT_EQ(await(api.isPollEnabled()), BooleanValue{true});
    EXPECT_EQ(await(api.getAuth()), host.auth);

    await(api.enablePoll(BooleanValue{false}));
    // The write has to reach the host's own state, and the next read has to bring it back over the
    // channel, which covers both directions for false as well as true.
    EXPECT_EQ(host.pollEnabled, std::optional<bool>(false));
    EXPECT_EQ(await(api.isPollEnabled()), BooleanValue{false});
    ASSERT_EQ(host.arguments(QStringLiteral("enablePoll")).size(), 1u);
    EXPECT_EQ(host.arguments(QStringLiteral("enablePoll"))[0], ChannelValue(ChannelValue::List{BooleanValue{false}}));
    // Operations without arguments send a null request.
    EXPECT_TRUE(host.arguments(QStringLiteral("isOpen"))[0].isNull());

    const NotifyMessage message{QStringLiteral("Quelt"), QStringLiteral("New message"), 3};
    await(api.notify(message));
    ASSERT_EQ(host.notified.size(), 1u);
    EXPECT_EQ(host.notified[0], message);

    // One connection carried all of it.
    EXPECT_EQ(host.server().connections().size(), 1);
}

TEST_F(HostChannelTest, ValuesTheHostLeavesEmptyArriveAsNull)
{
    host.open = false;
    host.auth = Auth{std::nullopt, QStringLiteral("t")};
    EXPECT_EQ(await(api.isOpen()), BooleanValue{false});
    EXPECT_EQ(await(api.getAuth()), (Auth{std::nullopt, QStringLiteral("t")}));
    // The host still answers here, but the value inside the answer is empty. That is a valid
    // BooleanValue without a value, unlike a null result in place of the answer, which fails with
    // null-error in a later test.
    host.open = std::nullopt;
    EXPECT_EQ(await(api.isOpen()), BooleanValue{});
}

TEST(HostChannel, WithoutAHostEveryOperationFailsWithChannelError)
{
    FakeClock clock;
    QTemporaryDir dir;
    // The path lies in a fresh temporary directory, so no server can be listening there.
    LocalSocketMessenger messenger(QDir(dir.path()).filePath(QStringLiteral("nobody")), clock);
    BackgroundHostApi api(messenger);
    for (const QString &operation : TestBackgroundHost::operations()) {
        const PlatformException error = failureOf(api, operation);
        EXPECT_EQ(error.code(), QStringLiteral("channel-error"));
        EXPECT_EQ(error.message(), std::optional<QString>(channelErrorText(operation)));
        EXPECT_TRUE(error.details().isNull());
    }
}

TEST_F(HostChannelTest, AChannelWithoutAHandlerFailsWithChannelError)
{
    for (const QString &operation : TestBackgroundHost::operations()) {
        // The host is running and connected, yet the caller gets the same code and text as with no
        // host at all; callers can't tell the two cases apart.
        host.setMode(operation, TestBackgroundHost::Mode::NoHandler);
        const PlatformException error = failureOf(api, operation);
        EXPECT_EQ(error.code(), QStringLiteral("channel-error")) << operation.toStdString();
        EXPECT_EQ(error.message(), std::optional<QString>(channelErrorText(operation)));
    }
}

TEST_F(HostChannelTest, AFailureReplyReachesTheCallerWithItsCodeMessageAndDetails)
{
    for (const QString &operation : TestBackgroundHost::operations()) {
        // The details are a list mixing a number and a text, so the test shows that nested values
        // survive the trip, not just plain strings.
        host.setFailure(operation, QStringLiteral("E_HOST"), "it broke", ChannelValue::List{1, "two"});
        const PlatformException error = failureOf(api, operation);
        EXPECT_EQ(error.code(), QStringLiteral("E_HOST"));
        EXPECT_EQ(error.message(), std::optional<QString>(QStringLiteral("it broke")));
        EXPECT_EQ(error.details(), ChannelValue(ChannelValue::List{1, "two"}));
    }
    // A null message must arrive as no message, which the caller can tell from an empty text.
    host.setFailure(QStringLiteral("isOpen"), QStringLiteral("E_QUIET"), ChannelValue(), ChannelValue());
    const PlatformException quiet = failureOf(api, QStringLiteral("isOpen"));
    EXPECT_EQ(quiet.code(), QStringLiteral("E_QUIET"));
    EXPECT_FALSE(quiet.message().has_value());
}

TEST_F(HostChannelTest, ANullResultFailsOnlyWhereAResultIsRequired)
{
    for (const QString &operation : TestBackgroundHost::operations())
        host.setMode(operation, TestBackgroundHost::Mode::NullResult);
    // These three operations return a value, so a null result is an error for them. The two at the
    // end return nothing and accept the same null reply as success.
    for (const QString &operation : {QStringLiteral("isOpen"), QStringLiteral("isPollEnabled"),
                                     QStringLiteral("getAuth")}) {
        const PlatformException error = failureOf(api, operation);
        EXPECT_EQ(error.code(), QStringLiteral("null-error"));
        EXPECT_EQ(error.message(),
                  std::optional<QString>(QStringLiteral("Host platform returned null value for non-null return value.")));
    }
    EXPECT_NO_THROW(await(callOperation(api, QStringLiteral("enablePoll"))));
    EXPECT_NO_THROW(await(callOperation(api, QStringLiteral("notify"))));
}

TEST_F(HostChannelTest, AnAnswerThatNeverComesTimesOutAsChannelError)
{
    host.setMode(QStringLiteral("isOpen"), TestBackgroundHost::Mode::Hold);
    std::optional<QString> code;
    // QCoro tasks start when they are called, so the request is on its way before anything awaits
    // it. Awaiting it here would block the test from moving the clock.
    auto running = recordFailure(&api, QStringLiteral("isOpen"), &code);
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.heldCount(QStringLiteral("isOpen")) == 1; }, 5000));
    // 9,999 ms leaves the call pending and one more makes 10,000, which fixes the limit at exactly
    // ten seconds on the fake clock.
    clock.advance(std::chrono::milliseconds(9'999));
    QCoreApplication::processEvents();
    EXPECT_FALSE(code.has_value());
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return code.has_value(); }, 5000));
    EXPECT_EQ(code, QStringLiteral("channel-error"));
    // The late answer is dropped and the connection stays usable.
    host.releaseHeld(QStringLiteral("isOpen"));
    // The mode goes back to Normal only after the late answer is released, so the next call gets
    // its own fresh answer and shows that the old one wasn't taken for it.
    host.setMode(QStringLiteral("isOpen"), TestBackgroundHost::Mode::Normal);
    EXPECT_EQ(await(api.isOpen()), BooleanValue{true});
}

TEST_F(HostChannelTest, RepliesFindTheirRequestsWhateverTheirOrder)
{
    host.setMode(QStringLiteral("isOpen"), TestBackgroundHost::Mode::Hold);
    host.auth = Auth{QStringLiteral("https://hs"), QStringLiteral("t")};
    std::optional<BooleanValue> open;
    // This request goes out first but is answered last. If replies were matched by arrival order,
    // the getAuth reply would complete this call.
    auto first = recordIsOpen(&api, &open);
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.heldCount(QStringLiteral("isOpen")) == 1; }, 5000));
    // The second request is answered while the first still waits.
    EXPECT_EQ(await(api.getAuth()), host.auth);
    EXPECT_FALSE(open.has_value());
    host.releaseHeld(QStringLiteral("isOpen"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return open.has_value(); }, 5000));
    EXPECT_EQ(open, BooleanValue{true});
}

TEST_F(HostChannelTest, AHostThatGoesAwayFailsThePendingCallAndIsFoundAgainWhenBack)
{
    host.setMode(QStringLiteral("getAuth"), TestBackgroundHost::Mode::Hold);
    std::optional<QString> code;
    auto running = recordFailure(&api, QStringLiteral("getAuth"), &code);
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.heldCount(QStringLiteral("getAuth")) == 1; }, 5000));
    // Stopping the host has to fail the waiting call by itself: the fake clock isn't moved, so the
    // ten-second time-out can't be what ends it.
    host.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return code.has_value(); }, 5000));
    EXPECT_EQ(code, QStringLiteral("channel-error"));
    // A new call made while the host is down fails too, without leaving the messenger stuck for
    // the restart below.
    EXPECT_EQ(failureOf(api, QStringLiteral("isOpen")).code(), QStringLiteral("channel-error"));

    host.setMode(QStringLiteral("getAuth"), TestBackgroundHost::Mode::Normal);
    ASSERT_TRUE(host.start());
    // The same messenger and api are used again, so the new connection must be made on demand by
    // this call.
    EXPECT_EQ(await(api.isOpen()), BooleanValue{true});
}

TEST_F(HostChannelTest, AHandlerThatCannotReadARequestAnswersNothingAndTheHostGoesOn)
{
    const QString channel = BackgroundHostApi::channelName(QStringLiteral("notify"));
    const QByteArray garbage = QByteArray::fromHex("0c05ff");
    // Raw bytes go straight through the messenger, bypassing the encoding BackgroundHostApi would
    // do. The missing reply comes back as nullopt, and the next call shows that the host still
    // serves requests.
    EXPECT_EQ(await(messenger.send(channel, garbage)), std::nullopt);
    EXPECT_EQ(await(api.isOpen()), BooleanValue{true});
}

TEST_F(HostChannelTest, TheSocketIsReachableOnlyByItsUser)
{
    // The check reads file permissions, so it relies on the local socket being a file, as it is on
    // Unix systems.
    const QFileInfo socket(host.server().fullServerName());
    ASSERT_TRUE(socket.exists());
    // Masks out the owner's bits: the test demands that group and others have none of theirs, and
    // says nothing about what the owner may do.
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                        QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_EQ(socket.permissions() & others, QFileDevice::Permissions());
}

// --- a host that speaks garbage ---

class RogueHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        name = QDir(dir.path()).filePath(QStringLiteral("rogue"));
        ASSERT_TRUE(server.listen(name));
        // Replies to whatever it receives with the bytes in answer. They are read when the request
        // arrives, so a test has to set them before it makes the call.
        QObject::connect(&server, &QLocalServer::newConnection, [this] {
            while (QLocalSocket *socket = server.nextPendingConnection()) {
                // Passing the socket as the context object ties the handler to the socket's
                // lifetime, so it can't run after the socket is gone.
                QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
                    const QByteArray request = socket->readAll();
                    // Answer with the frame the test chose, echoing the request's id.
                    QByteArray reply = answer;
                    // The id takes up bytes 5 to 8, after four length bytes and one kind byte. It
                    // must match the request, or the reply would belong to no pending call and the
                    // test would be left waiting. Answers shorter than nine bytes have no full id
                    // and go out unchanged.
                    if (reply.size() >= 9 && request.size() >= 9 && echoId)
                        reply.replace(5, 4, request.mid(5, 4));
                    socket->write(reply);
                });
            }
        });
    }

    PlatformException failure()
    {
        return failureOf(api, QStringLiteral("isOpen"));
    }

    QTemporaryDir dir;
    QString name;
    QLocalServer server;
    QByteArray answer;
    bool echoId = true;
    FakeClock clock;
    LocalSocketMessenger messenger{QString(), clock};
    BackgroundHostApi api{messenger};
};

TEST_F(RogueHostTest, MalformedFramesDropTheConnectionAsChannelError)
{
    // The length is written low byte first and counts what follows it: the last frame says 6 and
    // carries six more bytes, so its kind is the one thing wrong with it. The middle frame is six
    // bytes in all, too short for the id echo.
    const std::pair<const char *, QByteArray> cases[] = {
        {"over-long frame", hex("ffffff7f 02 00000000 01")},
        {"frame shorter than its header", hex("02000000 0200")},
        {"unknown frame kind", hex("06000000 07 00000000 00")},
    };
    for (const auto &[label, bytes] : cases) {
        // Each case gets its own messenger, so a connection dropped by one bad frame can't affect
        // the next.
        LocalSocketMessenger rogueMessenger(name, clock);
        BackgroundHostApi rogueApi(rogueMessenger);
        answer = bytes;
        try {
            await(rogueApi.isOpen());
            ADD_FAILURE() << label << " was accepted";
        } catch (const PlatformException &error) {
            EXPECT_EQ(error.code(), QStringLiteral("channel-error")) << label;
        }
        // The error alone isn't enough: after a malformed frame the rest of the stream can't be
        // trusted to start at a frame boundary, so the connection must be closed too.
        EXPECT_FALSE(rogueMessenger.isConnected()) << label;
    }
}

TEST_F(RogueHostTest, AReplyThatCannotBeReadIsRefused)
{
    // Unlike the malformed frames above, these are delivered as replies to the waiting call and
    // break while their content is read. That is why the caller gets a MessageCodecException here
    // and not a PlatformException with channel-error.
    const std::pair<const char *, QByteArray> cases[] = {
        {"truncated text", hex("0a000000 02 00000000 01 0c01 0705 5175")},
        {"reply that is not a list", hex("07000000 02 00000000 01 01")},
        {"unknown tag", hex("09000000 02 00000000 01 0c01 8400")},
        {"result of another type", hex("0b000000 02 00000000 01 0c01 80 0c02 0000")},
        {"failure without a text code", hex("0a000000 02 00000000 01 0c03 01 00 00")},
    };
    for (const auto &[label, bytes] : cases) {
        LocalSocketMessenger rogueMessenger(name, clock);
        BackgroundHostApi rogueApi(rogueMessenger);
        answer = bytes;
        EXPECT_THROW(await(rogueApi.isOpen()), MessageCodecException) << label;
    }
}

// --- callbacks to the window side ---

class RecordingCallbacks : public BackgroundHostCallbacks {
public:
    void afterOpening() override
    {
        // Counted before the failure is thrown, so a callback that fails still shows that it was
        // run.
        ++opened;
        if (failWith)
            failWith();
    }
    void afterClosing() override { ++closed; }

    int opened = 0;
    int closed = 0;
    // Empty by default, in which case afterOpening succeeds; a test fills it with a function that
    // throws.
    std::function<void()> failWith;
};

// Adds the host-to-window direction to the ordinary channel fixture; its api serves mainly to open
// the connection that the host then calls back on.
class CallbacksTest : public HostChannelTest {
protected:
    // The host calls a callback on the window's connection.
    std::optional<QByteArray> callWindow(const QString &callback)
    {
        // The host can't dial the window, so there is nothing to call on until the window has
        // connected. One isOpen call makes it do so, and later calls reuse that connection.
        if (host.server().connections().isEmpty())
            await(api.isOpen());
        MessageConnection *connection = host.server().connections().value(0);
        if (!connection)
            return std::nullopt;
        return await(connection->send(BackgroundHostCallbacks::channelName(callback), QByteArray()));
    }

    RecordingCallbacks callbacks;
};

TEST_F(CallbacksTest, EachCallbackRunsAndAnswersWithAnEmptyList)
{
    // Registers the handlers on the messenger that also carries the window's own calls, so both
    // directions share one connection.
    BackgroundHostCallbacks::setUp(messenger, &callbacks);
    EXPECT_EQ(callWindow(QStringLiteral("afterOpening")), std::optional<QByteArray>(hex("0c00")));
    EXPECT_EQ(callbacks.opened, 1);
    EXPECT_EQ(callWindow(QStringLiteral("afterClosing")), std::optional<QByteArray>(hex("0c00")));
    EXPECT_EQ(callbacks.closed, 1);
}

TEST_F(CallbacksTest, AFailingCallbackAnswersWithCodeMessageAndDetails)
{
    BackgroundHostCallbacks::setUp(messenger, &callbacks);
    const StandardMessageCodec codec;

    // An ordinary exception has no code or details, so it is reported under the code "error" with
    // its what() text and a null in the third place.
    callbacks.failWith = [] { throw std::runtime_error("no window"); };
    EXPECT_EQ(codec.decodeMessage(callWindow(QStringLiteral("afterOpening")).value_or(QByteArray())),
              ChannelValue(ChannelValue::List{"error", "no window", ChannelValue()}));

    // A PlatformException keeps its own three fields: E_UI, busy and 7 come back unchanged and in
    // that order.
    callbacks.failWith = [] { throw PlatformException(QStringLiteral("E_UI"), QStringLiteral("busy"), 7); };
    EXPECT_EQ(codec.decodeMessage(callWindow(QStringLiteral("afterOpening")).value_or(QByteArray())),
              ChannelValue(ChannelValue::List{"E_UI", "busy", 7}));
}

TEST_F(CallbacksTest, RemovedCallbacksGiveTheHostNoReply)
{
    BackgroundHostCallbacks::setUp(messenger, &callbacks);
    // Setting up again with a null pointer removes the handlers. The host then gets no reply at
    // all, which differs from the error list a failing callback sends.
    BackgroundHostCallbacks::setUp(messenger, nullptr);
    EXPECT_EQ(callWindow(QStringLiteral("afterOpening")), std::nullopt);
    EXPECT_EQ(callbacks.opened, 0);
}

} // namespace
