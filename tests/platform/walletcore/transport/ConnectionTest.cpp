#include "Running.h"

#include <transport/Connections.h>

#include <FakeClock.h>

#include <gtest/gtest.h>

#include <QHash>

#include <map>

using namespace quelt::walletcore::transport;
using quelt::FakeClock;
using quelt::test::Running;
using namespace std::chrono_literals;

namespace {

// How one endpoint behaves: after `delay` it answers `body`, or fails.
struct Behaviour {
    std::chrono::milliseconds delay{0};
    bool fails = false;
    QString probeAnswer = QStringLiteral(R"({"data":{"info":{"version":"1","time":1,"latency":120}}})");
    bool postFails = false;
};

class FakeGqlClient final : public IGqlHttpClient {
public:
    explicit FakeGqlClient(FakeClock &clock) : clock_(clock) {}
    std::map<QString, Behaviour> endpoints;
    QStringList gets;
    QStringList posts;

    QCoro::Task<QString> get(QString url) override
    {
        gets << url;
        const QString endpoint = url.left(url.indexOf(QLatin1Char('?')));
        return answer(&clock_, endpoints[endpoint]);
    }
    QCoro::Task<QString> post(QString body, QString url, HttpHeaders headers) override
    {
        posts << url;
        lastHeaders = headers;
        return posted(endpoints[url].postFails, body);
    }
    HttpHeaders lastHeaders;

private:
    static QCoro::Task<QString> answer(FakeClock *clock, Behaviour b)
    {
        if (b.delay > 0ms)
            co_await clock->sleep(b.delay);
        if (b.fails)
            throw std::runtime_error("connection refused");
        co_return b.probeAnswer;
    }
    static QCoro::Task<QString> posted(bool fails, QString body)
    {
        if (fails)
            throw std::runtime_error("connection reset");
        co_return QStringLiteral("answer to ") + body;
    }
    FakeClock &clock_;
};

GqlNetworkSettings settings(std::vector<QString> endpoints, std::int64_t interval = 60000, std::int64_t maxLatency = 1000,
                            std::int64_t retries = 3)
{
    GqlNetworkSettings s;
    s.endpoints = std::move(endpoints);
    s.latencyDetectionInterval = interval;
    s.maxLatency = maxLatency;
    s.endpointSelectionRetryCount = retries;
    return s;
}

const QString A = QStringLiteral("https://a.example/graphql");
const QString B = QStringLiteral("https://b.example/graphql");

struct Fixture {
    FakeClock clock;
    std::shared_ptr<FakeGqlClient> client = std::make_shared<FakeGqlClient>(clock);
    std::unique_ptr<GqlConnection> connect(GqlNetworkSettings s)
    {
        return GqlConnection::create(client, QStringLiteral("mainnet"), QStringLiteral("Main"), std::move(s), clock);
    }
};

} // namespace

