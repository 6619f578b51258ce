// The homeserver probe as the sign-in screens run it, on the test homeserver
// with a scripted blockchain-extension check on a fake clock.

#include "AuthServerBLoC.h"
#include "AuthServerRepository.h"
#include "ICheckEverRepository.h"
#include "MatrixClient.h"
#include "TestHomeserver.h"

#include "Await.h"
#include "Clock.h"
#include "FakeClock.h"

#include <QCoroSignal>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace quelt;
using quelt::test::await;

namespace {

// Text that does not parse gives an empty object without any error, so a typo in a scripted body
// changes what the case tests.
QJsonObject obj(const char *json) { return QJsonDocument::fromJson(json).object(); }

// The blockchain-extension check as the probe sees it: answers after the
// given time on the fake clock, or fails.
class ScriptedCheckEver final : public ICheckEverRepository {
public:
    explicit ScriptedCheckEver(Clock &clock) : m_clock(clock) {}
    QCoro::Task<bool> checkHomeServerEverEnabled() override { co_return false; }
    QCoro::Task<bool> checkServerEverEnabled(QString server) override
    {
        // Noted before the failure or the delay, so a test can wait for this entry. Nothing
        // suspends between here and the start of the timer, so once the entry is visible the fake
        // clock can be advanced.
        asked << server;
        if (fails)
            throw std::runtime_error("secure store unavailable");
        // Without a delay no timer is made, and tests that never move the fake clock still get
        // their answer.
        if (delay > 0ms) {
            auto timer = m_clock.createTimer();
            timer->setSingleShot(true);
            timer->start(delay);
            // The timer belongs to the coroutine's own frame and so stays alive while the
            // coroutine is suspended on it.
            co_await qCoro(timer.get(), &ClockTimer::timeout);
        }
        co_return answer;
    }
    QStringList asked;
    bool answer = true;
    bool fails = false;
    std::chrono::milliseconds delay{0};

private:
    Clock &m_clock;
};

// HTTP runs in real time against the in-process server, while the repository gets the fake clock,
// which moves only when a test advances it. Members are destroyed in reverse order: component,
// repository and client go before the check, the clock, the transport and the server they use.
class AuthServerProbeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.start());
        matrix::MatrixClientConfig config;
        config.clientName = QStringLiteral("probe");
        m_client = std::make_unique<matrix::MatrixClient>(config, m_transport, Clock::system());
        auto *client = m_client.get();
        // The repository reaches the client through a callable and does not own it; the fixture
        // keeps the ownership.
        m_repository = std::make_shared<AuthServerRepository>([client] { return client; }, m_ever, m_fakeClock);
        m_bloc = std::make_unique<AuthServerBLoC>(m_repository);
    }

    // Without the trailing slash, so that adding one gives a different text for the same server,
    // as the test of two overlapping checks needs.
    QString url() const { return m_server.baseUrl().toString(QUrl::StripTrailingSlash); }

    // Returns a reference to what the component holds, not a copy, so a result has to be read
    // before the next probe replaces it.
    const AuthServerState &probe(const QString &server)
    {
        await(m_bloc->dispatch(AuthServerCheckEvent{server}));
        return m_bloc->state();
    }

    static std::string text(const AuthServerState &state) { return unionText(state).toStdString(); }

    tesths::TestHomeserver m_server;
    matrix::QtHttpTransport m_transport;
    FakeClock m_fakeClock;
    ScriptedCheckEver m_ever{m_fakeClock};
    std::unique_ptr<matrix::MatrixClient> m_client;
    std::shared_ptr<AuthServerRepository> m_repository;
    std::unique_ptr<AuthServerBLoC> m_bloc;
};

