// Failures answered the way a Matrix homeserver answers them, and the
// fault injection hooks the client's tests rely on.
#include "HomeserverFixture.h"

#include <QJsonDocument>
#include <QNetworkReply>

#include <mutex>

using namespace quelt::tesths;
using namespace quelt::tesths::test;

class HomeserverErrorsTest : public HomeserverFixture
{
};

TEST_F(HomeserverErrorsTest, ErrorsCarryStatusAndErrcode)
{
    const User alice = registerUser(QStringLiteral("alice"));
    const User bob = registerUser(QStringLiteral("bob"));
    const QString roomId = HsTestClient::seg(createRoom(alice));
    auto nobody = anonymous();
    HsTestClient badToken(server.baseUrl(), QStringLiteral("syt_not_a_token"));

    struct Case
    {
        const char *name;
        HsTestClient *http;
        QByteArray method;
        QString path;
        QByteArray body;
        int status;
        const char *errcode;
    };
    const Case cases[] = {
        {"no token", nobody.get(), "GET", HsTestClient::client(QStringLiteral("/sync")), {}, 401, "M_MISSING_TOKEN"},
        {"unknown token", &badToken, "GET", HsTestClient::client(QStringLiteral("/account/whoami")), {}, 401, "M_UNKNOWN_TOKEN"},
        {"unknown endpoint", alice.http.get(), "GET", HsTestClient::client(QStringLiteral("/no/such/thing")), {}, 404, "M_UNRECOGNIZED"},
        {"unknown API version", alice.http.get(), "GET", QStringLiteral("/_matrix/client/v9/sync"), {}, 404, "M_UNRECOGNIZED"},
        {"wrong method", alice.http.get(), "DELETE", HsTestClient::client(QStringLiteral("/sync")), {}, 405, "M_UNRECOGNIZED"},
        {"body not JSON", alice.http.get(), "POST", HsTestClient::client(QStringLiteral("/createRoom")), "{nope", 400, "M_NOT_JSON"},
        {"send without joining", bob.http.get(), "PUT", HsTestClient::client(QStringLiteral("/rooms/%1/send/m.room.message/1").arg(roomId)), "{}", 403, "M_FORBIDDEN"},
        {"missing state", alice.http.get(), "GET", HsTestClient::client(QStringLiteral("/rooms/%1/state/m.room.avatar/").arg(roomId)), {}, 404, "M_NOT_FOUND"},
        {"unknown event", alice.http.get(), "GET", HsTestClient::client(QStringLiteral("/rooms/%1/event/%2").arg(roomId, HsTestClient::seg(QStringLiteral("$nope")))), {}, 404, "M_NOT_FOUND"},
        {"state below power level", bob.http.get(), "PUT", HsTestClient::client(QStringLiteral("/rooms/%1/state/m.room.name/").arg(roomId)), R"({"name":"x"})", 403, "M_FORBIDDEN"},
        {"user id taken", nobody.get(), "POST", HsTestClient::client(QStringLiteral("/register")), R"({"username":"alice","password":"x"})", 400, "M_USER_IN_USE"},
        {"invalid user id", nobody.get(), "GET", HsTestClient::client(QStringLiteral("/register/available?username=Not%20Valid")), {}, 400, "M_INVALID_USERNAME"},
        {"wrong password", nobody.get(), "POST", HsTestClient::client(QStringLiteral("/login")),
         R"({"type":"m.login.password","identifier":{"type":"m.id.user","user":"alice"},"password":"wrong"})", 403, "M_FORBIDDEN"},
        {"unknown login type", nobody.get(), "POST", HsTestClient::client(QStringLiteral("/login")), R"({"type":"m.login.magic"})", 400, "M_UNKNOWN"},
        {"unsupported room version", alice.http.get(), "POST", HsTestClient::client(QStringLiteral("/createRoom")), R"({"room_version":"99"})", 400, "M_UNSUPPORTED_ROOM_VERSION"},
        {"alias taken", alice.http.get(), "POST", HsTestClient::client(QStringLiteral("/createRoom")), R"({"room_alias_name":"dup"})", 200, ""},
        {"alias taken again", alice.http.get(), "POST", HsTestClient::client(QStringLiteral("/createRoom")), R"({"room_alias_name":"dup"})", 400, "M_ROOM_IN_USE"},
        {"unknown alias", alice.http.get(), "POST", HsTestClient::client(QStringLiteral("/join/%1").arg(HsTestClient::seg(QStringLiteral("#none:localhost")))), {}, 404, "M_NOT_FOUND"},
        {"other user's account data", alice.http.get(), "GET", HsTestClient::client(QStringLiteral("/user/%1/account_data/m.direct").arg(HsTestClient::seg(bob.userId))), {}, 403, "M_FORBIDDEN"},
        {"bad since token", alice.http.get(), "GET", HsTestClient::client(QStringLiteral("/sync?since=garbage")), {}, 400, "M_INVALID_PARAM"},
        {"unknown filter id", alice.http.get(), "GET", HsTestClient::client(QStringLiteral("/sync?filter=77")), {}, 400, "M_INVALID_PARAM"},
        {"bad pagination direction", alice.http.get(), "GET", HsTestClient::client(QStringLiteral("/rooms/%1/messages?dir=x").arg(roomId)), {}, 400, "M_INVALID_PARAM"},
    };
    for (const Case &c : cases) {
        const HsReply r = HsTestClient::finish(c.http->start(c.method, c.path, c.body));
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.raw.constData();
        EXPECT_EQ(r.errcode(), QLatin1String(c.errcode)) << c.name;
        if (c.status != 200) {
            EXPECT_TRUE(r.json.value(QStringLiteral("error")).isString()) << c.name;
        }
    }
}

