// The wallet HTTP clients' own rules, over a scripted transport: the
// time-out on the injected clock, the size cap, the status rule of GraphQL
// posts, and URLs that are no HTTP addresses.

#include "Running.h"

#include <WalletHttpClients.h>

#include <FakeClock.h>
#include <WalletCoreError.h>

#include <gtest/gtest.h>

using namespace quelt::kestrom;
using quelt::FakeClock;
using quelt::test::Running;
using namespace std::chrono_literals;

namespace {

class ScriptedReply final : public quelt::matrix::HttpReply {
public:
    bool finishedFlag = false;
    bool aborted = false;
    int statusCode = 200;
    QByteArray answer;
    QString error;
    bool large = false;

    bool isFinished() const override { return finishedFlag; }
    int status() const override { return statusCode; }
    QByteArray body() const override { return answer; }
    QString transportError() const override { return error; }
    bool tooLarge() const override { return large; }
    void abort() override
    {
        aborted = true;
        error = QStringLiteral("Operation canceled");
        finish();
    }
    void finish()
    {
        finishedFlag = true;
        emit finished();
    }
};

// Hands out the next scripted reply and keeps the requests.
class ScriptedHttp final : public quelt::matrix::IHttpTransport {
public:
    std::vector<quelt::matrix::HttpRequest> requests;
    std::function<void(ScriptedReply &)> script;
    ScriptedReply *last = nullptr;

    std::unique_ptr<quelt::matrix::HttpReply> send(const quelt::matrix::HttpRequest &request) override
    {
        requests.push_back(request);
        auto reply = std::make_unique<ScriptedReply>();
        if (script)
            script(*reply);
        last = reply.get();
        return reply;
    }
};

} // namespace

TEST(WalletHttpClients, AnswerByTheirRules)
{
    struct Case {
        const char *name;
        std::function<void(ScriptedReply &)> script;
        bool gqlPostOk;
        bool jrpcPostOk;
    };
    const std::vector<Case> cases{
        {"200 with a body", [](ScriptedReply &r) { r.answer = "{}"; r.finishedFlag = true; }, true, true},
        {"500 with a body", [](ScriptedReply &r) { r.statusCode = 500; r.answer = "{}"; r.finishedFlag = true; }, false, true},
        {"refused connection", [](ScriptedReply &r) { r.statusCode = 0; r.error = "Connection refused"; r.finishedFlag = true; }, false, false},
        {"over the size cap", [](ScriptedReply &r) { r.large = true; r.error = "too large"; r.finishedFlag = true; }, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedHttp http;
        http.script = c.script;
        FakeClock clock;
        WalletGqlHttpClient gql(http, clock);
        WalletJrpcHttpClient jrpc(http, clock);
        Running<QString> g(gql.post("{}", "https://n.example/graphql", {{"Content-Type", "application/json"}}));
        Running<QString> j(jrpc.post("{}", "https://n.example/rpc", {{"Content-Type", "application/json"}}));
        ASSERT_TRUE(g.done() && j.done());
        EXPECT_EQ(!g.failed(), c.gqlPostOk) << g.errorText();
        EXPECT_EQ(!j.failed(), c.jrpcPostOk) << j.errorText();
    }
}

TEST(WalletHttpClients, ARequestThatHangsIsAbortedAtItsTimeOut)
{
    ScriptedHttp http;
    FakeClock clock;
    WalletProtoHttpClient proto(http, clock, WalletHttpOptions{5000ms, 1024});
    Running<QByteArray> post(proto.post(QByteArray("\x0a\x00", 2), "https://n.example/proto", {}));
    ASSERT_EQ(http.requests.size(), 1u);
    EXPECT_EQ(http.requests[0].method, "POST");
    EXPECT_EQ(http.requests[0].maxResponseBytes, 1024);
    clock.advance(4999ms);
    EXPECT_FALSE(post.done());
    clock.advance(1ms);
    ASSERT_TRUE(post.done());
    EXPECT_TRUE(post.failedWith<quelt::walletcore::WalletCoreError>());
    EXPECT_EQ(post.errorText(), "the request timed out");
}

TEST(WalletHttpClients, RefuseAddressesThatAreNoHttp)
{
    ScriptedHttp http;
    FakeClock clock;
    WalletGqlHttpClient gql(http, clock);
    for (const char *url : {"file:///etc/passwd", "ftp://n.example/", "not a url"}) {
        SCOPED_TRACE(url);
        Running<QString> get(gql.get(QString::fromLatin1(url)));
        EXPECT_TRUE(get.failed());
    }
    EXPECT_TRUE(http.requests.empty());
}
