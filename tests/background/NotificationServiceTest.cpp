// The background poll against the test host and a loopback homeserver.

#include "TestBackgroundHost.h"

#include "LocalSocketMessenger.h"
#include "NotificationService.h"

#include <FakeClock.h>

#include <QHttpServer>
#include <QHttpServerResponse>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::background;
using quelt::background::test::TestBackgroundHost;

namespace {

// Drives NotificationService with a fake clock against the test host and a loopback homeserver
// whose list of entries each test edits. A tick of the clock starts a poll, which asks the host
// whether polling is on, gets the server and token from it, fetches the list, and asks the host to
// notify with the number of unread events not seen before. The tests then check three records: the
// host's notifications, the homeserver's request count and the service's set of seen ids. That set
// carries over from poll to poll, so the order of polls within a test matters.
struct Entry {
    QString eventId;
    bool read;
};

class NotificationServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The handler reads entries and status when a request arrives, so a test can change them
        // between polls without setting up the route again.
        server.route(QStringLiteral("/_matrix/client/v3/notifications"), [this](const QHttpServerRequest &request) {
            // Counted before the status is looked at, so requests answered with an error are
            // included.
            ++requests;
            authorization = request.value("authorization");
            QJsonArray list;
            for (const Entry &entry : entries) {
                list.append(QJsonObject{
                    {QStringLiteral("read"), entry.read},
                    {QStringLiteral("room_id"), QStringLiteral("!room:hs")},
                    {QStringLiteral("ts"), 1},
                    {QStringLiteral("actions"), QJsonArray{QStringLiteral("notify")}},
                    {QStringLiteral("event"), QJsonObject{{QStringLiteral("event_id"), entry.eventId},
                                                          {QStringLiteral("type"), QStringLiteral("m.room.message")}}},
                });
            }
            if (status != 200)
                return QHttpServerResponse(QByteArray("{\"errcode\":\"M_UNKNOWN_TOKEN\"}"),
                                           QHttpServerResponder::StatusCode(status));
            return QHttpServerResponse(QJsonObject{{QStringLiteral("notifications"), list}});
        });
        port = server.listen(QHostAddress::LocalHost, 0);
        ASSERT_NE(port, 0);
        ASSERT_TRUE(host.start());
        host.pollEnabled = true;
        host.auth = Auth{QStringLiteral("http://127.0.0.1:%1").arg(port), QStringLiteral("token-123")};
        // Starts the timer but fetches nothing yet: the first poll comes one interval later, which
        // leaves a test time to change the host or the entries.
        notifications.startPoll();
    }

    // Lets the poll timer fire once and waits for that poll to end.
    void pollOnce()
    {
        // The spy must exist before the clock moves, or a poll that ends quickly could signal
        // before anyone listens.
        QSignalSpy finished(&notifications, &NotificationService::pollFinished);
        clock.advance(NotificationService::pollInterval);
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() >= 1; }, 10000));
    }

    // Checks the fixed title and body of each notification along the way, so tests can compare
    // just the counts. A missing count becomes -1, which can't match a count of events.
    std::vector<qint64> notifiedCounts() const
    {
        std::vector<qint64> counts;
        for (const NotifyMessage &message : host.notified) {
            EXPECT_EQ(message.title, std::optional<QString>(QStringLiteral("Quelt")));
            EXPECT_EQ(message.body, std::optional<QString>(QStringLiteral("New message")));
            counts.push_back(message.count.value_or(-1));
        }
        return counts;
    }

    // Later members hold on to earlier ones, with the service under test last, so it is destroyed
    // before the host, messenger and network it uses.
    QHttpServer server;
    quint16 port = 0;
    std::vector<Entry> entries;
    int status = 200;
    int requests = 0;
    QByteArray authorization;

    FakeClock clock;
    TestBackgroundHost host{clock};
    LocalSocketMessenger messenger{host.serverName(), clock};
    BackgroundService service{messenger};
    QNetworkAccessManager network;
    NotificationService notifications{service, network, clock};
};

TEST_F(NotificationServiceTest, FreshUnreadNotificationsMakeOneNotifyWithTheirCount)
{
    // Four entries but a count of 3, because $read is already read.
    entries = {{"$a", false}, {"$b", false}, {"$c", false}, {"$read", true}};
    pollOnce();
    EXPECT_EQ(notifiedCounts(), std::vector<qint64>{3});
    EXPECT_EQ(authorization, QByteArray("Bearer token-123"));

    // Nothing new: nothing sent.
    pollOnce();
    EXPECT_EQ(notifiedCounts(), std::vector<qint64>{3});

    // One more unread arrives; a read one never counts.
    entries.push_back({"$d", false});
    entries.push_back({"$read2", true});
    pollOnce();
    EXPECT_EQ(notifiedCounts(), (std::vector<qint64>{3, 1}));
    // Read entries stay out of the seen set as well, so it holds the four unread ids and neither
    // $read nor $read2.
    EXPECT_EQ(notifications.seenEventIds(), (QSet<QString>{"$a", "$b", "$c", "$d"}));
}

