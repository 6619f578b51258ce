// Syncs that bring members lazily, and the whole member list fetched where
// it is read: asked once at the sync's token, merged with what syncs bring
// meanwhile, kept in the store, and partial again after a new join.

#include "FakeClock.h"
#include "FakeTransport.h"
#include "MatrixClient.h"
#include "SyncFixture.h"
#include "TaskRunner.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <deque>

using namespace quelt::matrix;
using namespace quelt::matrix::test;

namespace {

// Drives a MatrixClient through login, one sync and a member fetch against scripted answers, then
// checks what the client holds and what its store gives back. Server hands FakeTransport the
// queued answer whose path part fits a request best; a request without one stays pending until a
// test finishes it by hand. Answers therefore have to be queued before the call that needs them.
// Event ids such as "$quiet1" and "$quiet2" tell which version of a member was kept. A restart is
// a second client opened on the same database file.
const QString kRoom = QStringLiteral("!lazy:example.org");
const QString kMe = QStringLiteral("@me:example.org");
const QString kSpeaker = QStringLiteral("@speaker:example.org");
const QString kQuiet = QStringLiteral("@quiet:example.org");
const QString kInvited = QStringLiteral("@invited:example.org");

// The user is both sender and state key, even for an invite. The default time of 1000 lies before
// those of the later events, and without a name the content has no displayname at all.
QJsonObject member(const QString &userId, const QString &membership, const QString &eventId, qint64 ts = 1000,
                   const QString &name = {})
{
    QJsonObject content{{"membership", membership}};
    if (!name.isEmpty())
        content.insert("displayname", name);
    return QJsonObject{{"type", "m.room.member"}, {"state_key", userId}, {"content", content},
                       {"sender", userId},       {"event_id", eventId},  {"origin_server_ts", ts}};
}

QJsonObject text(const QString &sender, const QString &eventId, qint64 ts)
{
    return QJsonObject{{"type", "m.room.message"},
                       {"content", QJsonObject{{"msgtype", "m.text"}, {"body", "hello"}}},
                       {"sender", sender},
                       {"event_id", eventId},
                       {"origin_server_ts", ts}};
}

// One sync answer for the room: its state and timeline.
Canned syncOf(const QString &nextBatch, const QJsonArray &state, const QJsonArray &timeline, bool limited = false)
{
    // The counts are fixed at three joined and one invited, as in everyoneAtS1(), whatever events
    // the caller passes. A first sync with two members thus already says that more exist.
    const QJsonObject room{{"state", QJsonObject{{"events", state}}},
                           {"timeline", QJsonObject{{"events", timeline}, {"limited", limited}, {"prev_batch", "p0"}}},
                           {"summary", QJsonObject{{"m.joined_member_count", 3}, {"m.invited_member_count", 1}}}};
    // The client has to remember next_batch: the member request is expected to carry it as `at`.
    return Canned::json(200, {{"next_batch", nextBatch}, {"rooms", QJsonObject{{"join", QJsonObject{{kRoom, room}}}}}});
}

Canned membersAnswer(const QJsonArray &chunk) { return Canned::json(200, {{"chunk", chunk}}); }

// The room as a lazily loading sync first brings it: our own member and
// the one who spoke, no one else.
Canned firstSync()
{
    // Neither the quiet nor the invited user appears here, so finding either one later proves that
    // it came from the fetched list or a later sync. "$me1" is our own join, the event the store
    // ties a complete list to.
    return syncOf("s1",
                  {QJsonObject{{"type", "m.room.create"}, {"state_key", ""}, {"content", QJsonObject{{"creator", kSpeaker}}},
                               {"sender", kSpeaker}, {"event_id", "$create"}, {"origin_server_ts", 1}},
                   member(kMe, "join", "$me1"), member(kSpeaker, "join", "$speaker1")},
                  {text(kSpeaker, "$t1", 2000)});
}

// The whole list as the server has it at s1.
QJsonArray everyoneAtS1()
{
    // The first two entries repeat the event ids of firstSync(), so merging them changes nothing;
    // the last two are what a fetch adds.
    return {member(kMe, "join", "$me1"), member(kSpeaker, "join", "$speaker1"), member(kQuiet, "join", "$quiet1"),
            member(kInvited, "invite", "$invited1")};
}

// Answers queued by path part. Each one is used up by a single request, in the order they were
// added, so a repeated request needs a second answer.
class Server {
public:
    void on(const QString &pathPart, Canned answer) { m_routes[pathPart].push_back(std::move(answer)); }
    // Among the parts found in the request's path that still have answers, the longest wins, so a
    // specific route beats a general one. A part whose queue has run dry is passed over and a
    // shorter one may match instead.
    std::optional<Canned> answer(const HttpRequest &request)
    {
        const QString path = request.url.path();
        QString best;
        for (auto it = m_routes.begin(); it != m_routes.end(); ++it)
            if (path.contains(it.key()) && it.key().size() > best.size() && !it.value().empty())
                best = it.key();
        // With no answer the transport keeps the request pending, which the tests of a list still
        // on its way depend on.
        if (best.isEmpty())
            return std::nullopt;
        // Copied out first, because pop_front() destroys the element that front() refers to.
        Canned canned = m_routes[best].front();
        m_routes[best].pop_front();
        return canned;
    }

private:
    QMap<QString, std::deque<Canned>> m_routes;
};

// Holds the folder, clock and scripted server that outlive the clients a test makes, so that a
// second client finds the database of the first.
class MembersLoadingTest : public ::testing::Test {
protected:
    // The callback looks at m_server on each request, so answers queued long after construction
    // still count.
    MembersLoadingTest() : m_transport([this](const HttpRequest &r) { return m_server.answer(r); }) {}

