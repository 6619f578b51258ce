// The chat navigation over a real client on in-process test homeservers:
// which join each id or alias makes, what the gated-room refusals show,
// which route each kind of chat opens with, the one-at-a-time guard and
// the limit on waiting for a sync.

#include "Await.h"
#include "ChatsNavigationRepository.h"
#include "ClientSync.h"
#include "EverFakeServer.h"
#include "FakeHomeserverSession.h"
#include "FakeRecommendationChatList.h"
#include "FakeClock.h"
#include "HttpTransport.h"
#include "ILinkNavigator.h"
#include "IMessageContext.h"
#include "MatrixClient.h"
#include "MatrixErrorHandler.h"
#include "RecommendationsProvider.h"
#include "SynapseEverRepository.h"
#include "S.h"
#include "SignedInClient.h"
#include "TestHomeserver.h"

#include <QJsonDocument>
#include <QTest>

#include <gtest/gtest.h>

using namespace quelt;
using namespace std::chrono_literals;
using quelt::matrix::MatrixClient;
using quelt::tesths::TestHomeserver;
using quelt::test::await;

namespace {

// One recorded navigation; replace is true when it came through pushNamedAboveFirst().
struct Pushed {
    QString route;
    QVariantMap args;
    bool replace = false;
};

// Keeps the pushes in order and opens nothing. Arguments that are not a map would be stored as an
// empty one, because toMap() returns that for other types.
class RecordingNavigator final : public ILinkNavigator {
public:
    void pushNamed(const QString &name, const QVariant &args) override { pushes.append({name, args.toMap(), false}); }
    void pushNamedAboveFirst(const QString &name, const QVariant &args) override
    {
        pushes.append({name, args.toMap(), true});
    }
    QList<Pushed> pushes;
};

// Collects the messages shown to the user and answers the remaining questions with fixed values,
// among them that no wallet is ready.
class RecordingContext final : public IMessageContext {
public:
    void show(const ShownMessage &message) override { shown.append(message); }
    bool walletReady() const override { return false; }
    bool isVenom() const override { return false; }
    void closePopup() override {}
    void pushRoute(const QString &, const QVariantMap &) override {}
    bool openUrlExternally(const QUrl &) override { return false; }
    QList<ShownMessage> shown;
};

// The Qt transport, noting which requests have had their answer (the
// client has taken it in once the test's event loop runs again).
class AnsweredTransport final : public matrix::IHttpTransport {
public:
    std::unique_ptr<matrix::HttpReply> send(const matrix::HttpRequest &request) override
    {
        auto reply = m_inner.send(request);
        // The reply is the connection's context object, so the connection ends with it. This slot
        // is connected before the caller gets the reply, so it runs ahead of slots the client
        // connects later, and a path can be listed before the client has handled the answer.
        QObject::connect(reply.get(), &matrix::HttpReply::finished, reply.get(),
                         [this, path = QUrl::fromPercentEncoding(request.url.path().toUtf8())] { answered << path; });
        return reply;
    }
    // A plain substring match on the decoded path. "/join/" finds a join that has the id or alias
    // after it, while "/join" also finds a path that ends there.
    bool answeredOne(const QString &pathPart) const
    {
        return std::any_of(answered.begin(), answered.end(), [&](const QString &p) { return p.contains(pathPart); });
    }
    QStringList answered;

private:
    matrix::QtHttpTransport m_inner;
};

// One homeserver with the account under test ("me") and a second member
// ("owner") who makes the rooms.
class World {
public:
    // The clock is kept by reference, so a FakeClock passed in must outlive the World; the tests
    // declare it first. A failed start throws, because the ASSERT macros return from their
    // function and cannot be used in a constructor.
    explicit World(const QString &serverName = QStringLiteral("127.0.0.1"), quint16 port = 0, Clock *clock = nullptr)
        : m_clock(clock ? *clock : Clock::system())
    {
        hs.setServerName(serverName);
        if (!hs.start(port))
            throw std::runtime_error("the test homeserver did not start");
        me = signIn(QStringLiteral("me"), m_clock);
        // The owner stays on the system clock, so a fake clock that stands still holds up just the
        // account under test.
        owner = signIn(QStringLiteral("owner"), Clock::system());
        errors = createMatrixErrorHandler(context);
    }

