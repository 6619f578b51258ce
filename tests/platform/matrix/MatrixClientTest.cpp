/*
 * Drives a MatrixClient from sign-in to disposal against a scripted server and a clock moved by
 * hand, and checks both what the client sends and what state it ends in. A test queues canned
 * answers by path, starts a call or the sync loop, and the transport hands each request to the
 * route table; a request that finds no answer stays open until the test finishes it. Answers
 * therefore have to be queued before the request that should take them goes out. Clients made
 * within one test share the answers, the request log, the clock and the store file, which is why
 * looped tests count requests relative to a number taken earlier.
 */
#include "FakeClock.h"
#include "ClientInternals.h"
#include "FakeTransport.h"
#include "MatrixClient.h"
#include "SyncFixture.h"
#include "TaskRunner.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>

using namespace std::chrono_literals;
using namespace quelt::matrix;
using namespace quelt::matrix::test;

namespace {

// Routes requests by path to queues of canned answers; a path with an empty
// queue stays pending.
class Server {
public:
    // Answers to one path are used up in the order they were queued, so a failure queued before a
    // success makes the first request fail and its retry succeed.
    void on(const QString &pathPart, Canned answer) { m_routes[pathPart].push_back(std::move(answer)); }
    void onJson(const QString &pathPart, int status, const QJsonObject &body) { on(pathPart, Canned::json(status, body)); }

    // The longest matching path part with an answer left wins. With "/account_data/" and
    // "/account_data/m.direct" both queued, a write of m.direct takes the second route's answer,
    // and falls back to the first route only once the second is used up.
    std::optional<Canned> answer(const HttpRequest &request)
    {
        const QString path = request.url.path();
        QString best;
        // Used-up routes stay in the map with an empty queue, so emptiness has to be part of the
        // test; otherwise a long drained route would hide a shorter one that still has answers.
        // Between parts of equal length the first in key order stays, because the comparison is
        // strict.
        for (auto it = m_routes.begin(); it != m_routes.end(); ++it)
            if (path.contains(it.key()))
                if (it.key().size() > best.size() && !it.value().empty())
                    best = it.key();
        // An empty result doubles as "nothing matched". A route registered under an empty part
        // could not win either, since its length of 0 is not greater than the starting length of
        // 0.
        if (best.isEmpty())
            return std::nullopt;
        auto &queue = m_routes[best];
        // The answer is copied out before the pop, because front() is a reference into the element
        // that pop_front() destroys.
        Canned canned = queue.front();
        queue.pop_front();
        return canned;
    }

private:
    QMap<QString, std::deque<Canned>> m_routes;
};

// Keeps the login from starting the loop. A loop running from the sign-in on would take "/sync"
// answers meant for a later step and upset the request counts, so tests with this configuration
// call startSync() or oneShotSync() themselves.
MatrixClientConfig manualSync()
{
    MatrixClientConfig config;
    config.startSyncAfterLogin = false;
    return config;
}

// GoogleTest builds a new fixture for each test, so the store file, the clock, the queued answers
// and the request log start fresh every time. Only clients created inside the same test see each
// other's traces.
class MatrixClientTest : public ::testing::Test {
protected:
    // The callback reads m_server through this, so m_server is declared before m_transport: it
    // exists before the transport can ask it and outlives the transport on destruction.
    MatrixClientTest()
        : m_transport([this](const HttpRequest &r) { return m_server.answer(r); })
    {
    }

    // With a store, each call opens the same file with the same key, so a second client made after
    // the first is gone behaves like a restarted program. Without one the client gets a null store
    // and keeps its state in memory only.
    std::unique_ptr<MatrixClient> makeClient(bool withStore = true, MatrixClientConfig config = {})
    {
        std::shared_ptr<MatrixStore> store;
        if (withStore)
            store = MatrixStore::open(m_dir.filePath("client.db"), QStringLiteral("key"));
        config.clientName = QStringLiteral("test");
        auto client = std::make_unique<MatrixClient>(config, m_transport, m_clock, store);
        client->setHomeserver(QUrl(QStringLiteral("http://127.0.0.1:9")));
        return client;
    }

    // Queues its own login answer and runs the login to its end. The user "@me:example.org", the
    // token "tok" and the device "DEV" are what later checks compare with. Under the default
    // configuration this also starts the sync loop, so a "/sync" answer has to be queued first.
    void signIn(MatrixClient &client)
    {
        m_server.onJson("/login", 200, {{"user_id", "@me:example.org"}, {"access_token", "tok"}, {"device_id", "DEV"}});
        runTask(client.loginWithPassword("me", "pw", "Quelt: test"));
    }