TEST_F(AuthServerProbeTest, ProbeOfAServerWithProvidersAndTheExtension)
{
    m_server.setSsoProviders({{"oidc-github", "GitHub"}, {"oidc-keycloak", "Company"}});
    EXPECT_EQ(text(m_bloc->state()), "AuthServerState.initial(server: null)");
    QStringList seen;
    // Connected before the probe starts, because the process state is the first change and would
    // otherwise be missed.
    QObject::connect(m_bloc.get(), &BlocBase::stateChanged, [&] { seen << m_bloc->stateText(); });

    const auto &state = probe(url());
    ASSERT_TRUE(std::holds_alternative<AuthServerSuccess>(state)) << text(state);
    const auto &success = std::get<AuthServerSuccess>(state);
    EXPECT_EQ(seen.value(0), QStringLiteral("AuthServerState.process(server: %1)").arg(url()));
    // Exactly two changes, process and then the result: the single steps of the probe are not
    // shown as states.
    EXPECT_EQ(seen.size(), 2);
    EXPECT_EQ(success.server, url());
    EXPECT_TRUE(success.versions.value("versions").toArray().contains(QStringLiteral("v1.11")));
    EXPECT_EQ(success.loginFlows.size(), 3);
    EXPECT_TRUE(success.isWeb3);
    EXPECT_EQ(m_ever.asked, QStringList{url()});
    ASSERT_EQ(success.ssoIdentityProviders.size(), 2);
    EXPECT_EQ(success.ssoIdentityProviders[0].lightIcon, QStringLiteral("assets/images/sso_icons/github_light.png"));
    EXPECT_EQ(success.ssoIdentityProviders[1].name, QStringLiteral("Company"));
    // A 401 is the expected answer here. The registration request carries no account data, and the
    // server refuses it with the list of stages it wants. The probe keeps this refusal as a value.
    EXPECT_EQ(success.authInfo.httpStatus(), 401);
    EXPECT_EQ(success.authInfo.stages(), QStringList{"m.login.dummy"});
    EXPECT_FALSE(success.authInfo.session().isEmpty());
    ASSERT_TRUE(success.discoveryInformation.has_value());
    EXPECT_EQ(success.discoveryInformation->homeserver.host(), m_server.baseUrl().host());

    // The probe sends a registration request, but it must not leave a session behind.
    EXPECT_FALSE(m_client->isLoggedIn());
}