    // The order matters: the account must exist before the login, and the login must be done
    // before the sync. The client returned has one sync behind it, but no sync loop running.
    std::unique_ptr<MatrixClient> signIn(const QString &name, Clock &clock)
    {
        hs.createUser(name, QStringLiteral("secret-pw"));
        auto client = std::make_unique<MatrixClient>(tesths::quietClientConfig(name), transport, clock);
        client->setHomeserver(hs.baseUrl());
        await(client->loginWithPassword(name, QStringLiteral("secret-pw"), {}));
        await(client->oneShotSync());
        return client;
    }

    // A repository borrows the client, the error handler and the recommendations, so it must be
    // gone before the World and the provider are. Tests get this by declaring it after them.
    std::unique_ptr<ChatsNavigationRepository> repository(bool wallet = false,
                                                          RecommendationsProvider *recommendations = nullptr)
    {
        ChatsNavigationRepository::Services services;
        services.recommendations = recommendations;
        services.client = me.get();
        services.navigator = navigator;
        // The World's unique_ptr owns the handler. The empty deleter lets the repository hold it
        // as a shared_ptr without deleting it a second time.
        services.errors = std::shared_ptr<NetworkErrorHandler>(errors.get(), [](NetworkErrorHandler *) {});
        // The answer is fixed when the repository is built, so a test that needs both answers
        // builds two repositories over the same World.
        services.hasWallet = [wallet] { return wallet; };
        return std::make_unique<ChatsNavigationRepository>(std::move(services));
    }

    // The alias is given as its local part: "team" becomes "#team:" followed by the server's name.
    // "me" is not a member and has not been told of the room.
    QString publicRoom(const QString &aliasName = {})
    {
        matrix::CreateRoomRequest create;
        create.preset = QStringLiteral("public_chat");
        create.roomAliasName = aliasName;
        return await(owner->createRoom(create));
    }

    // A private room the owner invites "me" to; "me" has seen the invite.
    QString invitedRoom()
    {
        matrix::CreateRoomRequest create;
        create.preset = QStringLiteral("private_chat");
        create.invite = {me->userId()};
        const QString roomId = await(owner->createRoom(create));
        // createRoom() runs on the owner's client, so "me" knows nothing of the room until one of
        // its own syncs brings the invitation.
        syncUntil([&] { return me->room(roomId) != nullptr; });
        return roomId;
    }

