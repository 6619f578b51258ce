#include "SearchServersProvider.h"
#include "SearchServersService.h"

#include "Await.h"
#include "FakeClock.h"
#include "LoopbackServer.h"

#include <QCoroSignal>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace quelt;
using namespace std::chrono_literals;

namespace {

class Gate : public QObject {
    Q_OBJECT
signals:
    void opened();
};

// Answers discovery from a table of base addresses; while held, every
// answer waits for the gate.
class FakeSearchService final : public ISearchServersService {
public:
    QCoro::Task<std::optional<WellKnownInformation>> getWellknown(QUrl base) override
    {
        requested.append(base);
        const bool wait = hold;
        if (wait)
            co_await qCoro(gate.get(), &Gate::opened);
        const auto found = answers.constFind(base.toString());
        if (found == answers.constEnd())
            co_return std::nullopt;
        WellKnownInformation info;
        info.homeserver = QUrl(*found);
        co_return info;
    }
    QCoro::Task<ServerLookup> lookup(QUrl base) override
    {
        ServerLookup result;
        result.found = co_await getWellknown(base);
        if (result.found) {
            result.failure = ServerLookupFailure::None;
        } else if (const auto why = failures.constFind(base.toString()); why != failures.constEnd()) {
            result.failure = why->first;
            result.answered = why->second;
        }
        co_return result;
    }
    void dispose() override { disposed = true; }

    QHash<QString, QString> answers;
    // Why an address has no answer, and what answered there.
    QHash<QString, std::pair<ServerLookupFailure, QString>> failures;
    QList<QUrl> requested;
    bool hold = false;
    bool disposed = false;
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
};

QStringList urls(const std::vector<ServerModel> &servers)
{
    QStringList out;
    for (const auto &s : servers)
        out << s.url;
    return out;
}

class SearchServersProviderTest : public ::testing::Test {
protected:
    SearchServersProviderTest()
    {
        auto owned = std::make_unique<FakeSearchService>();
        service = owned.get();
        provider = std::make_unique<SearchServersProvider>(presets, std::move(owned), clock);
    }
    // Lets every pending wait finish, so no lookup is left suspended.
    void TearDown() override
    {
        emit service->gate->opened();
        advance(10s);
    }
    // Lets coroutines resumed from the event loop run.
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    void advance(std::chrono::milliseconds by)
    {
        clock.advance(by);
        settle();
    }

    FakeClock clock;
    ServerPresets presets;
    FakeSearchService *service = nullptr;
    std::unique_ptr<SearchServersProvider> provider;
};

} // namespace

TEST_F(SearchServersProviderTest, StartsWithTheListedPresetsAndBlankQueriesReturnToThem)
{
    EXPECT_EQ(urls(provider->servers()), urls(presets.whiteListServers()));
    EXPECT_FALSE(provider->isLoading());

    provider->search(QStringLiteral("nothing-like-a-preset"));
    EXPECT_TRUE(provider->servers().empty());
    EXPECT_TRUE(provider->isLoading());
    provider->search(QStringLiteral("   "));
    EXPECT_EQ(urls(provider->servers()), urls(presets.whiteListServers()));
    EXPECT_FALSE(provider->isLoading());
    EXPECT_TRUE(provider->remoteSearchServers().empty());
}

TEST_F(SearchServersProviderTest, LocalMatchesShowAtOnceAndRemoteDuplicatesAreDropped)
{
    service->answers.insert(QStringLiteral("https://matrix"), QStringLiteral("https://matrix.org/"));
    QSignalSpy changed(provider.get(), &SearchServersProvider::changed);
    provider->search(QStringLiteral("  MATRIX "));
    EXPECT_EQ(urls(provider->servers()), QStringList{"https://matrix.org"});
    EXPECT_FALSE(provider->isLoading());
    EXPECT_TRUE(service->requested.isEmpty());

    advance(300ms);
    ASSERT_EQ(service->requested.size(), 1);
    EXPECT_EQ(service->requested[0], QUrl(QStringLiteral("https://matrix")));
    advance(500ms);
    EXPECT_FALSE(provider->isLoading());
    EXPECT_TRUE(provider->remoteSearchServers().empty());

    // A different server found for text that also matches a preset is
    // listed below the local results.
    service->answers.insert(QStringLiteral("https://everscale"), QStringLiteral("https://other.example"));
    provider->search(QStringLiteral("everscale"));
    EXPECT_EQ(provider->servers().size(), 1u);
    advance(800ms);
    EXPECT_EQ(urls(provider->remoteSearchServers()), QStringList{"https://other.example"});
    EXPECT_EQ(provider->remoteSearchServers()[0].title, QStringLiteral("other.example"));
}

