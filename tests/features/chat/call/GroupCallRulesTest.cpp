// Which group-call membership events start a call, join it or leave it, the
// walk back along replaced member events, and the list's cache that lets
// every chain link be fetched once however many items walk through it.

#include "Await.h"
#include "CallFixtures.h"
#include "GroupCallEventCache.h"
#include "GroupCallMessageRules.h"

#include <QCoroTask>

#include <gtest/gtest.h>

#include <vector>

using namespace quelt;
using namespace quelt::test;

namespace {

const QString kAnn = QStringLiteral("@ann:example.org");
const QString kBob = QStringLiteral("@bob:example.org");

TEST(GroupCallRules, FirstLookFromTheRoomState)
{
    const auto annJoins = callMember("$a", kAnn, "C", 100);
    const auto bobJoins = callMember("$b", kBob, "C", 200);
    const auto annRejoinedState = callMember("$a2", kAnn, "C", 300, std::nullopt, "$a");
    const auto otherCall = callMember("$o", kBob, "OTHER", 50);
    auto noCallId = annJoins;
    noCallId.content = {{"memberships", QJsonArray{QJsonObject{{"device_id", "D"}}}}};
    auto oddShape = annJoins;
    oddShape.content = {{"memberships", "everyone"}};

    const struct {
        const char *name;
        matrix::MatrixEvent event;
        QList<matrix::MatrixEvent> state;
        GroupCallFirstLook expected;
    } cases[] = {
        {"the call's only member event", annJoins, {annJoins, otherCall}, {GroupCallMessageType::Start, false}},
        {"replaced by the only member event", annJoins, {annRejoinedState}, {GroupCallMessageType::Start, false}},
        {"another member's only event", bobJoins, {annJoins}, {GroupCallMessageType::Join, false}},
        {"two member chains", bobJoins, {annJoins, bobJoins}, {GroupCallMessageType::Join, true}},
        {"call gone from the state", annJoins, {otherCall}, {GroupCallMessageType::Join, false}},
        {"previous list was empty", callMember("$p", kAnn, "C", 100, QString()), {}, {GroupCallMessageType::Join, false}},
        {"no call id", noCallId, {annJoins}, {GroupCallMessageType::Join, false}},
        {"list emptied", callMember("$l", kAnn, QString(), 400, QStringLiteral("C")), {annJoins},
         {GroupCallMessageType::Leave, false}},
        {"was a member already", callMember("$m", kAnn, "C", 400, QStringLiteral("C")), {annJoins},
         {GroupCallMessageType::Leave, false}},
        {"list of another shape", oddShape, {annJoins}, {GroupCallMessageType::Leave, false}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GroupCallMessageRules::firstLook(c.event, c.state), c.expected);
    }
}

TEST(GroupCallRules, OnlyTheEarliestChainStartsTheCall)
{
    // Bob joined at 200 and rejoined at 500 (his chain began at 200); Ann
    // joined at 300. Bob's first event started the call.
    SlowEventSource source;
    const auto bobFirst = callMember("$b1", kBob, "C", 200);
    const auto bobNow = callMember("$b2", kBob, "C", 500, std::nullopt, "$b1");
    const auto ann = callMember("$a", kAnn, "C", 300);
    source.events.insert("$b1", bobFirst);
    const QList<matrix::MatrixEvent> state{ann, bobNow};

    EXPECT_TRUE(await(GroupCallMessageRules::startsCall(bobFirst, state, &source)));
    EXPECT_FALSE(await(GroupCallMessageRules::startsCall(ann, state, &source)));
    // An event that is not the origin of its own chain never starts it.
    EXPECT_FALSE(await(GroupCallMessageRules::startsCall(bobNow, state, &source)));

    // When Bob's older event cannot be fetched his chain begins at 500, and
    // Ann's event is the earliest.
    source.events.clear();
    EXPECT_TRUE(await(GroupCallMessageRules::startsCall(ann, state, &source)));
}

TEST(GroupCallEventCache, EveryLinkIsFetchedOnceForAllItems)
{
    SlowEventSource server;
    // Three members, each with a chain of two replaced events.
    QList<matrix::MatrixEvent> state;
    int ts = 100;
    for (const QString &who : {kAnn, kBob, QStringLiteral("@cy:example.org")}) {
        const QString base = "$" + who.mid(1, 2);
        server.events.insert(base + "1", callMember(base + "1", who, "C", ts));
        server.events.insert(base + "2", callMember(base + "2", who, "C", ts + 1000, std::nullopt, base + "1"));
        state << callMember(base + "3", who, "C", ts + 2000, std::nullopt, base + "2");
        ts += 10;
    }
    QObject owner;
    const auto cache = GroupCallEventCache::of(&owner, &server);
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(GroupCallEventCache::of(&owner, &server), cache);

    // Nine items (each event of each chain) check at the same time.
    std::vector<QCoro::Task<bool>> checks;
    QList<matrix::MatrixEvent> items = state;
    for (const auto &event : server.events)
        items << event;
    for (const auto &item : items)
        checks.push_back(GroupCallMessageRules::startsCall(item, state, cache.get()));
    QStringList starters;
    for (size_t i = 0; i < checks.size(); ++i) {
        if (await(std::move(checks[i])))
            starters << items[qsizetype(i)].eventId;
    }
    EXPECT_EQ(starters, QStringList{"$an1"});
    QStringList unique = server.fetched;
    unique.removeDuplicates();
    EXPECT_EQ(server.fetched.size(), unique.size()) << server.fetched.join(",").toStdString();
    EXPECT_EQ(unique.size(), 6);

    // Later items ask nothing more.
    server.fetched.clear();
    EXPECT_FALSE(await(GroupCallMessageRules::startsCall(state[1], state, cache.get())));
    EXPECT_TRUE(server.fetched.isEmpty());
}

// A start check as a list item runs it: holding the cache while it walks.
QCoro::Task<bool> walkHolding(std::shared_ptr<GroupCallEventCache> held, matrix::MatrixEvent event)
{
    QList<matrix::MatrixEvent> state{event};
    const bool starts = co_await GroupCallMessageRules::startsCall(std::move(event), std::move(state), held.get());
    co_return starts;
}

TEST(GroupCallEventCache, AWalkOutlivesItsList)
{
    SlowEventSource server;
    server.events.insert("$1", callMember("$1", kAnn, "C", 100));
    server.events.insert("$2", callMember("$2", kAnn, "C", 200, std::nullopt, "$1"));
    const auto latest = callMember("$3", kAnn, "C", 300, std::nullopt, "$2");
    auto list = std::make_unique<QObject>();
    auto cache = GroupCallEventCache::of(list.get(), &server);
    auto walk = walkHolding(cache, latest);
    cache.reset();
    list.reset(); // the list closes while the walk waits for the homeserver
    EXPECT_FALSE(await(std::move(walk)));
    EXPECT_EQ(server.fetched, (QStringList{"$2", "$1"}));
}

} // namespace
