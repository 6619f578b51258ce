// The client against a real homeserver: the in-process test homeserver, or
// the server named by QUELT_TEST_HOMESERVER.

#include "HomeserverEnv.h"
#include "ClientInternals.h"
#include "MatrixClient.h"
#include "ClientSync.h"
#include "TaskRunner.h"
#include "SyncResponse.h"
#include "TestHomeserver.h"

#include "Clock.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace quelt::matrix;
using namespace quelt::matrix::test;
using quelt::test::syncingUntil;
using quelt::tesths::HomeserverEnv;

namespace {

// Counts requests, so a test can tell that something happened without any.
class CountingTransport final : public IHttpTransport {
public:
    // Counts first and forwards second, so a request that later fails or times out is counted like
    // one that succeeds.
    std::unique_ptr<HttpReply> send(const HttpRequest &request) override
    {
        ++count;
        return m_inner.send(request);
    }
    // Never reset. A test takes the value before an action and compares it afterwards, so only the
    // difference matters.
    int count = 0;

private:
    QtHttpTransport m_inner;
};

// GoogleTest builds a new fixture for each test, so every test has its own database directory and
// request count. The homeserver from HomeserverEnv is shared between tests, and its settings and
// users outlive a single test.
class MatrixClientIntegrationTest : public ::testing::Test {
protected:
    // The name also fixes the database file and the store's key, so a second call with the same
    // name in one test reopens the same store. The restart test relies on this. Two clients meant
    // to be separate need different names, even for the same account.
    std::unique_ptr<MatrixClient> makeClient(const QString &dbName, bool startSyncAfterLogin = true)
    {
        MatrixClientConfig config;
        config.clientName = dbName;
        config.startSyncAfterLogin = startSyncAfterLogin;
        config.syncLongPoll = 5s; // quicker shutdown; the server answers early on news anyway
        std::shared_ptr<MatrixStore> store = MatrixStore::open(m_dir.filePath(dbName + ".db"), "key-" + dbName);
        auto client = std::make_unique<MatrixClient>(config, m_transport, quelt::Clock::system(), store);
        // Points at the shared homeserver. A test that starts its own TestHomeserver has to call
        // setHomeserver again before it signs in.
        client->setHomeserver(HomeserverEnv::instance().baseUrl());
        return client;
    }

    // A client of its own store, signed in with `login` (a full id or a
    // localpart) and `user`'s password.
    std::unique_ptr<MatrixClient> signedIn(const QString &dbName, const QString &login,
                                           const quelt::tesths::TestUser &user, const QString &deviceName = {},
                                           bool startSyncAfterLogin = true)
    {
        // The login is awaited here and a refusal comes out as an exception, so a returned client
        // is signed in. Unless startSyncAfterLogin is false, it is also syncing already, and the
        // test should stop or dispose of it at its end.
        auto client = makeClient(dbName, startSyncAfterLogin);
        runTask(client->loginWithPassword(login, user.password, deviceName));
        return client;
    }

    // Both helpers need a full id and split it at the first colon. "@alice:localhost:8008" has
    // that colon at index 6, so mid(1, 5) gives "alice", and serverOf returns "localhost:8008"
    // with the port still attached.
    static QString localpart(const QString &userId) { return userId.mid(1, userId.indexOf(':') - 1); }
    static QString serverOf(const QString &userId) { return userId.mid(userId.indexOf(':') + 1); }

    // Keeps names apart between runs, since a lasting external server remembers earlier ones.
    // Id128 is 32 hex digits without braces or hyphens, and ten of them are kept: "reg" becomes a
    // name of 13 characters.
    static QString unique(const QString &prefix)
    {
        return prefix + QUuid::createUuid().toString(QUuid::Id128).left(10);
    }

    // A null room counts as not having the message, so polling conditions can ask before the room
    // has arrived. Events whose content is not a MessageContent are passed over.
    static bool timelineHas(const Room *room, const QString &body)
    {
        if (!room)
            return false;
        for (const auto &event : room->timeline())
            if (const auto message = event.as<MessageContent>(); message && message->body == body)
                return true;
        return false;
    }