TEST_F(SearchServersProviderTest, OnlyTheLastOfABurstIsLookedUp)
{
    for (const char *q : {"e", "ex", "exa", "example.net"}) {
        provider->search(QString::fromLatin1(q));
        advance(299ms);
    }
    EXPECT_TRUE(service->requested.isEmpty());
    advance(1ms);
    ASSERT_EQ(service->requested.size(), 1);
    EXPECT_EQ(service->requested[0], QUrl(QStringLiteral("https://example.net")));
}

TEST_F(SearchServersProviderTest, AQuickAnswerKeepsTheLoaderForTheMinimumTime)
{
    service->answers.insert(QStringLiteral("https://stage.quelt.chat"), QStringLiteral("https://stage.quelt.chat"));
    provider->search(QStringLiteral("stage.quelt.chat"));
    // The stage server is never a local result.
    EXPECT_TRUE(provider->servers().empty());
    EXPECT_TRUE(provider->isLoading());
    advance(300ms);
    advance(499ms);
    EXPECT_TRUE(provider->isLoading());
    EXPECT_TRUE(provider->remoteSearchServers().empty());
    advance(1ms);
    EXPECT_FALSE(provider->isLoading());
    ASSERT_EQ(provider->remoteSearchServers().size(), 1u);
    EXPECT_EQ(provider->remoteSearchServers()[0].key, QStringLiteral("stage_quelt_chat"));
    EXPECT_EQ(provider->remoteSearchServers()[0].title, QStringLiteral("stage.quelt.chat"));
}

TEST_F(SearchServersProviderTest, OnlyTheLatestLookupEndsTheLoading)
{
    service->hold = true;
    service->answers.insert(QStringLiteral("https://one.test"), QStringLiteral("https://one.test"));
    service->answers.insert(QStringLiteral("https://two.test"), QStringLiteral("https://two.test"));
    provider->search(QStringLiteral("one.test"));
    advance(300ms);
    provider->search(QStringLiteral("two.test"));
    advance(300ms);
    ASSERT_EQ(service->requested.size(), 2);
    emit service->gate->opened(); // both answer; "one" is stale
    settle();
    advance(500ms);
    EXPECT_FALSE(provider->isLoading());
    EXPECT_EQ(urls(provider->remoteSearchServers()), QStringList{"https://two.test"});
}

TEST_F(SearchServersProviderTest, ClearingDuringALookupKeepsItsAnswerOff)
{
    service->hold = true;
    service->answers.insert(QStringLiteral("https://late.test"), QStringLiteral("https://late.test"));
    provider->search(QStringLiteral("late.test"));
    advance(300ms);
    provider->search(QString());
    emit service->gate->opened();
    settle();
    advance(500ms);
    EXPECT_TRUE(provider->remoteSearchServers().empty());
    EXPECT_FALSE(provider->isLoading());
    EXPECT_EQ(urls(provider->servers()), urls(presets.whiteListServers()));
}

TEST_F(SearchServersProviderTest, DisposingDropsLateAnswersAndClosesTheService)
{
    service->hold = true;
    service->answers.insert(QStringLiteral("https://late.test"), QStringLiteral("https://late.test"));
    provider->search(QStringLiteral("late.test"));
    advance(300ms);
    QSignalSpy changed(provider.get(), &SearchServersProvider::changed);
    provider->dispose();
    EXPECT_TRUE(service->disposed);
    emit service->gate->opened();
    advance(1s);
    EXPECT_TRUE(provider->remoteSearchServers().empty());
    EXPECT_EQ(changed.count(), 0);
}