    // Declared first and so destroyed last, after the other members; the directory and the store
    // file in it are removed with it.
    QTemporaryDir m_dir;
    // Waits inside the client are measured on this clock and end when a test calls advance(), so
    // an hour's pause costs no real time. The timeouts given to QSignalSpy::wait() and qWaitFor()
    // are real time and merely bound how long a test may hang.
    quelt::FakeClock m_clock;
    Server m_server;
    FakeTransport m_transport;
    SyncFixture m_fixture;
};

TEST_F(MatrixClientTest, PasswordLoginSendsUserIdentifierAndRestartShowsStoredRoomsBeforeTheNetwork)
{
    {
        // The inner scope ends the first client before the second one opens the same store file.
        auto client = makeClient();
        QSignalSpy states(client.get(), &MatrixClient::loginStateChanged);
        // Queued before the sign-in, because this client has the default configuration and its
        // loop asks as soon as the login succeeds.
        m_server.on("/sync", Canned{200, m_fixture.initialSync(3, 5, 3), {}, false});
        signIn(*client);
        const auto login = bodyOf(m_transport.requestsTo("/login").first());
        EXPECT_EQ(login.value("type").toString(), "m.login.password");
        EXPECT_EQ(login.value("identifier").toObject(), (QJsonObject{{"type", "m.id.user"}, {"user", "me"}}));
        EXPECT_EQ(login.value("password").toString(), "pw");
        EXPECT_EQ(login.value("initial_device_display_name").toString(), "Quelt: test");
        const auto loginRequest = m_transport.requestsTo("/login").first();
        // No token exists yet when the login is sent, so the request must not carry an
        // Authorization header at all, not even an empty one.
        for (const auto &header : loginRequest.headers)
            EXPECT_NE(header.first, QByteArray("Authorization"));
        EXPECT_TRUE(client->isLoggedIn());
        EXPECT_EQ(client->userId(), "@me:example.org");
        EXPECT_EQ(states.size(), 1);
        // The loop started by the login: first sync returns at once.
        QSignalSpy synced(client.get(), &MatrixClient::synced);
        ASSERT_TRUE(synced.wait(10'000));
        EXPECT_EQ(client->rooms().size(), 3);
        EXPECT_EQ(client->syncToken(), "s1");
    }
    // Counted once the first client is gone, since its loop may have sent a further sync after the
    // first answer. Whatever is added from here on comes from the restarted client.
    const auto before = m_transport.requests().size();
    auto restarted = makeClient();
    EXPECT_FALSE(restarted->areRoomsLoaded());
    // Without a sync the store is the only source, so the rooms, the token, the access token and
    // the direct chat partner checked below must all have been written by the first client.
    runTask(restarted->init(/*startSync=*/false));
    EXPECT_TRUE(restarted->areRoomsLoaded());
    EXPECT_EQ(m_transport.requests().size(), before) << "nothing was asked of the server";
    EXPECT_TRUE(restarted->isLoggedIn());
    EXPECT_EQ(quelt::matrix::ClientInternals::accessToken(*restarted), "tok");
    ASSERT_EQ(restarted->rooms().size(), 3);
    EXPECT_EQ(restarted->room(SyncFixture::roomId(1))->name(), "Room 1");
    EXPECT_EQ(restarted->syncToken(), "s1");
    EXPECT_EQ(restarted->directChatPartner(SyncFixture::roomId(0)), SyncFixture::memberId(1));
}

TEST_F(MatrixClientTest, SyncLoopBacksOffAndHonoursRetryAfter)
{
    MatrixClientConfig config;
    config.startSyncAfterLogin = false;
    auto client = makeClient(false, config);
    signIn(*client);
    // The three answers are taken in turn: the 500 at 0 ms, the 429 at 1000 ms after the first
    // back-off, and the 200 at 1000 + 7000 = 8000 ms after the wait the server asked for.
    m_server.onJson("/sync", 500, {{"errcode", "M_UNKNOWN"}});
    m_server.onJson("/sync", 429, {{"errcode", "M_LIMIT_EXCEEDED"}, {"retry_after_ms", 7000}});
    m_server.on("/sync", Canned{200, m_fixture.initialSync(1, 1, 2), {}, false});
    QSignalSpy failures(client.get(), &MatrixClient::syncFailed);
    QSignalSpy synced(client.get(), &MatrixClient::synced);
    auto syncRequests = [&] { return m_transport.requestsTo("/sync").size(); };

    client->startSync();
    drainEvents();
    EXPECT_EQ(syncRequests(), 1);
    EXPECT_EQ(failures.size(), 1);
    // Stopping 1 ms short and then adding the last one pins the wait exactly: 999 ms must not
    // bring a request, 1000 ms must. The server's wait is checked the same way with 6999 + 1.
    m_clock.advance(999ms);
    drainEvents();
    EXPECT_EQ(syncRequests(), 1) << "first retry waits a second";
    m_clock.advance(1ms);
    drainEvents();
    EXPECT_EQ(syncRequests(), 2);
    EXPECT_EQ(failures.size(), 2);
    m_clock.advance(6999ms);
    drainEvents();
    EXPECT_EQ(syncRequests(), 2) << "the server's retry_after_ms is respected";
    m_clock.advance(1ms);
    drainEvents();
    EXPECT_EQ(syncRequests(), 3);
    // wait() only notices a signal that arrives after it is called, so the count is looked at
    // first in case the answer was already applied during drainEvents().
    ASSERT_TRUE(synced.size() == 1 || synced.wait(10'000));
    EXPECT_EQ(client->syncToken(), "s1");
    // The next request carries the token and a long poll.
    drainEvents();
    // A success is followed by the next request without any advance of the clock. Nothing is
    // queued for this fourth request, so it stays open as a long poll would.
    ASSERT_GE(syncRequests(), 4);
    const QUrlQuery query(m_transport.requestsTo("/sync").last().url);
    EXPECT_EQ(query.queryItemValue("since"), "s1");
    EXPECT_EQ(query.queryItemValue("timeout"), "30000");
    client->stopSync();
}

// A server that answers at once without news (its long poll ignored) is
// asked again only after a floor; answers with news are followed at once.
TEST_F(MatrixClientTest, SyncLoopKeepsAFloorAfterAnswersWithoutNews)
{
    auto client = makeClient(false, manualSync());
    signIn(*client);
    // The first answer brings a room and is followed at once. The second only moves the token to
    // "s2", so the request that would fetch "s3" has to wait for the floor.
    m_server.on("/sync", Canned{200, m_fixture.initialSync(1, 1, 2), {}, false});
    for (const char *token : {"s2", "s3"})
        m_server.onJson("/sync", 200, {{"next_batch", token}});
    auto syncRequests = [&] { return m_transport.requestsTo("/sync").size(); };
    QSignalSpy synced(client.get(), &MatrixClient::synced);
    client->startSync();
    ASSERT_TRUE(QTest::qWaitFor([&] { return synced.size() == 2; }, 10'000));
    // Gives a wrongly sent third request the chance to show up before the count is checked.
    drainEvents();
    EXPECT_EQ(syncRequests(), 2) << "an answer without news was followed at once";
    // manualSync() leaves minSyncInterval at its default, so a default configuration yields the
    // value this client uses.
    m_clock.advance(MatrixClientConfig().minSyncInterval - 1ms);
    drainEvents();
    EXPECT_EQ(syncRequests(), 2);
    m_clock.advance(1ms);
    ASSERT_TRUE(QTest::qWaitFor([&] { return client->syncToken() == "s3"; }, 10'000))
        << "the answer after the floor was not asked for";
    // The count can be exact, because the "s3" answer brings no news either and holds back a
    // fourth request until the clock moves again.
    EXPECT_EQ(syncRequests(), 3);
    client->stopSync();
}

// A join is known as under way from its request to the server's answer, a
// refused one as well, so an invitation's row can say so meanwhile.
TEST_F(MatrixClientTest, AJoinIsUnderWayUntilTheServerAnswers)
{
    auto client = makeClient(false, manualSync());
    signIn(*client);
    const QString roomId = QStringLiteral("!invited:example.org");
    QSignalSpy changes(client.get(), &MatrixClient::joiningChanged);
    // The refusal comes first and the same room is then joined again, so the second round also
    // shows that a failed join leaves no mark that would block or falsify the next one.
    for (const int status : {403, 200}) {
        SCOPED_TRACE(status);
        changes.clear();
        auto join = client->joinRoom(roomId);
        drainEvents();
        // No answer is queued for the join, so its request stays open and the state in between can
        // be observed. The test finishes it by hand below.
        ASSERT_EQ(m_transport.pending().size(), 1);
        EXPECT_TRUE(client->isJoining(roomId));
        // One change is announced when the join starts and a second when it ends, which makes the
        // total of 2 checked at the end of the round, whichever way the server answered.
        EXPECT_EQ(changes.size(), 1);
        if (status == 403)
            m_transport.pending().first()->finish(
                403, R"({"errcode":"M_FORBIDDEN","error":"not invited"})");
        else
            m_transport.pending().first()->finish(200, R"({"room_id":"!invited:example.org"})");
        try {
            runTask(std::move(join));
            // Reached only if the join returned without throwing, so a refusal that was swallowed
            // fails here. The handler below covers the opposite case, a success that throws.
            EXPECT_EQ(status, 200);
        } catch (const MatrixException &e) {
            EXPECT_EQ(e.httpStatus(), 403);
        }
        EXPECT_FALSE(client->isJoining(roomId));
        EXPECT_EQ(changes.size(), 2);
    }
}

// A hostile or broken server cannot make the loop hammer it (a zero wait)
// or stop it for good (an enormous wait); a wait it gets wrong falls back to
// the back-off, which never goes below a second.
TEST_F(MatrixClientTest, SyncLoopHoldsServerWaitsWithinASecondAndAnHour)
{
    // One server answer to a failed sync and the exact wait the loop must keep after it.
    struct WaitCase {
        const char *name;
        QJsonObject answer;
        std::chrono::milliseconds ceiling; // the configured back-off ceiling
        std::chrono::milliseconds expected;
    };
    const QJsonObject limited{{"errcode", "M_LIMIT_EXCEEDED"}};
    auto with = [](QJsonObject o, QJsonValue wait) {
        o.insert("retry_after_ms", wait);
        return o;
    };
    // A wait of 0 is raised to 1s and 9e15 ms is cut to 1h, while -1 and a missing value fall back
    // to the first back-off step of 1s. The 1h result under a 60s ceiling shows that the ceiling
    // limits the client's own back-off and not a wait named by the server. A ceiling of 0ms still
    // leaves a wait of 1s.
    const WaitCase cases[] = {
        {"zero", with(limited, 0), 60s, 1s},
        {"huge", with(limited, 9e15), 60s, 1h},
        {"negative", with(limited, -1), 60s, 1s},
        {"absent", limited, 60s, 1s},
        {"usual", with(limited, 2500), 60s, 2500ms},
        {"no ceiling configured", QJsonObject{{"errcode", "M_UNKNOWN"}}, 0ms, 1s},
    };
    for (const auto &c : cases) {
        MatrixClientConfig config = manualSync();
        config.maxSyncBackoff = c.ceiling;
        auto client = makeClient(false, config);
        signIn(*client);
        // The second condition catches the "absent" case, whose answer is the bare rate limit
        // without a wait. It leaves 500 for the last case alone, which is about the plain
        // back-off.
        m_server.onJson("/sync", c.answer.contains("retry_after_ms") || c.answer == limited ? 429 : 500, c.answer);
        m_server.on("/sync", Canned{200, m_fixture.initialSync(1, 1, 2), {}, false});
        // The request log keeps what the clients of earlier rounds sent, so each round counts from
        // here.
        const auto before = m_transport.requestsTo("/sync").size();
        QSignalSpy synced(client.get(), &MatrixClient::synced);
        client->startSync();
        drainEvents();
        ASSERT_EQ(m_transport.requestsTo("/sync").size(), before + 1) << c.name;
        // For the "usual" case this is 2499 ms without a request, then the 2500th millisecond
        // brings the retry.
        m_clock.advance(c.expected - 1ms);
        drainEvents();
        EXPECT_EQ(m_transport.requestsTo("/sync").size(), before + 1) << c.name << ": asked again too soon";
        m_clock.advance(1ms);
        drainEvents();
        // Once the retry is answered the loop goes straight on, so a busy
        // machine may already have sent the request after it.
        EXPECT_GE(m_transport.requestsTo("/sync").size(), before + 2) << c.name << ": never asked again";
        EXPECT_TRUE(synced.size() == 1 || synced.wait(10'000)) << c.name;
        client->stopSync();
    }
}

// A later answer that floods a room's state (members in no order, some set
// twice, a held one changed) leaves the room's state as each event set in
// turn would, and with a store the same comes back after a restart.
TEST_F(MatrixClientTest, AStateFloodByASyncReadsAsIfSetOneByOne)
{
    auto client = makeClient(true, manualSync());
    signIn(*client);
    m_server.on("/sync", Canned{200, m_fixture.initialSync(1, 1, 3), {}, false});
    runTask(client->oneShotSync());
    const QString roomId = SyncFixture::roomId(0);
    ASSERT_NE(client->room(roomId), nullptr);
    QJsonArray state;
    for (int i = 0; i < 300; ++i) {
        // 7919 shares no factor with 200, so the first 200 rounds reach every n once in scattered
        // order (0, 119, 38, 157, ...) and the last 100 repeat the first 100. That gives both
        // disorder and users set twice.
        const int n = (i * 7919) % 200;
        // n is 0, 67 or 134 for the member the room already holds. These fall on i = 0, 93, 186,
        // 200 and 293, so that member is set five times and must end up as "Name 293".
        const QString user = n % 67 == 0 ? SyncFixture::memberId(1) : QStringLiteral("@flood%1:example.org").arg(n);
        // Every third event is a leave, and a user whose last event is one must still be found
        // with its name. Round 102 gives n = 138 and is not repeated, so "@flood138:example.org"
        // ends as having left, named "Name 102".
        state.append(m_fixture.stateEvent("m.room.member", user,
                                          {{"membership", i % 3 ? "join" : "leave"},
                                           {"displayname", QStringLiteral("Name %1").arg(i)}},
                                          user, QStringLiteral("$flood%1").arg(i), 9000 + i));
    }
    // insert() replaces an earlier value, so walking the events in order leaves the last name for
    // each user. This is the plain one-by-one result the client's own way of applying them is
    // measured against.
    QHash<QString, QString> expected; // user -> the last name set
    for (const auto &value : std::as_const(state)) {
        const QJsonObject event = value.toObject();
        expected.insert(event.value("state_key").toString(),
                        event.value("content").toObject().value("displayname").toString());
    }
    const QJsonObject answer{
        {"next_batch", "s2"},
        {"rooms", QJsonObject{{"join", QJsonObject{{roomId, QJsonObject{{"state", QJsonObject{{"events", state}}}}}}}}}};
    m_server.on("/sync", Canned::json(200, answer));
    runTask(client->oneShotSync());

    // An ASSERT in here returns from the lambda only, so a failed check of the live client does
    // not keep the restart below from being tried.
    const auto check = [&](const MatrixClient &c) {
        const Room *room = c.room(roomId);
        ASSERT_NE(room, nullptr);
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            const auto member = room->member(it.key());
            ASSERT_TRUE(member) << it.key().toStdString();
            EXPECT_EQ(member->displayName, it.value()) << it.key().toStdString();
        }
        // The members of the first answer the flood left alone are still there.
        EXPECT_TRUE(room->member(SyncFixture::memberId(2)));
        EXPECT_EQ(room->name(), "Room 0");
        // Sorted ids without duplicates show that the flood was merged into the one existing
        // order, rather than appended behind it or listed twice for users set more than once.
        // removeDuplicates() returns how many entries it dropped, so 0 means there were none.
        QStringList ids;
        for (const auto &member : room->members())
            ids << member.userId;
        EXPECT_TRUE(std::is_sorted(ids.cbegin(), ids.cend())) << "the members are not in the state's order";
        EXPECT_EQ(ids.removeDuplicates(), 0);
    };
    check(*client);
    // The first client is disposed of and destroyed before the next one opens the same store file.
    client->dispose();
    client.reset();
    auto restarted = makeClient(true, manualSync());
    runTask(restarted->init(false));
    check(*restarted);
}

TEST_F(MatrixClientTest, OneShotSyncBesideTheLoopWaitsForTheLoopsAnswerInsteadOfDuplicatingIt)
{
    auto client = makeClient(false, manualSync());
    signIn(*client);
    m_server.on("/sync", Canned{200, m_fixture.initialSync(1, 3, 2), {}, false});
    // Takes the only queued answer and brings the client to token "s1", so that the loop's request
    // below finds nothing and stays open.
    runTask(client->oneShotSync());
    // Set before the loop starts, because the request it sends next is the one whose set_presence
    // is checked.
    client->setSyncPresence("unavailable");
    client->startSync(); // its request stays open: nothing queued
    drainEvents();
    ASSERT_EQ(m_transport.pending().size(), 1);
    EXPECT_EQ(QUrlQuery(m_transport.requestsTo("/sync").last().url).queryItemValue("set_presence"), "unavailable");

    // The loop's request is still open, so this call attaches itself to that answer. The total
    // stays at 2: the first single sync and the loop's request.
    auto single = client->oneShotSync();
    drainEvents();
    EXPECT_EQ(m_transport.requestsTo("/sync").size(), 2) << "no second request while one is open";
    m_transport.pending().first()->finish(200, m_fixture.incrementalSync(2, "s2"));
    runTask(std::move(single));
    EXPECT_EQ(client->syncToken(), "s2");
    // The 3 events of the first answer and the 2 of the second make 5. The loop and the single
    // sync both waited for the second answer, yet it was applied once.
    const auto &timeline = client->room(SyncFixture::roomId(0))->timeline();
    EXPECT_EQ(timeline.size(), 5) << "three first events and two new ones, once each";

    // Restarting the loop while its request is open does not ask twice.
    drainEvents();
    ASSERT_EQ(m_transport.pending().size(), 1);
    // Taken while the loop's next request is open. Stopping and starting must leave that request
    // in use, so the count may only grow after the answer below has been applied.
    const auto before = m_transport.requestsTo("/sync").size();
    client->stopSync();
    client->startSync();
    drainEvents();
    EXPECT_EQ(m_transport.requestsTo("/sync").size(), before);
    // Created only now, so the earlier syncs cannot satisfy the wait below.
    QSignalSpy synced(client.get(), &MatrixClient::synced);
    m_transport.pending().first()->finish(200, m_fixture.incrementalSync(1, "s3"));
    ASSERT_TRUE(synced.wait(10'000));
    drainEvents();
    EXPECT_EQ(client->syncToken(), "s3");
    EXPECT_EQ(m_transport.requestsTo("/sync").size(), before + 1) << "then the loop goes on from the new token";
    EXPECT_EQ(QUrlQuery(m_transport.requestsTo("/sync").last().url).queryItemValue("since"), "s3");
    client->stopSync();
}

TEST_F(MatrixClientTest, OneShotSyncAsksItselfWhenTheOpenRequestFails)
{
    auto client = makeClient(false, manualSync());
    signIn(*client);
    client->startSync();
    drainEvents();
    ASSERT_EQ(m_transport.pending().size(), 1);
    // Stops the loop but leaves its request open. With the loop out of the way, a second request
    // can only come from the single sync.
    client->stopSync();
    auto single = client->oneShotSync();
    drainEvents();
    // Queued after the first request went out, so it is left for the next one. The single sync
    // sees the shared request fail with 500, asks again itself and takes this answer, which makes
    // 2 requests in all.
    m_server.on("/sync", Canned{200, m_fixture.initialSync(1, 1, 2), {}, false});
    m_transport.pending().first()->finish(500, "{}");
    runTask(std::move(single));
    EXPECT_EQ(m_transport.requestsTo("/sync").size(), 2);
    EXPECT_EQ(client->syncToken(), "s1");
}

// The pause after a failed sync belongs to the loop: stopping sync or
// destroying the client ends it at once instead of leaving a sleeping loop
// (and its timer) behind.
TEST_F(MatrixClientTest, PauseAfterAFailedSyncEndsWhenSyncStopsOrTheClientGoes)
{
    // The ways a pause can be cut short. A restart is a case of its own because the old loop must
    // stay dead while a new one is running.
    enum class End { StopSync, DestroyClient, StopAndRestart };
    const std::pair<const char *, End> cases[] = {
        {"sync stopped", End::StopSync},
        {"client destroyed", End::DestroyClient},
        {"sync stopped and started again", End::StopAndRestart},
    };
    for (const auto &[name, end] : cases) {
        auto client = makeClient(false, manualSync());
        signIn(*client);
        m_server.onJson("/sync", 500, {{"errcode", "M_UNKNOWN"}});
        const auto before = m_transport.requestsTo("/sync").size();
        client->startSync();
        drainEvents();
        ASSERT_EQ(m_transport.requestsTo("/sync").size(), before + 1) << name;
        // The one active timer is the back-off pause after the 500; it is what each of the endings
        // below has to remove.
        ASSERT_EQ(m_clock.activeTimers(), 1) << name << ": the loop pauses after the failure";
        switch (end) {
        case End::StopSync:
            client->stopSync();
            break;
        // From here on the client is null, so the remaining checks for this case look only at the
        // transport and the clock.
        case End::DestroyClient:
            client.reset();
            break;
        case End::StopAndRestart:
            client->stopSync();
            client->startSync();
            break;
        }
        drainEvents();
        // The new loop has to ask without waiting out the old pause, so its request is expected
        // before the clock has moved at all.
        if (end == End::StopAndRestart) {
            EXPECT_EQ(m_transport.requestsTo("/sync").size(), before + 2) << name << ": the new loop asks at once";
            // Only the old loop is left to watch.
            client->stopSync();
            drainEvents();
        } else {
            EXPECT_EQ(m_clock.activeTimers(), 0) << name << ": the pause still waits";
        }
        // An hour is far beyond the pause after one failure, so an old loop still asleep would
        // wake here and raise the count. The restarted case expects 2 requests, its failed one and
        // the new loop's, and the others 1.
        m_clock.advance(1h);
        drainEvents();
        EXPECT_EQ(m_transport.requestsTo("/sync").size(), before + (end == End::StopAndRestart ? 2 : 1))
            << name << ": an old loop woke and asked again";
    }
}

// A token the server no longer knows ends the session on this device: the
// sync stops, the client is signed out but keeps its user for a new
// sign-in. A soft logout keeps the stored data and the device, and the next
// sign-in asks for that device; a hard one clears the data and starts a new
// device.
TEST_F(MatrixClientTest, ASessionTheServerEndedSignsOutAndKeepsWhatTheServerAllows)
{
    for (const bool soft : {false, true}) {
        SCOPED_TRACE(soft ? "soft logout" : "hard logout");
        MatrixClientConfig config;
        config.startSyncAfterLogin = false;
        auto client = makeClient(true, config);
        // The second round uses the same transport, so its single sync has to be told apart from
        // the one in the first round.
        const auto syncsBefore = m_transport.requestsTo("/sync").size();
        signIn(*client);
        QSignalSpy ended(client.get(), &MatrixClient::sessionEnded);
        QSignalSpy failures(client.get(), &MatrixClient::syncFailed);
        m_server.onJson("/sync", 401, {{"errcode", "M_UNKNOWN_TOKEN"}, {"error", "gone"}, {"soft_logout", soft}});
        client->startSync();
        drainEvents();
        // The rejected token is reported as a failed sync as well as through sessionEnded, so a
        // listener to either signal learns of it.
        ASSERT_EQ(failures.size(), 1);
        EXPECT_TRUE(failures.first().first().value<MatrixException>().isUnknownToken());
        // Clearing the store runs on the client's worker.
        ASSERT_TRUE(!ended.isEmpty() || ended.wait(5'000));
        // Long enough for an ordinary back-off retry to come due. The count staying at one more
        // than before shows that the loop ended instead of pausing.
        m_clock.advance(120s);
        drainEvents();
        EXPECT_EQ(m_transport.requestsTo("/sync").size(), syncsBefore + 1);
        EXPECT_FALSE(client->isSyncing());

        ASSERT_EQ(ended.size(), 1);
        EXPECT_EQ(ended.first().first().toBool(), soft);
        EXPECT_FALSE(client->isLoggedIn());
        EXPECT_TRUE(client->sessionEndedElsewhere());
        // The user id outlives both kinds of logout, while the device id below is kept only after
        // a soft one.
        EXPECT_EQ(client->userId(), "@me:example.org");
        EXPECT_FALSE(client->authorizer().isSignedIn());
        EXPECT_EQ(client->deviceId(), soft ? "DEV" : "");
        // Read from the store itself, since the client's own state could look right while the
        // stored session was not cleared, or was cleared although the server allowed keeping it.
        EXPECT_EQ(quelt::matrix::ClientInternals::store(*client)->loadSession().has_value(), soft) << "stored data kept only after a soft logout";

        signIn(*client);
        const QJsonObject login = bodyOf(m_transport.requestsTo("/login").last());
        // toString() yields an empty string for a missing key, so after a hard logout the request
        // either leaves device_id out or sends it empty; after a soft one it names the old device.
        EXPECT_EQ(login.value("device_id").toString(), soft ? "DEV" : "");
        EXPECT_TRUE(client->isLoggedIn());
        EXPECT_FALSE(client->sessionEndedElsewhere());
        client->dispose();
    }
}

// Syncs that keep finding no server (refused connections, server errors)
// mark the server unreachable; the next sync that works clears it, and the
// retries stay close together while it lasts.
TEST_F(MatrixClientTest, LastingSyncFailuresMarkTheServerUnreachableUntilASyncWorks)
{
    MatrixClientConfig config;
    config.startSyncAfterLogin = false;
    auto client = makeClient(false, config);
    signIn(*client);
    QSignalSpy changes(client.get(), &MatrixClient::serverUnreachableChanged);
    // Status 0 with an error text stands for a request that got no HTTP answer at all. Exactly as
    // many are queued as it takes to mark the server unreachable.
    for (int i = 0; i < config.unreachableAfterFailures; ++i)
        m_server.on("/sync", Canned{0, {}, QStringLiteral("Connection refused"), false});
    client->startSync();
    drainEvents();
    // Waits of one and two seconds between the failures.
    for (int i = 0; i < 8 && !client->isServerUnreachable(); ++i) {
        EXPECT_TRUE(changes.isEmpty());
        m_clock.advance(1s);
        drainEvents();
    }
    ASSERT_TRUE(client->isServerUnreachable());
    // The mark has to come with the last of the queued failures, neither earlier nor after one
    // more request.
    EXPECT_EQ(m_transport.requestsTo("/sync").size(), config.unreachableAfterFailures);
    // A server error counts too; the retry comes within the short wait.
    m_server.onJson("/sync", 502, {{"error", "bad gateway"}});
    const auto before = m_transport.requestsTo("/sync").size();
    // The growing back-off is replaced by this shorter wait while the server is marked, so one
    // advance is enough to bring exactly one retry. Its 502 leaves the mark in place and announces
    // nothing new.
    m_clock.advance(config.unreachableRetry);
    drainEvents();
    EXPECT_EQ(m_transport.requestsTo("/sync").size(), before + 1);
    EXPECT_TRUE(client->isServerUnreachable());

    m_server.on("/sync", Canned{200, m_fixture.initialSync(1, 1, 1), {}, false});
    m_clock.advance(config.unreachableRetry);
    drainEvents();
    // The answer is stored on the client's worker first.
    ASSERT_TRUE(changes.size() == 2 || changes.wait(5'000));
    EXPECT_FALSE(client->isServerUnreachable());
    // One change to unreachable and one back make 2, although another failure came in between: the
    // signal tells of changes and not of failures.
    ASSERT_EQ(changes.size(), 2);
    EXPECT_TRUE(changes.at(0).first().toBool());
    EXPECT_FALSE(changes.at(1).first().toBool());
    client->dispose();
}

// While the server seems gone, a retry does not ask it to hold the answer:
// the first sync after its return answers at once, so the state of being
// unreachable ends with it rather than one long poll later.
TEST_F(MatrixClientTest, RetriesWhileTheServerSeemsGoneAskForAnImmediateAnswer)
{
    MatrixClientConfig config;
    config.startSyncAfterLogin = false;
    auto client = makeClient(false, config);
    signIn(*client);
    QSignalSpy changes(client.get(), &MatrixClient::serverUnreachableChanged);
    m_server.on("/sync", Canned{200, m_fixture.initialSync(1, 1, 1), {}, false});
    // One refusal more than the mark needs. The successful first sync and the refusals that set
    // the mark come before it, and the spare one answers the retry whose query is examined at the
    // end.
    for (int i = 0; i < config.unreachableAfterFailures + 1; ++i)
        m_server.on("/sync", Canned{0, {}, QStringLiteral("Connection refused"), false});
    QSignalSpy synced(client.get(), &MatrixClient::synced);
    client->startSync();
    // The answer is stored on the client's worker first.
    ASSERT_TRUE(synced.size() == 1 || synced.wait(5'000));
    for (int i = 0; i < 16 && !client->isServerUnreachable(); ++i) {
        m_clock.advance(1s);
        drainEvents();
    }
    ASSERT_TRUE(client->isServerUnreachable());
    const auto before = m_transport.requestsTo("/sync");
    ASSERT_GE(before.size(), 2);
    // Entry 0 is the first sync and entry 1 the one right after it, sent while the server still
    // seemed fine. It is compared with the retry below, which must ask for a timeout of 0.
    EXPECT_NE(QUrlQuery(before.at(1).url).queryItemValue(QStringLiteral("timeout")), QStringLiteral("0"))
        << "a synced client that finds its server holds the request";
    m_clock.advance(config.unreachableRetry);
    drainEvents();
    const auto after = m_transport.requestsTo("/sync");
    ASSERT_EQ(after.size(), before.size() + 1);
    EXPECT_EQ(QUrlQuery(after.last().url).queryItemValue(QStringLiteral("timeout")), QStringLiteral("0"));
    client->dispose();
}

TEST_F(MatrixClientTest, BadSyncAnswerLeavesRoomsStoreAndTokenAsTheyWere)
{
    MatrixClientConfig config;
    config.startSyncAfterLogin = false;
    auto client = makeClient(true, config);
    signIn(*client);
    m_server.on("/sync", Canned{200, m_fixture.initialSync(2, 3, 2), {}, false});
    runTask(client->oneShotSync());
    // Kept as bytes so that the same answer can first be sent damaged and later whole.
    const QByteArray next = m_fixture.incrementalSync(2, "s2");
    // Three ways to be unusable: JSON cut off 3 bytes before its end, valid JSON without a
    // next_batch, and no JSON at all. Each must be refused before any part of it reaches the
    // rooms.
    for (const QByteArray &bad : {next.left(next.size() - 3), QByteArray("{\"rooms\": {}}"), QByteArray("<html>")}) {
        m_server.on("/sync", Canned{200, bad, {}, false});
        EXPECT_THROW(runTask(client->oneShotSync()), MatrixException);
        EXPECT_EQ(client->syncToken(), "s1");
        // The first answer put 3 messages into the room, numbered from 0, so "Message 2" is still
        // the newest one.
        EXPECT_EQ(client->room(SyncFixture::roomId(0))->lastEvent()->as<MessageContent>()->body, "Message 2 in room 0");
    }
    // The store is asked directly as well: had it moved on to "s2" on its own, a restart would
    // skip the events that the refused answers failed to deliver.
    EXPECT_EQ(quelt::matrix::ClientInternals::store(*client)->syncToken(), "s1");
    // The undamaged answer is accepted afterwards, so the failures before it did not leave the
    // client stuck.
    m_server.on("/sync", Canned{200, next, {}, false});
    runTask(client->oneShotSync());
    EXPECT_EQ(client->syncToken(), "s2");
    EXPECT_EQ(client->room(SyncFixture::roomId(0))->lastEvent()->as<MessageContent>()->body, "New 1");
}

// An answer of thousands of rooms is applied a slice at a time: whoever
// follows the syncs still hears of it once, with every room in place.
TEST_F(MatrixClientTest, AnAnswerOfManyRoomsIsAnnouncedOnceWithEveryRoomApplied)
{
    auto client = makeClient(true, manualSync());
    signIn(*client);
    constexpr int kRooms = 2500;
    m_server.on("/sync", Canned{200, m_fixture.initialSync(kRooms, 2, 2), {}, false});
    int announced = 0;
    qsizetype roomsWhenAnnounced = 0;
    QString lastRoomName;
    // The room count is taken while the signal is being delivered. Once the task has finished all
    // rooms would be there in any case, and an announcement made after the first slice would go
    // unnoticed.
    QObject::connect(client.get(), &MatrixClient::synced, client.get(), [&](const SyncUpdate &update) {
        ++announced;
        roomsWhenAnnounced = client->rooms().size();
        EXPECT_TRUE(update.initial);
        // The token has already moved on when listeners are told, so they can rely on client and
        // update agreeing.
        EXPECT_EQ(client->syncToken(), "s1");
        if (const Room *last = client->room(SyncFixture::roomId(kRooms - 1)))
            lastRoomName = last->name();
    });
    runTask(client->oneShotSync());
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(roomsWhenAnnounced, kRooms);
    EXPECT_EQ(lastRoomName, QStringLiteral("Room %1").arg(kRooms - 1));
    // The first, a middle and the last room, so that rooms from different parts of the answer are
    // looked at. Their expected notification counts differ: 0 % 3 = 0, 1250 % 3 = 2 and 2499 % 3 =
    // 0.
    for (const int index : {0, kRooms / 2, kRooms - 1}) {
        const Room *room = client->room(SyncFixture::roomId(index));
        ASSERT_NE(room, nullptr);
        EXPECT_EQ(room->timeline().size(), 2);
        EXPECT_EQ(room->notificationCount(), index % 3);
        EXPECT_EQ(room->powerLevels().userLevel(QStringLiteral("@me:example.org")), 100);
    }
}

TEST_F(MatrixClientTest, WaitingForARoomSeesSyncsThatArriveDuringTheJoinAndTimesOut)
{
    MatrixClientConfig config;
    config.startSyncAfterLogin = false;
    auto client = makeClient(false, config);
    signIn(*client);

    // The expectation is registered before the sync and awaited only after it. This closes the gap
    // in which a room could arrive between the answer to a join and the start of the wait.
    auto early = client->expectRoomInSync(SyncFixture::roomId(0));
    m_server.on("/sync", Canned{200, m_fixture.initialSync(1, 1, 2), {}, false});
    runTask(client->oneShotSync());
    EXPECT_TRUE(runTask(early->wait(3s))) << "the sync came before anyone waited";

    // The 3 seconds run from this call and not from the moment the result is asked for: still
    // undecided at 2999 ms, false at 3000 ms. Running out of time is a plain false and no
    // exception.
    auto missing = client->waitForRoomInSync(QStringLiteral("!other:example.org"), 3s);
    m_clock.advance(2999ms);
    drainEvents();
    EXPECT_FALSE(missing.isReady());
    m_clock.advance(1ms);
    EXPECT_FALSE(runTask(std::move(missing)));

    // Without a limit the clock cannot end this wait, so it is the disposal that must finish it
    // with false; otherwise the caller would wait forever.
    auto unbounded = client->waitForRoomInSync(QStringLiteral("!later:example.org"), std::nullopt);
    client->dispose();
    EXPECT_FALSE(runTask(std::move(unbounded))) << "disposal ends unbounded waits";
}

TEST_F(MatrixClientTest, UserInteractiveAuthIsPublishedAndCompleted)
{
    auto client = makeClient(false, manualSync());
    signIn(*client);
    const QJsonObject flows{{"session", "S1"},
                            {"flows", QJsonArray{QJsonObject{{"stages", QJsonArray{"m.login.password"}}}}},
                            {"params", QJsonObject{}}};
    // The same call is answered twice: first with the challenge, then with success once the
    // request is repeated with its auth.
    m_server.onJson("/account/deactivate", 401, flows);
    m_server.onJson("/account/deactivate", 200, {{"id_server_unbind_result", "success"}});
    m_server.onJson("/logout", 200, {});
    QList<UiaRequest *> published;
    // The connection has no context object, so the slot runs directly within the emission. The
    // stage is completed before the signal has returned, and the client has to cope with an answer
    // that early.
    QObject::connect(client.get(), &MatrixClient::uiaRequested, [&](UiaRequest *request) {
        published << request;
        EXPECT_EQ(request->session(), "S1");
        EXPECT_EQ(request->nextStages(), QStringList{"m.login.password"});
        request->completeStage(QJsonObject{{"type", "m.login.password"}, {"password", "pw"}});
    });
    runTask(client->deactivateAccount());
    ASSERT_EQ(published.size(), 1);
    const auto requests = m_transport.requestsTo("/account/deactivate");
    ASSERT_EQ(requests.size(), 2);
    // The first attempt goes out without auth, because the session to answer is known only from
    // the challenge. The client adds that session to the second one itself; the slot above
    // supplied just the type and the password.
    EXPECT_FALSE(bodyOf(requests[0]).contains("auth"));
    EXPECT_EQ(bodyOf(requests[1]).value("auth").toObject(),
              (QJsonObject{{"type", "m.login.password"}, {"password", "pw"}, {"session", "S1"}}));
    EXPECT_FALSE(client->isLoggedIn());
}

TEST_F(MatrixClientTest, CancelledAuthFailsTheCall)
{
    auto client = makeClient(false, manualSync());
    signIn(*client);
    m_server.onJson("/account/deactivate", 401, {{"session", "S"}, {"flows", QJsonArray{QJsonObject{{"stages", QJsonArray{"m.login.password"}}}}}});
    // Cancelling inside the slot ends the call with Kind::Cancelled rather than with the server's
    // 401, so a caller can tell a user who changed their mind from a refusal. The sign-in is
    // untouched.
    QObject::connect(client.get(), &MatrixClient::uiaRequested, [](UiaRequest *request) { request->cancel(); });
    try {
        runTask(client->deactivateAccount());
        FAIL() << "no exception";
    } catch (const MatrixException &e) {
        EXPECT_EQ(e.kind(), MatrixException::Kind::Cancelled);
    }
    EXPECT_TRUE(client->isLoggedIn());
}

TEST_F(MatrixClientTest, PasswordChangeAnswersAuthWithTheOldPasswordAndKeepsDevices)
{
    auto client = makeClient(false, manualSync());
    signIn(*client);
    m_server.onJson("/account/password", 401, {{"session", "P"}, {"flows", QJsonArray{QJsonObject{{"stages", QJsonArray{"m.login.password"}}}}}});
    m_server.onJson("/account/password", 200, {});
    // No listener for uiaRequested is connected here: the old password answers the challenge
    // without asking anyone.
    runTask(client->changePassword("new-pw", "old-pw"));
    const auto requests = m_transport.requestsTo("/account/password");
    ASSERT_EQ(requests.size(), 2);
    const auto body = bodyOf(requests[1]);
    EXPECT_EQ(body.value("new_password").toString(), "new-pw");
    // The default of true makes a missing key fail too. Called with two arguments the change must
    // say false explicitly; passing std::nullopt, as in the next test, leaves the key out.
    EXPECT_EQ(body.value("logout_devices").toBool(true), false);
    const auto auth = body.value("auth").toObject();
    EXPECT_EQ(auth.value("password").toString(), "old-pw");
    EXPECT_EQ(auth.value("session").toString(), "P");
    EXPECT_EQ(auth.value("identifier").toObject().value("user").toString(), "@me:example.org");
}

TEST_F(MatrixClientTest, PasswordChangeSendsItsAuthAtOnceAndRetriesOnlyAPasswordOnlyChallenge)
{
    const auto flow = [](QJsonArray stages) { return QJsonObject{{"stages", stages}}; };
    // One kind of 401 and whether the change may be repeated after it. logoutDevices is passed
    // through as given, and an empty value means the key is not sent at all.
    struct Case {
        const char *name;
        std::optional<bool> logoutDevices;
        QJsonObject firstAnswer; // 401 body
        bool retried;
    };
    // Only a challenge with a single flow made of the password alone, and without an errcode, is
    // answered a second time. A choice of flows, a further stage, a refused password or flows that
    // are not objects all end the call after one request.
    const QList<Case> cases{
        {"password only", std::nullopt, {{"session", "P"}, {"flows", QJsonArray{flow({"m.login.password"})}}}, true},
        {"password only, devices kept", false, {{"session", "P"}, {"flows", QJsonArray{flow({"m.login.password"})}}}, true},
        {"two flows", std::nullopt,
         {{"session", "P"}, {"flows", QJsonArray{flow({"m.login.password"}), flow({"m.login.sso"})}}}, false},
        {"password then another stage", std::nullopt,
         {{"session", "P"}, {"flows", QJsonArray{flow({"m.login.password", "m.login.dummy"})}}}, false},
        {"wrong password", std::nullopt,
         {{"session", "P"}, {"errcode", "M_FORBIDDEN"}, {"error", "Invalid password"},
          {"flows", QJsonArray{flow({"m.login.password"})}}}, false},
        {"flows of another shape", std::nullopt, {{"session", "P"}, {"flows", QJsonArray{"m.login.password", 3}}}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto client = makeClient(false, manualSync());
        signIn(*client);
        const auto before = m_transport.requestsTo("/account/password").size();
        m_server.onJson("/account/password", 401, c.firstAnswer);
        // The second answer is queued only where a retry is due. Left over from a case without
        // one, it would be taken by the next case's first request in place of its 401.
        if (c.retried)
            m_server.onJson("/account/password", 200, {});
        bool thrown = false;
        try {
            // The quotes and the backslash have to be escaped in the JSON body and arrive
            // unchanged, as the comparison after parsing shows.
            runTask(client->changePassword("new pw \"'\\", "old-pw", c.logoutDevices));
        } catch (const MatrixException &) {
            thrown = true;
        }
        EXPECT_EQ(thrown, !c.retried);
        // mid() drops the requests of earlier cases, so index 0 is this case's first attempt and
        // index 1 its retry.
        const auto requests = m_transport.requestsTo("/account/password").mid(before);
        ASSERT_EQ(requests.size(), c.retried ? 2 : 1);
        const auto first = bodyOf(requests[0]);
        EXPECT_EQ(first.value("new_password").toString(), "new pw \"'\\");
        EXPECT_EQ(first.value("auth").toObject().value("password").toString(), "old-pw");
        // The password is sent up front, but no session exists before the server has named one.
        // The retry repeats the auth with the session "P" from the 401.
        EXPECT_FALSE(first.value("auth").toObject().contains("session"));
        EXPECT_EQ(first.contains("logout_devices"), c.logoutDevices.has_value());
        if (c.logoutDevices) {
            EXPECT_EQ(first.value("logout_devices").toBool(true), *c.logoutDevices);
        }
        if (c.retried) {
            const auto second = bodyOf(requests[1]);
            EXPECT_EQ(second.value("auth").toObject().value("session").toString(), "P");
            EXPECT_EQ(second.contains("logout_devices"), c.logoutDevices.has_value());
        }
    }
}

TEST_F(MatrixClientTest, DeactivationWithThePasswordSendsOnlyAuthAndKeepsTheSessionForTheSignOut)
{
    auto client = makeClient(false, manualSync());
    signIn(*client);
    m_server.onJson("/account/deactivate", 401, {{"session", "D"}, {"flows", QJsonArray{QJsonObject{{"stages", QJsonArray{"m.login.password"}}}}}});
    m_server.onJson("/account/deactivate", 200, {{"id_server_unbind_result", "no-support"}});
    runTask(client->deactivateAccountWithPassword("pw \"x\""));
    const auto requests = m_transport.requestsTo("/account/deactivate");
    ASSERT_EQ(requests.size(), 2);
    // Both attempts are held to the same shape: the body has the key "auth" and nothing else, also
    // on the first try, and the password's quotes survive the encoding.
    for (const auto &request : requests) {
        const auto body = bodyOf(request);
        EXPECT_EQ(body.keys(), QStringList{"auth"});
        const auto auth = body.value("auth").toObject();
        EXPECT_EQ(auth.value("type").toString(), "m.login.password");
        EXPECT_EQ(auth.value("password").toString(), "pw \"x\"");
        EXPECT_EQ(auth.value("identifier").toObject(), (QJsonObject{{"type", "m.id.user"}, {"user", "@me:example.org"}}));
    }
    EXPECT_EQ(bodyOf(requests[1]).value("auth").toObject().value("session").toString(), "D");
    // Unlike deactivateAccount(), which ends signed out, this call leaves the session in place, so
    // the caller has to do the signing out.
    EXPECT_TRUE(client->isLoggedIn());

    // A refused password is thrown, with no second try.
    m_server.onJson("/account/deactivate", 401, {{"session", "E"}, {"errcode", "M_FORBIDDEN"}, {"error", "Invalid password"},
                                                 {"flows", QJsonArray{QJsonObject{{"stages", QJsonArray{"m.login.password"}}}}}});
    try {
        runTask(client->deactivateAccountWithPassword("wrong"));
        FAIL() << "no exception";
    } catch (const MatrixException &e) {
        EXPECT_EQ(e.errcode(), "M_FORBIDDEN");
    }
    // The 2 requests of the successful deactivation and 1 for the refused password. The errcode
    // beside the flows is what sets this 401 apart from a first challenge, which would have been
    // answered.
    EXPECT_EQ(m_transport.requestsTo("/account/deactivate").size(), 3);
}

TEST_F(MatrixClientTest, HomeserverCheckFollowsDiscoveryAndRefusesUnsupportedLogins)
{
    auto client = makeClient(false);
    m_server.onJson("/.well-known/matrix/client", 200, {{"m.homeserver", QJsonObject{{"base_url", "http://127.0.0.1:7/"}}}, {"org.custom", 1}});
    m_server.onJson("/_matrix/client/versions", 200, {{"versions", QJsonArray{"v1.1"}}});
    m_server.onJson("/login", 200, {{"flows", QJsonArray{QJsonObject{{"type", "m.login.password"}}}}});
    const auto summary = runTask(client->checkHomeserver(QUrl("http://127.0.0.1:9")));
    ASSERT_TRUE(summary.discovery);
    EXPECT_TRUE(summary.discovery->additionalProperties.contains("org.custom"));
    // The address comes from the discovery document and loses its trailing slash, so paths can be
    // appended without doubling it.
    EXPECT_EQ(client->homeserver(), QUrl("http://127.0.0.1:7"));
    // The login types were asked of the discovered server and not of the one that was typed in,
    // which has a different port.
    EXPECT_EQ(m_transport.requestsTo("/login").last().url.port(), 7);

    // No discovery document, only login types this client cannot do.
    m_server.onJson("/.well-known/matrix/client", 404, {{"errcode", "M_NOT_FOUND"}});
    m_server.onJson("/_matrix/client/versions", 200, {{"versions", QJsonArray{"v1.1"}}});
    m_server.onJson("/login", 200, {{"flows", QJsonArray{QJsonObject{{"type", "m.login.jwt"}}}}});
    try {
        runTask(client->checkHomeserver(QUrl("http://127.0.0.1:9")));
        FAIL() << "accepted";
    } catch (const MatrixException &e) {
        EXPECT_EQ(e.kind(), MatrixException::Kind::Unsupported);
    }
    // Without a discovery document the given address itself is used, replacing the one discovered
    // before. It stays set although the check ended in an exception.
    EXPECT_EQ(client->homeserver(), QUrl("http://127.0.0.1:9"));
    const QUrl sso = client->ssoRedirectUrl("oidc-github", "quelt://login");
    EXPECT_EQ(sso.path(), "/_matrix/client/v3/login/sso/redirect/oidc-github");
    // The redirect target is itself a URL and travels encoded inside the query, so it is fully
    // decoded before the comparison.
    EXPECT_EQ(QUrlQuery(sso).queryItemValue("redirectUrl", QUrl::FullyDecoded), "quelt://login");
}

TEST_F(MatrixClientTest, SilentDiscoveryGivesUpAfterFiveSecondsAndTheCheckGoesOn)
{
    auto client = makeClient(false);
    // No answer queued for the discovery document: it stays open.
    m_server.onJson("/_matrix/client/versions", 200, {{"versions", QJsonArray{"v1.1"}}});
    m_server.onJson("/login", 200, {{"flows", QJsonArray{QJsonObject{{"type", "m.login.sso"}}}}});
    auto check = client->checkHomeserver(QUrl("http://127.0.0.1:9"));
    drainEvents();
    m_clock.advance(4999ms);
    drainEvents();
    // The versions are asked for only after discovery is settled, so while it is still open at
    // 4999 ms there must be no such request.
    EXPECT_TRUE(m_transport.requestsTo("/versions").isEmpty());
    m_clock.advance(1ms);
    // At 5000 ms discovery is given up without failing the check: the summary simply has no
    // discovery, and the login flows come from the address that was given.
    const auto summary = runTask(std::move(check));
    EXPECT_FALSE(summary.discovery.has_value());
    EXPECT_EQ(summary.loginFlows.size(), 1);
}

TEST_F(MatrixClientTest, RoomEventsAreFetchedAndChecked)
{
    auto client = makeClient(false, manualSync());
    signIn(*client);
    m_server.onJson("/event/", 200, {{"type", "m.room.message"}, {"event_id", "$e"}, {"sender", "@b:x"},
                                     {"origin_server_ts", 3}, {"content", QJsonObject{{"body", "hi"}}}});
    // Has neither an event id nor a sender, so it must be refused as a bad response even though
    // the status is 200 and the body is valid JSON.
    m_server.onJson("/event/", 200, {{"type", "m.room.message"}, {"content", QJsonObject{}}});
    const auto event = runTask(client->getRoomEvent("!r:x", "$e", 3s));
    EXPECT_EQ(event.as<MessageContent>()->body, "hi");
    // The answer above names no room, so the client fills it in from the argument.
    EXPECT_EQ(event.roomId, "!r:x");
    try {
        runTask(client->getRoomEvent("!r:x", "$bad"));
        FAIL() << "accepted an event without id and sender";
    } catch (const MatrixException &e) {
        EXPECT_EQ(e.kind(), MatrixException::Kind::BadResponse);
    }
}

TEST_F(MatrixClientTest, QueryValuesReachTheServerAsTyped)
{
    auto client = makeClient(false);
    m_server.onJson("/register/available", 200, {{"available", true}});
    EXPECT_TRUE(runTask(client->registerAvailable("a+b&c=d #e")));
    const QUrl url = m_transport.requests().last().url;
    // The plus sign is the critical one: left bare in a query it may be read as a space, and "a+b"
    // would be checked as "a b". A bare "&" would end the value and a bare "#" would cut off the
    // rest of the URL.
    EXPECT_TRUE(url.toEncoded().contains("username=a%2Bb%26c%3Dd%20%23e")) << url.toEncoded().constData();
    EXPECT_EQ(QUrlQuery(url).queryItemValue("username", QUrl::FullyDecoded), "a+b&c=d #e");
}

TEST_F(MatrixClientTest, ProfileIsCachedForTheGivenAge)
{
    auto client = makeClient(false, manualSync());
    signIn(*client);
    // One answer more than the 3 requests expected, so a needless fourth request would be answered
    // and show up in the count instead of blocking the test.
    for (int i = 0; i < 4; ++i)
        m_server.onJson("/profile/@b:example.org", 200, {{"displayname", QStringLiteral("Bob %1").arg(i)}});
    EXPECT_EQ(runTask(client->getProfile("@b:example.org", 86'400s)).displayName, "Bob 0");
    m_clock.advance(3600s);
    // The entry is 3600 s old against an allowed 86 400 s, so "Bob 0" comes from the cache.
    EXPECT_EQ(runTask(client->getProfile("@b:example.org", 86'400s)).displayName, "Bob 0");
    EXPECT_EQ(runTask(client->getProfile("@b:example.org", 0ms)).displayName, "Bob 1") << "age zero bypasses the cache";
    m_clock.advance(61s);
    // The entry written by the call with age zero is now 61 s old and no longer fresh enough, so
    // the default age is below that.
    EXPECT_EQ(runTask(client->getProfile("@b:example.org")).displayName, "Bob 2") << "default age is short";
    EXPECT_EQ(m_transport.requestsTo("/profile/").size(), 3);
}

TEST_F(MatrixClientTest, IgnoredUsersAreWrittenAsOneListAndInvalidIdsSendNothing)
{
    auto client = makeClient(false, manualSync());
    signIn(*client);
    m_server.onJson("/account_data/m.ignored_user_list", 200, {});
    m_server.onJson("/account_data/m.ignored_user_list", 200, {});
    runTask(client->setIgnoredUsers({"@a:x", "@b:x"}));
    EXPECT_EQ(client->ignoredUsers().size(), 2);
    runTask(client->unignoreUser("@a:x"));
    EXPECT_EQ(client->ignoredUsers(), QStringList{"@b:x"});
    const auto writes = m_transport.requestsTo("/account_data/m.ignored_user_list");
    ASSERT_EQ(writes.size(), 2);
    // The list is one object on the server and each write replaces it whole, so removing one user
    // means sending everyone who remains.
    EXPECT_EQ(bodyOf(writes[1]).value("ignored_users").toObject().keys(), QStringList{"@b:x"});
    // One bad id refuses the whole call, the good ids beside it included, before anything is sent.
    // The count of 2 below covers all three calls.
    EXPECT_THROW(runTask(client->setIgnoredUsers({"@ok:x", "no-at-sign"})), MatrixException);
    EXPECT_THROW(runTask(client->ignoreUser("bob")), MatrixException);
    EXPECT_THROW(runTask(client->unignoreUsers({"@b:x", "bob"})), MatrixException);
    EXPECT_EQ(m_transport.requestsTo("/account_data/").size(), 2);
    m_server.onJson("/account_data/m.ignored_user_list", 200, {});
    runTask(client->setIgnoredUsers({"@a:x", "@b:x", "@c:x"}));
    m_server.onJson("/account_data/m.ignored_user_list", 200, {});
    runTask(client->unignoreUsers({"@a:x", "@c:x"}));
    EXPECT_EQ(client->ignoredUsers(), QStringList{"@b:x"});
    // The 2 earlier writes, 1 for the new list and 1 for removing two users together.
    EXPECT_EQ(m_transport.requestsTo("/account_data/").size(), 4) << "several users leave the list in one write";
}

TEST_F(MatrixClientTest, RoomCallsBuildTheirRequests)
{
    auto client = makeClient(false, manualSync());
    signIn(*client);
    m_server.onJson("/join/", 200, {{"room_id", "!joined:remote.org"}});
    EXPECT_EQ(runTask(client->joinRoom("#room:remote.org", {"remote.org"})), "!joined:remote.org");
    const QUrlQuery joinQuery(m_transport.requests().last().url);
    EXPECT_EQ(joinQuery.queryItemValue("via"), "remote.org");
    // The alias has to stay a single path segment; a bare "#" would start the fragment and the
    // server would see a join without a room.
    EXPECT_EQ(m_transport.requests().last().url.toEncoded().contains("/join/%23room%3Aremote.org"), true);

    CreateRoomRequest create;
    create.preset = "private_chat";
    create.isDirect = true;
    create.name = "Saved Messages";
    create.creationContent = {{"m.federate", false}};
    create.initialState = {{"m.room.encryption", "", {{"algorithm", "m.megolm.v1.aes-sha2"}}}};
    create.powerLevelContentOverride = QJsonObject{{"events_default", 50}};
    m_server.onJson("/createRoom", 200, {{"room_id", "!new:example.org"}});
    EXPECT_EQ(runTask(client->createRoom(create)), "!new:example.org");
    const auto body = bodyOf(m_transport.requests().last());
    EXPECT_EQ(body.value("preset").toString(), "private_chat");
    EXPECT_TRUE(body.value("is_direct").toBool());
    EXPECT_EQ(body.value("initial_state").toArray().first().toObject().value("type").toString(), "m.room.encryption");
    EXPECT_EQ(body.value("power_level_content_override").toObject().value("events_default").toInt(), 50);
    // An empty invite list is left out of the body instead of being sent as an empty array.
    EXPECT_FALSE(body.contains("invite"));

    m_server.onJson("/send/m.room.message/", 200, {{"event_id", "$sent"}});
    // The id ends the request path, and the Matrix protocol uses it to recognise a repeated send
    // as the same message. Two different messages must therefore not share one, hence the check
    // that the next call yields another.
    const QString txn = client->generateTransactionId();
    EXPECT_NE(txn, client->generateTransactionId());
    EXPECT_EQ(runTask(client->sendRoomEvent("!new:example.org", "m.room.message", {{"body", "hi"}}, txn)), "$sent");
    EXPECT_TRUE(m_transport.requests().last().url.path().endsWith("/send/m.room.message/" + txn));

    m_server.onJson("/state/m.room.guest_access/", 200, {{"event_id", "$st"}});
    // The state key is empty, so the path ends in a slash after the event type, which is what the
    // route above matches.
    EXPECT_EQ(runTask(client->setRoomState("!new:example.org", "m.room.guest_access", "", {{"guest_access", "forbidden"}})), "$st");
    EXPECT_EQ(m_transport.requests().last().method, QByteArray("PUT"));

    // These two are refused for their form: a user id needs its "@", and a room to join has to be
    // an id or an alias. No answer is queued for either of them.
    EXPECT_THROW(runTask(client->inviteUser("!new:example.org", "not-a-user")), MatrixException);
    EXPECT_THROW(runTask(client->joinRoom("lobby")), MatrixException);
    m_server.onJson("/join/", 403,
                    {{"errcode", "CHAT.QUELT_NO_TOKEN"}, {"error", "Required"}, {"symbol", "EVER"}, {"amount", "5"}});
    try {
        runTask(client->joinRoom("!gated:example.org"));
        FAIL() << "joined";
    } catch (const MatrixException &e) {
        EXPECT_EQ(e.errcode(), "CHAT.QUELT_NO_TOKEN");
        EXPECT_EQ(e.body().value("symbol").toString(), "EVER") << "the server's own fields stay readable";
    }
}

TEST_F(MatrixClientTest, DirectPartnersComeFromAccountDataOrAnInvitationMarkedDirect)
{
    auto client = makeClient(false, manualSync());
    signIn(*client);
    // Bob's chat is known from account data and Carol's only from the invitation's is_direct flag.
    // The key without an "@" comes with a joined room, so the room exists and yet must have no
    // partner.
    const QByteArray sync = R"({"next_batch": "s1",
      "account_data": {"events": [{"type": "m.direct", "content": {
          "@bob:example.org": ["!dm:example.org"], "not-a-user": ["!odd:example.org"]}}]},
      "rooms": {
        "join": {"!dm:example.org": {}, "!odd:example.org": {}},
        "invite": {"!inv:example.org": {"invite_state": {"events": [
          {"type": "m.room.member", "state_key": "@me:example.org", "sender": "@carol:example.org",
           "content": {"membership": "invite", "is_direct": true}}]}}}}})";
    m_server.on("/sync", Canned{200, sync, {}, false});
    runTask(client->oneShotSync());
    EXPECT_EQ(client->directChatPartner("!dm:example.org"), "@bob:example.org");
    EXPECT_EQ(client->directChatPartner("!odd:example.org"), QString()) << "a key that is no user id is ignored";
    EXPECT_EQ(client->directChatPartner("!inv:example.org"), "@carol:example.org");
    EXPECT_EQ(client->room("!inv:example.org")->membership(), "invite");

    // An existing direct room is reused; an invitation is joined first.
    EXPECT_EQ(runTask(client->startDirectChat("@bob:example.org")), "!dm:example.org");
    m_server.onJson("/account_data/m.direct", 200, {});
    // Records the invited room under Carol, and the next call finds it there. As the user is only
    // invited to it, startDirectChat() has to join before returning it.
    runTask(client->addDirectChat("@carol:example.org", "!inv:example.org"));
    m_server.onJson("/join/", 200, {{"room_id", "!inv:example.org"}});
    EXPECT_EQ(runTask(client->startDirectChat("@carol:example.org")), "!inv:example.org");
    // Only Carol's room was joined. Bob's was already joined and is returned without any request.
    EXPECT_EQ(m_transport.requestsTo("/join/").size(), 1);
    // A new partner gets a new private room, recorded as direct.
    m_server.onJson("/createRoom", 200, {{"room_id", "!new:example.org"}});
    m_server.onJson("/account_data/m.direct", 200, {});
    EXPECT_EQ(runTask(client->startDirectChat("@dan:example.org")), "!new:example.org");
    const auto create = bodyOf(m_transport.requestsTo("/createRoom").last());
    EXPECT_TRUE(create.value("is_direct").toBool());
    EXPECT_EQ(create.value("invite").toArray(), QJsonArray{"@dan:example.org"});
    EXPECT_EQ(client->directChats().value("@dan:example.org"), QStringList{"!new:example.org"});
    EXPECT_EQ(client->directChats().value("@bob:example.org"), QStringList{"!dm:example.org"}) << "other entries kept";
}

// "m.direct" is one whole object on the server, so every write replaces it.
// Writes made at once must not undo each other, a sync answer asked for
// before a write was accepted must not hide it, and another device's change
// seen in sync must survive the next write.
TEST_F(MatrixClientTest, DirectChatWritesKeepEachOtherAndOtherDevicesChanges)
{
    auto client = makeClient(false, manualSync());
    signIn(*client);
    const auto syncWithDirect = [](const char *batch, const QJsonObject &direct) {
        return QJsonDocument(QJsonObject{{"next_batch", batch},
                                         {"account_data", QJsonObject{{"events", QJsonArray{QJsonObject{
                                                                         {"type", "m.direct"}, {"content", direct}}}}}}})
            .toJson(QJsonDocument::Compact);
    };
    // Flattens the object to sorted "user=room" strings, so contents can be compared without
    // regard to the order of users or rooms.
    const auto rooms = [](const QJsonObject &direct) {
        QStringList out;
        for (auto it = direct.begin(); it != direct.end(); ++it)
            for (const auto &id : it.value().toArray())
                out << it.key() + "=" + id.toString();
        out.sort();
        return out;
    };
    // What the client believes, in the same form as what it last wrote, so local state and server
    // writes can be checked separately.
    const auto seen = [&] {
        QJsonObject direct;
        const auto chats = client->directChats();
        for (auto it = chats.begin(); it != chats.end(); ++it)
            direct.insert(it.key(), QJsonArray::fromStringList(it.value()));
        return rooms(direct);
    };
    const auto lastWrite = [&] { return rooms(bodyOf(m_transport.requestsTo("/account_data/m.direct").last())); };
    // The index counts the requests open at that moment, oldest first, and finishing one moves the
    // later ones up. The size check comes first, so a missing request fails the test instead of
    // reading past the end.
    const auto answer = [&](int pendingIndex, const QByteArray &body) {
        const auto pending = m_transport.pending();
        ASSERT_GT(pending.size(), pendingIndex);
        pending.at(pendingIndex)->finish(200, body);
        drainEvents();
    };

    m_server.on("/sync", Canned{200, syncWithDirect("s1", {{"@bob:example.org", QJsonArray{"!b:example.org"}}}), {}, false});
    runTask(client->oneShotSync());
    QSignalSpy changed(client.get(), &MatrixClient::directChatsChanged);

    // A sync request goes out before either write, answered only later.
    auto sync = client->oneShotSync();
    // Both calls are made before any event is processed. The sync went out first and is open
    // request 0, Carol's write is request 1, and Dan's is held back until hers is answered.
    auto carol = client->addDirectChat("@carol:example.org", "!c:example.org");
    auto dan = client->addDirectChat("@dan:example.org", "!d:example.org");
    drainEvents();
    ASSERT_EQ(m_transport.requestsTo("/account_data/m.direct").size(), 1) << "the second write waits for the first";
    EXPECT_EQ(lastWrite(), (QStringList{"@bob:example.org=!b:example.org", "@carol:example.org=!c:example.org"}));

    answer(1, "{}");
    ASSERT_EQ(m_transport.requestsTo("/account_data/m.direct").size(), 2);
    EXPECT_EQ(lastWrite(), (QStringList{"@bob:example.org=!b:example.org", "@carol:example.org=!c:example.org",
                                        "@dan:example.org=!d:example.org"}))
        << "built on the first write";
    ASSERT_FALSE(changed.isEmpty()) << "an accepted write is announced";
    // Announced as soon as the server accepts the write, without waiting for a sync to bring it
    // back, and naming only the room that changed.
    EXPECT_EQ(changed.last().at(0).toStringList(), QStringList{"!c:example.org"});

    // The early sync answers now: another device added Erin, and the
    // server's copy it shows predates Carol.
    answer(0, syncWithDirect("s2", {{"@bob:example.org", QJsonArray{"!b:example.org"}},
                                    {"@erin:example.org", QJsonArray{"!e:example.org"}}}));
    runTask(std::move(sync));
    // Carol's write was accepted after this sync was asked for, so her entry is kept on top of the
    // older copy while Erin is taken over from it. Dan is missing because his write has not been
    // accepted yet.
    EXPECT_EQ(seen(), (QStringList{"@bob:example.org=!b:example.org", "@carol:example.org=!c:example.org",
                                   "@erin:example.org=!e:example.org"}))
        << "an answer asked for before the write was accepted does not hide it";

    // The second write left while Erin was unknown: it is made again, so
    // Erin is not undone on the server.
    answer(0, "{}");
    // The write just answered held Bob, Carol and Dan and so removed Erin on the server. The third
    // write puts all four together, and Dan's call completes only with it.
    ASSERT_EQ(m_transport.requestsTo("/account_data/m.direct").size(), 3);
    EXPECT_EQ(lastWrite(), (QStringList{"@bob:example.org=!b:example.org", "@carol:example.org=!c:example.org",
                                        "@dan:example.org=!d:example.org", "@erin:example.org=!e:example.org"}));
    answer(0, "{}");
    runTask(std::move(carol));
    runTask(std::move(dan));
    EXPECT_TRUE(m_transport.pending().isEmpty());

    // A sync asked for after the writes is the server's word, even where
    // another device took entries out again.
    m_server.on("/sync", Canned{200, syncWithDirect("s3", {{"@erin:example.org", QJsonArray{"!e:example.org"}}}), {}, false});
    runTask(client->oneShotSync());
    // Bob, Carol and Dan disappear here. Their local entries were protected only from answers
    // asked for before the writes; kept any longer, they would undo what another device removed.
    EXPECT_EQ(seen(), QStringList{"@erin:example.org=!e:example.org"});
    EXPECT_EQ(client->directChatPartner("!c:example.org"), QString());
}

TEST_F(MatrixClientTest, DisposingEndsCallsWaitingForAuthentication)
{
    auto client = makeClient(false, manualSync());
    signIn(*client);
    m_server.onJson("/account/deactivate", 401, {{"session", "S"}, {"flows", QJsonArray{QJsonObject{{"stages", QJsonArray{"m.login.password"}}}}}});
    auto call = client->deactivateAccount();
    // Lets the 401 arrive, so that the call is waiting for someone to complete the authentication
    // when the client is disposed of. Nobody listens for the request here, and without the
    // disposal the call would not end.
    drainEvents();
    client->dispose();
    try {
        runTask(std::move(call));
        FAIL() << "no exception";
    } catch (const MatrixException &e) {
        EXPECT_EQ(e.kind(), MatrixException::Kind::Cancelled);
    }
}

TEST_F(MatrixClientTest, LogoutClearsTheSessionEvenWhenTheServerFails)
{
    auto client = makeClient(true, manualSync());
    signIn(*client);
    m_server.onJson("/logout", 500, {{"errcode", "M_UNKNOWN"}});
    // The server's failure is passed on to the caller, but only after the local side is done: the
    // client is signed out and the stored session is gone, so a restart cannot bring it back.
    EXPECT_THROW(runTask(client->logout()), MatrixException);
    EXPECT_FALSE(client->isLoggedIn());
    EXPECT_FALSE(quelt::matrix::ClientInternals::store(*client)->loadSession().has_value());
}

TEST_F(MatrixClientTest, DisposingCancelsRequestsInFlight)
{
    auto client = makeClient(false, manualSync());
    signIn(*client);
    auto pending = client->getProfile("@x:example.org");
    client->startSync();
    drainEvents();
    // One open request belongs to the profile call and one to the sync loop, so both a caller's
    // task and the client's own work are in flight.
    EXPECT_EQ(m_transport.pending().size(), 2);
    // The test still holds the profile task, which thus outlives its client. It must end as
    // cancelled without touching the destroyed object, and the transport must be left with no open
    // request.
    client.reset();
    try {
        runTask(std::move(pending));
        FAIL() << "no exception";
    } catch (const MatrixException &e) {
        EXPECT_EQ(e.kind(), MatrixException::Kind::Cancelled);
    }
    EXPECT_TRUE(m_transport.pending().isEmpty());
}

} // namespace
