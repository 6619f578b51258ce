/*
 * Drives the Matrix HTTP pipeline through a fake transport and a fake clock, so refusals, waits
 * and timeouts play out without a network or real time. A test sets the homeserver first, starts a
 * call that gives back a task, moves the clock, drains events so that due work runs, and then runs
 * the task to get its JSON or have its MatrixException thrown. What reached the transport is
 * counted from its request list. The later tests cover the signer that follows a pipeline's
 * session, the redirect and address helpers, the media cache on a temporary folder, and the Qt
 * transport against a real local socket.
 */
#include "FakeClock.h"
#include "FakeTransport.h"
#include "ClientEndpoints.h"
#include "HttpTransport.h"
#include "MatrixHttp.h"
#include "MediaCache.h"
#include "TaskRunner.h"

#include <QCoroTask>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QThread>

#include <cstring>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace quelt::matrix;
using quelt::matrix::test::Canned;
using quelt::matrix::test::FakeTransport;
using quelt::matrix::test::drainEvents;
using quelt::matrix::test::runTask;

namespace {

// One row of the table below: the answer the transport gives and what the exception must then
// report. The status is kept for a server's refusal, but is 0 where the answer could not be used,
// even if it arrived with 200, as in the MalformedJson row.
struct ErrorCase {
    const char *name;
    Canned answer;
    MatrixException::Kind kind;
    int status;
    QString errcode;
    std::optional<qint64> retryAfterMs;
};

class MatrixHttpErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(MatrixHttpErrorTest, MapsAnswerToException)
{
    const auto &c = GetParam();
    FakeTransport transport([&](const HttpRequest &) { return c.answer; });
    quelt::FakeClock clock;
    MatrixHttp http(transport, clock);
    // Nothing connects to this address, as the fake transport answers in its place; it gives the
    // call a base to build its URL on.
    http.setHomeserver(QUrl(QStringLiteral("http://127.0.0.1:1")));
    // The error as mapped, not waited out.
    RequestOptions once;
    // With waiting left on, the 429 rows would sit on a fake clock that nothing here advances.
    once.waitOnRateLimit = false;
    try {
        runTask(http.call("GET", "/_matrix/client/v3/account/whoami", std::nullopt, {}, once));
        FAIL() << "no exception";
    } catch (const MatrixException &e) {
        // An empty errcode and an unset wait are expected results too: the rows without usable
        // error JSON check that neither is made up.
        EXPECT_EQ(e.kind(), c.kind) << e.toString().toStdString();
        EXPECT_EQ(e.httpStatus(), c.status);
        EXPECT_EQ(e.errcode(), c.errcode);
        EXPECT_EQ(e.retryAfterMs(), c.retryAfterMs);
        EXPECT_FALSE(e.error().isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, MatrixHttpErrorTest,
    ::testing::Values(
        ErrorCase{"UnknownToken",
                  Canned::json(401, {{"errcode", "M_UNKNOWN_TOKEN"}, {"error", "Invalid access token"}}),
                  MatrixException::Kind::Server, 401, "M_UNKNOWN_TOKEN", std::nullopt},
        ErrorCase{"Forbidden", Canned::json(403, {{"errcode", "M_FORBIDDEN"}, {"error", "nope"}}),
                  MatrixException::Kind::Server, 403, "M_FORBIDDEN", std::nullopt},
        ErrorCase{"LimitExceeded",
                  Canned::json(429, {{"errcode", "M_LIMIT_EXCEEDED"}, {"error", "slow"}, {"retry_after_ms", 1500}}),
                  MatrixException::Kind::Server, 429, "M_LIMIT_EXCEEDED", 1500},
        // A fractional or textual wait is "not given", never a wrong number.
        ErrorCase{"LimitExceededBadRetry",
                  Canned::json(429, {{"errcode", "M_LIMIT_EXCEEDED"}, {"retry_after_ms", "1500"}}),
                  MatrixException::Kind::Server, 429, "M_LIMIT_EXCEEDED", std::nullopt},
        ErrorCase{"ServerErrorHtml", Canned{500, "<html>oops</html>", {}, false}, MatrixException::Kind::Server, 500,
                  "", std::nullopt},
        ErrorCase{"MalformedJson", Canned{200, "{\"user_id\": \"@a:b\"", {}, false},
                  MatrixException::Kind::BadResponse, 0, "", std::nullopt},
        ErrorCase{"JsonArray", Canned{200, "[1,2]", {}, false}, MatrixException::Kind::BadResponse, 0, "",
                  std::nullopt},
        ErrorCase{"NetworkDown", Canned{0, {}, "Connection refused", false}, MatrixException::Kind::Network, 0, "",
                  std::nullopt},
        ErrorCase{"TooLarge", Canned{0, {}, {}, true}, MatrixException::Kind::BadResponse, 0, "", std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

// A rate limit is waited out as the server asks and the same request sent
// again; the caller sees only the answer that came through. The waits are
// held within the pipeline's bounds, and one that would pass an hour in all
// is the caller's failure.
// Sends of any room are limited together: once one was told to wait, the
// others wait as long before they are sent, instead of each being refused
// first. Other kinds of request are not held.
TEST(MatrixHttpTest, AWaitTheServerNamedHoldsEveryRequestItLimitsTogether)
{
    // Paths in the order they reach the transport. A call that is being held does not show up here
    // until it is really sent, which is what the size checks rely on.
    QStringList asked;
    bool limited = false;
    FakeTransport transport([&](const HttpRequest &request) -> std::optional<Canned> {
        asked << request.url.path();
        // The first send alone is refused. The flag then lets its repeat and everything after it
        // through with 200.
        if (!limited && request.url.path().contains("/send/")) {
            limited = true;
            return Canned::json(429, {{"errcode", "M_LIMIT_EXCEEDED"}, {"retry_after_ms", 3000}});
        }
        return Canned::json(200, {{"event_id", "$sent"}});
    });
    quelt::FakeClock clock;
    MatrixHttp http(transport, clock);
    http.setHomeserver(QUrl(QStringLiteral("http://127.0.0.1:1")));
    const QJsonObject content{{"body", "hi"}};
    auto first = http.call("PUT", "/_matrix/client/v3/rooms/!a:h/send/m.room.message/t1", content);
    drainEvents();
    ASSERT_EQ(asked.size(), 1);
    // The refusal at 0 ms names 3000 ms, and calls made at 1000 ms share that end instead of
    // starting a wait of their own. So at 1000 + 1999 = 2999 ms they are still held, and one
    // millisecond more lets them go.
    clock.advance(1000ms);
    auto other = http.call("PUT", "/_matrix/client/v3/rooms/!b:h/send/m.room.message/t2", content);
    // Setting state in a room counts as the same kind as sending a message, so this is held too,
    // while the profile lookup goes out at once.
    auto state = http.call("PUT", "/_matrix/client/v3/rooms/!b:h/state/m.room.topic/", QJsonObject{{"topic", "t"}});
    auto profile = http.call("GET", "/_matrix/client/v3/profile/@x:h");
    drainEvents();
    // The two are the refused send and the profile lookup.
    EXPECT_EQ(asked.size(), 2) << "a held kind was asked before the wait: " << asked.join(' ').toStdString();
    EXPECT_TRUE(asked.last().contains("/profile/"));
    clock.advance(1999ms);
    drainEvents();
    EXPECT_EQ(asked.size(), 2);
    clock.advance(1ms);
    drainEvents();
    // Five in all: the refused send, the profile lookup, the repeated send, the send to the other
    // room and the state change.
    EXPECT_EQ(asked.size(), 5);
    EXPECT_EQ(asked.count("/_matrix/client/v3/rooms/!a:h/send/m.room.message/t1"), 2);
    // The tasks can be moved but not copied, so the list holds pointers to them.
    for (auto *task : {&first, &other, &state})
        EXPECT_EQ(runTask(std::move(*task)).value("event_id").toString(), "$sent");
    // Its answer came long ago; running the task would bring out an exception if the call had
    // failed.
    runTask(std::move(profile));
}

TEST(MatrixHttpTest, RateLimitsAreWaitedOutAndTheSameRequestSentAgain)
{
    // The answer's body and the wait it must lead to. A named wait of 0 and a missing one both end
    // up as 1000 ms, so a server cannot make the pipeline repeat without a pause.
    struct Case {
        const char *name;
        QJsonObject body;
        qint64 expectedWaitMs;
    };
    const QList<Case> cases{
        {"as asked", {{"errcode", "M_LIMIT_EXCEEDED"}, {"retry_after_ms", 2500}}, 2500},
        {"a zero wait is a second", {{"errcode", "M_LIMIT_EXCEEDED"}, {"retry_after_ms", 0}}, 1000},
        {"no wait named", {{"errcode", "M_LIMIT_EXCEEDED"}}, 1000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        int calls = 0;
        FakeTransport transport([&](const HttpRequest &) -> std::optional<Canned> {
            ++calls;
            // The first request is refused with the row's body and the next one is accepted, so a
            // third request would show up in the count.
            if (calls == 1)
                return Canned::json(429, c.body);
            return Canned::json(200, {{"event_id", "$sent"}});
        });
        quelt::FakeClock clock;
        MatrixHttp http(transport, clock);
        http.setHomeserver(QUrl(QStringLiteral("http://127.0.0.1:1")));
        const QJsonObject content{{"body", "hi"}};
        auto task = http.call("PUT", "/_matrix/client/v3/rooms/!r:h/send/m.room.message/t1", content);
        drainEvents();
        EXPECT_EQ(calls, 1);
        // Stopping one millisecond short shows that the wait is not too brief, and the next
        // millisecond shows that it is not too long. For the first row that means nothing at 2499
        // ms and the repeat at 2500 ms.
        clock.advance(std::chrono::milliseconds(c.expectedWaitMs - 1));
        drainEvents();
        EXPECT_EQ(calls, 1);
        EXPECT_FALSE(task.isReady());
        clock.advance(1ms);
        drainEvents();
        // This has to stop the test on failure, because the lines below index the second request.
        ASSERT_EQ(calls, 2);
        // The address ends in the transaction id t1. Matrix servers recognise a repeated send by
        // that id, so a changed one could post the message twice.
        EXPECT_EQ(transport.requests().at(1).url, transport.requests().at(0).url);
        EXPECT_EQ(transport.requests().at(1).body, transport.requests().at(0).body);
        EXPECT_EQ(runTask(std::move(task)).value("event_id").toString(), "$sent");
    }

    // A server that keeps refusing: after an hour of waits in all, the
    // refusal reaches the caller.
    FakeTransport refusing([](const HttpRequest &) -> std::optional<Canned> {
        // 1'200'000 ms is twenty minutes, so three waits add up to exactly the hour that is
        // allowed.
        return Canned::json(429, {{"errcode", "M_LIMIT_EXCEEDED"}, {"retry_after_ms", 1'200'000}});
    });
    quelt::FakeClock clock;
    MatrixHttp http(refusing, clock);
    http.setHomeserver(QUrl(QStringLiteral("http://127.0.0.1:1")));
    auto task = http.call("GET", "/_matrix/client/v3/joined_rooms");
    // Draining after each step lets the repeat go out and be refused, which starts the next wait
    // before the clock moves again.
    for (int i = 0; i < 3; ++i) {
        clock.advance(1'200'000ms);
        drainEvents();
    }
    ASSERT_TRUE(task.isReady());
    // The first request and three repeats. The fourth refusal asks for a wait that would take the
    // total to eighty minutes, so it is handed to the caller instead.
    EXPECT_EQ(refusing.requests().size(), 4);
    try {
        runTask(std::move(task));
        FAIL() << "no exception";
    } catch (const MatrixException &e) {
        EXPECT_TRUE(e.isLimitExceeded());
    }

    // Going away ends a wait at once.
    FakeTransport slow([](const HttpRequest &) -> std::optional<Canned> {
        return Canned::json(429, {{"errcode", "M_LIMIT_EXCEEDED"}, {"retry_after_ms", 60'000}});
    });
    // Held by pointer so that the pipeline can be destroyed while its call is still waiting.
    auto pipeline = std::make_unique<MatrixHttp>(slow, clock);
    pipeline->setHomeserver(QUrl(QStringLiteral("http://127.0.0.1:1")));
    auto waiting = pipeline->call("POST", "/_matrix/client/v3/join/!r:h", QJsonObject{});
    drainEvents();
    EXPECT_FALSE(waiting.isReady());
    // The clock is not moved here, so the task can become ready through the destruction alone and
    // not because the 60 seconds ran out.
    pipeline.reset();
    drainEvents();
    ASSERT_TRUE(waiting.isReady());
    try {
        runTask(std::move(waiting));
        FAIL() << "no exception";
    } catch (const MatrixException &e) {
        EXPECT_EQ(e.kind(), MatrixException::Kind::Cancelled);
    }
    // Ending the wait must not send the request a last time.
    EXPECT_EQ(slow.requests().size(), 1);
}

TEST(MatrixHttpTest, TimesOutOnTheInjectedClock)
{
    FakeTransport transport; // never answers
    quelt::FakeClock clock;
    MatrixHttp http(transport, clock);
    http.setHomeserver(QUrl(QStringLiteral("http://127.0.0.1:1")));
    RequestOptions options;
    // The limit is reached at exactly 5000 ms: the call is still open at 4999 and has failed one
    // millisecond later.
    options.timeout = 5s;
    auto task = http.call("GET", "/_matrix/client/versions", std::nullopt, {}, options);
    // The request is with the transport as soon as call() returns, before any event is processed,
    // so its timeout counts from here.
    ASSERT_EQ(transport.pending().size(), 1);
    clock.advance(4999ms);
    drainEvents();
    EXPECT_FALSE(task.isReady());
    clock.advance(1ms);
    try {
        runTask(std::move(task));
        FAIL() << "no exception";
    } catch (const MatrixException &e) {
        EXPECT_EQ(e.kind(), MatrixException::Kind::Timeout);
    }
    // The request was given up, not left running.
    EXPECT_TRUE(transport.pending().isEmpty());
}

TEST(MatrixHttpTest, CancelAllFailsRequestsInFlightAndLaterOnes)
{
    FakeTransport transport;
    quelt::FakeClock clock;
    MatrixHttp http(transport, clock);
    http.setHomeserver(QUrl(QStringLiteral("http://127.0.0.1:1")));
    auto task = http.call("GET", "/_matrix/client/v3/sync");
    http.cancelAll();
    // Runs a task and gives the kind of its failure. A task that succeeds yields Server, which
    // neither check below accepts, so success cannot pass for a cancellation.
    auto kindOf = [](auto t) {
        try {
            runTask(std::move(t));
        } catch (const MatrixException &e) {
            return e.kind();
        }
        return MatrixException::Kind::Server;
    };
    EXPECT_EQ(kindOf(std::move(task)), MatrixException::Kind::Cancelled);
    // Cancelling is lasting: a call made afterwards fails the same way, and the count below shows
    // that it did not reach the transport.
    EXPECT_EQ(kindOf(http.call("GET", "/_matrix/client/versions")), MatrixException::Kind::Cancelled);
    EXPECT_EQ(transport.requests().size(), 1);
}

TEST(MatrixHttpTest, SendsTokenAsHeaderAndEncodesPathSegments)
{
    FakeTransport transport([](const HttpRequest &) { return Canned::json(200, {}); });
    quelt::FakeClock clock;
    MatrixHttp http(transport, clock);
    // The base ends in a slash and the paths begin with one; the address expected below joins them
    // with a single slash and keeps the /base prefix.
    http.setHomeserver(QUrl(QStringLiteral("http://127.0.0.1:8448/base/")));
    http.setAccessToken(QStringLiteral("secret-token"));
    // The room id holds a slash and a question mark. Unencoded, they would split the path and
    // start a query; pathSegment turns "!a/b?c:x" into "%21a%2Fb%3Fc%3Ax", and that must not be
    // encoded a second time when the URL is built.
    runTask(http.call("PUT", "/_matrix/client/v3/rooms/" + pathSegment(QStringLiteral("!a/b?c:x")) + "/state",
                             QJsonObject{{"k", 1}}));
    RequestOptions anonymous;
    // A token is set, yet this request must go out without it.
    anonymous.authenticated = false;
    runTask(http.call("GET", "/_matrix/client/versions", std::nullopt, {}, anonymous));

    ASSERT_EQ(transport.requests().size(), 2);
    const auto &first = transport.requests()[0];
    EXPECT_EQ(first.url.toEncoded(), QByteArray("http://127.0.0.1:8448/base/_matrix/client/v3/rooms/%21a%2Fb%3Fc%3Ax/state"));
    EXPECT_TRUE(first.headers.contains(qMakePair(QByteArray("Authorization"), QByteArray("Bearer secret-token"))));
    EXPECT_TRUE(first.url.query().isEmpty()) << "the token never travels in the address";
    for (const auto &header : transport.requests()[1].headers)
        EXPECT_NE(header.first, QByteArray("Authorization"));
}

// The wait a server asks for, from the body or the Retry-After header, is
// held within one second and one hour; a negative or missing one is "none".
TEST(MatrixHttpTest, ServerWaitsAreClampedWhereverTheyComeFrom)
{
    // A row may name a wait in the body, in the header, in both or in neither.
    struct WaitCase {
        const char *name;
        QJsonValue bodyWait; // undefined: no retry_after_ms
        QByteArray header;   // empty: no Retry-After
        std::optional<qint64> expected;
    };
    // Undefined stands for a missing key, which is not the same as a JSON null; the loop leaves
    // the key out for it.
    const QJsonValue none(QJsonValue::Undefined);
    // The header wins when it can be used: 30 seconds beats 1500 ms. When it cannot, as with "-3",
    // the body's 2000 ms counts. A value such as 1e300 does not fit a 64-bit integer, so it has to
    // be bounded while it is still a floating-point number.
    const WaitCase cases[] = {
        {"zero", 0, {}, 1'000},
        {"tiny", 3, {}, 1'000},
        {"usual", 1'500, {}, 1'500},
        {"huge", 9e15, {}, 3'600'000},
        {"beyond any integer", 1e300, {}, 3'600'000},
        {"negative", -5, {}, std::nullopt},
        {"absent", none, {}, std::nullopt},
        {"header seconds beat the body", 1'500, "30", 30'000},
        {"header zero", none, "0", 1'000},
        {"header huge", none, "99999999999999999", 3'600'000},
        {"header negative", 2'000, "-3", 2'000},
        {"header junk", none, "soon", std::nullopt},
        {"header date", none, "Thu, 17 Dec 2026 12:00:42 GMT", 42'000},
        {"header date passed", none, "Thu, 17 Dec 2026 11:00:00 GMT", 1'000},
    };
    // The moment that header dates are measured from. 12:00:42 lies 42 seconds ahead and gives
    // 42'000 ms; a date already past gives the one second minimum and not "none".
    const QDateTime now(QDate(2026, 12, 17), QTime(12, 0), Qt::UTC);
    for (const auto &c : cases) {
        QJsonObject body{{"errcode", "M_LIMIT_EXCEEDED"}};
        if (!c.bodyWait.isUndefined())
            body.insert("retry_after_ms", c.bodyWait);
        const auto e = MatrixHttp::errorFor(429, QJsonDocument(body).toJson(), c.header, now);
        EXPECT_EQ(e.retryAfterMs(), c.expected) << c.name;
        // Having no usable wait does not change what the error is.
        EXPECT_TRUE(e.isLimitExceeded()) << c.name;
    }
    // Through the transport: the header of the real answer is read.
    FakeTransport transport;
    quelt::FakeClock clock;
    MatrixHttp http(transport, clock);
    http.setHomeserver(QUrl(QStringLiteral("http://127.0.0.1:1")));
    RequestOptions once;
    // Otherwise the call would start to wait instead of handing over the error.
    once.waitOnRateLimit = false;
    auto task = http.call("GET", "/_matrix/client/v3/sync", std::nullopt, {}, once);
    ASSERT_EQ(transport.pending().size(), 1);
    // Body and header disagree on purpose. The body's 0 would come out as 1000 ms, so the 12'000
    // expected below can come from the header alone.
    transport.pending().first()->finish(429, R"({"errcode":"M_LIMIT_EXCEEDED","retry_after_ms":0})",
                                        {{"retry-after", "12"}});
    try {
        runTask(std::move(task));
        FAIL() << "no exception";
    } catch (const MatrixException &e) {
        EXPECT_EQ(e.retryAfterMs(), 12'000);
    }
}

// A hostile server's 40 MB error text is neither kept nor shown whole.
TEST(MatrixHttpTest, HugeErrorAnswersAreCutAndMarked)
{
    // 41,943,040 characters. The mark at the end of the cut text has to name this full length, not
    // the length that was kept.
    const QString huge(40 * 1024 * 1024, QLatin1Char('x'));
    const QJsonObject body{{"errcode", "M_UNKNOWN"}, {"error", huge}, {"retry_after_ms", 2000},
                           {"junk", QJsonArray{huge}}};
    FakeTransport transport([&](const HttpRequest &) { return Canned::json(500, body); });
    quelt::FakeClock clock;
    MatrixHttp http(transport, clock);
    http.setHomeserver(QUrl(QStringLiteral("http://127.0.0.1:1")));
    // The error as mapped, not waited out.
    RequestOptions once;
    // The body names a wait, but this test is about the error's text, so the error is asked for at
    // once.
    once.waitOnRateLimit = false;
    try {
        runTask(http.call("GET", "/_matrix/client/v3/account/whoami", std::nullopt, {}, once));
        FAIL() << "no exception";
    } catch (const MatrixException &e) {
        EXPECT_EQ(e.errcode(), "M_UNKNOWN");
        EXPECT_EQ(e.retryAfterMs(), 2000);
        // The 64 leave room for the mark, which is 33 characters long with this eight-digit count.
        EXPECT_LE(e.error().size(), MatrixException::maxErrorChars + 64);
        EXPECT_TRUE(e.error().startsWith("xxxx"));
        EXPECT_TRUE(e.error().endsWith(QStringLiteral("[cut: %1 characters in all]").arg(huge.size())))
            << e.error().right(80).toStdString();
        // strlen counts bytes, which matches the character count here because the text is plain
        // ASCII. The 200 allow for whatever else what() puts around the text.
        EXPECT_LT(std::strlen(e.what()), std::size_t(MatrixException::maxErrorChars + 200));
        EXPECT_FALSE(e.body().contains("junk")) << "an oversized answer keeps only what callers read";
        EXPECT_EQ(e.body().value("error").toString(), e.error());
    }
    // Built directly, the exception caps the text too.
    const MatrixException direct(500, QJsonObject{{"error", huge}, {"errcode", huge}});
    // The same limit holds for the errcode, which is also text chosen by the server.
    EXPECT_LE(direct.error().size(), MatrixException::maxErrorChars + 64);
    EXPECT_LE(direct.errcode().size(), MatrixException::maxErrorChars + 64);
    // This string may carry both the errcode and the error, each up to the cap, hence twice the
    // limit.
    EXPECT_LE(direct.toString().size(), 2 * MatrixException::maxErrorChars + 200);
    // Errors that arise on this side, without an answer from a server, go through another
    // constructor and need the cap as well.
    const MatrixException local(MatrixException::Kind::Network, huge);
    EXPECT_LE(local.error().size(), MatrixException::maxErrorChars + 64);
}

TEST(MatrixExceptionTest, ReadsUserInteractiveAuthState)
{
    // Two ways to sign in are offered. The stages expected below are those of the first, in order,
    // and the email stage of the second is not mixed in. There is no errcode, so the flows are
    // what marks this 401 as a request for more steps.
    const QJsonObject body{{"session", "xyz"},
                           {"flows", QJsonArray{QJsonObject{{"stages", QJsonArray{"m.login.terms", "m.login.dummy"}}},
                                                QJsonObject{{"stages", QJsonArray{"m.login.email.identity"}}}}},
                           {"completed", QJsonArray{"m.login.terms"}},
                           {"params", QJsonObject{{"m.login.terms", QJsonObject{{"policies", QJsonObject{}}}}}}};
    const MatrixException e(401, body);
    EXPECT_TRUE(e.isUserInteractiveAuth());
    EXPECT_EQ(e.session(), "xyz");
    EXPECT_EQ(e.stages(), (QStringList{"m.login.terms", "m.login.dummy"}));
    EXPECT_EQ(e.completed(), QStringList{"m.login.terms"});
    EXPECT_TRUE(e.params().contains("m.login.terms"));
    // A body of ordinary size is kept whole, unlike the oversized one in the test above.
    EXPECT_EQ(e.body(), body);

    // The same status without flows is a plain refusal, and asking for its stages gives an empty
    // list.
    const MatrixException noFlows(401, QJsonObject{{"errcode", "M_UNKNOWN_TOKEN"}});
    EXPECT_FALSE(noFlows.isUserInteractiveAuth());
    EXPECT_TRUE(noFlows.stages().isEmpty());
}

} // namespace

namespace {

// The header a signer puts on a GET of `url`; empty when it signs nothing.
QByteArray signatureFor(const SessionAuthorizer &authorizer, const QString &url)
{
    HttpRequest request;
    request.url = QUrl(url);
    // Adds the header to the request in place, or leaves the request as it was.
    authorizer.authorize(request);
    for (const auto &[name, value] : request.headers) {
        // HTTP header names do not depend on case, so the signer may spell this one either way.
        if (name.compare("authorization", Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// A signer handed out by the pipeline signs only the homeserver's own
// origin, and follows the session: a new token is used, a signed-out or
// cancelled pipeline makes it sign nothing.
TEST(SessionAuthorizerTest, SignsTheHomeserverOnlyAndFollowsTheSession)
{
    FakeTransport transport([](const HttpRequest &) { return Canned::json(200, QJsonObject{}); });
    quelt::FakeClock clock;
    MatrixHttp http(transport, clock);
    // Taken before there is a homeserver or a token. The checks that follow pass only if the
    // signer looks up the pipeline's session each time instead of keeping what it saw here.
    const SessionAuthorizer authorizer = http.authorizer();
    EXPECT_FALSE(authorizer.isSignedIn());

    http.setHomeserver(QUrl(QStringLiteral("https://matrix.example.org/prefix/")));
    http.setAccessToken(QStringLiteral("tok-1"));
    EXPECT_TRUE(authorizer.isSignedIn());
    // The trailing slash is dropped when the address is stored.
    EXPECT_EQ(authorizer.homeserver(), QUrl(QStringLiteral("https://matrix.example.org/prefix")));

    // Scheme, host and port must all match, while the path does not matter, even outside the
    // prefix. The host is compared without case, and port 443 equals no port for https. A host
    // that merely begins with the homeserver's name is another host.
    const struct {
        const char *url;
        bool signedWithToken;
    } cases[] = {
        {"https://matrix.example.org/_ever/bots", true},
        {"https://MATRIX.example.org:443/other/path", true},
        {"http://matrix.example.org/_ever/bots", false},
        {"https://matrix.example.org:8448/_ever/bots", false},
        {"https://matrix.example.org.evil.com/_ever/bots", false},
        {"https://evil.com/matrix.example.org", false},
        {"file:///matrix.example.org", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(signatureFor(authorizer, QString::fromLatin1(c.url)), c.signedWithToken ? "Bearer tok-1" : "")
            << c.url;

    http.setAccessToken(QStringLiteral("tok-2"));
    EXPECT_EQ(signatureFor(authorizer, QStringLiteral("https://matrix.example.org/x")), "Bearer tok-2");
    // A helper process is handed the session as it is now.
    const auto handed = authorizer.helperSession();
    // The value is read below, so the test must stop if there is none.
    ASSERT_TRUE(handed.has_value());
    EXPECT_EQ(handed->homeserver, QUrl(QStringLiteral("https://matrix.example.org/prefix")));
    EXPECT_EQ(handed->accessToken, QStringLiteral("tok-2"));
    // An empty token is how the session is signed out.
    http.setAccessToken(QString());
    EXPECT_FALSE(authorizer.isSignedIn());
    EXPECT_EQ(signatureFor(authorizer, QStringLiteral("https://matrix.example.org/x")), "");
    EXPECT_FALSE(authorizer.helperSession().has_value());

    // A fresh token is set first, so that the empty signature below comes from the cancelling and
    // not from the sign-out above.
    http.setAccessToken(QStringLiteral("tok-3"));
    http.cancelAll();
    EXPECT_EQ(signatureFor(authorizer, QStringLiteral("https://matrix.example.org/x")), "");
    EXPECT_FALSE(authorizer.helperSession().has_value());
    // A signer made on its own belongs to no pipeline and must behave like a signed-out one.
    EXPECT_FALSE(SessionAuthorizer().helperSession().has_value());
    EXPECT_EQ(signatureFor(SessionAuthorizer(), QStringLiteral("https://matrix.example.org/x")), "");
}

// Redirects go only to web addresses and never from https down to http.
TEST(SessionAuthorizerTest, RedirectRule)
{
    // The host may change and http may go up to https. The last row has an allowed scheme but is
    // refused because it names no host.
    const struct {
        const char *from;
        const char *to;
        bool allowed;
    } cases[] = {
        {"https://a.org/x", "https://b.org/y", true},
        {"http://a.org/x", "https://a.org/y", true},
        {"http://a.org/x", "http://b.org/y", true},
        {"https://a.org/x", "http://a.org/y", false},
        {"https://a.org/x", "file:///etc/passwd", false},
        {"https://a.org/x", "https:///nohost", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isAcceptableRedirect(QUrl(QString::fromLatin1(c.from)), QUrl(QString::fromLatin1(c.to))), c.allowed)
            << c.from << " -> " << c.to;
}

// Addresses reached around the client keep the homeserver's path prefix.
TEST(ClientEndpointsTest, KeepThePathPrefixAndEncodeTheirParts)
{
    // The base is given with a trailing slash here and without one below; both must lead to a
    // single slash at the join.
    EXPECT_EQ(notificationsUrl(QUrl(QStringLiteral("https://h.org/base/"))).toString(),
              QStringLiteral("https://h.org/base/_matrix/client/v3/notifications"));
    EXPECT_EQ(notificationsUrl(QUrl(QStringLiteral("http://127.0.0.1:8008"))).toString(),
              QStringLiteral("http://127.0.0.1:8008/_matrix/client/v3/notifications"));
    // With no homeserver the result is empty too, not a bare path that looks like an address.
    EXPECT_TRUE(notificationsUrl(QUrl()).isEmpty());
    // Compared fully encoded, because a plain "+" in a query is often read as a space:
    // "ses/sion+1" has to travel as "ses%2Fsion%2B1".
    EXPECT_EQ(authFallbackUrl(QUrl(QStringLiteral("https://h.org")), QStringLiteral("m.login.sso"),
                              QStringLiteral("ses/sion+1"))
                  .toString(QUrl::FullyEncoded),
              QStringLiteral("https://h.org/_matrix/client/r0/auth/m.login.sso/fallback/web?session=ses%2Fsion%2B1"));
}

} // namespace

namespace {

// A media cache with a byte limit drops what was read longest ago when a
// write would take it over the limit; the file just written stays.
TEST(MediaCacheTest, KeepsWithinItsLimitDroppingTheLeastRecentlyRead)
{
    QTemporaryDir dir;
    // The limit is 250 bytes. Two files of 100 fit; the third would make 300, so one has to go,
    // which leaves 200.
    MediaCache cache(dir.filePath("media"), 250);
    // Sets the steps apart in time. Without the pause two uses could fall on the same moment and
    // their order would be open.
    const auto pause = [] { QThread::msleep(20); };
    ASSERT_FALSE(cache.put("mxc://h/a", QByteArray(100, 'a')).isEmpty());
    pause();
    ASSERT_FALSE(cache.put("mxc://h/b", QByteArray(100, 'b')).isEmpty());
    pause();
    EXPECT_TRUE(cache.get("mxc://h/a").has_value()); // read again: now the newest
    pause();
    ASSERT_FALSE(cache.put("mxc://h/c", QByteArray(100, 'c')).isEmpty());
    EXPECT_TRUE(cache.get("mxc://h/a").has_value());
    // Although written after the first file, this one was not read since, so it is the oldest by
    // use.
    EXPECT_FALSE(cache.get("mxc://h/b").has_value());
    EXPECT_TRUE(cache.get("mxc://h/c").has_value());

    // A file larger than the whole limit is still kept until the next write.
    ASSERT_FALSE(cache.put("mxc://h/big", QByteArray(400, 'd')).isEmpty());
    EXPECT_TRUE(cache.get("mxc://h/big").has_value());
    EXPECT_FALSE(cache.get("mxc://h/a").has_value());
}

// The network manager going first (a test fixture or a client torn down in a
// different order) ends the calls it carried with an error instead of leaving
// them waiting for an answer that cannot come.
TEST(QtHttpTransportTest, ARequestDroppedWithItsNetworkManagerEndsWithAnError)
{
    QTcpServer silent; // accepts and never answers
    // Port 0 lets the system choose a free one, which the request's address then picks up.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0)) << silent.errorString().toStdString();
    auto manager = std::make_unique<QNetworkAccessManager>();
    QtHttpTransport transport(manager.get());
    HttpRequest request;
    request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/_matrix/client/versions").arg(silent.serverPort()));
    request.maxResponseBytes = 1024;
    auto reply = transport.send(request);
    int finished = 0;
    QObject::connect(reply.get(), &HttpReply::finished, [&finished] { ++finished; });
    // Real sockets are at work here, so a real timer bounds the loop instead of the fake clock.
    QElapsedTimer guard;
    guard.start();
    while (!silent.hasPendingConnections() && guard.elapsed() < 10'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // The connection must be up before the manager goes, or the test would not cover a request
    // that is under way.
    ASSERT_TRUE(silent.hasPendingConnections());
    drainEvents();
    ASSERT_FALSE(reply->isFinished());

    // The transport still holds a plain pointer to the manager. The checks below run without
    // draining events, so the reply has to finish during the destruction itself.
    manager.reset();
    EXPECT_TRUE(reply->isFinished());
    EXPECT_EQ(finished, 1);
    // Status 0 with an error text is how a failed connection looks to the pipeline, as in the
    // NetworkDown row above.
    EXPECT_EQ(reply->status(), 0);
    EXPECT_FALSE(reply->transportError().isEmpty());
    reply->abort(); // harmless once the manager is gone
    // Events left over from the request must not signal the end again once the reply is gone.
    reply.reset();
    drainEvents();
    EXPECT_EQ(finished, 1);
}

} // namespace
