// The authorization status and the account flows over a real accounts
// manager: sessions on the test homeserver, databases in a temporary
// directory, an in-memory secure store.

#include "AccountsFixture.h"
#include "AuthManager.h"
#include "Await.h"
#include "FakeClock.h"
#include "MatrixHttp.h"

#include <QCoreApplication>
#include "SignalAwaiter.h"
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace quelt;
using namespace quelt::test;
using S = quelt::AuthorizedStatus;

namespace quelt {
// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the enum. Without it a failed comparison would not show the name of the status.
void PrintTo(AuthorizedStatus status, std::ostream *os) { *os << toString(status).toStdString(); }
} // namespace quelt

namespace {

class NeverSignal : public QObject {
    Q_OBJECT
signals:
    void never();
};

// Answers the blockchain-extension probe as told: yes, no, a failure, or never.
class FakeCheckEver final : public ICheckEverRepository {
public:
    enum class Answer { yes, no, fails, never };
    explicit FakeCheckEver(Answer answer) : answer(answer) {}
    QCoro::Task<bool> checkHomeServerEverEnabled() override
    {
        ++calls;
        // The body is a coroutine, so the exception is kept in the task and comes out where the
        // task is awaited, not from the call itself.
        if (answer == Answer::fails)
            throw std::runtime_error("secure store unavailable");
        // With no emission and no time limit of its own, this probe can only be given up by the
        // caller's clock, which is what the timeout tests measure.
        if (answer == Answer::never)
            co_await SignalAwaiter(&m_silence, &NeverSignal::never, std::chrono::milliseconds(-1));
        co_return answer == Answer::yes;
    }
    QCoro::Task<bool> checkServerEverEnabled(QString) override { co_return answer == Answer::yes; }
    Answer answer;
    int calls = 0;

private:
    // Unanswered probes end when the fake goes.
    NeverSignal m_silence;
};

// Delivers what the manager has posted to its listeners.
void deliver() { QCoreApplication::sendPostedEvents(); }

// A test calls openAccounts() first, since makeManager() dereferences the matrix it builds. Then
// record() collects what listeners hear, and deliver() or waitFor() flushes posted statuses before
// `events` is compared. The manager is a local of the test and gets the matrix by reference, so it
// goes before the fixture's members do.
class AuthManagerTest : public ::testing::Test {
protected:
    // Opens the accounts: `signedIn` names get a session on the test server.
    void openAccounts(const QStringList &signedIn, const QStringList &others = {})
    {
        // Names in `others` are listed as accounts but get no session, so they start signed out.
        QStringList all = others;
        for (const auto &name : signedIn) {
            const auto user = AccountsEnvironment::newUser(QStringLiteral("u"));
            // A fatal assertion returns from the function it stands in, which is why this helper
            // has to return void.
            ASSERT_FALSE(user.userId.isEmpty());
            users.insert(name, user);
            env->seedSession(name, user);
            if (!all.contains(name))
                all << name;
        }
        // The default client goes to the front exactly once, whether or not the caller named it:
        // {"x"} becomes "default_client,x", and {"default_client", "x"} gives the same text.
        all.removeAll(QStringLiteral("default_client"));
        all.prepend(QStringLiteral("default_client"));
        // The list has to be in the store before makeMatrix() and init(). A single default account
        // is left unlisted, so that case runs with no stored list at all.
        if (all.size() > 1)
            env->store(Matrix::instancesKey, all.join(','));
        matrix = env->makeMatrix();
        // The spy is set up before init(), because the signal may already fire while init() runs.
        // The wait below is then skipped, where waiting for a second emission would time out.
        QSignalSpy started(matrix.get(), &Matrix::otherClientsStarted);
        await(matrix->init());
        ASSERT_TRUE(waitUnless(!started.isEmpty(), matrix.get(), &Matrix::otherClientsStarted));
    }