TEST_F(AuthServerProbeTest, AnswersOfTheServerDecideTheOutcome)
{
    // Each flow has a valid provider of its own, but providers are only taken when there is a
    // single SSO flow, so this answer yields none.
    const QJsonObject twoSso = obj(R"({"flows": [{"type": "m.login.password"},
        {"type": "m.login.sso", "identity_providers": [{"id": "a", "name": "A"}]},
        {"type": "m.login.sso", "identity_providers": [{"id": "b", "name": "B"}]}]})");
    const QJsonObject ssoWithoutProviders = obj(R"({"flows": [{"type": "m.login.sso"}]})");
    // The provider has an id that is in the icon table but no name, and that makes the whole probe
    // fail.
    const QJsonObject nameless = obj(R"({"flows": [{"type": "m.login.password"},
        {"type": "m.login.sso", "identity_providers": [{"id": "oidc-github"}]}]})");
    const QJsonObject providersNotAList = obj(R"({"flows": [{"type": "m.login.sso", "identity_providers": 5}]})");
    const QJsonObject flowsNotAList = obj(R"({"flows": {"type": "m.login.password"}})");
    const QJsonObject foreignTypes = obj(R"({"flows": [{"type": "org.example.magic"}]})");

    QJsonArray manyVersions;
    for (int i = 0; i < 50'000; ++i)
        manyVersions.append(QStringLiteral("v1.%1").arg(i));

    // NoProviders is also a success, with an empty provider list; it is kept apart so that the
    // list gets checked.
    enum class Outcome { Success, NoProviders, Error };
    // `times` has to equal the number of requests the probe makes to that path, or a scripted
    // answer is left over for the next probe. Login flows are read twice when the first reading
    // passes: a missing provider name passes the first and fails the second, so 2. Flows that are
    // not a list fail the first reading, so 1. Discovery of the wrong shape is asked for twice and
    // still ends in success.
    const struct {
        const char *what;
        QString method;
        QString path;
        int status;
        QJsonObject body;
        int times;
        Outcome outcome;
    } table[] = {
        {"two sso flows", "GET", "/login$", 200, twoSso, 2, Outcome::NoProviders},
        {"sso flow without providers", "GET", "/login$", 200, ssoWithoutProviders, 2, Outcome::NoProviders},
        {"provider without name", "GET", "/login$", 200, nameless, 2, Outcome::Error},
        {"providers not a list", "GET", "/login$", 200, providersNotAList, 2, Outcome::Error},
        {"flows not a list", "GET", "/login$", 200, flowsNotAList, 1, Outcome::Error},
        {"no login type of ours", "GET", "/login$", 200, foreignTypes, 1, Outcome::Error},
        {"login flows fail", "GET", "/login$", 500, obj(R"({"errcode": "M_UNKNOWN"})"), 1, Outcome::Error},
        {"versions of another shape", "GET", "/versions$", 200, obj(R"({"versions": "v1.11"})"), 1, Outcome::Error},
        {"versions missing", "GET", "/versions$", 200, QJsonObject{}, 1, Outcome::Error},
        {"registration accepted", "POST", "/register$", 200, obj(R"({"user_id": "@x:localhost"})"), 1, Outcome::Error},
        {"registration fails without a Matrix error", "POST", "/register$", 502, QJsonObject{}, 1, Outcome::Error},
        {"registration flows of another shape", "POST", "/register$", 401, obj(R"({"flows": "m.login.dummy", "session": 7})"),
         1, Outcome::Error},
        {"discovery of another shape", "GET", "/.well-known/matrix/client$", 200,
         obj(R"({"m.homeserver": "https://elsewhere.example"})"), 2, Outcome::Success},
        {"discovery base URL not a text", "GET", "/.well-known/matrix/client$", 200,
         obj(R"({"m.homeserver": {"base_url": [1, 2]}})"), 2, Outcome::Success},
        {"very long versions list", "GET", "/versions$", 200, QJsonObject{{"versions", manyVersions}}, 1,
         Outcome::Success},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.what);
        // Despite its name this also scripts answers with status 200, which is how well-formed
        // HTTP replies with unusable bodies get in.
        m_server.failNext(row.method, row.path, row.status, row.body, row.times);
        const auto &state = probe(url());
        if (row.outcome == Outcome::Error) {
            ASSERT_TRUE(std::holds_alternative<AuthServerError>(state)) << text(state);
            // The error state keeps the address that was probed.
            EXPECT_EQ(std::get<AuthServerError>(state).server, url());
            EXPECT_TRUE(std::get<AuthServerError>(state).error);
        } else {
            ASSERT_TRUE(std::holds_alternative<AuthServerSuccess>(state)) << text(state);
            if (row.outcome == Outcome::NoProviders) {
                EXPECT_TRUE(std::get<AuthServerSuccess>(state).ssoIdentityProviders.isEmpty());
            }
        }
        // Every scripted answer was used: the next probe meets the plain server.
        EXPECT_TRUE(std::holds_alternative<AuthServerSuccess>(probe(url()))) << "the next probe is clean";
    }
}

TEST_F(AuthServerProbeTest, RegistrationDisabledIsTheAnswerNotAFailure)
{
    // A refusal with a Matrix error code counts as an answer and is kept in the result, unlike the
    // 502 with an empty body in the table above, which ends in error.
    m_server.failNext("POST", "/register$", 403, obj(R"({"errcode": "M_FORBIDDEN", "error": "Registration is disabled"})"));
    const auto &state = probe(url());
    ASSERT_TRUE(std::holds_alternative<AuthServerSuccess>(state)) << text(state);
    const auto &authInfo = std::get<AuthServerSuccess>(state).authInfo;
    EXPECT_EQ(authInfo.httpStatus(), 403);
    EXPECT_EQ(authInfo.errcode(), QStringLiteral("M_FORBIDDEN"));
    EXPECT_EQ(authInfo.error(), QStringLiteral("Registration is disabled"));
}

TEST_F(AuthServerProbeTest, DiscoveryMissedByTheCheckIsLookedUpOnceMore)
{
    // Only one answer is scripted: the first look gets the 404, and the second meets the plain
    // server and finds the entry.
    m_server.failNext("GET", "/.well-known/matrix/client$", 404, obj(R"({"errcode": "M_NOT_FOUND"})"));
    const auto &found = probe(url());
    ASSERT_TRUE(std::holds_alternative<AuthServerSuccess>(found)) << text(found);
    ASSERT_TRUE(std::get<AuthServerSuccess>(found).discoveryInformation.has_value());
    EXPECT_EQ(std::get<AuthServerSuccess>(found).discoveryInformation->homeserver.port(), m_server.baseUrl().port());

    // Neither look finds one: no discovery, and still a success.
    m_server.failNext("GET", "/.well-known/matrix/client$", 404, obj(R"({"errcode": "M_NOT_FOUND"})"), 2);
    const auto &none = probe(url());
    ASSERT_TRUE(std::holds_alternative<AuthServerSuccess>(none)) << text(none);
    EXPECT_FALSE(std::get<AuthServerSuccess>(none).discoveryInformation.has_value());
}

TEST_F(AuthServerProbeTest, ExtensionCheckGetsFiveSecondsAndNeverFailsTheProbe)
{
    // The times are on the fake clock, so the six-second row takes no real six seconds. The two
    // middle rows lie on either side of the five-second limit.
    const struct {
        const char *what;
        std::chrono::milliseconds delay;
        bool fails;
        bool isWeb3;
    } table[] = {
        {"answers at once", 0ms, false, true},
        {"answers after 4.9 s", 4'900ms, false, true},
        {"answers after 6 s", 6'000ms, false, false},
        {"fails", 0ms, true, false},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.what);
        // Emptied for each row, or the wait below would be satisfied by the question of the
        // previous row.
        m_ever.asked.clear();
        m_ever.delay = row.delay;
        m_ever.fails = row.fails;
        // Queued and not awaited, because the test has to move the clock while the probe is
        // running. Awaiting it here would never get past a delayed row.
        m_bloc->add(AuthServerCheckEvent{url()});
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m_ever.asked.isEmpty(); }, 10'000));
        if (row.delay > 0ms) {
            // Capped at the limit: the 4.9 s row advances 4,900 ms and the answer arrives, the 6 s
            // row advances 5,000 ms and the limit comes first, with one second left on the
            // answer's timer.
            m_fakeClock.advance(row.delay < 5s ? row.delay : std::chrono::milliseconds(5s));
        }
        // The rest of the probe uses real HTTP, so this wait runs the real event loop until the
        // process state is left.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !std::holds_alternative<AuthServerProcess>(m_bloc->state()); },
                                    10'000));
        const auto &state = m_bloc->state();
        ASSERT_TRUE(std::holds_alternative<AuthServerSuccess>(state)) << text(state);
        EXPECT_EQ(std::get<AuthServerSuccess>(state).isWeb3, row.isWeb3);
        m_fakeClock.advance(10s); // lets a late answer land, to no effect
    }
}

TEST_F(AuthServerProbeTest, BareHostNameIsProbedOverHttps)
{
    // The test server speaks plain http only, so an https probe of it fails;
    // nothing reaches it unencrypted.
    const QString typed = QStringLiteral("127.0.0.1:%1").arg(m_server.baseUrl().port());
    m_server.clearRequestLog();
    const auto &state = probe(typed);
    ASSERT_TRUE(std::holds_alternative<AuthServerError>(state)) << text(state);
    EXPECT_EQ(std::get<AuthServerError>(state).server, typed);
    // The client keeps the address that was built from the typed text even though the probe
    // failed, which lets the added scheme be checked.
    EXPECT_EQ(m_client->homeserver().scheme(), QStringLiteral("https"));
    EXPECT_EQ(m_client->homeserver().host(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(m_client->homeserver().port(), m_server.baseUrl().port());
    EXPECT_TRUE(m_server.requestLog().isEmpty());

    // An address that is none ends in error before any request.
    const auto &bad = probe(QStringLiteral("matrix .org"));
    ASSERT_TRUE(std::holds_alternative<AuthServerError>(bad)) << text(bad);
    // The first 38 characters end just after "matrix .", so the comparison does not depend on the
    // rest of the address or on the error text.
    EXPECT_EQ(unionText(bad).left(38), QStringLiteral("AuthServerState.error(server: matrix ."));
}

TEST_F(AuthServerProbeTest, ComponentGoneMidProbeStopsQuietly)
{
    // The delay holds the first step open long enough for the component to be destroyed in the
    // middle of it.
    m_server.delayNext("GET", "/versions$", 300);
    m_bloc->add(AuthServerCheckEvent{url()});
    // Waits until the request has reached the server; otherwise the component might go before the
    // probe had begun.
    ASSERT_TRUE(m_server.waitForRequest("GET", "/versions$", 10'000));
    m_bloc.reset();
    // Drops the test's own share as well, so that only the running step can still keep the
    // repository alive.
    m_repository.reset();
    // The running step ends on the repository it holds; no later step runs
    // for a component that is gone.
    QTest::qWait(800);
    // The registration request comes after the versions step, so its absence shows that the probe
    // went no further.
    bool registered = false;
    for (const auto &request : m_server.requestLog())
        registered = registered || request.path.endsWith("/register");
    EXPECT_FALSE(registered);
}

TEST_F(AuthServerProbeTest, LaterCheckReplacesARunningOne)
{
    m_server.delayNext("GET", "/versions$", 300);
    m_bloc->add(AuthServerCheckEvent{url()});
    ASSERT_TRUE(m_server.waitForRequest("GET", "/versions$", 10'000));
    // The same server under a different text, so the final state tells which of the two checks
    // produced it.
    const QString second = url() + QLatin1Char('/');
    await(m_bloc->dispatch(AuthServerCheckEvent{second}));
    // Gives anything left of the first probe time to show before the state and the log are read.
    QTest::qWait(300);
    const auto &state = m_bloc->state();
    ASSERT_TRUE(std::holds_alternative<AuthServerSuccess>(state)) << text(state);
    EXPECT_EQ(std::get<AuthServerSuccess>(state).server, second);
    // The first probe stopped after its server check and before the later
    // one began: one of each later step, and the checks never interleaved.
    QStringList steps;
    // Keeps the method and the last path segment: a GET of "/.well-known/matrix/client" becomes
    // "GET client", and a registration becomes "POST register".
    for (const auto &request : m_server.requestLog())
        steps << request.method + QLatin1Char(' ') + request.path.section(QLatin1Char('/'), -1);
    EXPECT_EQ(steps.count("POST register"), 1) << steps.join(", ").toStdString();
    const qsizetype firstLogin = steps.indexOf("GET login");
    const qsizetype secondWellKnown = steps.lastIndexOf("GET client");
    // The first probe was held at its versions request, so its login request is still to come when
    // the second check is added. Had the second one started at once, its discovery request would
    // stand before that login in the log.
    EXPECT_LT(firstLogin, secondWellKnown) << steps.join(", ").toStdString();
}

} // namespace