// Of the addresses tried for one query, the reason that tells the user most
// is kept: something that answered wins over what did not answer at all.
TEST_F(SearchServersProviderTest, TheMostTellingReasonOfTheAddressesTriedIsKept)
{
    using F = ServerLookupFailure;
    const struct {
        std::pair<F, QString> https;
        std::pair<F, QString> http;
        F expected;
        QString answered;
    } cases[] = {
        {{F::Tls, {}}, {F::NotMatrix, "HTTP 404"}, F::NotMatrix, "HTTP 404"},
        {{F::Refused, {}}, {F::Refused, {}}, F::Refused, {}},
        {{F::Tls, {}}, {F::Refused, {}}, F::Tls, {}},
        {{F::Other, {}}, {F::TimedOut, {}}, F::TimedOut, {}},
    };
    for (const auto &c : cases) {
        service->failures.insert(QStringLiteral("https://localhost:8008"), c.https);
        service->failures.insert(QStringLiteral("http://localhost:8008"), c.http);
        provider->search(QStringLiteral("localhost:8008"));
        advance(300ms);
        advance(500ms);
        ASSERT_FALSE(provider->isLoading());
        EXPECT_EQ(provider->failure(), c.expected) << int(c.https.first) << " " << int(c.http.first);
        EXPECT_EQ(provider->failureAnswer(), c.answered);
        provider->search(QString());
        EXPECT_EQ(provider->failure(), F::None) << "a cleared query keeps no reason";
    }
    // A found server leaves no reason behind.
    service->answers.insert(QStringLiteral("https://localhost:8008"), QStringLiteral("https://localhost:8008"));
    provider->search(QStringLiteral("localhost:8008"));
    advance(300ms);
    advance(500ms);
    EXPECT_EQ(provider->remoteSearchServers().size(), 1u);
    EXPECT_EQ(provider->failure(), F::None);
}

TEST(SearchServersLookupAddress, TypedTextBecomesDiscoveryBasesWithPlainHttpOnlyNearby)
{
    const std::pair<const char *, QStringList> cases[] = {
        {"example.org", {"https://example.org"}},
        {"example.org:8448", {"https://example.org:8448"}},
        {"localhost:8008", {"https://localhost:8008", "http://localhost:8008"}},
        {"127.0.0.1:18448", {"https://127.0.0.1:18448", "http://127.0.0.1:18448"}},
        {"192.168.1.20:8008", {"https://192.168.1.20:8008", "http://192.168.1.20:8008"}},
        {"10.1.2.3", {"https://10.1.2.3", "http://10.1.2.3"}},
        {"[::1]:8008", {"https://[::1]:8008", "http://[::1]:8008"}},
        {"8.8.8.8:8008", {"https://8.8.8.8:8008"}},
        {"172.32.0.1:8008", {"https://172.32.0.1:8008"}},
        // A typed scheme is kept as it is, never changed to another.
        {"https://example.org", {"https://example.org"}},
        {"https://127.0.0.1:8448", {"https://127.0.0.1:8448"}},
        {"http://127.0.0.1:8008/", {"http://127.0.0.1:8008/"}},
        {"https://example.org/base/", {"https://example.org/base/"}},
        {"exa mple", {}},
        {"example.org/path", {}},
    };
    for (const auto &[query, expected] : cases) {
        QStringList got;
        for (const QUrl &url : SearchServersProvider::lookupAddresses(QString::fromLatin1(query)))
            got << url.toString();
        EXPECT_EQ(got, expected) << query;
    }
}

TEST(SearchServersLookupAddress, OnlyThisMachineAndPrivateNetworksCountAsNearby)
{
    for (const char *host : {"localhost", "127.0.0.1", "127.3.4.5", "::1", "[::1]", "10.0.0.1", "172.16.0.1",
                             "172.31.255.254", "192.168.0.1", "fd12:3456::1"})
        EXPECT_TRUE(SearchServersProvider::isLocalHost(QString::fromLatin1(host))) << host;
    for (const char *host : {"example.org", "localhost.example.org", "8.8.8.8", "172.15.0.1", "172.32.0.1",
                             "192.169.0.1", "11.0.0.1", "2001:db8::1", ""})
        EXPECT_FALSE(SearchServersProvider::isLocalHost(QString::fromLatin1(host))) << host;
}

TEST(SearchServersServiceAddress, WellKnownResolvesAsARelativeReference)
{
    const std::pair<const char *, const char *> cases[] = {
        {"https://a.test", "https://a.test/.well-known/matrix/client"},
        {"https://a.test/", "https://a.test/.well-known/matrix/client"},
        {"https://a.test/matrix", "https://a.test/.well-known/matrix/client"},
        {"https://a.test/matrix/", "https://a.test/matrix/.well-known/matrix/client"},
        {"https://a.test:8448", "https://a.test:8448/.well-known/matrix/client"},
    };
    for (const auto &[base, expected] : cases)
        EXPECT_EQ(SearchServersService::wellKnownUrl(QUrl(QString::fromLatin1(base))),
                  QUrl(QString::fromLatin1(expected)))
            << base;
}