TEST_F(HomeserverErrorsTest, FailNextAnswersMatchingRequestsThenStops)
{
    const User alice = registerUser(QStringLiteral("alice"));
    server.failNext(QStringLiteral("GET"), QStringLiteral("/sync$"), 429,
                    QJsonObject{{QStringLiteral("errcode"), QStringLiteral("M_LIMIT_EXCEEDED")},
                                {QStringLiteral("error"), QStringLiteral("Too many requests")},
                                {QStringLiteral("retry_after_ms"), 1500}},
                    2);
    // Another path and another method are not affected.
    EXPECT_EQ(alice->get(HsTestClient::client(QStringLiteral("/account/whoami"))).status, 200);
    for (int i = 0; i < 2; ++i) {
        const HsReply limited = sync(alice);
        EXPECT_EQ(limited.status, 429);
        EXPECT_EQ(limited.errcode(), QStringLiteral("M_LIMIT_EXCEEDED"));
        EXPECT_EQ(limited.json.value(QStringLiteral("retry_after_ms")).toInt(), 1500);
        bool retryAfter = false;
        for (const auto &[name, value] : limited.headers)
            retryAfter = retryAfter || (name.compare("Retry-After", Qt::CaseInsensitive) == 0 && value == "2");
        EXPECT_TRUE(retryAfter) << "whole seconds, rounded up";
    }
    EXPECT_EQ(sync(alice).status, 200);

    const QList<RecordedRequest> log = server.requestLog();
    ASSERT_FALSE(log.isEmpty());
    EXPECT_EQ(log.last().method, QStringLiteral("GET"));
    EXPECT_TRUE(log.last().path.endsWith(QLatin1String("/sync")));
    EXPECT_EQ(log.last().authorization, "Bearer " + alice->accessToken.toUtf8());
    server.clearRequestLog();
    EXPECT_TRUE(server.requestLog().isEmpty());
}

TEST_F(HomeserverErrorsTest, DelayNextHoldsOnlyTheMatchingRequest)
{
    const User alice = registerUser(QStringLiteral("alice"));
    server.delayNext(QStringLiteral("GET"), QStringLiteral("/account/whoami$"), 3000);
    QNetworkReply *held = alice->start("GET", HsTestClient::client(QStringLiteral("/account/whoami")), {});
    ASSERT_TRUE(server.waitForRequest(QStringLiteral("GET"), QStringLiteral("/account/whoami$"), 10000));
    // A request sent after the held one is answered while the held one waits.
    EXPECT_EQ(alice->get(HsTestClient::client(QStringLiteral("/capabilities"))).status, 200);
    EXPECT_FALSE(held->isFinished());
    const HsReply late = HsTestClient::finish(held);
    EXPECT_EQ(late.status, 200);
    EXPECT_EQ(late.str("user_id"), alice.userId);
}

TEST_F(HomeserverErrorsTest, StoppingEndsHeldAndLongPollingRequests)
{
    const User alice = registerUser(QStringLiteral("alice"));
    const QString since = sync(alice).str("next_batch");
    server.delayNext(QStringLiteral("GET"), QStringLiteral("/capabilities$"), 600000);
    server.clearRequestLog(); // the sync above must not count as the long poll arriving
    QNetworkReply *held = alice->start("GET", HsTestClient::client(QStringLiteral("/capabilities")), {});
    QNetworkReply *poll = alice->start("GET", HsTestClient::client(QStringLiteral("/sync")), {},
                                       {{"since", since}, {"timeout", QStringLiteral("600000")}});
    ASSERT_TRUE(server.waitForRequest(QStringLiteral("GET"), QStringLiteral("/capabilities$"), 10000));
    ASSERT_TRUE(server.waitForRequest(QStringLiteral("GET"), QStringLiteral("/sync$"), 10000));
    // Neither request may keep the server from stopping (a hang here fails by the test's time limit).
    server.stop();
    const HsReply heldReply = HsTestClient::finish(held);
    const HsReply pollReply = HsTestClient::finish(poll);
    EXPECT_EQ(pollReply.status, 200) << qPrintable(pollReply.networkError);
    EXPECT_EQ(pollReply.str("next_batch"), since);
    EXPECT_NE(heldReply.status, 0) << "the held request is answered, not dropped";
}