    // ASSERT_TRUE leaves just this function when the wait runs out: the test is marked as failed,
    // but its next line still runs.
    void syncUntil(const std::function<bool()> &done) { ASSERT_TRUE(test::syncUntil(*me, done, 20'000)); }

    // Logged paths are percent-encoded, so they are decoded before matching; otherwise a part
    // containing "!", "#" or ":" might not be found.
    QList<tesths::RecordedRequest> requests(const QString &method, const QString &pathPart) const
    {
        QList<tesths::RecordedRequest> out;
        for (const auto &r : hs.requestLog())
            if (r.method == method && QUrl::fromPercentEncoding(r.path.toUtf8()).contains(pathPart))
                out << r;
        return out;
    }

    Clock &m_clock;
    // Members are destroyed from the bottom up, so the error handler goes before the context it
    // was made with, and the clients go before the transport and server they use. Keep this order
    // when adding members.
    TestHomeserver hs;
    AnsweredTransport transport;
    std::unique_ptr<MatrixClient> me;
    std::unique_ptr<MatrixClient> owner;
    std::shared_ptr<RecordingNavigator> navigator = std::make_shared<RecordingNavigator>();
    RecordingContext context;
    std::unique_ptr<MatrixErrorHandler> errors;
};

// Moves the fake clock in small steps until the navigator got a push;
// answers how far it moved.
std::chrono::milliseconds advanceUntilPushed(FakeClock &clock, const RecordingNavigator &navigator)
{
    std::chrono::milliseconds moved{0};
    // First the event loop gets up to 50 turns with the clock standing still, so a push that waits
    // for nothing yields exactly 0 ms.
    for (int i = 0; i < 50 && navigator.pushes.isEmpty(); ++i)
        QCoreApplication::processEvents();
    // The 60 s of fake time end the loop when no push comes. The result then still passes a
    // lower-bound check, so callers must also check that there was a push.
    while (navigator.pushes.isEmpty() && moved < 60s) {
        clock.advance(100ms);
        moved += 100ms;
        // Timers that have just become due need some event loop turns to resume their coroutines.
        // Without them the clock would run ahead and the measured wait would come out too long.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
    }
    return moved;
}

class ChatsNavigation : public ::testing::Test {
protected:
    // The refusal cases compare against texts taken from S, so a language has to be loaded before
    // the first test runs.
    static void SetUpTestSuite() { S::load(QStringLiteral("en")); }
};

// The server a remote id or alias is joined through: all after its first
// colon, ports and IPv6 literals kept.
TEST_F(ChatsNavigation, TheServerOfAnIdIsAllAfterItsFirstColon)
{
    // Splitting at the last colon would turn "#team:example.org:8448" into "8448" and would cut
    // the IPv6 literal; splitting at the first gives "example.org:8448" and "[::1]:8448".
    const QList<QPair<QString, QString>> cases{
        {"!a:example.org", "example.org"},
        {"#team:example.org:8448", "example.org:8448"},
        {"!a:[::1]:8448", "[::1]:8448"},
        {"#odd:name:with:colons", "name:with:colons"},
    };
    for (const auto &[id, server] : cases)
        EXPECT_EQ(ChatsNavigationRepository::roomServer(id), server) << id.toStdString();
    // The three ways to have no server: no colon, nothing after the colon, and no text at all.
    // navigateToRemoteGroup() turns such an id into a warning, as the refusal cases below expect.
    for (const QString &bad : {QStringLiteral("!nocolon"), QStringLiteral("#team:"), QString()})
        EXPECT_THROW(ChatsNavigationRepository::roomServer(bad), std::invalid_argument) << bad.toStdString();
}

// Which join a remote room id or alias makes: an id of the account's own
// server by id, everything else with its server as "via" (a port kept), and
// only an id waits (3 s at most) for the room to show up in a sync.
TEST_F(ChatsNavigation, RemoteIdsAndAliasesJoinThroughTheirServer)
{
    struct Case {
        const char *name;
        QString serverName;
        quint16 port;
        bool byAlias;
        bool expectVia;
    };
    // The third row is the surprising one: the room is on the account's own server, yet with the
    // port in the name a join by id still carries "via". The port in a server name equals the one
    // listened on, and the two rows use different ports.
    const Case cases[] = {
        {"own server, id", "127.0.0.1", 0, false, false},
        {"own server, alias", "127.0.0.1", 0, true, true},
        {"server name with a port, id", "127.0.0.1:18871", 18871, false, true},
        {"server name with a port, alias", "127.0.0.1:18872", 18872, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        World world(c.serverName, c.port, &clock);
        const QString roomId = world.publicRoom(QStringLiteral("team"));
        const QString target = c.byAlias ? QStringLiteral("#team:") + c.serverName : roomId;
        auto repository = world.repository();
        // Drops the requests of the setup, so the first join found below is the one the repository
        // makes.
        world.hs.clearRequestLog();

        // Not awaited here: a join by id goes on to wait on the fake clock, which moves just when
        // this test moves it, so awaiting the task now would block.
        auto task = repository->navigateToRemoteGroup(target, true);
        // The clock must not move before the join is answered. Time that passed earlier would
        // count in the measured wait without belonging to the wait for the sync.
        ASSERT_TRUE(QTest::qWaitFor([&] { return world.transport.answeredOne("/join/"); }, 10'000));
        const auto join = world.requests("POST", "/join/").first();
        EXPECT_TRUE(QUrl::fromPercentEncoding(join.path.toUtf8()).endsWith("/join/" + target));
        // The id or alias is encoded in the path, so it is compared after decoding. The same holds
        // for "via", whose value can contain a colon before the port.
        const QStringList via = join.query.allQueryItemValues(QStringLiteral("via"), QUrl::FullyDecoded);
        EXPECT_EQ(via, c.expectVia ? QStringList{c.serverName} : QStringList{});

        // No sync runs: an id waits for one until the limit, then opens; an
        // alias opens at once.
        const auto waited = advanceUntilPushed(clock, *world.navigator);
        // The lower bound shows that the id did not open early. That it opened at all is shown by
        // the count of pushes further down.
        if (c.byAlias)
            EXPECT_EQ(waited, 0ms);
        else
            EXPECT_GE(waited, ChatsNavigationRepository::kRemoteJoinSyncWait);
        await(std::move(task), 10s);
        ASSERT_EQ(world.navigator->pushes.size(), 1);
        const Pushed &pushed = world.navigator->pushes.first();
        EXPECT_EQ(pushed.route, "group_chat_screen");
        EXPECT_EQ(pushed.args.value("roomId").toString(), roomId);
        // A missing "readonly" also reads as false here, so this holds whether the key is left out
        // or set to false.
        EXPECT_FALSE(pushed.args.value("readonly").toBool());
        EXPECT_TRUE(pushed.replace);
        EXPECT_TRUE(world.context.shown.isEmpty());
        EXPECT_FALSE(repository->isBusy());
    }
}

// Refused joins and ids that cannot be joined: what the user is shown.
// Texts from the server stay texts (the sheets draw them as plain text).
TEST_F(ChatsNavigation, RefusedJoinsShowWhatTheServerSaid)
{
    // A complete refusal that the cases below vary one field at a time. The amount is text in the
    // smallest unit: 5000000000 with 9 decimals is 5, the value of amountStr. The name with markup
    // and the odd link are there to show that both reach the message unchanged.
    const QJsonObject tokenBody{{"errcode", "CHAT.QUELT_NO_TOKEN"},
                                {"error", "Hold 5 QLT to join"},
                                {"token_address", "0:abc"},
                                {"blockchain", "everscale"},
                                {"amount", "5000000000"},
                                {"amountStr", "5"},
                                {"decimals", 9},
                                {"name", "Quelt <b>Token</b>"},
                                {"symbol", "QLT"},
                                {"token_link", "javascript:alert(1)"}};
    // Works on a copy, as does the next helper, so a change made for one case does not carry over
    // to another.
    const auto without = [&](const QString &key) {
        QJsonObject body = tokenBody;
        body.remove(key);
        return body;
    };
    const auto with = [&](const QString &key, const QJsonValue &value) {
        QJsonObject body = tokenBody;
        body.insert(key, value);
        return body;
    };
    struct Case {
        const char *name;
        QString target; // "%1": a room of the server that does not exist
        int status;     // 0: no refusal is injected
        QJsonObject body;
        // Runs on the one message the case is expected to show. An ASSERT failing inside it ends
        // the check but not the loop over the cases.
        std::function<void(const ShownMessage &)> check;
    };
    // With nullopt the token sheet must still appear with the server's sentence, but without token
    // details: one missing or malformed field drops the details as a whole. The inner lambda
    // captures by value because it outlives this call.
    const auto tokenSheet = [](std::optional<QString> tokenName) {
        return [tokenName](const ShownMessage &shown) {
            const auto *sheet = std::get_if<AlertBottomMessage>(&shown);
            ASSERT_NE(sheet, nullptr);
            const auto *token = std::get_if<TokenRoomMessage>(&sheet->content);
            ASSERT_NE(token, nullptr);
            EXPECT_EQ(token->serverMessage, "Hold 5 QLT to join");
            EXPECT_EQ(token->tokenData.has_value(), tokenName.has_value());
            // The line before reports a mismatch but goes on, so both sides are tested here to
            // avoid reading an empty optional.
            if (tokenName && token->tokenData) {
                EXPECT_EQ(token->tokenData->name, *tokenName);
                EXPECT_EQ(token->tokenData->tokenLink, std::optional<QString>("javascript:alert(1)"));
            }
        };
    };
    const auto warning = [](QString description) {
        return [description](const ShownMessage &shown) {
            const auto *w = std::get_if<WarningMessage>(&shown);
            ASSERT_NE(w, nullptr);
            EXPECT_EQ(w->description, description);
        };
    };
    S s;
    // The variants lack a required field, give the decimals as the text "9" instead of a number,
    // or give "1.5", which is not a whole number of smallest units. The last two rows have no
    // usable server name, so they must fail before a request is sent.
    const Case cases[] = {
        {"token refusal with the token's details", "!gated:127.0.0.1", 403, tokenBody, tokenSheet("Quelt <b>Token</b>")},
        {"token refusal lacking the symbol", "!gated:127.0.0.1", 403, without("symbol"), tokenSheet(std::nullopt)},
        {"token refusal lacking the token address", "!gated:127.0.0.1", 403, without("token_address"),
         tokenSheet(std::nullopt)},
        {"token refusal with the decimals as text", "!gated:127.0.0.1", 403, with("decimals", "9"),
         tokenSheet(std::nullopt)},
        {"token refusal with a fractional amount", "!gated:127.0.0.1", 403, with("amount", "1.5"),
         tokenSheet(std::nullopt)},
        {"NFT refusal", "#gated:127.0.0.1", 403,
         QJsonObject{{"errcode", "CHAT.QUELT.NO_NFT"}, {"error", "0:5e1f<i>collection</i>"}},
         [](const ShownMessage &shown) {
             const auto *sheet = std::get_if<AlertBottomMessage>(&shown);
             ASSERT_NE(sheet, nullptr);
             const auto *nft = std::get_if<FederationNftMessage>(&sheet->content);
             ASSERT_NE(nft, nullptr);
             EXPECT_EQ(nft->serverMessage, "0:5e1f<i>collection</i>");
             EXPECT_FALSE(nft->collection) << "no collection look-up while the wallet layer is off";
         }},
        {"not invited", "!private:127.0.0.1", 403,
         QJsonObject{{"errcode", "M_FORBIDDEN"}, {"error", "You are not invited to this room."}},
         warning(s.deep_link_join_room_not_invited())},
        {"another refusal", "!gone:127.0.0.1", 404, QJsonObject{{"errcode", "M_NOT_FOUND"}, {"error", "No known servers"}},
         warning("No known servers")},
        {"an id without a server", "!nowhere", 0, {}, warning(s.common_error_description())},
        {"an alias ending in its colon", "#team:", 0, {}, warning(s.common_error_description())},
    };
    // One World serves all the cases, so messages and the request log are cleared for each. The
    // navigator is not cleared, because no case may push a route.
    World world;
    auto repository = world.repository();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        world.context.shown.clear();
        world.hs.clearRequestLog();
        // Injected just where a refusal is wanted. With status 0 a leftover injection could hit a
        // later case, as no join is sent to use it up.
        if (c.status)
            world.hs.failNext("POST", "/join/", c.status, c.body);
        await(repository->navigateToRemoteGroup(c.target, true), 10s);
        ASSERT_EQ(world.context.shown.size(), 1);
        c.check(world.context.shown.first());
        EXPECT_TRUE(world.navigator->pushes.isEmpty());
        // One attempt for a refused join, so it is not repeated, and none where the id itself is
        // the problem.
        EXPECT_EQ(world.requests("POST", "/join/").size(), c.status ? 1 : 0);
        EXPECT_FALSE(repository->isBusy());
    }
}

// A tap while a join is under way does nothing; once it ended, even by a
// failure, the next tap works.
TEST_F(ChatsNavigation, OneNavigationAtATime)
{
    World world;
    // The sync loop must run here: the navigation waits for the joined room to show up in a sync,
    // and this World uses the system clock.
    world.me->startSync();
    auto repository = world.repository();
    const QString first = world.invitedRoom();
    const QString refused = world.invitedRoom();
    const QString third = world.invitedRoom();

    world.hs.clearRequestLog();
    // Holds back the answer to the first join so that the two taps below fall while it is under
    // way.
    world.hs.delayNext("POST", "/join", 800);
    // The task starts running when it is called, so the repository is busy as soon as the call
    // returns.
    auto running = repository->navigateToRoom(first);
    EXPECT_TRUE(repository->isBusy());
    auto second = repository->navigateToRoom(third);
    EXPECT_TRUE(second.isReady()) << "the second tap returns at once";
    // The guard is shared between both ways in: a remote join is turned away while a local one
    // runs.
    auto remote = repository->navigateToRemoteGroup(third, true);
    EXPECT_TRUE(remote.isReady());
    await(std::move(running), 20s);
    // A single join shows that the two taps were dropped, not kept for later.
    EXPECT_EQ(world.requests("POST", "/join").size(), 1);
    ASSERT_EQ(world.navigator->pushes.size(), 1);
    EXPECT_EQ(world.navigator->pushes.first().args.value("roomId").toString(), first);
    EXPECT_EQ(world.me->room(first)->membership(), "join");

    // The failure gives one message and no new push, and the guard must be released on this path
    // as well.
    world.hs.failNext("POST", "/join", 500, QJsonObject{{"errcode", "M_UNKNOWN"}, {"error", "try later"}});
    await(repository->navigateToRoom(refused), 20s);
    EXPECT_EQ(world.context.shown.size(), 1);
    EXPECT_EQ(world.navigator->pushes.size(), 1);
    EXPECT_FALSE(repository->isBusy());

    // The same room was turned away while the first join ran; that earlier tap must leave nothing
    // behind that blocks it now.
    await(repository->navigateToRoom(third), 20s);
    ASSERT_EQ(world.navigator->pushes.size(), 2);
    EXPECT_EQ(world.navigator->pushes.last().args.value("roomId").toString(), third);
}

// A sync that never shows the joined room keeps nothing waiting for good:
// the conversation opens once the limit has passed, and not before.
TEST_F(ChatsNavigation, ALostSyncDelaysTheConversationByTheLimitOnly)
{
    // No startSync() in this test: after the invitation has arrived, nothing brings the joined
    // state, so the time limit is the one way on.
    FakeClock clock;
    World world(QStringLiteral("127.0.0.1"), 0, &clock);
    auto repository = world.repository();
    const QString roomId = world.invitedRoom();
    world.hs.clearRequestLog();
    auto task = repository->navigateToRoom(roomId);
    // As in the remote case, the join is answered before the clock moves, so the measured time
    // covers the wait for the sync.
    ASSERT_TRUE(QTest::qWaitFor([&] { return world.transport.answeredOne("/join"); }, 10'000));
    EXPECT_TRUE(repository->isBusy());
    // Checks that the conversation did not open early; the single push asserted below shows that
    // it opened and did not just run into the helper's 60 s cap.
    EXPECT_GE(advanceUntilPushed(clock, *world.navigator), ChatsNavigationRepository::kSyncWaitLimit);
    await(std::move(task), 10s);
    ASSERT_EQ(world.navigator->pushes.size(), 1);
    EXPECT_EQ(world.navigator->pushes.first().route, "group_chat_screen");
    EXPECT_FALSE(repository->isBusy());
}

// Each kind of local chat opens its own route: saved messages without a
// look at anything else, a direct invitation as the chat with its inviter
// (marked as direct), a group as a group; all replace the open one.
TEST_F(ChatsNavigation, LocalChatsOpenTheirRoutes)
{
    World world;
    world.me->startSync();
    auto repository = world.repository();

    // The saved messages are a room "me" shares with nobody: it carries the m.favourite tag and is
    // listed as a direct chat with the account's own id. Both marks are set before the room is
    // opened.
    matrix::CreateRoomRequest saved;
    saved.preset = QStringLiteral("trusted_private_chat");
    saved.isDirect = true;
    const QString savedId = await(world.me->createRoom(saved));
    await(world.me->setRoomTag(savedId, QStringLiteral("m.favourite")));
    await(world.me->addDirectChat(world.me->userId(), savedId));
    world.syncUntil([&] { return world.me->room(savedId) != nullptr; });

    const QString directId = await(world.owner->startDirectChat(world.me->userId()));
    world.syncUntil([&] { return world.me->room(directId) != nullptr; });
    // Opening the chat has to accept the invitation. If the room were joined already, the "join"
    // expected at the end would prove nothing.
    ASSERT_EQ(world.me->room(directId)->membership(), "invite");
    const QString groupId = world.invitedRoom();

    // Cleared after the setup, so the read marks counted below come from the three openings.
    world.hs.clearRequestLog();
    await(repository->navigateToRoom(savedId), 20s);
    await(repository->navigateToRoom(directId), 20s);
    await(repository->navigateToLocalChat(ChatListRow{groupId, {}, {}, false, false}), 20s);

    ASSERT_EQ(world.navigator->pushes.size(), 3);
    EXPECT_EQ(world.navigator->pushes[0].route, "saved_messages_chat_screen");
    EXPECT_EQ(world.navigator->pushes[0].args.value("roomId").toString(), savedId);
    EXPECT_EQ(world.navigator->pushes[1].route, "user_chat_screen");
    EXPECT_EQ(world.navigator->pushes[1].args,
              ChatsNavigationRepository::directArguments(world.owner->userId(), directId, false, false));
    EXPECT_EQ(world.navigator->pushes[2].route, "group_chat_screen");
    for (const Pushed &p : world.navigator->pushes)
        EXPECT_TRUE(p.replace) << p.route.toStdString();
    EXPECT_EQ(world.me->directChatPartner(directId), world.owner->userId());
    EXPECT_EQ(world.me->room(directId)->membership(), "join");
    // The saved messages and the direct chat told the server they were opened
    // (the marks go out beside the navigation, so they may land a moment later).
    QStringList marked;
    // The list is rebuilt on each call because qWaitFor() calls this repeatedly. Just requests
    // with an empty JSON object as body count, which leaves out marks that name an event.
    const auto readMarks = [&] {
        marked.clear();
        for (const auto &r : world.requests("POST", "/read_markers"))
            if (QJsonDocument::fromJson(r.body).object().isEmpty())
                marked << QUrl::fromPercentEncoding(r.path.toUtf8());
        return marked.size() >= 2;
    };
    EXPECT_TRUE(QTest::qWaitFor(readMarks, 10'000));
    // The wait above ends as soon as there are two marks. This pause gives a third one, for
    // example from the group, time to arrive, so the exact count that follows means something.
    QTest::qWait(50);
    readMarks();
    EXPECT_EQ(marked.size(), 2) << marked.join(", ").toStdString();
    EXPECT_TRUE(world.context.shown.isEmpty());
}

// Recommendations: only a plain Matrix room opens without a wallet; a room
// that is not two-way opens read-only; a token-gated room opens as a group;
// an AI assistant gets an unencrypted room in which it may moderate.
TEST_F(ChatsNavigation, RecommendationsOpenByKind)
{
    World world;
    world.me->startSync();
    // These two accounts do not sign in here; they have to exist so that they can be invited.
    world.hs.createUser(QStringLiteral("assistant"), QStringLiteral("pw"));
    const QString assistant = QStringLiteral("@assistant:127.0.0.1");
    world.hs.createUser(QStringLiteral("dapp"), QStringLiteral("pw"));
    const QString dappBot = QStringLiteral("@dapp:127.0.0.1");
    // Public rooms, so "me" can join them without an invitation.
    const QString channel = world.publicRoom();
    const QString tokenRoom = world.publicRoom();

    {
        SCOPED_TRACE("without a wallet");
        auto repository = world.repository(false);
        RecommendationMatrixRoom plain;
        plain.id = channel;
        // A room that is not two-way must give the read-only argument: twoWay false here leads to
        // true in groupArguments() below.
        plain.twoWay = false;
        await(repository->navigateToRecommendation(plain), 20s);
        ASSERT_EQ(world.navigator->pushes.size(), 1);
        EXPECT_EQ(world.navigator->pushes[0].args, ChatsNavigationRepository::groupArguments(channel, true));

        RecommendationAIAssistant bot;
        bot.id = assistant;
        world.hs.clearRequestLog();
        await(repository->navigateToRecommendation(bot), 20s);
        ASSERT_EQ(world.context.shown.size(), 1);
        const auto *sheet = std::get_if<AlertBottomMessage>(&world.context.shown[0]);
        ASSERT_NE(sheet, nullptr);
        EXPECT_TRUE(std::holds_alternative<NoWalletMessage>(sheet->content));
        // The wallet is asked for before anything is created, so a refused opening leaves no empty
        // room on the server.
        EXPECT_TRUE(world.requests("POST", "/createRoom").isEmpty());
        EXPECT_EQ(world.navigator->pushes.size(), 1);
    }
    // Both parts share the World, so the counts start again from zero for the second.
    world.navigator->pushes.clear();
    world.context.shown.clear();
    {
        SCOPED_TRACE("with a wallet");
        auto repository = world.repository(true);
        RecommendationTokenRoom gated;
        gated.id = tokenRoom;
        gated.twoWay = true;
        await(repository->navigateToRecommendation(gated), 20s);

        RecommendationAIAssistant bot;
        bot.id = assistant;
        // Leaves the creation of the assistant's room as the one createRoom request to be found
        // below.
        world.hs.clearRequestLog();
        await(repository->navigateToRecommendation(bot), 20s);
        ASSERT_EQ(world.navigator->pushes.size(), 2);
        EXPECT_EQ(world.navigator->pushes[0].args, ChatsNavigationRepository::groupArguments(tokenRoom, false));
        const Pushed &ai = world.navigator->pushes[1];
        EXPECT_EQ(ai.route, "digital_person_chat_screen");
        EXPECT_TRUE(ai.replace);
        EXPECT_EQ(ai.args.value("userId").toString(), assistant);

        const auto created = world.requests("POST", "/createRoom");
        ASSERT_EQ(created.size(), 1);
        const QJsonObject body = QJsonDocument::fromJson(created[0].body).object();
        // The whole object is compared, so an extra user or key would fail too. In Matrix, 50 is
        // the default level for kicking, banning and redacting, which is what lets the assistant
        // moderate; the account itself keeps 100.
        EXPECT_EQ(body.value("power_level_content_override").toObject(),
                  (QJsonObject{{"users", QJsonObject{{world.me->userId(), 100}, {assistant, 50}}}}));
        EXPECT_TRUE(body.value("is_direct").toBool());
        EXPECT_EQ(body.value("invite").toArray(), QJsonArray{assistant});
        // A room made encrypted from the start has an m.room.encryption event in this list. If the
        // list is missing the loop does not run, so the room's own state is checked as well
        // further down.
        for (const auto &state : body.value("initial_state").toArray())
            EXPECT_NE(state.toObject().value("type").toString(), "m.room.encryption");
        const QString aiRoom = ai.args.value("roomId").toString();
        EXPECT_EQ(world.me->directChatPartner(aiRoom), assistant);
        ASSERT_NE(world.me->room(aiRoom), nullptr);
        EXPECT_FALSE(world.me->room(aiRoom)->isEncrypted());
        EXPECT_TRUE(world.context.shown.isEmpty());

        // A one-way bot gets a new direct chat, read-only, marked as the bot's.
        RecommendationDApp dapp;
        dapp.id = dappBot;
        dapp.twoWay = false;
        await(repository->navigateToRecommendation(dapp), 20s);
        ASSERT_EQ(world.navigator->pushes.size(), 3);
        const Pushed &direct = world.navigator->pushes[2];
        EXPECT_EQ(direct.route, "user_chat_screen");
        EXPECT_TRUE(direct.replace);
        // The id is taken from the arguments themselves, so the comparison after it says nothing
        // about the room. The check of the room's direct partner does that.
        const QString dappRoom = direct.args.value("roomId").toString();
        EXPECT_EQ(direct.args, ChatsNavigationRepository::directArguments(dappBot, dappRoom, true, true));
        EXPECT_EQ(world.me->directChatPartner(dappRoom), dappBot);
        EXPECT_TRUE(world.context.shown.isEmpty());
    }
}

// A direct chat whose partner is a recommended bot opens through its
// recommendation: joined, marked as the chat with the bot, on the bot's
// screen (read-only for a one-way bot); without a wallet it is not opened.
TEST_F(ChatsNavigation, ABotsDirectChatOpensThroughItsRecommendation)
{
    World world;
    world.me->startSync();
    // The owner's account plays the bot here, because the bot has to be the one who starts the
    // direct chat.
    const QString bot = world.owner->userId();
    const QString roomId = await(world.owner->startDirectChat(world.me->userId()));
    world.syncUntil([&] { return world.me->room(roomId) != nullptr; });

    test::EverFakeServer ever;
    ASSERT_TRUE(ever.start());
    // The service answers with a single recommendation whose id is the bot's. It is tagged "dapp"
    // and says nothing of being two-way, and the arguments expected at the end are those of a
    // one-way bot.
    ever.fake().script("GET", "_ever/recommendations",
                       test::EverFakeResponse::text(QStringLiteral(R"([{"id":"%1","title":"Bot","tag":"dapp"}])")
                                                        .arg(bot)
                                                        .toUtf8()));
    test::FakeHomeserverSession session;
    session.set(ever.baseUrl(), QStringLiteral("syt_token"));
    matrix::QtHttpTransport everTransport;
    auto api = std::make_shared<SynapseEverRepository>(session, everTransport, Clock::system());
    auto chats = std::make_shared<test::FakeRecommendationChatList>();
    // The chat list ties the room to the bot's id, which is also the id in the scripted
    // recommendation.
    chats->rows = {{roomId, true, bot}};
    // The first function yields a null NFT repository, as this test needs none. The second
    // captures the shared_ptr by value, so the API object lives as long as the provider keeps the
    // function.
    RecommendationsProvider recommendations(chats, [] { return std::shared_ptr<INftRoomRepository>(); },
                                            [api] { return std::static_pointer_cast<ISynapseEverRepository>(api); });

    auto withoutWallet = world.repository(false, &recommendations);
    await(withoutWallet->navigateToRoom(roomId), 20s);
    ASSERT_EQ(world.context.shown.size(), 1);
    EXPECT_TRUE(std::holds_alternative<AlertBottomMessage>(world.context.shown[0]));
    EXPECT_TRUE(world.navigator->pushes.isEmpty());
    // The refusal must come before the join: the invitation stays open, and the second half of the
    // test needs it to be unanswered.
    EXPECT_EQ(world.me->room(roomId)->membership(), "invite");

    auto repository = world.repository(true, &recommendations);
    await(repository->navigateToRoom(roomId), 20s);
    ASSERT_EQ(world.navigator->pushes.size(), 1);
    EXPECT_EQ(world.navigator->pushes[0].route, "user_chat_screen");
    EXPECT_EQ(world.navigator->pushes[0].args, ChatsNavigationRepository::directArguments(bot, roomId, true, true));
    EXPECT_EQ(world.me->room(roomId)->membership(), "join");
    EXPECT_EQ(world.me->directChatPartner(roomId), bot);
    // The list for the bot holds exactly this room, so the existing chat was taken over; a newly
    // created one would show up as a second entry.
    EXPECT_EQ(world.me->directChats().value(bot), QStringList{roomId}) << "no second room was made";
}

} // namespace