    // The directory and the transport are fixture members, while the clients are locals of the
    // test body. The clients are therefore destroyed first and never outlive the transport or the
    // files they use.
    QTemporaryDir m_dir;
    CountingTransport m_transport;
};

// registerAccount does not walk through the stages by itself. It throws the server's list of
// stages, and the test sends the same request again with `auth` filled in, once per stage, until
// the call returns normally.
TEST_F(MatrixClientIntegrationTest, RegisterThroughTermsAndDummyStages)
{
    auto &env = HomeserverEnv::instance();
    if (env.isExternal())
        GTEST_SKIP() << "needs a server whose registration stages the test can set";
    // The outer list holds the alternative flows and the inner one the stages of a flow, so this
    // is a single flow of two stages. It is a setting of the shared server and has to be put back
    // for later tests.
    env.local()->setRegistrationFlows({{"m.login.terms", "m.login.dummy"}});
    auto client = makeClient("reg", false);
    const QString user = unique("reg");

    RegisterRequest request{user, "pass-word-1", std::nullopt, "Quelt: test", "user", false};
    // Holds a copy because the caught exception ends with its handler. If the call returns without
    // throwing, this stays empty and the assertion below fails.
    std::optional<MatrixException> answer;
    try {
        runTask(client->registerAccount(request));
    } catch (const MatrixException &e) {
        answer = e;
    }
    // Restoring in a destructor covers a failed ASSERT too, since that returns from the test at
    // once and would skip a plain call at the end.
    struct Restore {
        ~Restore() { HomeserverEnv::instance().local()->setRegistrationFlows({{"m.login.dummy"}}); }
    } restore;
    ASSERT_TRUE(answer && answer->isUserInteractiveAuth());
    EXPECT_EQ(answer->stages(), (QStringList{"m.login.terms", "m.login.dummy"}));
    // The session id is what joins the separate attempts. Without it in `auth`, the server could
    // not tell that an earlier stage had been passed.
    const QString session = answer->session();
    ASSERT_FALSE(session.isEmpty());

    // The first stage is accepted, yet the call must still throw: the answer now lists terms as
    // completed while dummy is outstanding.
    request.auth = QJsonObject{{"type", "m.login.terms"}, {"session", session}};
    try {
        runTask(client->registerAccount(request));
        FAIL() << "registered before the dummy stage";
    } catch (const MatrixException &e) {
        ASSERT_TRUE(e.isUserInteractiveAuth()) << e.toString().toStdString();
        EXPECT_EQ(e.completed(), QStringList{"m.login.terms"});
    }
    // With the last stage passed, the same call returns the account, and the client is signed in
    // without a separate login.
    request.auth = QJsonObject{{"type", "m.login.dummy"}, {"session", session}};
    const auto response = runTask(client->registerAccount(request));
    EXPECT_TRUE(response.userId.startsWith("@" + user + ":"));
    EXPECT_TRUE(client->isLoggedIn());
    // The name was free until the registration above, so this answer shows that the account really
    // exists on the server.
    try {
        runTask(client->registerAvailable(user));
        FAIL() << "the taken name is still available";
    } catch (const MatrixException &e) {
        EXPECT_EQ(e.errcode(), "M_USER_IN_USE");
    }
}

TEST_F(MatrixClientIntegrationTest, RegisterThroughCaptchaAndEmailStages)
{
    auto &env = HomeserverEnv::instance();
    if (env.isExternal())
        GTEST_SKIP() << "needs a server whose registration stages the test can set";
    // The first value is the key the server publishes to clients, the second the one captcha
    // response this test uses as the right one.
    env.local()->setRecaptcha("public-key", "solved");
    env.local()->setRegistrationFlows({{"m.login.recaptcha", "m.login.email.identity"}});
    struct Restore {
        ~Restore() { HomeserverEnv::instance().local()->setRegistrationFlows({{"m.login.dummy"}}); }
    } restore;
    auto client = makeClient("mail", false);
    const QString user = unique("mail");
    const QString email = user + "@mail.example.org";
    RegisterRequest request{user, "pass-word-2", std::nullopt, {}, "user", false};

    // Returns the server's refusal, or nothing once registration has gone through. `request` is
    // captured by reference, so all attempts share the name and password and differ only in
    // `auth`. Any MatrixException is returned, not just a request for more stages, so callers
    // check isUserInteractiveAuth where that matters.
    auto step = [&](std::optional<QJsonObject> auth) -> std::optional<MatrixException> {
        request.auth = std::move(auth);
        try {
            runTask(client->registerAccount(request));
        } catch (const MatrixException &e) {
            return e;
        }
        return std::nullopt;
    };
    auto first = step(std::nullopt);
    ASSERT_TRUE(first && first->isUserInteractiveAuth());
    // Parameters are grouped by stage name. A client needs the public key from here before it can
    // show the captcha.
    EXPECT_EQ(first->params().value("m.login.recaptcha").toObject().value("public_key").toString(), "public-key");
    const QString session = first->session();

    // A wrong response must neither count as completed nor use up the session: the next attempt
    // sends the right response under the same session id.
    auto wrongCaptcha = step(QJsonObject{{"type", "m.login.recaptcha"}, {"response", "guess"}, {"session", session}});
    ASSERT_TRUE(wrongCaptcha);
    EXPECT_FALSE(wrongCaptcha->completed().contains("m.login.recaptcha"));
    auto captcha = step(QJsonObject{{"type", "m.login.recaptcha"}, {"response", "solved"}, {"session", session}});
    ASSERT_TRUE(captcha && captcha->isUserInteractiveAuth());
    EXPECT_EQ(captcha->completed(), QStringList{"m.login.recaptcha"});

    // The secret and the sid returned for it together identify one confirmation of the address.
    // The same secret must therefore go into both the token request and threepid_creds below.
    const QString secret = MatrixClient::generateClientSecret();
    EXPECT_EQ(secret.size(), 32);
    const auto token = runTask(client->requestRegisterEmailToken(email, secret, 0));
    ASSERT_FALSE(token.sid.isEmpty());
    const QJsonObject emailAuth{{"type", "m.login.email.identity"},
                                {"session", session},
                                {"threepid_creds", QJsonObject{{"sid", token.sid}, {"client_secret", secret}}}};
    // The same auth object is sent twice. Before the address is confirmed it must be refused, and
    // after validateEmailSession, which does what following the link in the mail would do, it
    // completes the registration. Only the state on the server changes in between.
    auto notYet = step(emailAuth);
    ASSERT_TRUE(notYet) << "registered before the address was confirmed";
    EXPECT_FALSE(notYet->completed().contains("m.login.email.identity"));
    ASSERT_TRUE(env.local()->validateEmailSession(token.sid));
    EXPECT_FALSE(step(emailAuth).has_value());
    EXPECT_TRUE(client->isLoggedIn());
    // The address confirmed during registration has to be attached to the new account without
    // another call. Deleting it then leaves the list empty, as it was the only one.
    const auto ids = runTask(client->getThirdPartyIds());
    ASSERT_EQ(ids.size(), 1);
    EXPECT_EQ(ids.first().medium, "email");
    EXPECT_EQ(ids.first().address, email);
    runTask(client->deleteThirdPartyId("email", email));
    EXPECT_TRUE(runTask(client->getThirdPartyIds()).isEmpty());
}

TEST_F(MatrixClientIntegrationTest, AccountCallsProfilePasswordAndDeactivation)
{
    auto &env = HomeserverEnv::instance();
    const auto dave = env.registerUser("dave");
    ASSERT_FALSE(dave.userId.isEmpty());
    const QString local = localpart(dave.userId);
    auto client = makeClient("dave", false);
    runTask(client->loginWithPassword(local, dave.password, "Quelt: dave"));

    runTask(client->setDisplayName(dave.userId, "Dave D."));
    // The bytes are no real image. Only the returned mxc URI matters here, as the value that the
    // profile must give back below.
    const QString avatar = runTask(client->uploadContent(QByteArray("\x89PNG fake"), "a.png", "image/png"));
    EXPECT_TRUE(avatar.startsWith("mxc://"));
    runTask(client->setAvatarUrl(dave.userId, avatar));
    auto profile = runTask(client->getProfile(dave.userId, 0ms));
    EXPECT_EQ(profile.displayName, "Dave D.");
    EXPECT_EQ(profile.avatarUrl, avatar);

    // Two things are checked after the change: a new device can sign in with the new password, and
    // the device that made the change keeps its session. isLoggedIn is only the client's own view,
    // so a sync puts the second point to the server.
    runTask(client->changePassword("new-pass-word", dave.password));
    auto other = makeClient("dave2", false);
    runTask(other->loginWithPassword(local, "new-pass-word", {}));
    EXPECT_TRUE(client->isLoggedIn());
    runTask(client->oneShotSync()); // the first device is still signed in

    int published = 0;
    // Connected before deactivateAccount is called, because the request for the password is
    // published while that call is running and is answered from inside this handler. The counter
    // shows that a right answer is asked for once, not repeatedly.
    QObject::connect(other.get(), &MatrixClient::uiaRequested, [&](UiaRequest *request) {
        ++published;
        request->completeStage(QJsonObject{{"type", "m.login.password"},
                                           {"identifier", QJsonObject{{"type", "m.id.user"}, {"user", dave.userId}}},
                                           {"password", "new-pass-word"}});
    });
    runTask(other->deactivateAccount());
    EXPECT_EQ(published, 1);
    EXPECT_FALSE(other->isLoggedIn());
    // The deactivation was done on the other device, so this client's token is refused by the
    // server although nothing was called on this client.
    try {
        runTask(client->oneShotSync());
        FAIL() << "a deactivated account still syncs";
    } catch (const MatrixException &e) {
        EXPECT_EQ(e.httpStatus(), 401);
    }
}

TEST_F(MatrixClientIntegrationTest, TwoUsersShareARoomAndTheStoreShowsItAfterRestart)
{
    auto &env = HomeserverEnv::instance();
    const auto alice = env.registerUser("alice");
    const auto bob = env.registerUser("bob");
    ASSERT_FALSE(alice.userId.isEmpty());
    ASSERT_FALSE(bob.userId.isEmpty());
    const QString aliceLocal = localpart(alice.userId);
    const QString bobLocal = localpart(bob.userId);

    // Declared outside the block because the restarted client looks the room up again after both
    // first clients are gone.
    QString roomId;
    {
        // The block ends the lives of both clients, so the store of "alice" is no longer held by
        // them when the second half opens the same file.
        auto a = makeClient("alice");
        auto b = makeClient("bob");
        const auto summary = runTask(a->checkHomeserver(env.baseUrl()));
        EXPECT_FALSE(summary.loginFlows.isEmpty());
        runTask(a->loginWithPassword(aliceLocal, alice.password, "Quelt: alice"));
        runTask(b->loginWithPassword(bobLocal, bob.password, "Quelt: bob"));
        ASSERT_TRUE(a->isSyncing());

        CreateRoomRequest create;
        create.preset = "private_chat";
        create.name = "Integration";
        create.invite = {bob.userId};
        roomId = runTask(a->createRoom(create));
        // The invite can arrive before the waiter is made, as Bob is already syncing while Alice
        // creates the room. The waiter would then see no new answer, so a room already known to
        // Bob counts as well.
        auto bobSees = b->expectRoomInSync(roomId);
        ASSERT_TRUE(runTask(bobSees->wait(20s)) || b->room(roomId)) << "invite never reached Bob's sync";
        // A room appears in the client before its membership need be the expected one, so the
        // condition tests both and is asked again as sync answers arrive.
        ASSERT_TRUE(syncingUntil(*b, [&] { return b->room(roomId) && b->room(roomId)->membership() == "invite"; }));
        EXPECT_EQ(b->room(roomId)->name(), "Integration") << "invite state carries the name";

        // Taken before the join is sent. Made afterwards, it could miss a sync answer that came in
        // during the join call.
        auto joined = b->expectRoomInSync(roomId);
        EXPECT_EQ(runTask(b->joinRoom(roomId)), roomId);
        EXPECT_TRUE(runTask(joined->wait(20s)));
        ASSERT_TRUE(syncingUntil(*b, [&] { return b->room(roomId)->membership() == "join"; }));

        runTask(a->sendRoomEvent(roomId, "m.room.message", {{"msgtype", "m.text"}, {"body", "hello bob"}}));
        runTask(b->sendRoomEvent(roomId, "m.room.message", {{"msgtype", "m.text"}, {"body", "hi alice"}}));
        // Each side must end up with both messages, its own and the other's, so four sightings are
        // needed in all. The user id in the failure text tells which client fell short.
        for (MatrixClient *client : {a.get(), b.get()}) {
            EXPECT_TRUE(syncingUntil(*client, [&] {
                return timelineHas(client->room(roomId), "hello bob") && timelineHas(client->room(roomId), "hi alice");
            })) << client->userId().toStdString();
        }
        const Room *room = a->room(roomId);
        ASSERT_TRUE(room);
        EXPECT_EQ(room->members("join").size(), 2);
        // The creator's level, read from the room's power-level state as it came through sync.
        EXPECT_EQ(room->powerLevels().userLevel(alice.userId), 100);
        a->stopSync();
        b->stopSync();
    }

    // The count is taken after both clients have stopped. From here to the comparison only the
    // restarted client acts, so an equal count means that init sent nothing.
    const int before = m_transport.count;
    // The same name as above gives the same file and key. No login follows: user, token and rooms
    // all have to come from the store.
    auto restarted = makeClient("alice");
    runTask(restarted->init(/*startSync=*/false));
    EXPECT_EQ(m_transport.count, before) << "rooms came from the store, not the network";
    EXPECT_TRUE(restarted->isLoggedIn());
    EXPECT_EQ(restarted->userId(), alice.userId);
    ASSERT_TRUE(restarted->room(roomId));
    EXPECT_EQ(restarted->room(roomId)->name(), "Integration");
    EXPECT_TRUE(timelineHas(restarted->room(roomId), "hi alice"));

    // And the session still works from the stored token.
    runTask(restarted->oneShotSync());
    EXPECT_EQ(restarted->room(roomId)->membership(), "join");
}

TEST_F(MatrixClientIntegrationTest, MembershipChangesReachBothSides)
{
    auto &env = HomeserverEnv::instance();
    const auto erin = env.registerUser("erin");
    const auto finn = env.registerUser("finn");
    ASSERT_FALSE(erin.userId.isEmpty());
    ASSERT_FALSE(finn.userId.isEmpty());
    auto a = signedIn("erin", erin.userId, erin);
    auto b = signedIn("finn", finn.userId, finn);

    CreateRoomRequest create;
    create.preset = "public_chat";
    // An alias may exist only once on a server, so a fixed one would clash with an earlier run
    // against a lasting server.
    create.roomAliasName = unique("lobby");
    create.topic = "Everyone";
    const QString roomId = runTask(a->createRoom(create));
    const QString server = serverOf(erin.userId);
    // The request takes only the local part of the alias, while joining needs the full form, such
    // as "#lobby0123456789:localhost:8008".
    const QString alias = "#" + create.roomAliasName + ":" + server;
    EXPECT_EQ(runTask(b->joinRoom(alias, {server})), roomId);
    // Alice knows neither the room nor the new member until a sync brings them, so both pointers
    // are tested before the membership is read.
    ASSERT_TRUE(syncingUntil(*a, [&] {
        const Room *room = a->room(roomId);
        return room && room->member(finn.userId) && room->member(finn.userId)->membership == "join";
    }));
    EXPECT_EQ(a->room(roomId)->topic(), "Everyone");
    EXPECT_EQ(a->room(roomId)->joinRule(), "public");

    runTask(a->kickUser(roomId, finn.userId, "tidy up"));
    // Finn's client has to learn that it is out of the room first, because a room can only be
    // forgotten after it has been left.
    ASSERT_TRUE(syncingUntil(*b, [&] { return b->room(roomId) && b->room(roomId)->membership() == "leave"; }));
    runTask(b->forgetRoom(roomId));
    // Forgetting must clear both places: the room held in memory, and the events kept in the
    // store, which would otherwise bring the history back.
    EXPECT_EQ(b->room(roomId), nullptr);
    EXPECT_TRUE(runTask(b->storedTimeline(roomId, 0, 10)).isEmpty());

    // Finn is already out of the room, so the ban shows only when he tries to come back. The room
    // is public and would otherwise let him in, as it does again after unbanUser.
    runTask(a->banUser(roomId, finn.userId));
    try {
        runTask(b->joinRoom(roomId));
        FAIL() << "a banned user joined";
    } catch (const MatrixException &e) {
        EXPECT_EQ(e.httpStatus(), 403);
    }
    runTask(a->unbanUser(roomId, finn.userId));
    EXPECT_EQ(runTask(b->joinRoom(roomId)), roomId);
    runTask(b->leaveRoom(roomId));
    ASSERT_TRUE(syncingUntil(*a, [&] { return a->room(roomId)->member(finn.userId)->membership == "leave"; }));
    a->stopSync();
    b->stopSync();
}

// Two direct chats recorded at once (as the saved-messages set-up and a new
// chat do at sign-in) both reach the server, and so does what another
// device of the account recorded in between.
TEST_F(MatrixClientIntegrationTest, DirectChatsRecordedAtOnceAndElsewhereAllReachTheServer)
{
    auto &env = HomeserverEnv::instance();
    const auto gwen = env.registerUser("gwen");
    ASSERT_FALSE(gwen.userId.isEmpty());
    auto here = signedIn("gwen-here", gwen.userId, gwen);
    auto phone = signedIn("gwen-phone", gwen.userId, gwen);
    const QString server = serverOf(gwen.userId);
    // Neither these users nor these rooms exist. The direct-chat list is account data, which the
    // server keeps as it is given, so made-up ids do. Each number yields a fixed pair: 1 pairs
    // "@partner1:…" with "!direct1:…".
    const auto partner = [&](int i) { return QStringLiteral("@partner%1:%2").arg(i).arg(server); };
    const auto roomOf = [&](int i) { return QStringLiteral("!direct%1:%2").arg(i).arg(server); };
    // Tests only that the given pairs are present. Further entries do no harm, so a client may
    // already know more than it is asked about.
    const auto lists = [&](MatrixClient &client, std::initializer_list<int> which) {
        const auto chats = client.directChats();
        for (int i : which)
            if (!chats.value(partner(i)).contains(roomOf(i)))
                return false;
        return true;
    };

    {
        // Both tasks are made before either is awaited, so the two updates can overlap. Awaiting
        // the first before making the second would put them in sequence and leave that case
        // untested.
        auto first = here->addDirectChat(partner(1), roomOf(1));
        auto second = here->addDirectChat(partner(2), roomOf(2));
        runTask(std::move(first));
        runTask(std::move(second));
    }
    ASSERT_TRUE(syncingUntil(*phone, [&] { return lists(*phone, {1, 2}); })) << "the other device sees both";

    runTask(phone->addDirectChat(partner(3), roomOf(3)));
    // Waits until this device knows what the phone added. In Matrix the direct chats are one piece
    // of account data that is replaced as a whole, so the next two updates have to carry entry 3
    // along with their own.
    ASSERT_TRUE(syncingUntil(*here, [&] { return lists(*here, {3}); }));
    {
        auto fourth = here->addDirectChat(partner(4), roomOf(4));
        auto fifth = here->addDirectChat(partner(5), roomOf(5));
        runTask(std::move(fourth));
        runTask(std::move(fifth));
    }
    // Asked of the phone, which can learn of 4 and 5 only through the server. Entries 1 to 3 must
    // still be there, which shows that no update wrote over another.
    EXPECT_TRUE(syncingUntil(*phone, [&] { return lists(*phone, {1, 2, 3, 4, 5}); }))
        << "the server lists every direct chat";
    EXPECT_TRUE(lists(*here, {1, 2, 3, 4, 5}));
    here->stopSync();
    phone->stopSync();
}

// A server with ordinary limits on rooms (events, joins, invites received)
// refuses part of a burst of room work with 429 and a wait: every call still
// ends as asked, once the server allows it, none fails to its caller.
TEST_F(MatrixClientIntegrationTest, RoomWorkBeyondTheServersLimitsIsWaitedOut)
{
    // A server of its own, so that the limits set below cannot slow down or fail the tests that
    // use the shared one.
    quelt::tesths::TestHomeserver server;
    ASSERT_TRUE(server.start());
    const auto ida = HomeserverEnv::registerUserAt(server.baseUrl(), "ida");
    const auto jon = HomeserverEnv::registerUserAt(server.baseUrl(), "jon");
    ASSERT_FALSE(ida.userId.isEmpty());
    ASSERT_FALSE(jon.userId.isEmpty());
    auto a = makeClient("ida", false);
    auto b = makeClient("jon", false);
    // makeClient has pointed both clients at the shared server, so they are redirected before the
    // first request.
    a->setHomeserver(server.baseUrl());
    b->setHomeserver(server.baseUrl());
    runTask(a->loginWithPassword(ida.userId, ida.password, {}));
    runTask(b->loginWithPassword(jon.userId, jon.password, {}));
    // Slow enough that back-to-back calls overrun the burst even on a loaded
    // machine, where a request may take tens of milliseconds.
    server.setMessageRateLimit(4, 2);
    server.setJoinRateLimit(4, 1);
    server.setInviteRateLimit(4, 1);
    // Limits and a clean log come after the accounts and logins are done, so the counts at the end
    // cover only the room work. Neither client syncs, which keeps other traffic out as well.
    server.clearRequestLog();

    QStringList rooms;
    for (int i = 0; i < 3; ++i) {
        CreateRoomRequest create;
        create.name = QStringLiteral("Limited %1").arg(i);
        // The loops await each call before the next, with no handling of a refusal. If a 429
        // reached the caller, runTask would throw and the test would fail here.
        rooms << runTask(a->createRoom(create));
    }
    for (const QString &roomId : rooms)
        runTask(a->inviteUser(roomId, jon.userId));
    for (const QString &roomId : rooms)
        EXPECT_EQ(runTask(b->joinRoom(roomId)), roomId);
    // The event ids are kept because the redactions below need them. Topics and redactions go to
    // one room, one after the other.
    QStringList topics;
    for (int i = 0; i < 3; ++i)
        topics << runTask(a->setRoomState(rooms[0], "m.room.topic", {}, {{"topic", QStringLiteral("Topic %1").arg(i)}}));
    for (const QString &eventId : topics)
        runTask(a->redactEvent(rooms[0], eventId));
    runTask(b->leaveRoom(rooms[2]));

    // Each kind was refused at least once and asked again.
    const auto asked = [&](const QString &method, const QString &pathPart) {
        // Adds 1 for each logged request that fits and 0 for the others. Refused attempts are in
        // the log too, which is what makes a repeat visible.
        int count = 0;
        for (const auto &request : server.requestLog())
            count += request.method == method && request.path.contains(pathPart);
        return count;
    };
    // Each of these kinds was called three times above, so a fourth request in the log can only be
    // a repeat. The single leave need not have been refused, so for it one request is enough.
    EXPECT_GT(asked("POST", "/createRoom"), 3);
    EXPECT_GT(asked("POST", "/invite"), 3);
    EXPECT_GT(asked("POST", "/join"), 3);
    EXPECT_GT(asked("PUT", "/state/m.room.topic"), 3);
    EXPECT_GT(asked("PUT", "/redact/"), 3);
    EXPECT_GE(asked("POST", "/leave"), 1);
}

TEST_F(MatrixClientIntegrationTest, ServerErrorsReachTheCallerOrTheRetry)
{
    auto &env = HomeserverEnv::instance();
    const auto carol = env.registerUser("carol");
    ASSERT_FALSE(carol.userId.isEmpty());
    const QString local = localpart(carol.userId);
    auto client = makeClient("carol", false);

    // This part works on any server and so comes before the skip. The rest depends on answers that
    // only the in-process server can be told to give.
    try {
        runTask(client->loginWithPassword(local, "wrong", {}));
        FAIL() << "wrong password accepted";
    } catch (const MatrixException &e) {
        EXPECT_EQ(e.errcode(), "M_FORBIDDEN");
        EXPECT_EQ(e.httpStatus(), 403);
    }
    if (env.isExternal())
        GTEST_SKIP() << "the rest needs scripted server answers";
    // Applies to the next matching request only, so the second login below succeeds. Unlike the
    // room calls, a login refused with 429 is handed to its caller at once, with the wait to be
    // shown.
    env.local()->failNext("POST", "/login$", 429, {{"errcode", "M_LIMIT_EXCEEDED"}, {"error", "Too many"}, {"retry_after_ms", 1500}});
    try {
        runTask(client->loginWithPassword(local, carol.password, {}));
        FAIL() << "logged in despite the rate limit";
    } catch (const MatrixException &e) {
        EXPECT_TRUE(e.isLimitExceeded());
        // The server also sends Retry-After (whole seconds, rounded up),
        // which takes precedence over the body's retry_after_ms.
        EXPECT_EQ(e.retryAfterMs(), 2000);
    }
    runTask(client->loginWithPassword(local, carol.password, {}));

    // A rate-limited sync is retried after the server's wait.
    env.local()->failNext("GET", "/sync", 429, {{"errcode", "M_LIMIT_EXCEEDED"}, {"retry_after_ms", 200}});
    // Both spies exist before the sync starts, so the scripted refusal of the very first request
    // cannot slip by unseen.
    QSignalSpy failures(client.get(), &MatrixClient::syncFailed);
    QSignalSpy synced(client.get(), &MatrixClient::synced);
    client->startSync();
    ASSERT_TRUE(synced.wait(20'000));
    // Exactly one failure before the first success: the refusal is reported as well as retried,
    // and the repeat goes through.
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures.first().first().value<MatrixException>().isLimitExceeded());
    // The loop has to end here, because a later step scripts the next /sync answer for another
    // client and a running loop could take it instead.
    client->stopSync();

    // The body carries no errcode, so the HTTP status is all the caller has to go by.
    env.local()->failNext("GET", "/profile/", 500, {});
    try {
        runTask(client->getProfile(carol.userId, 0ms));
        FAIL() << "no error";
    } catch (const MatrixException &e) {
        EXPECT_EQ(e.httpStatus(), 500);
    }
    env.local()->failNext("GET", "/account/3pid", 401, {{"errcode", "M_UNKNOWN_TOKEN"}, {"error", "gone"}});
    try {
        runTask(client->getThirdPartyIds());
        FAIL() << "no error";
    } catch (const MatrixException &e) {
        EXPECT_TRUE(e.isUnknownToken());
    }
    // An answer larger than the client accepts fails the call, not the client.
    {
        MatrixClientConfig small;
        small.clientName = "small";
        // The limit is 65,536 bytes, while the padding below alone takes 307,200. An ordinary
        // answer for this account stays under it, as the second sync shows.
        small.maxSyncResponseBytes = 64 * 1024;
        small.startSyncAfterLogin = false;
        MatrixClient limited(small, m_transport, quelt::Clock::system());
        limited.setHomeserver(env.baseUrl());
        runTask(limited.loginWithPassword(local, carol.password, {}));
        // Apart from its size this is a valid answer with a next_batch. Had it been accepted, the
        // sync token would now be "x", so the empty token below proves that nothing of it was
        // used.
        env.local()->failNext("GET", "/sync", 200, {{"next_batch", "x"}, {"padding", QString(300 * 1024, QChar('a'))}});
        try {
            runTask(limited.oneShotSync());
            FAIL() << "accepted an oversized answer";
        } catch (const MatrixException &e) {
            EXPECT_EQ(e.kind(), MatrixException::Kind::BadResponse) << e.toString().toStdString();
        }
        EXPECT_TRUE(limited.syncToken().isEmpty());
        runTask(limited.oneShotSync());
        EXPECT_FALSE(limited.syncToken().isEmpty());
    }

    // The answer is held back for 3000 ms and the client gives up after 500 ms, a gap wide enough
    // for slow machines. The error must be of kind Timeout, not a general network failure.
    env.local()->delayNext("GET", "/_matrix/client/versions", 3000);
    MatrixClientConfig quick;
    quick.requestTimeout = 500ms;
    MatrixClient impatient(quick, m_transport, quelt::Clock::system());
    impatient.setHomeserver(env.baseUrl());
    try {
        runTask(impatient.getVersions());
        FAIL() << "no time-out";
    } catch (const MatrixException &e) {
        EXPECT_EQ(e.kind(), MatrixException::Kind::Timeout);
    }
}

} // namespace

namespace {

// Signs `user` in on a device of its own, apart from any client.
QString signInElsewhere(IHttpTransport &transport, const QUrl &homeserver, const QString &localpart,
                        const QString &password)
{
    // Uses the HTTP layer directly, so there is no store, no sync and no MatrixClient that could
    // react to what is done with the token.
    MatrixHttp http(transport, quelt::Clock::system());
    http.setHomeserver(homeserver);
    RequestOptions anonymous;
    // There is no token before a login, so the request has to go out without one.
    anonymous.authenticated = false;
    const QJsonObject body{{"type", "m.login.password"},
                           {"identifier", QJsonObject{{"type", "m.id.user"}, {"user", localpart}}},
                           {"password", password}};
    const auto answer = runTask(http.call("POST", "/_matrix/client/v3/login", body, {}, anonymous));
    // The caller gets only the token. An answer without that field gives an empty string.
    return answer.value("access_token").toString();
}

} // namespace

// Signing out every device from elsewhere ends the session of that account's
// client only: it is signed out but keeps its user and signs in again on a
// new device; another account's client goes on syncing. A soft logout keeps
// the device for the next sign-in.
TEST_F(MatrixClientIntegrationTest, ASessionEndedElsewhereEndsThatClientOnly)
{
    auto &env = HomeserverEnv::instance();
    const auto alice = env.registerUser("alice");
    const auto bob = env.registerUser("bob");
    ASSERT_FALSE(alice.userId.isEmpty());
    ASSERT_FALSE(bob.userId.isEmpty());
    const QString aliceLocal = localpart(alice.userId);
    const QString bobLocal = localpart(bob.userId);

    auto a = signedIn("alice-ended", aliceLocal, alice, "Quelt: alice");
    auto b = signedIn("bob-goes-on", bobLocal, bob, "Quelt: bob");
    ASSERT_TRUE(a->isSyncing());
    ASSERT_TRUE(b->isSyncing());
    // Attached before the devices are signed out, as the sync loop may notice the loss while the
    // logout call is still being awaited.
    QSignalSpy ended(a.get(), &MatrixClient::sessionEnded);

    MatrixHttp elsewhere(m_transport, quelt::Clock::system());
    elsewhere.setHomeserver(env.baseUrl());
    // This login makes one more device of Alice's account. Signing out all devices then ends its
    // own token together with that of `a`, while Bob's account is not touched.
    elsewhere.setAccessToken(signInElsewhere(m_transport, env.baseUrl(), aliceLocal, alice.password));
    runTask(elsewhere.call("POST", "/_matrix/client/v3/logout/all", QJsonObject{}));

    // QSignalSpy::wait only reports signals emitted after it is called. The signal may already
    // have come during the logout call, so the list is looked at first; waiting alone could then
    // run to its 30 seconds and fail.
    ASSERT_TRUE(!ended.isEmpty() || ended.wait(30'000)) << "the revoked session was never noticed";
    // The signal's argument tells a soft logout from a final one: false here, true for the
    // scripted answer further down.
    EXPECT_FALSE(ended.first().first().toBool());
    EXPECT_FALSE(a->isLoggedIn());
    EXPECT_FALSE(a->isSyncing());
    EXPECT_TRUE(a->sessionEndedElsewhere());
    // The user id outlives the session, which lets the same client sign in again as that user.
    EXPECT_EQ(a->userId(), alice.userId);

    EXPECT_TRUE(b->isSyncing());
    EXPECT_TRUE(b->isLoggedIn());
    runTask(b->oneShotSync());

    runTask(a->loginWithPassword(aliceLocal, alice.password, "Quelt: alice"));
    EXPECT_TRUE(a->isLoggedIn());
    EXPECT_TRUE(a->isSyncing());
    EXPECT_FALSE(a->sessionEndedElsewhere());
    // Remembered to compare with after the soft logout, where the next login must come back to
    // this device and not make a new one.
    const QString device = a->deviceId();

    // The server can say the session may continue on its device.
    if (auto *local = env.local()) {
        // Drops the earlier signal. Otherwise the check would pass at once and first() would
        // return the old, non-soft logout.
        ended.clear();
        local->failNext("GET", "/sync", 401,
                        {{"errcode", "M_UNKNOWN_TOKEN"}, {"error", "expired"}, {"soft_logout", true}});
        ASSERT_TRUE(!ended.isEmpty() || ended.wait(30'000));
        EXPECT_TRUE(ended.first().first().toBool());
        EXPECT_FALSE(a->isLoggedIn());
        EXPECT_EQ(a->deviceId(), device);
        runTask(a->loginWithPassword(aliceLocal, alice.password, "Quelt: alice"));
        EXPECT_EQ(a->deviceId(), device) << "signed in again on the same device";
        EXPECT_TRUE(a->isSyncing());
    }
    a->dispose();
    b->dispose();
}

// A homeserver that stops answering is marked unreachable after a few
// failed syncs, and no longer once it answers again.
TEST_F(MatrixClientIntegrationTest, AStoppedServerIsUnreachableUntilItIsBack)
{
    // This test stops its server, which would break every other test if it were the shared one.
    quelt::tesths::TestHomeserver server;
    ASSERT_TRUE(server.start());
    // Started again on the same port, as a restarted server would be.
    const auto port = quint16(server.baseUrl().port());
    ASSERT_TRUE(server.createUser("carol", "carol-password"));
    MatrixClientConfig config;
    config.clientName = "carol";
    // A short long poll keeps each sync brief, so the client soon makes a new request and meets
    // the stopped server.
    config.syncLongPoll = 1s;
    std::shared_ptr<MatrixStore> store = MatrixStore::open(m_dir.filePath("carol.db"), "key-carol");
    MatrixClient client(config, m_transport, quelt::Clock::system(), store);
    client.setHomeserver(server.baseUrl());
    runTask(client.loginWithPassword("carol", "carol-password", {}));
    ASSERT_TRUE(client.isSyncing());
    // Attached after the login, with the server up. The first change recorded is then the loss of
    // the server and the second its return.
    QSignalSpy changes(&client, &MatrixClient::serverUnreachableChanged);

    server.stop();
    // Three failures one, two and four seconds apart.
    // A generous bound: sanitizer builds on a loaded machine are slow.
    ASSERT_TRUE(!changes.isEmpty() || changes.wait(60'000)) << "a stopped server still counts as reachable";
    EXPECT_TRUE(client.isServerUnreachable());

    ASSERT_TRUE(server.start(port));
    // The bound grows with the client's own retry interval: an attempt that just misses the
    // restart must still leave time for the next one.
    ASSERT_TRUE(changes.size() == 2 || changes.wait(2 * config.unreachableRetry.count() + 30'000));
    EXPECT_FALSE(client.isServerUnreachable());
    // An outage is not a sign-out. The client kept its session throughout and goes on with the old
    // token.
    EXPECT_TRUE(client.isLoggedIn());
    client.dispose();
    server.stop();
}

// The server alters its answers on the way out, not the stored event, so one room serves all
// cases. The writer never syncs; for each case a new reader with an empty store does, and it must
// get everything except the one event that was damaged.
TEST_F(MatrixClientIntegrationTest, AnEventThatCannotBeReadLeavesTheRestOfEveryAnswer)
{
    quelt::tesths::TestHomeserver server;
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(server.createUser("dora", "dora-password"));
    MatrixClientConfig config;
    config.clientName = "dora";
    config.startSyncAfterLogin = false;
    MatrixClient writer(config, m_transport, quelt::Clock::system());
    writer.setHomeserver(server.baseUrl());
    runTask(writer.loginWithPassword("dora", "dora-password", {}));
    CreateRoomRequest create;
    create.name = "Spoiled";
    const QString roomId = runTask(writer.createRoom(create));
    const QString spoiledId = runTask(writer.sendRoomEvent(
        roomId, "m.room.message", {{"msgtype", "m.text"}, {"body", "SPOIL-MARK"}}));
    runTask(writer.sendRoomEvent(roomId, "m.room.message", {{"msgtype", "m.text"}, {"body", "after it"}}));

    // The replacement takes the place of the marker including its quotes, so it has to fill in for
    // a whole JSON value. The first is a string with bytes that never occur in UTF-8. The second
    // is balanced but 5000 arrays deep. The third closes two brackets that were never opened,
    // which breaks the structure of the entire answer.
    const struct {
        const char *name;
        QByteArray replacement;
        bool readable; // the answer as a whole is still JSON
    } cases[] = {
        {"not UTF-8", QByteArray("\"\xff\xfe bad\""), true},
        {"nested too deep", QByteArray(5000, '[') + QByteArray(5000, ']'), true},
        {"not JSON at all", QByteArray("\"x\"]]"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the rule of the case before. Its replacement would otherwise still apply to the
        // same marker.
        server.clearSpoils();
        server.spoilAnswers("GET", "/sync$", "\"SPOIL-MARK\"", c.replacement);
        // A new database name for each case means that the reader starts without a token and its
        // first sync covers the whole room.
        std::shared_ptr<MatrixStore> store =
            MatrixStore::open(m_dir.filePath(unique("dora") + ".db"), "key-dora");
        MatrixClient reader(config, m_transport, quelt::Clock::system(), store);
        reader.setHomeserver(server.baseUrl());
        runTask(reader.loginWithPassword("dora", "dora-password", {}));
        // With the structure broken there is no telling where one event ends, so the whole call
        // must fail. The token has to stay empty: had it moved on, the events in this answer would
        // never be asked for again.
        if (!c.readable) {
            try {
                runTask(reader.oneShotSync());
                FAIL() << "an answer that is not JSON was taken";
            } catch (const MatrixException &e) {
                EXPECT_EQ(e.kind(), MatrixException::Kind::BadResponse) << e.toString().toStdString();
            }
            EXPECT_TRUE(reader.syncToken().isEmpty()) << "the token moved past an answer never read";
            reader.dispose();
            continue;
        }
        ASSERT_NO_THROW(runTask(reader.oneShotSync()));
        const Room *room = reader.room(roomId);
        ASSERT_TRUE(room) << "the room of the unreadable event is lost";
        EXPECT_EQ(room->name(), "Spoiled");
        EXPECT_TRUE(timelineHas(room, "after it"));
        const auto standIn = std::find_if(room->timeline().cbegin(), room->timeline().cend(),
                                          [&](const MatrixEvent &event) { return event.eventId == spoiledId; });
        ASSERT_NE(standIn, room->timeline().cend()) << "the unreadable event is not shown where it was";
        EXPECT_EQ(standIn->as<MessageContent>()->body, SyncResponse::unreadableEventText());
        EXPECT_TRUE(standIn->unsignedData.value(SyncResponse::unreadableEventMark()).toBool());
        // "bad" is part of the first replacement, so this shows that no damaged bytes are carried
        // over into the content.
        EXPECT_FALSE(standIn->content.text().contains("bad"));
        // The token moved on: the next answer is a later one, and it is read
        // too while the server keeps sending the broken event.
        const QString token = reader.syncToken();
        ASSERT_FALSE(token.isEmpty());
        // The body is the name of the case and so differs each time. The writer's room keeps the
        // messages of earlier cases, and a fixed text could be found from one of those.
        runTask(writer.sendRoomEvent(roomId, "m.room.message", {{"msgtype", "m.text"}, {"body", c.name}}));
        ASSERT_NO_THROW(runTask(reader.oneShotSync()));
        EXPECT_NE(reader.syncToken(), token);
        EXPECT_TRUE(timelineHas(reader.room(roomId), c.name));
        // What was stored loads again.
        reader.dispose();
        MatrixClient again(config, m_transport, quelt::Clock::system(), store);
        runTask(again.init(/*startSync=*/false));
        ASSERT_TRUE(again.room(roomId));
        EXPECT_TRUE(timelineHas(again.room(roomId), "after it"));
        again.dispose();
    }
    server.clearSpoils();
    writer.dispose();
    server.stop();
}

// The same damage as in the sync test, but in pages of older messages. Here the writer itself asks
// for them, and only answers to /messages are altered.
TEST_F(MatrixClientIntegrationTest, AnEventThatCannotBeReadLeavesTheRestOfAHistoryPage)
{
    quelt::tesths::TestHomeserver server;
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(server.createUser("ezra", "ezra-password"));
    MatrixClientConfig config;
    config.clientName = "ezra";
    config.startSyncAfterLogin = false;
    MatrixClient writer(config, m_transport, quelt::Clock::system());
    writer.setHomeserver(server.baseUrl());
    runTask(writer.loginWithPassword("ezra", "ezra-password", {}));
    CreateRoomRequest create;
    create.name = "Spoiled history";
    const QString roomId = runTask(writer.createRoom(create));
    // The order of the four messages fixes what is expected below. Read backward in a page of
    // three, they come as "after it", the damaged one and "before it", which leaves "long ago" for
    // the next page.
    runTask(writer.sendRoomEvent(roomId, "m.room.message", {{"msgtype", "m.text"}, {"body", "long ago"}}));
    runTask(writer.sendRoomEvent(roomId, "m.room.message", {{"msgtype", "m.text"}, {"body", "before it"}}));
    const QString spoiledId = runTask(
        writer.sendRoomEvent(roomId, "m.room.message", {{"msgtype", "m.text"}, {"body", "SPOIL-MARK"}}));
    runTask(writer.sendRoomEvent(roomId, "m.room.message", {{"msgtype", "m.text"}, {"body", "after it"}}));

    const auto bodies = [](const RoomMessages &page) {
        QStringList out;
        for (const auto &event : page.chunk)
            if (const auto message = event.as<MessageContent>())
                out << message->body;
        return out;
    };
    // Beyond the cases of the sync test there is a string of 2,097,152 bytes. It is valid JSON,
    // but 32 times the 65,536 bytes that Matrix allows for an event, so it must be replaced for
    // its size alone.
    const struct {
        const char *name;
        QByteArray replacement;
        bool readable; // the answer as a whole is still JSON
    } cases[] = {
        {"not UTF-8", QByteArray("\"\xff\xfe bad\""), true},
        {"nested too deep", QByteArray(5000, '[') + QByteArray(5000, ']'), true},
        {"far larger than a server relays", '"' + QByteArray(2 * 1024 * 1024, 'x') + '"', true},
        {"not JSON at all", QByteArray("\"x\"]]"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearSpoils();
        server.spoilAnswers("GET", "/messages$", "\"SPOIL-MARK\"", c.replacement);
        if (!c.readable) {
            try {
                runTask(writer.getRoomMessages(roomId, QString(), Direction::Backward, 3));
                FAIL() << "an answer that is not JSON was taken";
            } catch (const MatrixException &e) {
                EXPECT_EQ(e.kind(), MatrixException::Kind::BadResponse) << e.toString().toStdString();
            }
            continue;
        }
        // Declared apart from the call because ASSERT_NO_THROW puts its statement in a block of
        // its own, and a page declared there would be gone afterwards.
        RoomMessages page;
        ASSERT_NO_THROW(page = runTask(writer.getRoomMessages(roomId, QString(), Direction::Backward, 3)));
        // Checked before the entries are read by index. Dropping the damaged event would leave
        // two, and its place in the history would be lost.
        ASSERT_EQ(page.chunk.size(), 3) << "the page lost more than the unreadable event";
        EXPECT_EQ(bodies(page), (QStringList{"after it", SyncResponse::unreadableEventText(), "before it"}));
        const MatrixEvent &standIn = page.chunk[1];
        EXPECT_EQ(standIn.eventId, spoiledId);
        EXPECT_EQ(standIn.sender, writer.userId());
        EXPECT_GT(standIn.originServerTs, 0);
        EXPECT_TRUE(standIn.unsignedData.value(SyncResponse::unreadableEventMark()).toBool());
        EXPECT_FALSE(standIn.content.text().contains("bad"));
        // Looks for a piece of the oversized string, as the check above does for the one that is
        // not UTF-8.
        EXPECT_FALSE(standIn.content.text().contains("xxx"));
        // The page still says where the older history goes on.
        ASSERT_TRUE(page.end.has_value());
        // Goes on from the end of the page with the damaged event. The one message asked for must
        // be the next older, with nothing skipped or repeated. This answer does not contain the
        // marker, so it arrives unaltered.
        const RoomMessages older = runTask(writer.getRoomMessages(roomId, *page.end, Direction::Backward, 1));
        EXPECT_EQ(bodies(older), QStringList{"long ago"});
    }
    server.clearSpoils();
    writer.dispose();
    server.stop();
}

TEST_F(MatrixClientIntegrationTest, APasswordCheckLeavesNoDeviceAndKeepsTheSession)
{
    auto &env = HomeserverEnv::instance();
    const auto hana = env.registerUser("hana");
    ASSERT_FALSE(hana.userId.isEmpty());
    auto client = signedIn("hana", hana.userId, hana, {}, false);
    // Asks with the client's own session, so a lost session would show here too. The ids are
    // sorted because the order in which the server lists devices should not decide the comparison.
    const auto devices = [&client] {
        const QJsonObject answer = runTask(ClientInternals::http(*client).call(
            QByteArray("GET"), QByteArray("/_matrix/client/v3/devices")));
        QStringList ids;
        for (const auto &device : answer.value("devices").toArray())
            ids << device.toObject().value("device_id").toString();
        ids.sort();
        return ids;
    };
    const QStringList before = devices();
    // Two empty lists would compare equal below and prove nothing. The client's own device has to
    // be among the devices at the start.
    ASSERT_FALSE(before.isEmpty());

    // A right password shows only by the call not throwing; a wrong one comes back as M_FORBIDDEN,
    // the same code a refused login gives.
    runTask(client->checkPassword(hana.password));
    try {
        runTask(client->checkPassword("not-the-password"));
        FAIL() << "a wrong password passed the check";
    } catch (const MatrixException &e) {
        EXPECT_EQ(e.errcode(), "M_FORBIDDEN");
    }
    // Compared after both a passed and a failed check. A device left behind would add an id, and a
    // session ended by mistake would remove the client's own.
    EXPECT_EQ(devices(), before);
    EXPECT_TRUE(client->isLoggedIn());
    // Asks the server once more, since isLoggedIn alone would not reveal a token that had been
    // revoked.
    runTask(client->oneShotSync());
}