TEST_F(HomeserverErrorsTest, EventContentMustBeCanonicalJson)
{
    const User alice = registerUser(QStringLiteral("alice"));
    const QString roomId = HsTestClient::seg(createRoom(alice));
    struct Case
    {
        const char *body;
        int status;
        const char *error;
    };
    // As Synapse answers: numbers with a fraction or an exponent, and
    // integers beyond what canonical JSON carries, are refused; numbers
    // inside texts are only text.
    const Case cases[] = {
        {R"({"limit": 10.5, "usage": 1})", 400, "Bad JSON value: float"},
        {R"({"limit": 10.0})", 400, "Bad JSON value: float"},
        {R"({"n": 1e3})", 400, "Bad JSON value: float"},
        {R"({"nested": {"list": [1, 2, -0.5]}})", 400, "Bad JSON value: float"},
        {R"({"n": 9007199254740992})", 400, "Bad JSON value: integer out of range"},
        {R"({"n": -9007199254740992})", 400, "Bad JSON value: integer out of range"},
        {R"({"n": 9007199254740991, "m": -9007199254740991, "z": 0})", 200, ""},
        {R"({"text": "10.5 and 1e3", "quoted": "a \" 1.5 \\", "after": 2})", 200, ""},
    };
    int txn = 0;
    for (const Case &c : cases) {
        for (const QString &path : {QStringLiteral("/rooms/%1/send/ever.room.quota/c%2").arg(roomId).arg(++txn),
                                    QStringLiteral("/rooms/%1/state/ever.test/").arg(roomId)}) {
            const HsReply r = alice.http->raw("PUT", HsTestClient::client(path), QByteArray(c.body));
            EXPECT_EQ(r.status, c.status) << c.body << " at " << path.toStdString() << ": " << r.raw.constData();
            if (c.status != 200) {
                EXPECT_EQ(r.errcode(), QLatin1String("M_BAD_JSON")) << c.body;
                EXPECT_EQ(r.json.value(QStringLiteral("error")).toString(), QLatin1String(c.error)) << c.body;
            }
        }
    }
}

// The quest paths are unknown, as on a homeserver without the quests, until
// a test plays them; then the hook hears who asked and with what.
TEST_F(HomeserverErrorsTest, QuestPathsAreUnknownUntilHookedAndThenReachTheHook)
{
    const User alice = registerUser(QStringLiteral("alice"));
    const QString paths[] = {QStringLiteral("/_venom/quests"), QStringLiteral("/_social_quests/epochs")};
    for (const QString &path : paths) {
        const HsReply unknown = alice->get(path);
        EXPECT_EQ(unknown.status, 404) << path.toStdString();
        EXPECT_EQ(unknown.errcode(), QStringLiteral("M_UNRECOGNIZED")) << path.toStdString();
    }
    QList<TestHomeserver::ExtensionRequest> heard;
    std::mutex heardMutex;
    server.setQuestExtension([&](const TestHomeserver::ExtensionRequest &request) {
        std::lock_guard guard(heardMutex);
        heard << request;
        return TestHomeserver::ExtensionResponse{200, R"({"quests":[]})", "application/json"};
    });
    for (const QString &path : paths) {
        const HsReply answered = alice->get(path);
        EXPECT_EQ(answered.status, 200) << path.toStdString();
    }
    EXPECT_EQ(alice->post(QStringLiteral("/_venom/participant_address"), QJsonObject{{"address", "0:1"}}).status, 200);
    // The blockchain extension's paths stay apart.
    EXPECT_EQ(alice->get(QStringLiteral("/_ever/enabled")).status, 404);
    {
        std::lock_guard guard(heardMutex);
        ASSERT_EQ(heard.size(), 3);
        EXPECT_EQ(heard[0].userId, alice.userId);
        EXPECT_EQ(heard[2].method, QStringLiteral("POST"));
        EXPECT_EQ(heard[2].contentType, "application/json");
    }
    server.setQuestExtension({});
    EXPECT_EQ(alice->get(paths[0]).status, 404);
}