    // Each call opens the same "client.db" with the same key. After an earlier client was disposed
    // of, the new one acts as the program started again.
    std::unique_ptr<MatrixClient> makeClient(MatrixClientConfig config = {})
    {
        config.clientName = QStringLiteral("test");
        // A sync started by the login would use up answers meant for oneShotSync() and move the
        // token at a time the test does not control.
        config.startSyncAfterLogin = false;
        auto client = std::make_unique<MatrixClient>(
            config, m_transport, m_clock, MatrixStore::open(m_dir.filePath("client.db"), QStringLiteral("key")));
        // Nothing needs to listen at this address, since requests end in m_transport.
        client->setHomeserver(QUrl(QStringLiteral("http://127.0.0.1:9")));
        return client;
    }

    // Returns a client that has applied firstSync() and stands at token "s1", with its member list
    // still partial under the default configuration.
    std::unique_ptr<MatrixClient> signedIn(MatrixClientConfig config = {})
    {
        auto client = makeClient(config);
        m_server.on("/login", Canned::json(200, {{"user_id", kMe}, {"access_token", "tok"}, {"device_id", "DEV"}}));
        runTask(client->loginWithPassword("me", "pw", "Quelt: test"));
        m_server.on("/sync", firstSync());
        runTask(client->oneShotSync());
        return client;
    }

    // Includes requests still waiting for an answer, so tests can poll it to learn that a fetch
    // has gone out.
    QList<HttpRequest> memberRequests() const { return m_transport.requestsTo(QStringLiteral("/members")); }

    // An unknown room and a missing member both give an empty string, so a comparison fails with a
    // readable message instead of a null pointer being followed.
    static QString memberEventId(const MatrixClient &client, const QString &userId)
    {
        const Room *room = client.room(kRoom);
        const MatrixEvent *event = room ? room->stateEvent(QStringLiteral("m.room.member"), userId) : nullptr;
        return event ? event->eventId : QString();
    }