TEST_F(NotificationServiceTest, ANotificationThatLeavesTheServersListLeavesTheSeenSet)
{
    entries = {{"$a", false}, {"$b", false}};
    pollOnce();
    entries = {{"$b", false}};
    pollOnce();
    // The set is cut down to what the server still lists, which keeps it from growing without end.
    // $b was seen before, so this poll notifies nothing.
    EXPECT_EQ(notifications.seenEventIds(), QSet<QString>{"$b"});
    EXPECT_EQ(notifiedCounts(), std::vector<qint64>{2});
    // Listed again later, it counts as fresh.
    entries = {{"$a", false}, {"$b", false}};
    pollOnce();
    // $b is still in the set and $a is fresh again, so the last poll reports 1 and not 2.
    EXPECT_EQ(notifiedCounts(), (std::vector<qint64>{2, 1}));
}

TEST_F(NotificationServiceTest, NothingIsFetchedWhileTheHostHasThePollSwitchedOff)
{
    entries = {{"$a", false}};
    // An unset flag has to count as off, the same as false.
    for (const std::optional<bool> enabled : {std::optional<bool>(false), std::optional<bool>()}) {
        host.pollEnabled = enabled;
        pollOnce();
    }
    // The poll must stop right after the flag, so the token isn't even asked for.
    EXPECT_EQ(host.requestCount(QStringLiteral("getAuth")), 0);
    EXPECT_EQ(requests, 0);
    EXPECT_TRUE(host.notified.empty());
}

TEST_F(NotificationServiceTest, MissingServerOrTokenFetchesNothing)
{
    entries = {{"$a", false}};
    // Copied first, because the loop replaces host.auth as a whole and the second case still needs
    // the real address.
    const QString url = *host.auth.homeserverUrl;
    for (const Auth &auth : {Auth{std::nullopt, QStringLiteral("t")}, Auth{url, std::nullopt}}) {
        host.auth = auth;
        pollOnce();
    }
    EXPECT_EQ(requests, 0);
    EXPECT_TRUE(host.notified.empty());
}

TEST_F(NotificationServiceTest, TheAddressIsResolvedAgainstTheHomeserverUrl)
{
    entries = {{"$a", false}};
    // With and without a trailing slash, the joined address must hit the same route; a doubled or
    // missing slash would miss it and leave the request count unchanged.
    for (const QString &base : {QStringLiteral("http://127.0.0.1:%1/").arg(port),
                                QStringLiteral("http://127.0.0.1:%1").arg(port)}) {
        host.auth.homeserverUrl = base;
        const int before = requests;
        pollOnce();
        EXPECT_EQ(requests, before + 1) << base.toStdString();
    }
}

TEST_F(NotificationServiceTest, AnErrorResponseNotifiesNothingAndThePollGoesOn)
{
    entries = {{"$a", false}};
    status = 401;
    pollOnce();
    EXPECT_TRUE(host.notified.empty());
    // A failed fetch must not mark anything as seen. Because $a stays unknown, the next good poll
    // still reports it with a count of 1.
    EXPECT_TRUE(notifications.seenEventIds().isEmpty());
    status = 200;
    pollOnce();
    EXPECT_EQ(notifiedCounts(), std::vector<qint64>{1});
}

TEST_F(NotificationServiceTest, AFailingHostEndsOnlyThatPoll)
{
    entries = {{"$a", false}};
    host.setFailure(QStringLiteral("isPollEnabled"), QStringLiteral("E_HOST"), "down", ChannelValue());
    pollOnce();
    // The polling flag has to be cleared on failure too; if it stayed set, the next tick would be
    // skipped as overlapping and the poll below would never finish.
    EXPECT_FALSE(notifications.isPolling());
    host.setMode(QStringLiteral("isPollEnabled"), TestBackgroundHost::Mode::Normal);
    pollOnce();
    EXPECT_EQ(notifiedCounts(), std::vector<qint64>{1});
}