TEST(SearchServersServiceLoopback, OnlyAGoodDiscoveryDocumentIsFound)
{
    test::LoopbackServer server;
    const QByteArray good = R"({"m.homeserver":{"base_url":"https://hs.example/"}})";
    server.answer("/ok/.well-known/matrix/client", 200, good);
    server.answer("/missing/.well-known/matrix/client", 404, R"({"errcode":"M_NOT_FOUND"})");
    server.answer("/missing/_matrix/client/versions", 404, R"({"errcode":"M_UNRECOGNIZED"})");
    server.answer("/html/.well-known/matrix/client", 200, "<html>hello</html>", "text/html");
    server.answer("/nobase/.well-known/matrix/client", 200, R"({"m.identity_server":{"base_url":"https://i"}})");
    server.answer("/error/.well-known/matrix/client", 500, good);

    SearchServersService service;
    const QUrl base = server.baseUrl();
    auto at = [&base](const char *path) { return base.resolved(QUrl(QString::fromLatin1(path))); };

    const auto found = test::await(service.getWellknown(at("/ok/")));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->homeserver, QUrl(QStringLiteral("https://hs.example/")));
    for (const char *path : {"/missing/", "/html/", "/nobase/", "/error/"})
        EXPECT_FALSE(test::await(service.getWellknown(at(path)))) << path;
    EXPECT_TRUE(server.requestedPaths().contains("/html/.well-known/matrix/client"));

    // Only web addresses are fetched.
    EXPECT_FALSE(test::await(service.getWellknown(QUrl(QStringLiteral("file:///etc/")))));
}

TEST(SearchServersServiceLoopback, WithoutADiscoveryDocumentTheAddressItselfIsAskedForItsVersions)
{
    const QByteArray versions = R"({"versions":["r0.6.1","v1.1","v1.6"],"unstable_features":{}})";
    test::LoopbackServer server;
    server.answer("/.well-known/matrix/client", 404, R"({"errcode":"M_NOT_FOUND"})");
    server.answer("/_matrix/client/versions", 200, versions);
    test::LoopbackServer notMatrix;
    notMatrix.answer("/.well-known/matrix/client", 404, "not found", "text/plain");
    notMatrix.answer("/_matrix/client/versions", 200, R"({"hello":"world"})");
    test::LoopbackServer noVersions;
    noVersions.answer("/.well-known/matrix/client", 404, "");
    noVersions.answer("/_matrix/client/versions", 404, R"({"errcode":"M_UNRECOGNIZED"})");
    test::LoopbackServer failing;
    failing.answer("/.well-known/matrix/client", 500, "");
    failing.answer("/_matrix/client/versions", 200, versions);

    SearchServersService service;
    const auto found = test::await(service.getWellknown(server.baseUrl()));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->homeserver, server.baseUrl());
    EXPECT_EQ(server.requestedPaths(),
              (QList<QByteArray>{"/.well-known/matrix/client", "/_matrix/client/versions"}));

    EXPECT_FALSE(test::await(service.getWellknown(notMatrix.baseUrl())));
    EXPECT_FALSE(test::await(service.getWellknown(noVersions.baseUrl())));
    // Only a missing document means "no delegation"; a failing server is not
    // taken for a homeserver.
    EXPECT_FALSE(test::await(service.getWellknown(failing.baseUrl())));
    EXPECT_EQ(failing.requestedPaths(), QList<QByteArray>{"/.well-known/matrix/client"});
}

// What stands at an address that is not a Matrix server, as the lookup
// tells it: no such name, nothing listening, a web server of another kind,
// a secure connection that cannot be set up.
TEST(SearchServersServiceLoopback, EachKindOfWrongAddressGivesItsOwnReason)
{
    test::LoopbackServer web;
    web.answer("/.well-known/matrix/client", 404, "<html>not here</html>", "text/html");
    web.answer("/_matrix/client/versions", 404, "<html>not here</html>", "text/html");
    test::LoopbackServer page;
    page.answer("/.well-known/matrix/client", 200, "<html>a page</html>", "text/html; charset=utf-8");
    // A port that was just given up: nothing listens there now.
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    // A server that answers a secure handshake in plain text.
    QTcpServer plain;
    ASSERT_TRUE(plain.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&plain, &QTcpServer::newConnection, &plain, [&plain] {
        while (QTcpSocket *socket = plain.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                socket->readAll();
                socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                socket->disconnectFromHost();
            });
        }
    });

    using F = ServerLookupFailure;
    const struct {
        QUrl base;
        F failure;
        QString answered;
    } cases[] = {
        {QUrl(QStringLiteral("https://no-such-host.invalid")), F::NoSuchHost, {}},
        {QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closedPort)), F::Refused, {}},
        {web.baseUrl(), F::NotMatrix, QStringLiteral("HTTP 404")},
        {page.baseUrl(), F::NotMatrix, QStringLiteral("HTTP 200 (text/html)")},
        {QUrl(QStringLiteral("https://127.0.0.1:%1").arg(plain.serverPort())), F::Tls, {}},
    };
    SearchServersService service;
    for (const auto &c : cases) {
        const ServerLookup result = test::await(service.lookup(c.base), 20s);
        EXPECT_FALSE(result.found) << c.base.toString().toStdString();
        EXPECT_EQ(result.failure, c.failure) << c.base.toString().toStdString();
        EXPECT_EQ(result.answered, c.answered) << c.base.toString().toStdString();
    }
}