    // Members are destroyed in reverse order: the transport goes before the server its callback
    // reads, and the folder goes last.
    QTemporaryDir m_dir;
    quelt::FakeClock m_clock;
    Server m_server;
    FakeTransport m_transport;
};

TEST_F(MembersLoadingTest, TheSyncFilterLoadsMembersLazily)
{
    auto client = signedIn();
    const auto syncs = m_transport.requestsTo(QStringLiteral("/sync"));
    ASSERT_FALSE(syncs.isEmpty());
    // The filter travels as JSON text inside the URL, so its percent-encoding has to be undone
    // before it can be parsed.
    const QString filterText = QUrlQuery(syncs.first().url).queryItemValue("filter", QUrl::FullyDecoded);
    const QJsonObject room = QJsonDocument::fromJson(filterText.toUtf8()).object().value("room").toObject();
    EXPECT_TRUE(room.value("state").toObject().value("lazy_load_members").toBool()) << filterText.toStdString();
    EXPECT_EQ(room.value("timeline").toObject().value("limit").toInt(), MatrixClientConfig{}.timelineLimit);
    // Two members arrived and the list must not pass for complete merely because a sync was
    // applied.
    EXPECT_FALSE(client->hasAllMembers(kRoom));
}

TEST_F(MembersLoadingTest, TheWholeListIsFetchedOnceAtTheSyncTokenAndKeptAcrossARestart)
{
    {
        auto client = signedIn();
        // Connected before the fetch, as a spy only records signals sent after it was made.
        QSignalSpy loaded(client.get(), &MatrixClient::roomMembersLoaded);
        m_server.on("/members", membersAnswer(everyoneAtS1()));
        runTask(client->loadMembers(kRoom));
        ASSERT_EQ(memberRequests().size(), 1);
        const QUrlQuery query(memberRequests().first().url);
        EXPECT_EQ(query.queryItemValue("at"), "s1");
        EXPECT_EQ(loaded.size(), 1);
        EXPECT_TRUE(client->hasAllMembers(kRoom));
        const Room *room = client->room(kRoom);
        // Our own member, the speaker and the quiet user; the invited one is counted separately
        // below.
        EXPECT_EQ(room->members("join").size(), 3);
        EXPECT_EQ(room->members("invite").size(), 1);
        EXPECT_EQ(room->name(), QString()) << "the rest of the state is left as it was";
        // The create event came with the sync and is not in the fetched list, so merging must add
        // to the room's state and not replace it.
        ASSERT_NE(room->stateEvent("m.room.create"), nullptr);

        // No second answer is queued: this call has to end from what the client already knows.
        runTask(client->loadMembers(kRoom));
        EXPECT_EQ(memberRequests().size(), 1) << "the list was asked for again";
        client->dispose();
    }
    // No sync or member answer is queued for this client, so what it knows of the list can only
    // come from the store.
    auto restarted = makeClient();
    runTask(restarted->init(false));
    EXPECT_TRUE(restarted->hasAllMembers(kRoom));
    EXPECT_EQ(memberEventId(*restarted, kQuiet), "$quiet1");
    runTask(restarted->loadMembers(kRoom));
    EXPECT_EQ(memberRequests().size(), 1) << "the stored list was asked for again after the restart";
}

// A sync applied while the list is on its way is newer than the list: its
// members stay, in memory and in the store; members a later sync brings
// merge into the list.
TEST_F(MembersLoadingTest, MembersASyncBringsWhileTheListIsOnItsWayStay)
{
    {
        auto client = signedIn();
        // No "/members" answer is queued, so the fetch hangs here until the test finishes it
        // below.
        auto fetch = client->loadMembers(kRoom);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !memberRequests().isEmpty(); }, 5000));
        // Meanwhile the quiet member leaves and someone new joins.
        m_server.on("/sync", syncOf("s2", {},
                                    {member(kQuiet, "leave", "$quiet2", 3000),
                                     member(QStringLiteral("@new:example.org"), "join", "$new1", 3001)}));
        runTask(client->oneShotSync());
        // The sync took its queued answer, which leaves the member request as the one still open.
        ASSERT_EQ(m_transport.pending().size(), 1);
        // This answer shows the room at "s1": the quiet user is still joined through "$quiet1",
        // and the new user is missing.
        m_transport.pending().first()->finish(200, QJsonDocument(QJsonObject{{"chunk", everyoneAtS1()}}).toJson());
        runTask(std::move(fetch));
        EXPECT_TRUE(client->hasAllMembers(kRoom));
        // "$quiet2" must survive the older "$quiet1", and the new user must survive being absent
        // from the list, while the invited user, untouched by the sync, is taken from it.
        EXPECT_EQ(memberEventId(*client, kQuiet), "$quiet2");
        EXPECT_EQ(memberEventId(*client, "@new:example.org"), "$new1");
        EXPECT_EQ(memberEventId(*client, kInvited), "$invited1");

        // Later syncs add to the list and change it.
        m_server.on("/sync", syncOf("s3", {member(kInvited, "join", "$invited2", 4000, "Now here")},
                                    {text(kInvited, "$t2", 4001)}));
        runTask(client->oneShotSync());
        EXPECT_TRUE(client->hasAllMembers(kRoom));
        EXPECT_EQ(client->room(kRoom)->memberDisplayName(kInvited), "Now here");
        // The last sync did not mention the speaker, so the earlier event stays.
        EXPECT_EQ(memberEventId(*client, kSpeaker), "$speaker1");
        client->dispose();
    }
    auto restarted = makeClient();
    runTask(restarted->init(false));
    // The same merge has to hold in the store, which is written apart from the state in memory and
    // could keep the older events unnoticed.
    EXPECT_EQ(memberEventId(*restarted, kQuiet), "$quiet2");
    EXPECT_EQ(memberEventId(*restarted, "@new:example.org"), "$new1");
    EXPECT_EQ(memberEventId(*restarted, kInvited), "$invited2");
    EXPECT_EQ(memberEventId(*restarted, kSpeaker), "$speaker1");
    EXPECT_TRUE(restarted->hasAllMembers(kRoom));
}