TEST_F(NotificationServiceTest, ATickWhileAPollWaitsIsSkipped)
{
    entries = {{"$a", false}};
    host.setMode(QStringLiteral("isPollEnabled"), TestBackgroundHost::Mode::Hold);
    // The clock is moved directly because pollOnce would wait for an end that can't come while the
    // host holds the request.
    clock.advance(NotificationService::pollInterval);
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.heldCount(QStringLiteral("isPollEnabled")) == 1; }, 5000));
    EXPECT_TRUE(notifications.isPolling());
    // Another tick, well before the held request times out.
    clock.advance(NotificationService::pollInterval);
    QCoreApplication::processEvents();
    // The count is still 1, so the second tick started no poll beside the waiting one.
    EXPECT_EQ(host.requestCount(QStringLiteral("isPollEnabled")), 1);

    QSignalSpy finished(&notifications, &NotificationService::pollFinished);
    host.releaseHeld(QStringLiteral("isPollEnabled"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 10000));
    // One notification for the one poll: the skipped tick isn't made up for later.
    EXPECT_EQ(notifiedCounts(), std::vector<qint64>{1});
    EXPECT_FALSE(notifications.isPolling());
}

TEST_F(NotificationServiceTest, AHomeserverThatNeverAnswersEndsThePollAfterTheRequestTimeOut)
{
    // Accepts connections and says nothing.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    // The connection is accepted but no response ever comes, so the time-out is the one thing that
    // can end the fetch.
    host.auth.homeserverUrl = QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort());

    NotificationService::Options options;
    // The fake clock isn't moved after the tick, so this limit has to pass in real time; 300 ms
    // keeps the test short and well inside the ten-second wait.
    options.requestTimeout = std::chrono::milliseconds(300);
    NotificationService quick(service, network, clock, options);
    quick.startPoll();
    QSignalSpy finished(&quick, &NotificationService::pollFinished);
    // Both services tick; only the quick one's poll is awaited.
    clock.advance(NotificationService::pollInterval);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() >= 1; }, 10000));
    EXPECT_FALSE(quick.isPolling());
    EXPECT_TRUE(host.notified.empty());
}

TEST_F(NotificationServiceTest, ARedirectIsNotFollowedSoTheTokenStaysWithTheHomeserver)
{
    QHttpServer elsewhere;
    int reached = 0;
    // Stands for a second server that must not be contacted; a followed redirect would show up in
    // reached.
    elsewhere.route(QStringLiteral("/_matrix/client/v3/notifications"), [&](const QHttpServerRequest &) {
        ++reached;
        return QHttpServerResponse(QJsonObject{{QStringLiteral("notifications"), QJsonArray{}}});
    });
    const quint16 otherPort = elsewhere.listen(QHostAddress::LocalHost, 0);
    ASSERT_NE(otherPort, 0);
    QHttpServer redirecting;
    redirecting.route(QStringLiteral("/_matrix/client/v3/notifications"), [&](const QHttpServerRequest &) {
        // The redirect points to a valid route on the other port, so following it would work; a
        // count of 0 then means the service chose not to follow.
        QHttpServerResponse response(QHttpServerResponder::StatusCode::Found);
        response.setHeader("Location",
                           QStringLiteral("http://127.0.0.1:%1/_matrix/client/v3/notifications").arg(otherPort).toUtf8());
        return response;
    });
    const quint16 redirectPort = redirecting.listen(QHostAddress::LocalHost, 0);
    ASSERT_NE(redirectPort, 0);
    host.auth.homeserverUrl = QStringLiteral("http://127.0.0.1:%1").arg(redirectPort);

    pollOnce();
    // pollOnce returns after the poll has ended, so no later step of the same poll can still raise
    // this count.
    EXPECT_EQ(reached, 0);
    EXPECT_TRUE(host.notified.empty());
}

TEST(NotificationServiceParse, ReadsEventIdsAndReadFlagsAndRefusesOtherShapes)
{
    // Three entries go in and two come out: the last has no event and so no id, and is left out.
    // The second has no read flag and counts as unread.
    const auto parsed = NotificationService::parseNotifications(
        R"({"notifications":[{"read":true,"event":{"event_id":"$1"}},{"event":{"event_id":"$2"}},{"read":false}]})");
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_EQ(parsed[0].eventId, QStringLiteral("$1"));
    EXPECT_TRUE(parsed[0].read);
    EXPECT_EQ(parsed[1].eventId, QStringLiteral("$2"));
    EXPECT_FALSE(parsed[1].read);
    // The parser throws when the top level isn't an object, when notifications isn't an array, and
    // when the text isn't JSON. An incomplete entry is skipped, but a wrong overall shape is
    // refused.
    EXPECT_THROW(NotificationService::parseNotifications("[]"), std::runtime_error);
    EXPECT_THROW(NotificationService::parseNotifications("{\"notifications\":{}}"), std::runtime_error);
    EXPECT_THROW(NotificationService::parseNotifications("not json"), std::runtime_error);
}

} // namespace