TEST(SearchServersServiceLoopback, ClosingOrDestroyingTheServiceDuringTheVersionsProbeFindsNothing)
{
    for (const bool destroy : {false, true}) {
        test::LoopbackServer server;
        server.answer("/.well-known/matrix/client", 404, "");
        // The versions request is held open, as by a server that never answers.
        auto service = std::make_unique<SearchServersService>();
        QCoro::Task<std::optional<WellKnownInformation>> lookup = service->getWellknown(server.baseUrl());
        ASSERT_TRUE(QTest::qWaitFor(
            [&server] { return server.requestedPaths().contains("/_matrix/client/versions"); }, 10000))
            << destroy;
        if (destroy)
            service.reset();
        else
            service->dispose();
        EXPECT_FALSE(test::await(std::move(lookup), 5s)) << destroy;
        // The probe goes away from the event loop.
        QTest::qWait(50);
    }
}

TEST(SearchServersServiceLoopback, TypingAnAddressAndPortOfThisMachineFindsItsPlainHttpHomeserver)
{
    test::LoopbackServer server;
    server.answer("/.well-known/matrix/client", 404, R"({"errcode":"M_NOT_FOUND"})");
    server.answer("/_matrix/client/versions", 200, R"({"versions":["v1.6"]})");
    FakeClock clock;
    SearchServersProvider provider(ServerPresets(), std::make_unique<SearchServersService>(), clock);
    const QString typed = QStringLiteral("127.0.0.1:%1").arg(server.baseUrl().port());

    provider.search(typed);
    // The https attempt meets a plain HTTP server that never answers it; its
    // time limit passes on the fake clock, then plain HTTP is tried.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            clock.advance(50ms);
            return !provider.isLoading();
        },
        20000));
    ASSERT_EQ(provider.remoteSearchServers().size(), 1u);
    const ServerModel &found = provider.remoteSearchServers().front();
    EXPECT_EQ(found.url, server.baseUrl().toString());
    EXPECT_EQ(found.title, typed);
    EXPECT_TRUE(server.requestedPaths().contains("/_matrix/client/versions"));

    // Closing stops the https attempt still waiting for its answer.
    provider.dispose();
    QTest::qWait(50);
}

TEST(SearchServersServiceLoopback, ASilentServerYieldsNothingAfterTheLimit)
{
    test::LoopbackServer server; // answers nothing
    FakeClock clock;
    SearchServersProvider provider(ServerPresets(), std::make_unique<SearchServersService>(), clock);
    const QString query = server.baseUrl().toString() + QStringLiteral("/slow/");
    // The request may already arrive while the clock advances, before any
    // wait starts, so it is remembered rather than only signalled.
    bool seen = false;
    server.onRequest = [&seen] { seen = true; };

    provider.search(query);
    clock.advance(300ms);
    ASSERT_TRUE(QTest::qWaitFor([&seen] { return seen; }, 10000)) << "the lookup never reached the server";
    EXPECT_TRUE(provider.isLoading());

    QSignalSpy changed(&provider, &SearchServersProvider::changed);
    clock.advance(4999ms);
    QCoreApplication::processEvents();
    EXPECT_TRUE(provider.isLoading());
    clock.advance(1ms);
    if (changed.isEmpty()) {
        ASSERT_TRUE(changed.wait(5000));
    }
    EXPECT_FALSE(provider.isLoading());
    EXPECT_TRUE(provider.remoteSearchServers().empty());
    EXPECT_TRUE(provider.servers().empty());
    EXPECT_EQ(provider.failure(), ServerLookupFailure::TimedOut);

    // Closing stops the request still waiting for its answer.
    provider.dispose();
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

#include "SearchServersProviderTest.moc"
