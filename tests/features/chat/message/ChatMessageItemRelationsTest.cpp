// A message item's own reactions and thread replies: what the homeserver
// adds, what the list's rebuilds change, what a redaction removes.

#include "Await.h"
#include "ChatMessageItemRelations.h"
#include "EventBuilder.h"
#include "FakeRoomEventSource.h"
#include "MessageRelationsCache.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quelt;
using quelt::test::await;
using quelt::test::FakeRoomEventSource;
using quelt::test::makeEvent;

namespace {

matrix::MatrixEvent reactionEvent(const QString &id, const QString &key, const QString &sender = "@bob:example.org")
{
    return makeEvent({.type = "m.reaction",
                      .content = {{"m.relates_to", QJsonObject{{"rel_type", "m.annotation"}, {"event_id", "$msg"}, {"key", key}}}},
                      .sender = sender,
                      .eventId = id});
}

matrix::MatrixEvent reply(const QString &id, qint64 ts)
{
    return makeEvent({.content = {{"msgtype", "m.text"}, {"body", id}}, .ts = ts, .eventId = id});
}

QStringList reactionIds(const ChatMessageItemRelations &item)
{
    QStringList out;
    for (const auto &r : item.reactions())
        out << r.event->eventId;
    return out;
}

QStringList replyIds(const ChatMessageItemRelations &item)
{
    QStringList out;
    for (const auto &e : item.threadEvents())
        out << e.eventId;
    return out;
}

ChatMessageItemRelations::Inputs inputs(QList<matrix::MatrixEvent> reactions, QList<matrix::MatrixEvent> replies = {})
{
    const auto message = makeEvent({.content = {{"msgtype", "m.text"}, {"body", "hi"}}, .eventId = "$msg"});
    ChatMessageItemRelations::Inputs in{.displayEvent = message, .firstSentEvent = message};
    for (const auto &r : reactions)
        in.reactions << ChatUiModelReaction::fromEvent(r);
    in.threadEvents = replies;
    return in;
}

TEST(ChatMessageItemRelations, HomeserverAdditionsStayAcrossRebuildsUntilRedacted)
{
    FakeRoomEventSource server;
    server.relationsPage = {{reactionEvent("$r1", "👍"), reactionEvent("$r9", "🎉")}, std::nullopt};
    MessageRelationsCache cache(server);
    ChatMessageItemRelations item(inputs({reactionEvent("$r1", "👍")}), cache, nullptr);
    QSignalSpy changed(&item, &ChatMessageItemRelations::changed);

    await(item.sync());
    EXPECT_EQ(reactionIds(item), (QStringList{"$r1", "$r9"})); // no duplicate of $r1
    EXPECT_GE(changed.count(), 1);

    // The list drops $r1 and gives $r2: $r9 (loaded) stays.
    item.update(inputs({reactionEvent("$r2", "❤")}));
    EXPECT_EQ(reactionIds(item), (QStringList{"$r9", "$r2"}));

    // The redaction of a loaded reaction removes it.
    item.onRedacted("$r9");
    EXPECT_EQ(reactionIds(item), QStringList{"$r2"});
}

TEST(ChatMessageItemRelations, ThreadRepliesSortedOnLoadAndPrependedOnRebuild)
{
    FakeRoomEventSource server;
    server.relationsPage = {{reply("$t1", 100), reply("$t3", 300)}, QString("next")};
    ChatMessageItemRelations item(inputs({}, {reply("$t2", 200)}), server, nullptr);
    await(item.sync());
    EXPECT_EQ(replyIds(item), (QStringList{"$t3", "$t2", "$t1"}));
    EXPECT_EQ(item.threadNextBatch(), QString("next")); // more than one page: "+" in the summary

    item.update(inputs({}, {reply("$t4", 400), reply("$t2", 200)}));
    EXPECT_EQ(replyIds(item), (QStringList{"$t4", "$t3", "$t2", "$t1"}));
    item.update(inputs({}, {reply("$t4", 400)}));
    EXPECT_EQ(replyIds(item), (QStringList{"$t4", "$t3", "$t1"}));
    EXPECT_EQ(item.threadNextBatch(), QString("next"));
}

TEST(ChatMessageItemRelations, WhatEachKindOfItemAsks)
{
    struct Case {
        const char *name;
        bool threadRoot;
        bool hideThread;
        QStringList relTypes;
    };
    const Case cases[] = {
        {"ordinary message", false, false, {"m.annotation", "m.thread"}},
        {"hidden thread", false, true, {"m.annotation"}},
        {"thread root", true, true, {}},
    };
    for (const auto &c : cases) {
        FakeRoomEventSource server;
        auto in = inputs({}, {reply("$t1", 1)});
        in.isThreadRoot = c.threadRoot;
        in.hideThread = c.hideThread;
        ChatMessageItemRelations item(in, server, nullptr);
        await(item.sync());
        QStringList asked;
        for (const auto &call : server.relationsCalls)
            asked << call.relType;
        EXPECT_EQ(asked, c.relTypes) << c.name;
        EXPECT_EQ(item.threadEvents().isEmpty(), c.hideThread) << c.name;
    }
}

TEST(ChatMessageItemRelations, AFailedLoadLeavesTheListsAsGiven)
{
    FakeRoomEventSource server;
    server.failRelations = true;
    ChatMessageItemRelations item(inputs({reactionEvent("$r1", "👍")}, {reply("$t1", 1)}), server, nullptr);
    await(item.sync());
    EXPECT_EQ(reactionIds(item), QStringList{"$r1"});
    EXPECT_EQ(replyIds(item), QStringList{"$t1"});
}

} // namespace
