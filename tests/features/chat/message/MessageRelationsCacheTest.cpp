// The message list's cache of loaded reactions and thread replies: a message
// item created again asks the homeserver nothing, callers share a request in
// flight, a rate-limited answer is retried after the server's wait, and a
// redacted reaction leaves the kept pages.

#include "Await.h"
#include "EventBuilder.h"
#include "MatrixEventLoaders.h"
#include "MatrixException.h"
#include "MessageRelationsCache.h"

#include <QCoroTimer>

#include <gtest/gtest.h>

using namespace quelt;
using quelt::test::await;
using quelt::test::makeEvent;

namespace {

// A homeserver whose relation answers take a moment; the first
// `rateLimited` answers are refusals asking to wait.
class SlowSource final : public IRoomEventSource {
public:
    int calls = 0;
    int rateLimited = 0;
    bool failing = false;
    QHash<QString, QList<matrix::MatrixEvent>> related; // by event id and relation type

    QCoro::Task<RelationsPage> relations(QString, QString eventId, QString relType, int, bool) override
    {
        ++calls;
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        if (rateLimited > 0) {
            --rateLimited;
            throw matrix::MatrixException(429, QJsonObject{{"errcode", "M_LIMIT_EXCEEDED"}, {"retry_after_ms", 10}});
        }
        if (failing)
            throw matrix::MatrixException(matrix::MatrixException::Kind::Network, "down");
        RelationsPage page{related.value(eventId + relType), std::nullopt};
        co_return page;
    }
    QCoro::Task<MessagesPage> messages(QString, std::optional<QString>, QString, QString) override
    {
        co_return MessagesPage{};
    }
    QCoro::Task<std::optional<matrix::MatrixEvent>> event(QString, QString) override { co_return std::nullopt; }
};

matrix::MatrixEvent reaction(const QString &id, const QString &key)
{
    return makeEvent({.type = "m.reaction",
                      .content = {{"m.relates_to", QJsonObject{{"rel_type", "m.annotation"},
                                                               {"event_id", "$msg"},
                                                               {"key", key}}}},
                      .eventId = id});
}

QStringList ids(const RelationsPage &page)
{
    QStringList out;
    for (const auto &e : page.events)
        out << e.eventId;
    return out;
}

const matrix::MatrixEvent kMessage = makeEvent({.content = {{"msgtype", "m.text"}, {"body", "hi"}}, .eventId = "$msg"});

TEST(MessageRelationsCache, AnItemCreatedAgainAsksNothing)
{
    SlowSource server;
    server.related.insert("$msgm.annotation", {reaction("$r1", "👍")});
    MessageRelationsCache cache(server);

    // First creation: reactions and thread replies, one request each.
    EXPECT_EQ(ids(await(MatrixEventLoaders::reactions(kMessage, cache, nullptr))), QStringList{"$r1"});
    EXPECT_TRUE(await(MatrixEventLoaders::threadEvents(kMessage, cache, nullptr)).events.isEmpty());
    EXPECT_EQ(server.calls, 2);

    // Created again after scrolling back: the same answers, no request.
    EXPECT_EQ(ids(await(MatrixEventLoaders::reactions(kMessage, cache, nullptr))), QStringList{"$r1"});
    await(MatrixEventLoaders::threadEvents(kMessage, cache, nullptr));
    EXPECT_EQ(server.calls, 2);

    // Another list (another cache) asks again.
    MessageRelationsCache other(server);
    await(MatrixEventLoaders::reactions(kMessage, other, nullptr));
    EXPECT_EQ(server.calls, 3);
}

TEST(MessageRelationsCache, CallersShareARequestInFlight)
{
    SlowSource server;
    server.related.insert("$msgm.annotation", {reaction("$r1", "👍")});
    MessageRelationsCache cache(server);

    // The item and its copy in the overlay ask at the same moment.
    auto first = MatrixEventLoaders::reactions(kMessage, cache, nullptr);
    auto second = MatrixEventLoaders::reactions(kMessage, cache, nullptr);
    EXPECT_EQ(ids(await(std::move(first))), QStringList{"$r1"});
    EXPECT_EQ(ids(await(std::move(second))), QStringList{"$r1"});
    EXPECT_EQ(server.calls, 1);
}

TEST(MessageRelationsCache, FailuresAreNotKeptAndRateLimitsAreWaitedOut)
{
    SlowSource server;
    server.related.insert("$msgm.annotation", {reaction("$r1", "👍")});
    MessageRelationsCache cache(server);

    server.failing = true;
    auto a = MatrixEventLoaders::reactions(kMessage, cache, nullptr);
    auto b = MatrixEventLoaders::reactions(kMessage, cache, nullptr);
    EXPECT_TRUE(await(std::move(a)).events.isEmpty());
    EXPECT_TRUE(await(std::move(b)).events.isEmpty()); // the sharer hears the failure too
    EXPECT_EQ(server.calls, 1);

    server.failing = false;
    server.rateLimited = 1;
    EXPECT_EQ(ids(await(MatrixEventLoaders::reactions(kMessage, cache, nullptr))), QStringList{"$r1"});
    EXPECT_EQ(server.calls, 3); // the refused one and its retry

    // A server that keeps refusing is given up on, and nothing is kept.
    MessageRelationsCache stubborn(server);
    server.rateLimited = MessageRelationsCache::kMaxRetries + 1;
    EXPECT_TRUE(await(MatrixEventLoaders::reactions(kMessage, stubborn, nullptr)).events.isEmpty());
    EXPECT_EQ(server.calls, 3 + MessageRelationsCache::kMaxRetries + 1);
}

TEST(MessageRelationsCache, RedactedReactionsLeaveAndForgottenEventsReload)
{
    SlowSource server;
    server.related.insert("$msgm.annotation", {reaction("$r1", "👍"), reaction("$r2", "🎉")});
    MessageRelationsCache cache(server);
    await(MatrixEventLoaders::reactions(kMessage, cache, nullptr));

    cache.dropRelated("$r1");
    EXPECT_EQ(ids(await(MatrixEventLoaders::reactions(kMessage, cache, nullptr))), QStringList{"$r2"});
    EXPECT_EQ(server.calls, 1);

    cache.forget("$msg");
    EXPECT_EQ(ids(await(MatrixEventLoaders::reactions(kMessage, cache, nullptr))), (QStringList{"$r1", "$r2"}));
    EXPECT_EQ(server.calls, 2);
}

TEST(MessageRelationsCache, ClosingTheListWhileAPageLoadsIsSafe)
{
    SlowSource server;
    auto cache = std::make_unique<MessageRelationsCache>(server);
    auto first = MatrixEventLoaders::reactions(kMessage, *cache, nullptr);
    auto sharer = MatrixEventLoaders::reactions(kMessage, *cache, nullptr);
    cache.reset();
    EXPECT_TRUE(await(std::move(sharer)).events.isEmpty());
    EXPECT_TRUE(await(std::move(first)).events.isEmpty());
}

} // namespace