    // The clock is taken by reference. Tests with a FakeClock declare it before the manager, so
    // that it is destroyed after it.
    std::unique_ptr<AuthManager> makeManager(FakeCheckEver::Answer answer = FakeCheckEver::Answer::no,
                                             Clock &clock = Clock::system(), QString questHost = {})
    {
        checkEver = std::make_shared<FakeCheckEver>(answer);
        return std::make_unique<AuthManager>(checkEver, *matrix, [this] { return startWeb3(this); }, clock,
                                             std::move(questHost));
    }

    // The wallet start over its fixture, given as a parameter: the manager's
    // closure may go before a hanging start ends.
    static QCoro::Task<> startWeb3(AuthManagerTest *self)
    {
        // Counted before the possible hang, so a start that the manager stops waiting for still
        // counts as one.
        ++self->web3Starts;
        if (self->web3Hangs)
            co_await SignalAwaiter(&self->m_web3Silence, &NeverSignal::never, std::chrono::milliseconds(-1));
    }

    // Every status the stream delivers, from now on.
    QList<S> record(AuthManager &manager)
    {
        // The list is not cleared here, so a test that loops over cases has to clear it itself.
        // The first entry is the status at the time of subscribing, which is posted like the later
        // ones.
        manager.subscribe(&m_context, [this](S status) { events << status; });
        return events;
    }