TEST_F(MembersLoadingTest, AskersWhileTheListIsOnItsWayShareOneFetch)
{
    auto client = signedIn();
    auto first = client->loadMembers(kRoom);
    auto second = client->loadMembers(kRoom);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !memberRequests().isEmpty(); }, 5000));
    // Lets the event loop run once more, so that a second request, if one were made, would show up
    // in the count.
    QTest::qWait(0);
    ASSERT_EQ(m_transport.pending().size(), 1);
    m_transport.pending().first()->finish(200, QJsonDocument(QJsonObject{{"chunk", everyoneAtS1()}}).toJson());
    // Both tasks have to end from the single answer; a caller left out of the sharing would wait
    // on.
    runTask(std::move(first));
    runTask(std::move(second));
    EXPECT_EQ(memberRequests().size(), 1);
    EXPECT_TRUE(client->hasAllMembers(kRoom));
}

// What leaves the list partial, and what an answer may not smuggle in.
TEST_F(MembersLoadingTest, TheListIsPartialAgainWhenItCannotBeTrusted)
{
    struct Case {
        const char *what;
        std::function<void(Server &, MatrixClient &)> after; // what happens once the list is complete
        bool complete;
    };
    // Each case runs in memory first and again after a restart, since completeness is also read
    // back from the store.
    const std::vector<Case> cases = {
        {"a sync that brings nothing of ours", [](Server &server, MatrixClient &client) {
             server.on("/sync", syncOf("s2", {}, {text(kSpeaker, "$t2", 3000)}));
             runTask(client.oneShotSync());
         }, true},
        {"leaving and joining again", [](Server &server, MatrixClient &client) {
             // We end up joined again, yet through "$me3" and no longer "$me1". Members may have
             // changed while we were away, so the list fetched for the earlier join does not count
             // for this one.
             server.on("/sync", syncOf("s2", {}, {member(kMe, "leave", "$me2", 3000), member(kMe, "join", "$me3", 3001)}));
             runTask(client.oneShotSync());
         }, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The second case must not open the first one's database. remove() deletes the folder
        // itself, so it is made again at the same path.
        m_dir.remove();
        ASSERT_TRUE(QDir().mkpath(m_dir.path()));
        auto client = signedIn();
        m_server.on("/members", membersAnswer(everyoneAtS1()));
        runTask(client->loadMembers(kRoom));
        ASSERT_TRUE(client->hasAllMembers(kRoom));
        c.after(m_server, *client);
        EXPECT_EQ(client->hasAllMembers(kRoom), c.complete);
        client->dispose();
        auto restarted = makeClient();
        runTask(restarted->init(false));
        EXPECT_EQ(restarted->hasAllMembers(kRoom), c.complete) << "after a restart";
        restarted->dispose();
    }
}

TEST_F(MembersLoadingTest, AnAnswerOfOtherRoomsOrEventsIsNotTakenIntoTheList)
{
    auto client = signedIn();
    QJsonObject elsewhere = member("@stranger:example.org", "join", "$elsewhere");
    // A well-formed member event, but of another room; the room it names decides, not the request
    // it came with.
    elsewhere.insert("room_id", "!other:example.org");
    // The state key is a valid user, so only the type gives it away. Taken in, it would put a
    // power level event into the room's state.
    QJsonObject notAMember = member("@odd:example.org", "join", "$odd");
    notAMember.insert("type", "m.room.power_levels");
    const QJsonObject badUser = member("not a user", "join", "$bad");
    QJsonArray chunk = everyoneAtS1();
    chunk.append(elsewhere);
    chunk.append(notAMember);
    chunk.append(badUser);
    m_server.on("/members", membersAnswer(chunk));
    runTask(client->loadMembers(kRoom));
    const Room *room = client->room(kRoom);
    EXPECT_FALSE(room->member("@stranger:example.org"));
    EXPECT_EQ(room->stateEvent("m.room.power_levels", "@odd:example.org"), nullptr);
    EXPECT_EQ(room->stateEvent("m.room.member", "not a user"), nullptr);
    // Bad entries are dropped one by one; the good ones still make the list complete.
    EXPECT_TRUE(client->hasAllMembers(kRoom));
}

TEST_F(MembersLoadingTest, AFailedFetchLeavesTheListPartialAndIsAskedAgain)
{
    auto client = signedIn();
    // A success status with a string for `chunk` has to count as a failure. Read as an empty list,
    // it would mark the room complete with members missing.
    m_server.on("/members", Canned::json(200, {{"chunk", "not a list"}}));
    EXPECT_THROW(runTask(client->loadMembers(kRoom)), MatrixException);
    EXPECT_FALSE(client->hasAllMembers(kRoom));
    m_server.on("/members", Canned::json(502, {{"errcode", "M_UNKNOWN"}}));
    EXPECT_THROW(runTask(client->loadMembers(kRoom)), MatrixException);
    EXPECT_FALSE(client->hasAllMembers(kRoom));
    // After two failures a new call must send a new request, so a failed fetch may not be
    // remembered as the one to share.
    m_server.on("/members", membersAnswer(everyoneAtS1()));
    runTask(client->loadMembers(kRoom));
    EXPECT_TRUE(client->hasAllMembers(kRoom));
}

TEST_F(MembersLoadingTest, AServerThatRefusesTheTokenIsAskedForTheCurrentList)
{
    auto client = signedIn();
    // Both answers wait on the same path part: the refusal is used first, the list second, within
    // a single loadMembers() call.
    m_server.on("/members", Canned::json(400, {{"errcode", "M_INVALID_PARAM"}, {"error", "Invalid stream token"}}));
    m_server.on("/members", membersAnswer(everyoneAtS1()));
    runTask(client->loadMembers(kRoom));
    ASSERT_EQ(memberRequests().size(), 2);
    EXPECT_TRUE(QUrlQuery(memberRequests().at(0).url).hasQueryItem("at"));
    // Without `at` the server gives its present list, so the retry gets an answer where repeating
    // the refused token would not.
    EXPECT_FALSE(QUrlQuery(memberRequests().at(1).url).hasQueryItem("at"));
    EXPECT_TRUE(client->hasAllMembers(kRoom));
}

// The store takes a fetched member only over the one the client held when
// it asked: a sync stored meanwhile (and not yet applied) keeps its newer one.
TEST_F(MembersLoadingTest, TheStoreKeepsAMemberASyncStoredMeanwhile)
{
    {
        auto store = MatrixStore::open(m_dir.filePath("store.db"), QStringLiteral("key"));
        // Works on the store without a client, which lets a sync be saved between the moment the
        // list was asked for and the moment it is saved.
        store->saveSync(SyncResponse::parse(QJsonDocument(QJsonObject{{"next_batch", "s1"}, {"rooms", QJsonObject{{"join", QJsonObject{{kRoom, QJsonObject{
            {"state", QJsonObject{{"events", QJsonArray{member(kMe, "join", "$me1"), member(kSpeaker, "join", "$speaker1")}}}},
            {"timeline", QJsonObject{{"events", QJsonArray{}}}}}}}}}}}).toJson()));
        // Stored after the list was asked for: the speaker changed their name.
        store->saveSync(SyncResponse::parse(QJsonDocument(QJsonObject{{"next_batch", "s2"}, {"rooms", QJsonObject{{"join", QJsonObject{{kRoom, QJsonObject{
            {"timeline", QJsonObject{{"events", QJsonArray{member(kSpeaker, "join", "$speaker2", 2000, "Renamed")}}}}}}}}}}}).toJson()));
        QList<MatrixEvent> fetched;
        for (const auto &value : everyoneAtS1())
            fetched << *MatrixEvent::fromJson(value.toObject(), kRoom, MatrixEvent::Shape::Room);
        // As held when asked: the speaker's first member event, no quiet one.
        store->saveMembers(kRoom, fetched, {{kSpeaker, "$speaker1"}, {kQuiet, ""}, {kInvited, ""}}, "$me1");
    }
    // The first store went out of scope at the brace above, so what is read now comes from the
    // file.
    auto store = MatrixStore::open(m_dir.filePath("store.db"), QStringLiteral("key"));
    const StoredAccount account = store->load();
    ASSERT_EQ(account.rooms.size(), 1);
    const Room &room = account.rooms.first();
    // The caller held "$speaker1" but the store has "$speaker2" by now. The two differ, so the
    // fetched "$speaker1" is not written over it.
    EXPECT_EQ(room.stateEvent("m.room.member", kSpeaker)->eventId, "$speaker2");
    EXPECT_EQ(room.stateEvent("m.room.member", kQuiet)->eventId, "$quiet1");
    EXPECT_EQ(room.stateEvent("m.room.member", kInvited)->eventId, "$invited1");
    // Completeness is stored as the id of our own member event. It holds for kMe because "$me1" is
    // still the current one.
    EXPECT_EQ(room.membersCompleteFor(), "$me1");
    EXPECT_TRUE(room.hasAllMembers(kMe));
}

TEST_F(MembersLoadingTest, SyncsThatBringEveryMemberLeaveNothingToFetch)
{
    MatrixClientConfig config;
    config.lazyLoadMembers = false;
    auto client = signedIn(config);
    const auto syncs = m_transport.requestsTo(QStringLiteral("/sync"));
    const QString filterText = QUrlQuery(syncs.first().url).queryItemValue("filter", QUrl::FullyDecoded);
    EXPECT_FALSE(filterText.contains("lazy_load_members")) << filterText.toStdString();
    // firstSync() brought only two of the three joined members, so completeness follows from the
    // configuration here and not from comparing counts.
    EXPECT_TRUE(client->hasAllMembers(kRoom));
    // With no answer queued, this ends only because no request is made.
    runTask(client->loadMembers(kRoom));
    EXPECT_TRUE(memberRequests().isEmpty());
}

} // namespace
