// The background executable as the host starts it: a separate process that
// finds the host's socket, polls a loopback homeserver and asks the host to
// raise a notification.

#include "TestBackgroundHost.h"

#include <Clock.h>

#include <QHttpServer>
#include <QHttpServerResponse>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::background;
using quelt::background::test::TestBackgroundHost;

namespace {

// Starts the real background executable and follows one poll from end to end: it asks the host for
// its settings, fetches from a loopback homeserver with the host's token, and reports the unread
// count back. The homeserver and the host both run on this process's event loop, so the child gets
// its answers while the test waits in qWaitFor.
QJsonObject unread(const QString &eventId)
{
    return QJsonObject{{QStringLiteral("read"), false},
                       {QStringLiteral("room_id"), QStringLiteral("!r:hs")},
                       {QStringLiteral("event"), QJsonObject{{QStringLiteral("event_id"), eventId}}}};
}

TEST(BackgroundProcess, PollsTheHomeserverTheHostNamesAndNotifiesTheHost)
{
    QHttpServer homeserver;
    QByteArray authorization;
    homeserver.route(QStringLiteral("/_matrix/client/v3/notifications"), [&](const QHttpServerRequest &request) {
        authorization = request.value("authorization");
        return QHttpServerResponse(QJsonObject{
            {QStringLiteral("notifications"), QJsonArray{unread(QStringLiteral("$1")), unread(QStringLiteral("$2"))}}});
    });
    // Port 0 lets the system pick a free one, which the host then hands out in its auth.
    const quint16 port = homeserver.listen(QHostAddress::LocalHost, 0);
    ASSERT_NE(port, 0);

    // The child process keeps its own time, which a fake clock here couldn't move, so this test
    // waits in real time.
    TestBackgroundHost host(Clock::system());
    ASSERT_TRUE(host.start());
    host.pollEnabled = true;
    host.auth = Auth{QStringLiteral("http://127.0.0.1:%1/").arg(port), QStringLiteral("process-token")};

    QProcess background;
    background.setProcessChannelMode(QProcess::ForwardedChannels);
    background.start(QStringLiteral(QUELT_BACKGROUND_EXECUTABLE),
                     {QStringLiteral("--host-socket"), host.serverName()});
    ASSERT_TRUE(background.waitForStarted(10000));

    // The first poll runs one interval after the start.
    const bool notified = QTest::qWaitFor([&] { return !host.notified.empty(); }, 20000);
    // The child is stopped before the assertion, since a failed ASSERT returns at once and would
    // skip this.
    background.kill();
    background.waitForFinished(10000);
    ASSERT_TRUE(notified);
    // Two unread events make one notification with a count of 2.
    EXPECT_EQ(host.notified[0], (NotifyMessage{QStringLiteral("Quelt"), QStringLiteral("New message"), 2}));
    EXPECT_EQ(authorization, QByteArray("Bearer process-token"));
}

} // namespace