TEST(GqlConnection, ProbeChoosesAnEndpointAsTheTableSays)
{
    struct Case {
        const char *name;
        std::vector<QString> endpoints;
        Behaviour a, b;
        std::int64_t retries;
        std::chrono::milliseconds advance;
        std::optional<QString> chosen; // none: the post fails
        int probes;                    // GETs sent in all
    };
    Behaviour slow;
    slow.delay = 1500ms;
    Behaviour dead;
    dead.fails = true;
    Behaviour at200;
    at200.delay = 200ms;
    Behaviour nullLatency;
    nullLatency.probeAnswer = QStringLiteral(R"({"data":{"info":{"latency":null}}})");
    Behaviour textLatency;
    textLatency.probeAnswer = QStringLiteral(R"({"data":{"info":{"latency":"5"}}})");
    Behaviour notJson;
    notJson.probeAnswer = QStringLiteral("<html>");
    Behaviour dataNotObject;
    dataNotObject.probeAnswer = QStringLiteral(R"({"data":[1]})");

    const std::vector<Case> cases{
        {"one endpoint is never probed", {A}, {}, {}, 3, 0ms, A, 0},
        {"A fails at once, B answers at 200 ms", {A, B}, dead, at200, 3, 200ms, B, 2},
        {"both slower than maxLatency: every pass fails", {A, B}, slow, slow, 2, 5000ms, std::nullopt, 4},
        {"retry count 0 fails at once", {A, B}, {}, {}, 0, 0ms, std::nullopt, 0},
        {"a null latency is a failed probe", {A, B}, nullLatency, at200, 3, 200ms, B, 2},
        {"a text latency is a failed probe", {A, B}, textLatency, at200, 3, 200ms, B, 2},
        {"an answer that is no JSON is a failed probe", {A, B}, notJson, at200, 3, 200ms, B, 2},
        {"\"data\" that is no object is a failed probe", {A, B}, dataNotObject, dead, 2, 0ms, std::nullopt, 4},
        {"the first to answer wins, its latency aside", {A, B}, at200, {}, 3, 0ms, B, 2},
        {"an empty list fails once its bounds pass", {}, {}, {}, 2, 2000ms, std::nullopt, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.client->endpoints[A] = c.a;
        f.client->endpoints[B] = c.b;
        auto connection = f.connect(settings(c.endpoints, 60000, 1000, c.retries));
        Running<QString> post(connection->post(QStringLiteral("{q}")));
        f.clock.advance(c.advance);
        ASSERT_TRUE(post.done());
        if (c.chosen) {
            ASSERT_FALSE(post.failed()) << post.errorText();
            EXPECT_EQ(f.client->posts, QStringList{*c.chosen});
            EXPECT_EQ(post.value(), QStringLiteral("answer to {q}"));
        } else {
            EXPECT_TRUE(post.failedWith<BridgeError>());
            EXPECT_TRUE(f.client->posts.isEmpty());
        }
        EXPECT_EQ(f.client->gets.size(), c.probes);
    }
}

TEST(GqlConnection, ProbesAskTheInfoQueryAndPostsCarryJson)
{
    Fixture f;
    f.client->endpoints[A].fails = true;
    auto connection = f.connect(settings({A, B}));
    Running<QString> post(connection->post(QStringLiteral("{q}")));
    ASSERT_TRUE(post.done());
    EXPECT_EQ(f.client->gets,
              (QStringList{A + QStringLiteral("?query=%7Binfo%7Bversion%20time%20latency%7D%7D"),
                           B + QStringLiteral("?query=%7Binfo%7Bversion%20time%20latency%7D%7D")}));
    ASSERT_EQ(f.client->lastHeaders.size(), 1);
    EXPECT_EQ(f.client->lastHeaders[0].first, "Content-Type");
    EXPECT_EQ(f.client->lastHeaders[0].second, "application/json");
}

TEST(GqlConnection, AProbeKeepsTheAccessKeyOfItsEndpoint)
{
    Fixture f;
    const QString keyed = QStringLiteral("https://k.example/graphql?apiKey=abc");
    f.client->endpoints[QStringLiteral("https://k.example/graphql")] = Behaviour{};
    f.client->endpoints[A].fails = true;
    auto connection = f.connect(settings({A, keyed}));
    Running<QString> post(connection->post(QStringLiteral("{q}")));
    ASSERT_TRUE(post.done());
    EXPECT_EQ(f.client->gets.last(),
              QStringLiteral("https://k.example/graphql?apiKey=abc&query=%7Binfo%7Bversion%20time%20latency%7D%7D"));
    EXPECT_EQ(connection->selectedEndpoint(), keyed);
}

TEST(GqlConnection, TheWholeSelectionIsBoundedAndLatePassesChangeNothing)
{
    Fixture f;
    f.client->endpoints[A].delay = 5000ms;
    f.client->endpoints[B].delay = 5000ms;
    // Passes of 1 s each, at most 10, but 2.5 s for the whole selection.
    auto connection = f.connect(settings({A, B}, 2500, 1000, 10));
    Running<QString> post(connection->post(QStringLiteral("{q}")));
    f.clock.advance(2499ms);
    EXPECT_FALSE(post.done());
    f.clock.advance(1ms);
    ASSERT_TRUE(post.done());
    EXPECT_TRUE(post.failedWith<BridgeError>());
    const auto probesSoFar = f.client->gets.size();
    EXPECT_EQ(probesSoFar, 6) << "three passes began within 2.5 s";
    // The probes still running answer later: no endpoint is taken from them.
    f.clock.advance(10s);
    EXPECT_FALSE(connection->selectedEndpoint());
    EXPECT_EQ(f.client->gets.size(), probesSoFar) << "no pass starts after the selection gave up";
}

TEST(GqlConnection, KeepsTheSelectionAndReplacesADeadOne)
{
    Fixture f;
    f.client->endpoints[A].delay = 100ms;
    f.client->endpoints[B].delay = 300ms;
    auto connection = f.connect(settings({A, B}));

    // Two posts before any endpoint is known share one selection.
    Running<QString> first(connection->post(QStringLiteral("1")));
    Running<QString> second(connection->post(QStringLiteral("2")));
    f.clock.advance(100ms);
    ASSERT_TRUE(first.done() && second.done());
    EXPECT_FALSE(first.failed() || second.failed());
    EXPECT_EQ(f.client->gets.size(), 2);
    EXPECT_EQ(connection->selectedEndpoint(), A);

    // A later post does not probe again.
    Running<QString> third(connection->post(QStringLiteral("3")));
    EXPECT_TRUE(third.done() && !third.failed());
    EXPECT_EQ(f.client->gets.size(), 2);

    // A dies: the failing post clears it, the next one selects B.
    f.client->endpoints[A].postFails = true;
    f.client->endpoints[A].fails = true;
    Running<QString> failing(connection->post(QStringLiteral("4")));
    ASSERT_TRUE(failing.done());
    EXPECT_TRUE(failing.failedWith<BridgeError>()) << failing.errorText() << f.client->posts.join(",").toStdString();
    EXPECT_FALSE(connection->selectedEndpoint());
    Running<QString> after(connection->post(QStringLiteral("5")));
    f.clock.advance(300ms);
    ASSERT_TRUE(after.done());
    EXPECT_FALSE(after.failed()) << after.errorText();
    EXPECT_EQ(connection->selectedEndpoint(), B);
    EXPECT_EQ(f.client->posts.last(), B);
}

TEST(GqlConnection, ADisposedConnectionSendsNothing)
{
    Fixture f;
    auto connection = f.connect(settings({A}));
    connection->dispose();
    Running<QString> post(connection->post(QStringLiteral("{q}")));
    ASSERT_TRUE(post.done());
    EXPECT_TRUE(post.failedWith<BridgeError>());

    // Disposed while a selection runs: the waiting post gives up too.
    f.client->endpoints[B].delay = 100ms;
    auto selecting = f.connect(settings({A, B}));
    f.client->endpoints[A].fails = true;
    Running<QString> waiting(selecting->post(QStringLiteral("{q}")));
    selecting->dispose();
    f.clock.advance(100ms);
    ASSERT_TRUE(waiting.done());
    EXPECT_TRUE(waiting.failedWith<BridgeError>());
    EXPECT_TRUE(f.client->posts.isEmpty());
}

namespace {

class ScriptedJrpc final : public IJrpcHttpClient, public IProtoHttpClient {
public:
    bool fail = false;
    QString url;
    HttpHeaders headers;
    QCoro::Task<QString> post(QString body, QString to, HttpHeaders h) override
    {
        url = to;
        headers = h;
        return text(fail, body);
    }
    QCoro::Task<QByteArray> post(QByteArray body, QString to, HttpHeaders h) override
    {
        url = to;
        headers = h;
        return bytes(fail, body);
    }

private:
    static QCoro::Task<QString> text(bool fail, QString body)
    {
        if (fail)
            throw std::runtime_error("secret detail https://u:p@x?key=1");
        co_return body + QStringLiteral("!");
    }
    static QCoro::Task<QByteArray> bytes(bool fail, QByteArray body)
    {
        if (fail)
            throw std::runtime_error("refused");
        co_return body + "!";
    }
};

} // namespace

JrpcNetworkSettings jrpcSettings(QString endpoint)
{
    JrpcNetworkSettings s;
    s.endpoint = endpoint;
    return s;
}
ProtoNetworkSettings protoSettings(QString endpoint)
{
    ProtoNetworkSettings s;
    s.endpoint = endpoint;
    return s;
}

TEST(JrpcAndProtoConnections, PostToTheirEndpointAndHideTheCauseOfAFailure)
{
    auto client = std::make_shared<ScriptedJrpc>();
    auto jrpc = JrpcConnection::create(client, "g", "n", jrpcSettings("https://j.example/rpc"));
    Running<QString> ok(jrpc->post(QStringLiteral("{}")));
    ASSERT_TRUE(ok.done());
    EXPECT_EQ(ok.value(), QStringLiteral("{}!"));
    EXPECT_EQ(client->url, QStringLiteral("https://j.example/rpc"));
    EXPECT_EQ(client->headers.value(0).second, "application/json");

    auto proto = ProtoConnection::create(client, "g", "n", protoSettings("https://p.example/"));
    Running<QByteArray> bytes(proto->post(QByteArray("\x01\x02", 2)));
    ASSERT_TRUE(bytes.done());
    EXPECT_EQ(bytes.value(), QByteArray("\x01\x02!", 3));
    EXPECT_EQ(client->headers.value(0).second, "application/x-protobuf");

    client->fail = true;
    static QStringList logged;
    logged.clear();
    const auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
        logged << text;
    });
    Running<QString> failed(jrpc->post(QStringLiteral("{}")));
    qInstallMessageHandler(previous);
    ASSERT_EQ(logged.size(), 1);
    EXPECT_FALSE(logged[0].contains(QStringLiteral("key=1"))) << logged[0].toStdString();
    EXPECT_FALSE(logged[0].contains(QStringLiteral("u:p"))) << logged[0].toStdString();
    ASSERT_TRUE(failed.done());
    EXPECT_TRUE(failed.failedWith<BridgeError>());
    EXPECT_EQ(failed.errorText(), "Network error");
    Running<QByteArray> failedBytes(proto->post(QByteArray("x")));
    EXPECT_TRUE(failedBytes.failedWith<BridgeError>());
}

TEST(TransportRecords, LoggedUrlsCarryNoAccessKeys)
{
    EXPECT_EQ(loggableUrl(QStringLiteral("https://user:pw@node.example:8443/graphql?apiKey=s3cr3t#frag")),
              QStringLiteral("https://node.example:8443/graphql"));
    EXPECT_EQ(loggableUrl(QStringLiteral("not a url ?key=1")), QStringLiteral("<url>"));
    EXPECT_EQ(scrubUrls(QStringLiteral("Error transferring https://a:b@n.example/gql?key=9 - server replied: Bad")),
              QStringLiteral("Error transferring https://n.example/gql - server replied: Bad"));
}