    // Waits for statuses until the manager settles on `status`.
    void waitFor(AuthManager &manager, S status)
    {
        // One emission may be an intermediate status such as reload, so the loop reads the state
        // again after each one. It gives up after five waits of ten seconds at most, and does not
        // wait if the state already fits.
        QSignalSpy spy(&manager, &AuthManager::statusAdded);
        for (int i = 0; i < 5 && manager.userState() != status; ++i)
            spy.wait(10'000);
        // The state changes before listeners hear of it, so the posted statuses are flushed for
        // callers that compare `events` next.
        deliver();
        ASSERT_EQ(manager.userState(), status);
    }

    // Declared before the matrix and so destroyed after it. Tests that replace the environment
    // keep the same order by resetting the matrix first.
    std::unique_ptr<AccountsEnvironment> env = std::make_unique<AccountsEnvironment>();
    std::unique_ptr<Matrix> matrix;
    // Keyed by the client name, such as "x", not by the Matrix user id.
    QHash<QString, tesths::TestUser> users;
    std::shared_ptr<FakeCheckEver> checkEver;
    int web3Starts = 0;
    bool web3Hangs = false;
    QList<S> events;
    QObject m_context;
    // A hanging wallet start ends when the test does.
    NeverSignal m_web3Silence;
};

TEST_F(AuthManagerTest, TheFirstStatusFollowsTheCurrentClientAndArrivesLater)
{
    for (const bool signedIn : {true, false}) {
        // A new environment for each pass keeps the session of the signed-in pass out of the
        // signed-out one.
        env = std::make_unique<AccountsEnvironment>();
        openAccounts(signedIn ? QStringList{"default_client"} : QStringList{});
        auto manager = makeManager();
        const S expected = signedIn ? S::authorized : S::unauthorized;
        // The status can be read directly as soon as the manager exists; only the listeners have
        // to wait for the event loop.
        EXPECT_EQ(manager->userState(), expected);
        events.clear();
        record(*manager);
        EXPECT_TRUE(events.isEmpty()) << "listeners hear of it from the event loop";
        deliver();
        EXPECT_EQ(events, QList<S>{expected});
        // The manager refers to the matrix and the matrix uses the environment, so they are taken
        // down in that order before the next pass replaces the environment.
        manager.reset();
        matrix.reset();
    }
}

TEST_F(AuthManagerTest, MarkingAuthorizedTwiceGivesOneEvent)
{
    openAccounts({});
    auto manager = makeManager();
    // The manager's first status is still waiting in the event loop here, so the spy catches it
    // too: unauthorized, then authorized, makes the two changes expected below.
    QSignalSpy changes(manager.get(), &AuthManager::userStateChanged);
    record(*manager);
    manager->markUserAsAuthorized();
    manager->markUserAsAuthorized();
    deliver();
    EXPECT_EQ(events, (QList<S>{S::unauthorized, S::authorized}));
    ASSERT_EQ(changes.size(), 2);
    EXPECT_EQ(changes.at(1).at(0).value<S>(), S::authorized);
    // The repeated mark is not announced, yet it moves the previous state on. After the first mark
    // the previous state is unauthorized; after the second it is authorized.
    EXPECT_EQ(manager->previousUserState(), S::authorized);
}

TEST_F(AuthManagerTest, AddingAnAccountOpensTheSignedOutScopeAndCancellingReturns)
{
    openAccounts({"default_client"});
    auto manager = makeManager();
    record(*manager);
    await(manager->addAccount());
    EXPECT_EQ(manager->userState(), S::unauthorized);
    EXPECT_TRUE(matrix->temporaryClientName());
    // The temporary client has become the current one, so a sign-in at this point would not touch
    // the default account.
    EXPECT_EQ(matrix->client()->clientName(), *matrix->temporaryClientName());

    await(manager->cancelAddAccount());
    deliver();
    // The statuses keep their order although nothing was delivered between the two calls.
    // Cancelling does not go straight back to authorized but passes through reload, which is also
    // why the previous state is reload.
    EXPECT_EQ(events, (QList<S>{S::authorized, S::unauthorized, S::reload, S::authorized}));
    EXPECT_EQ(manager->previousUserState(), S::reload);
    EXPECT_EQ(matrix->client()->clientName(), "default_client");
}

TEST_F(AuthManagerTest, SwitchingAccountsShowsTheReloadScopeFirst)
{
    openAccounts({"default_client", "x"});
    auto manager = makeManager();
    record(*manager);
    // The task runs up to its first suspension as soon as it is called, so the reload status can
    // be checked before the switch is awaited.
    auto switching = manager->reloadAccount("x");
    EXPECT_EQ(manager->userState(), S::reload) << "set before the first wait";
    await(std::move(switching));
    deliver();
    EXPECT_EQ(events, (QList<S>{S::authorized, S::reload, S::authorized}));
    EXPECT_EQ(matrix->activeClientName(), "x");
    EXPECT_EQ(manager->currentUserId(), users.value("x").userId);
    EXPECT_EQ(manager->previousUserState(), S::reload);
}

TEST_F(AuthManagerTest, SigningOutFallsBackToAnotherSignedInAccountOrToTheSignedOutScope)
{
    struct Case {
        QStringList signedIn;
        QList<S> expected;
        QString currentAfter;
    };
    // With one account, the default client stays current but has no session. With a second
    // signed-in account, the manager moves to "x" by way of reload.
    const Case cases[] = {
        {{"default_client"}, {S::authorized, S::unauthorized}, "default_client"},
        {{"default_client", "x"}, {S::authorized, S::reload, S::authorized}, "x"},
    };
    for (const auto &c : cases) {
        // The matrix of the previous case goes before the environment it was built on is replaced.
        matrix.reset();
        env = std::make_unique<AccountsEnvironment>();
        events.clear();
        openAccounts(c.signedIn);
        auto manager = makeManager();
        record(*manager);
        // Read before the logout, because afterwards the current client may be signed out or may
        // be another account.
        const QString signingOut = matrix->client()->userId();
        QStringList signedOut;
        QObject::connect(manager.get(), &AuthManager::accountSignedOut,
                         [&signedOut](const QString &userId) { signedOut << userId; });
        await(manager->logout());
        waitFor(*manager, c.expected.last());
        EXPECT_EQ(events, c.expected);
        EXPECT_EQ(signedOut, QStringList{signingOut}) << "the signed-out account is announced once";
        EXPECT_EQ(matrix->client()->clientName(), c.currentAfter);
        EXPECT_EQ(matrix->client()->isLoggedIn(), c.expected.last() == S::authorized);
    }
}

// A session the server ends (signed out from another device) opens the
// signed-out scope for that account; the other signed-in account goes on.
TEST_F(AuthManagerTest, ASessionEndedElsewhereOpensTheSignedOutScopeForThatAccountOnly)
{
    openAccounts({"default_client", "x"});
    auto manager = makeManager();
    waitFor(*manager, S::authorized);
    ASSERT_EQ(matrix->client()->clientName(), QStringLiteral("default_client"));
    matrix::MatrixClient *other = matrix->clientByName(QStringLiteral("x"));
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(other->isLoggedIn());
    // Both clients sync, because the revoked token only shows in an answer to one of the client's
    // own requests.
    matrix->client()->startSync();
    other->startSync();

    // The account's token is revoked from elsewhere.
    matrix::QtHttpTransport transport;
    // A separate HTTP client with the same token plays the other device, so the local client
    // object is not told of the logout.
    matrix::MatrixHttp elsewhere(transport, Clock::system());
    elsewhere.setHomeserver(tesths::HomeserverEnv::instance().baseUrl());
    elsewhere.setAccessToken(users.value(QStringLiteral("default_client")).accessToken);
    await(elsewhere.call("POST", "/_matrix/client/v3/logout", QJsonObject{}));

    waitFor(*manager, S::unauthorized);
    EXPECT_TRUE(matrix->client()->sessionEndedElsewhere());
    EXPECT_EQ(matrix->client()->clientName(), QStringLiteral("default_client"));
    EXPECT_TRUE(other->isLoggedIn());
    EXPECT_TRUE(other->isSyncing());
    // A refused request would be rethrown by await(), so getting past this line shows that the
    // server still accepts the token of "x".
    await(other->oneShotSync());
}

TEST_F(AuthManagerTest, AFailedSwitchOrCancellationLeavesTheReloadScope)
{
    openAccounts({"default_client", "x"});
    auto manager = makeManager(FakeCheckEver::Answer::fails);
    record(*manager);
    // The failing extension check does not come out of this await. The manager deals with it and
    // returns from reload to authorized on the old account.
    await(manager->reloadAccount("x"));
    deliver();
    EXPECT_EQ(events, (QList<S>{S::authorized, S::reload, S::authorized}));
    EXPECT_EQ(matrix->activeClientName(), "default_client") << "back on the account it started from";

    await(manager->addAccount());
    // Cancelling meets the same failing check; it still has to end on authorized and drop the
    // temporary client.
    await(manager->cancelAddAccount());
    deliver();
    EXPECT_EQ(manager->userState(), S::authorized);
    EXPECT_FALSE(matrix->temporaryClientName());
}

TEST_F(AuthManagerTest, AHomeserverThatDoesNotAnswerInTimeHasNoExtensionAndStartsNoWallet)
{
    openAccounts({"default_client"});
    FakeClock clock;
    auto manager = makeManager(FakeCheckEver::Answer::never, clock);
    auto checking = manager->checkHomeServerIsEver();
    // Checking one millisecond before the limit and again at the limit pins the exact value. The
    // fake clock moves only through advance(), so the machine's speed plays no part.
    clock.advance(AuthManager::homeServerCheckLimit - 1ms);
    deliver();
    EXPECT_FALSE(checking.isReady());
    clock.advance(1ms);
    // Running out of time gives false and not an exception, so callers treat a silent server like
    // one without the extension.
    EXPECT_FALSE(await(std::move(checking)));
    EXPECT_FALSE(manager->isEver());

    auto starting = manager->initWeb3IfNeed();
    // The earlier timeout is not remembered as an answer: the probe is asked again and gets the
    // full limit once more.
    clock.advance(AuthManager::homeServerCheckLimit);
    await(std::move(starting));
    EXPECT_EQ(web3Starts, 0);
}

TEST_F(AuthManagerTest, TheWalletStartsOnlyOnAnExtendedServerAndIsWaitedForAtMostFiveSeconds)
{
    openAccounts({"default_client"});
    struct Case {
        FakeCheckEver::Answer answer;
        bool ready;
        int starts;
    };
    // Only an extended server whose wallet is not ready yet leads to a start. The second row shows
    // that a ready wallet is not started again.
    const Case cases[] = {
        {FakeCheckEver::Answer::yes, false, 1},
        {FakeCheckEver::Answer::yes, true, 0},
        {FakeCheckEver::Answer::no, false, 0},
    };
    for (const auto &c : cases) {
        web3Starts = 0;
        auto manager = makeManager(c.answer);
        manager->setWeb3Ready(c.ready);
        await(manager->initWeb3IfNeed());
        EXPECT_EQ(web3Starts, c.starts);
    }

    FakeClock clock;
    web3Hangs = true;
    auto manager = makeManager(FakeCheckEver::Answer::yes, clock);
    auto starting = manager->initWeb3IfNeed();
    // Lets pending events run before the clock moves, so that the limit measured below is that of
    // the wallet start.
    deliver();
    clock.advance(AuthManager::web3StartLimit - 1ms);
    deliver();
    EXPECT_FALSE(starting.isReady());
    clock.advance(1ms);
    // The wait ends without an exception although the start itself is still hanging.
    await(std::move(starting));
    EXPECT_EQ(web3Starts, 1);
}

TEST_F(AuthManagerTest, TheNetworkTypeComesFromTheQuestHostBeforeTheExtension)
{
    openAccounts({"default_client"});
    const QString serverHost = tesths::HomeserverEnv::instance().baseUrl().host();
    struct Case {
        FakeCheckEver::Answer answer;
        QString questHost;
        std::optional<QString> expected;
    };
    // A quest host equal to the homeserver's host gives "venom" whatever the extension check says.
    // With another host the check decides: yes gives "ever", no gives nothing.
    const Case cases[] = {
        {FakeCheckEver::Answer::no, serverHost, QString("venom")},
        {FakeCheckEver::Answer::yes, serverHost, QString("venom")},
        {FakeCheckEver::Answer::yes, "quests.example.org", QString("ever")},
        {FakeCheckEver::Answer::no, "quests.example.org", std::nullopt},
        {FakeCheckEver::Answer::no, "", std::nullopt},
    };
    for (const auto &c : cases) {
        auto manager = makeManager(c.answer, Clock::system(), c.questHost);
        // Runs first because the network type depends on the stored result of this check.
        await(manager->checkHomeServerIsEver());
        EXPECT_EQ(manager->web3NetworkType(), c.expected) << c.questHost.toStdString();
    }
}

TEST_F(AuthManagerTest, SilentLoginLeavesTheStatusAndThePasswordChangeTakesNewThenOld)
{
    openAccounts({});
    const auto user = AccountsEnvironment::newUser(QStringLiteral("silent"));
    // Cuts the local part out of the user id: in "@abc:host" the colon is at index 4, so three
    // characters from index 1 give "abc".
    const QString name = user.userId.mid(1, user.userId.indexOf(':') - 1);
    const QString server = tesths::HomeserverEnv::instance().baseUrl().toString();
    auto manager = makeManager(FakeCheckEver::Answer::yes);
    record(*manager);

    const LoginModels result = await(manager->loginSilent(name, user.password, server));
    EXPECT_EQ(result.userId, user.userId);
    EXPECT_TRUE(manager->isEver());
    deliver();
    // The new session and the extension flag are both in place, yet listeners have heard nothing
    // beyond the status from the start.
    EXPECT_EQ(events, QList<S>{S::unauthorized});

    // The new password comes first. Both arguments are strings, so the compiler would not notice
    // if they were swapped.
    await(manager->changePassword(QStringLiteral("new-secret-1"), user.password));
    // The new password signs in on a second client; the old one no longer does.
    AccountsEnvironment other;
    auto second = other.makeMatrix();
    await(second->init());
    EXPECT_THROW(await(second->login(name, user.password, server)), matrix::MatrixException);
    EXPECT_EQ(await(second->login(name, QStringLiteral("new-secret-1"), server)).userId, user.userId);
}

} // namespace

#include "AuthManagerTest.moc"
