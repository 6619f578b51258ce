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

// GraphQL posts succeed on 200 alone, JSON-RPC and protobuf posts on any
// 2xx status; no status outside 2xx, no transport failure and no answer
// over the cap succeeds anywhere.
TEST(WalletHttpClients, AnswerByTheirRules)
{
    struct Case {
        const char *name;
        std::function<void(ScriptedReply &)> script;
        bool gqlPostOk;
        bool otherPostsOk;
    };
    const auto status = [](int code) {
        return [code](ScriptedReply &r) {
            r.statusCode = code;
            r.answer = "{}";
            r.finishedFlag = true;
        };
    };
    const std::vector<Case> cases{
        {"200 with a body", status(200), true, true},
        {"201", status(201), false, true},
        {"204 without a body", [](ScriptedReply &r) { r.statusCode = 204; r.finishedFlag = true; }, false, true},
        {"299", status(299), false, true},
        {"302 (redirects are not followed)", status(302), false, false},
        {"404", status(404), false, false},
        {"500 with a body", status(500), false, false},
        {"refused connection", [](ScriptedReply &r) { r.statusCode = 0; r.error = "Connection refused"; r.finishedFlag = true; }, false, false},
        {"over the size cap", [](ScriptedReply &r) { r.large = true; r.error = "too large"; r.finishedFlag = true; }, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedHttp http;
        http.script = c.script;
        FakeClock clock;
        WalletHttpClient shared(http, clock);
        GqlHttpClient gql(shared);
        JrpcHttpClient jrpc(shared);
        ProtoHttpClient proto(shared);
        Running<QString> g(gql.post("{}", "https://n.example/graphql", {{"Content-Type", "application/json"}}));
        Running<QString> j(jrpc.post("{}", "https://n.example/rpc", {{"Content-Type", "application/json"}}));
        Running<QByteArray> p(proto.post("\x0a", "https://n.example/proto", {{"Content-Type", "application/x-protobuf"}}));
        ASSERT_TRUE(g.done() && j.done() && p.done());
        EXPECT_EQ(!g.failed(), c.gqlPostOk) << g.errorText();
        EXPECT_EQ(!j.failed(), c.otherPostsOk) << j.errorText();
        EXPECT_EQ(!p.failed(), c.otherPostsOk) << p.errorText();
        ASSERT_EQ(http.requests.size(), 3u);
        for (const auto &request : http.requests) {
            EXPECT_EQ(request.method, "POST");
            EXPECT_EQ(request.headers.size(), 1) << "the connection's header and nothing of the client's own";
        }
    }
}

TEST(WalletHttpClients, ARequestThatHangsIsAbortedAtItsTimeOut)
{
    ScriptedHttp http;
    FakeClock clock;
    WalletHttpClient shared(http, clock, WalletHttpOptions{5000ms, 1024});
    ProtoHttpClient proto(shared);
    Running<QByteArray> post(proto.post(QByteArray("\x0a\x00", 2), "https://n.example/proto", {}));
    ASSERT_EQ(http.requests.size(), 1u);
    EXPECT_EQ(http.requests[0].method, "POST");
    EXPECT_EQ(http.requests[0].maxResponseBytes, 1024);
    clock.advance(4999ms);
    EXPECT_FALSE(post.done());
    clock.advance(1ms);
    ASSERT_TRUE(post.done());
    EXPECT_TRUE(http.last->aborted);
    EXPECT_TRUE(post.failedWith<quelt::walletcore::WalletCoreError>());
    EXPECT_NE(post.errorText().find("timed out"), std::string::npos) << post.errorText();
}

TEST(WalletHttpClients, TheDefaultLimitIsSixtySeconds)
{
    ScriptedHttp http;
    FakeClock clock;
    WalletHttpClient shared(http, clock);
    GqlHttpClient gql(shared);
    Running<QString> get(gql.get("https://n.example/graphql?query=%7Binfo%7D"));
    clock.advance(59999ms);
    EXPECT_FALSE(get.done());
    clock.advance(1ms);
    EXPECT_TRUE(get.failed());
}

TEST(WalletHttpClients, RefuseAddressesThatAreNoHttp)
{
    ScriptedHttp http;
    FakeClock clock;
    WalletHttpClient shared(http, clock);
    GqlHttpClient gql(shared);
    for (const char *url : {"file:///etc/passwd", "ftp://n.example/", "not a url", "https:///no-host"}) {
        SCOPED_TRACE(url);
        Running<QString> get(gql.get(QString::fromLatin1(url)));
        EXPECT_TRUE(get.failed());
    }
    EXPECT_TRUE(http.requests.empty());
}

// Endpoint addresses carry API keys in their query or user part: errors
// name the host and path only.
TEST(WalletHttpClients, ErrorsNeverCarryTheQueryOrCredentials)
{
    const auto refuse = [](ScriptedReply &r) {
        r.statusCode = 0;
        r.error = QStringLiteral("Error transferring https://user:secret@n.example/rpc?apiKey=SECRET - refused");
        r.finishedFlag = true;
    };
    const auto status500 = [](ScriptedReply &r) {
        r.statusCode = 500;
        r.finishedFlag = true;
    };
    for (const auto &script : std::vector<std::function<void(ScriptedReply &)>>{refuse, status500}) {
        ScriptedHttp http;
        http.script = script;
        FakeClock clock;
        WalletHttpClient shared(http, clock);
        JrpcHttpClient jrpc(shared);
        Running<QString> post(jrpc.post("{}", "https://user:secret@n.example/rpc?apiKey=SECRET", {}));
        ASSERT_TRUE(post.failed());
        EXPECT_EQ(post.errorText().find("SECRET"), std::string::npos) << post.errorText();
        EXPECT_EQ(post.errorText().find("secret"), std::string::npos) << post.errorText();
        EXPECT_NE(post.errorText().find("n.example"), std::string::npos) << post.errorText();
    }
}
