// Folding of edits, reactions, threads and redactions into a timeline, and
// the notifications a list view gets, on events fed in directly.

#include "Timeline.h"

#include <QJsonArray>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quelt::matrix;

namespace {

const QString kRoom = QStringLiteral("!room:example.org");
const QString kAlice = QStringLiteral("@alice:example.org");
const QString kBob = QStringLiteral("@bob:example.org");

MatrixEvent event(const QJsonObject &json)
{
    QJsonObject full = json;
    if (!full.contains("sender"))
        full.insert("sender", kAlice);
    if (!full.contains("type"))
        full.insert("type", "m.room.message");
    if (!full.contains("origin_server_ts"))
        full.insert("origin_server_ts", 1000);
    auto parsed = MatrixEvent::fromJson(full, kRoom, MatrixEvent::Shape::Room);
    if (!parsed)
        throw std::runtime_error("unreadable test event");
    return *parsed;
}

MatrixEvent text(const QString &id, const QString &body, const QString &sender = kAlice, qint64 ts = 1000)
{
    return event({{"event_id", id},
                  {"sender", sender},
                  {"origin_server_ts", ts},
                  {"content", QJsonObject{{"msgtype", "m.text"}, {"body", body}}}});
}

MatrixEvent edit(const QString &id, const QString &target, const QString &body, const QString &sender, qint64 ts)
{
    MessageRelations relations;
    relations.editEventId = target;
    return event(
        {{"event_id", id},
         {"sender", sender},
         {"origin_server_ts", ts},
         {"content", applyRelations(QJsonObject{{"msgtype", "m.text"}, {"body", body}}, relations)}});
}

MatrixEvent reaction(const QString &id, const QString &target, const QString &key, const QString &sender = kBob)
{
    return event({{"event_id", id}, {"type", "m.reaction"}, {"sender", sender}, {"content", reactionContent(target, key)}});
}

MatrixEvent redaction(const QString &id, const QString &target)
{
    return event({{"event_id", id},
                  {"type", "m.room.redaction"},
                  {"redacts", target},
                  {"content", QJsonObject{{"redacts", target}, {"reason", "ParentEvent:$x"}}}});
}

QString shownBody(const Timeline &timeline, const QString &id)
{
    const auto *item = timeline.find(id);
    return item ? item->displayContent().value("body").toString() : QStringLiteral("<missing>");
}

QStringList ids(const Timeline &timeline)
{
    QStringList out;
    for (const auto &item : timeline.events())
        out << item.eventId();
    return out;
}

} // namespace

TEST(TimelineTest, NewestFirstWithIndexesOfInsertsAtBothEnds)
{
    Timeline timeline(kRoom);
    QSignalSpy inserted(&timeline, &Timeline::inserted);
    timeline.addNewer({text("$2", "two"), text("$3", "three")});
    timeline.addOlder({text("$1", "one")});
    timeline.addNewer({text("$2", "two again")}); // known: ignored
    EXPECT_EQ(ids(timeline), (QStringList{"$3", "$2", "$1"}));
    ASSERT_EQ(inserted.size(), 3);
    EXPECT_EQ(inserted[0][0].toInt(), 0);
    EXPECT_EQ(inserted[1][0].toInt(), 0);
    EXPECT_EQ(inserted[2][0].toInt(), 2);
    for (int i = 0; i < timeline.size(); ++i)
        EXPECT_EQ(timeline.indexOf(timeline.events()[i].eventId()), i);
    EXPECT_EQ(shownBody(timeline, "$2"), "two");
}

TEST(TimelineTest, OnlyTheSendersNewestEditIsShown)
{
    Timeline timeline(kRoom);
    timeline.addNewer({text("$m", "original")});
    QSignalSpy changed(&timeline, &Timeline::changed);
    timeline.addNewer({edit("$e2", "$m", "second", kAlice, 3000), edit("$e1", "$m", "first", kAlice, 2000),
                       edit("$x", "$m", "not yours", kBob, 4000)});
    EXPECT_EQ(shownBody(timeline, "$m"), "second");
    EXPECT_EQ(timeline.size(), 1) << "edits are folded, not listed";
    EXPECT_FALSE(changed.isEmpty());
    EXPECT_EQ(changed.last()[0].toInt(), 0);

    // Redacting the newest edit falls back to the one before it.
    timeline.addNewer({redaction("$r", "$e2")});
    EXPECT_EQ(shownBody(timeline, "$m"), "first");
    timeline.addNewer({redaction("$r2", "$e1")});
    EXPECT_EQ(shownBody(timeline, "$m"), "original");
    EXPECT_FALSE(timeline.find("$m")->isEdited());
}

TEST(TimelineTest, RelationsToUnknownEventsWaitForTheirTarget)
{
    // Paging back meets relations before the events they point at.
    Timeline timeline(kRoom);
    timeline.addOlder({reaction("$r1", "$m", "👍"), edit("$e", "$m", "fixed", kAlice, 2000),
                       reaction("$r2", "$m", "👍", kAlice), reaction("$r3", "$m", "🎉")});
    EXPECT_EQ(timeline.size(), 0);
    EXPECT_EQ(timeline.pendingRelationCount(), 4);

    timeline.addOlder({text("$m", "typo")});
    EXPECT_EQ(timeline.pendingRelationCount(), 0);
    EXPECT_EQ(shownBody(timeline, "$m"), "fixed");
    const auto reactions = timeline.reactions("$m");
    EXPECT_EQ(reactions.value("👍").size(), 2);
    EXPECT_EQ(reactions.value("🎉").size(), 1);

    // A redacted reaction leaves its group; one redacted while waiting never joins.
    timeline.addNewer({redaction("$x1", "$r3"), redaction("$x2", "$late"), reaction("$late", "$other", "👀")});
    EXPECT_TRUE(timeline.reactions("$m").value("🎉").isEmpty());
    timeline.addNewer({text("$other", "other")});
    EXPECT_TRUE(timeline.reactions("$other").isEmpty());

    // One redacted after it started waiting leaves the waiting set at once.
    timeline.addNewer({reaction("$w", "$far", "👋")});
    EXPECT_EQ(timeline.pendingRelationCount(), 1);
    timeline.addNewer({redaction("$x3", "$w")});
    EXPECT_EQ(timeline.pendingRelationCount(), 0);
    timeline.addOlder({text("$far", "far back")});
    EXPECT_TRUE(timeline.reactions("$far").isEmpty());
}

TEST(TimelineTest, AnEventUnderARelationsIdIsThatRelationAgain)
{
    // A faulty or hostile server may send a second event under an id the
    // timeline already holds as a relation. It must not become an item of
    // its own nor a relation of another target: an edited item is shown
    // under its edit's id, and two items under one id break the list.
    struct Case {
        const char *name;
        bool olderFirst; // the relation waits for its target
        MatrixEvent again;
    };
    const Case cases[] = {
        {"a message", false, text("$e", "another message", kAlice, 5000)},
        {"a message after waiting", true, text("$e", "another message", kAlice, 5000)},
        {"an edit of another message", false, edit("$e", "$n", "hijacked", kAlice, 5000)},
        {"a reaction", false, reaction("$e", "$n", "+1")},
    };
    for (const auto &c : cases) {
        Timeline timeline(kRoom);
        if (c.olderFirst) {
            timeline.addOlder({edit("$e", "$m", "fixed", kAlice, 2000)});
            timeline.addOlder({text("$n", "other", kAlice, 500), text("$m", "typo", kAlice, 1000)});
        } else {
            timeline.addNewer({text("$m", "typo", kAlice, 1000), text("$n", "other", kAlice, 1500),
                               edit("$e", "$m", "fixed", kAlice, 2000)});
        }
        timeline.addNewer({c.again});
        EXPECT_EQ(ids(timeline), (QStringList{"$n", "$m"})) << c.name;
        EXPECT_EQ(shownBody(timeline, "$m"), "fixed") << c.name;
        EXPECT_EQ(shownBody(timeline, "$n"), "other") << c.name;
        EXPECT_TRUE(timeline.reactions("$n").isEmpty()) << c.name;
    }
}

TEST(TimelineTest, RedactionEmptiesTheEventWhicheverArrivesFirst)
{
    Timeline timeline(kRoom);
    timeline.addNewer({text("$a", "secret"), edit("$ae", "$a", "secret 2", kAlice, 2000)});
    timeline.addNewer({redaction("$ra", "$a")});
    ASSERT_TRUE(timeline.find("$a")->isRedacted());
    EXPECT_TRUE(timeline.find("$a")->displayContent().isEmpty());
    EXPECT_FALSE(timeline.find("$a")->isEdited());
    EXPECT_EQ(timeline.find("$a")->event->json.value("content").toObject(), QJsonObject{});

    // Going back in history the redaction is newer than its target.
    timeline.addOlder({redaction("$rb", "$b"), text("$b", "also secret")});
    ASSERT_NE(timeline.find("$b"), nullptr);
    EXPECT_TRUE(timeline.find("$b")->isRedacted());
    EXPECT_TRUE(timeline.find("$b")->displayContent().value("body").toString().isEmpty());
    EXPECT_EQ(timeline.indexOf("$ra"), -1) << "redactions are folded";
}

TEST(TimelineTest, ThreadRepliesAreListedAndCountedOnTheirRoot)
{
    Timeline timeline(kRoom);
    auto root = event({{"event_id", "$root"},
                       {"content", QJsonObject{{"msgtype", "m.text"}, {"body", "root"}}},
                       {"unsigned", QJsonObject{{"m.relations", QJsonObject{{"m.thread", QJsonObject{{"count", 5}}}}}}}});
    timeline.addNewer({root});
    EXPECT_EQ(timeline.threadReplyCount("$root"), 5) << "the server's count before any reply is loaded";
    QList<MatrixEvent> replies;
    for (int i = 0; i < 7; ++i) {
        MessageRelations relations;
        relations.threadRootEventId = "$root";
        replies << event({{"event_id", QString("$t%1").arg(i)},
                          {"content", messageContent(OutgoingMessage{QString("r%1").arg(i), {}, "m.text", relations, {}})}});
    }
    timeline.addNewer(replies);
    EXPECT_EQ(timeline.size(), 8);
    EXPECT_EQ(timeline.threadReplyCount("$root"), 7);
    EXPECT_EQ(timeline.relations("$root", "m.thread").size(), 7);
}

// The one-look-up forms (by id, and the lists an item holds) list what
// relations() lists, kind by kind, and nothing for a kind (or an event)
// without relations, whatever order targets and relations arrive in.
TEST(TimelineTest, RelationListsMatchTheRelationsOfEachKind)
{
    Timeline timeline(kRoom);
    MessageRelations inThread;
    inThread.threadRootEventId = "$a";
    MessageRelations inLateThread;
    inLateThread.threadRootEventId = "$late";
    timeline.addNewer({text("$a", "a"), text("$b", "b"), reaction("$r1", "$a", "+1"), reaction("$r2", "$a", "heart"),
                       edit("$e1", "$a", "a2", kAlice, 2000),
                       event({{"event_id", "$t1"},
                              {"content", messageContent(OutgoingMessage{"r", {}, "m.text", inThread, {}})}}),
                       event({{"event_id", "$t2"},
                              {"content", messageContent(OutgoingMessage{"r", {}, "m.text", inLateThread, {}})}}),
                       reaction("$r3", "$b", "+1")});
    // A page of history brings the thread's root after its reply, and a
    // reaction to it that waited; a reaction of $b goes again.
    timeline.addOlder({reaction("$r4", "$late", "+1"), text("$late", "late")});
    timeline.addNewer({redaction("$x", "$r3")});

    auto ids = [](const QList<SharedEvent> *list) {
        QStringList out;
        if (list)
            for (const auto &e : *list)
                out << e->eventId;
        return out;
    };
    auto copies = [](const QList<MatrixEvent> &list) {
        QStringList out;
        for (const auto &e : list)
            out << e.eventId;
        return out;
    };
    for (const QString id : {"$a", "$b", "$t1", "$t2", "$late", "$unknown"}) {
        const auto *item = timeline.find(id);
        const Timeline::RelationLists none;
        for (const auto &lists : {timeline.relationLists(id), item ? Timeline::relationLists(*item) : none}) {
            const std::pair<const QList<SharedEvent> *, QString> kinds[] = {
                {lists.annotations, "m.annotation"}, {lists.edits, "m.replace"}, {lists.threads, "m.thread"}};
            for (const auto &[list, kind] : kinds) {
                const auto expected = timeline.relations(id, kind);
                EXPECT_EQ(ids(list), copies(expected)) << id.toStdString() << " " << kind.toStdString();
                EXPECT_EQ(list == nullptr, expected.isEmpty()) << id.toStdString() << " " << kind.toStdString();
            }
        }
    }
    EXPECT_EQ(ids(timeline.relationLists("$a").annotations), (QStringList{"$r1", "$r2"}));
    EXPECT_EQ(ids(timeline.relationLists("$a").threads), QStringList{"$t1"});
    EXPECT_EQ(ids(Timeline::relationLists(*timeline.find("$late")).threads), QStringList{"$t2"});
    EXPECT_EQ(ids(Timeline::relationLists(*timeline.find("$late")).annotations), QStringList{"$r4"});
    EXPECT_EQ(ids(Timeline::relationLists(*timeline.find("$b")).annotations), QStringList{});
    // The edit an item shows is one of the events its lists hold, not a copy.
    EXPECT_EQ(timeline.find("$a")->latestEdit, timeline.relationLists("$a").edits->first());
    // What an item read of its own relation when it came in.
    EXPECT_EQ(timeline.find("$t1")->relType, "m.thread");
    EXPECT_EQ(timeline.find("$t1")->relTarget, "$a");
    EXPECT_TRUE(timeline.find("$a")->relType.isEmpty());
}

// A gap followed by far more news than a window shows (a busy room come back
// to, a hostile server's 45,000 events): the newest thousand are taken, as
// when the room is opened, and the older ones are left to paging back.
TEST(TimelineTest, AGapWithMoreNewsThanAWindowTakesTheNewestThousand)
{
    Timeline timeline(kRoom);
    timeline.addNewer({text("$old", "before the gap")});
    JoinedRoomUpdate update;
    update.roomId = kRoom;
    update.limited = true;
    update.prevBatch = "t-gap";
    for (int i = 0; i < 5000; ++i)
        update.timeline << text(QStringLiteral("$n%1").arg(i), QStringLiteral("news %1").arg(i));
    QSignalSpy updated(&timeline, &Timeline::updated);
    timeline.applySync(update);
    EXPECT_EQ(updated.size(), 1);
    ASSERT_EQ(timeline.size(), 1000);
    EXPECT_EQ(ids(timeline).first(), "$n4999");
    EXPECT_EQ(ids(timeline).last(), "$n4000");
    EXPECT_EQ(timeline.indexOf("$old"), -1);
    EXPECT_EQ(timeline.indexOf("$n3999"), -1);
    EXPECT_TRUE(timeline.canRequestHistory());

    // A gap with a window's worth or less takes it all.
    update.timeline = update.timeline.mid(0, 1000);
    timeline.applySync(update);
    EXPECT_EQ(timeline.size(), 1000);
    EXPECT_EQ(ids(timeline).last(), "$n0");
}

TEST(TimelineTest, MalformedEventsNeverBreakTheTimeline)
{
    // Each of these reads as an event but has odd fields where relations,
    // bodies and redactions are looked for.
    const QList<QJsonObject> odd = {
        {{"event_id", "$1"}, {"content", QJsonObject{{"m.relates_to", "not an object"}, {"body", 5}}}},
        {{"event_id", "$2"}, {"content", QJsonObject{{"m.relates_to", QJsonObject{{"rel_type", "m.replace"}}}}}},
        {{"event_id", "$3"},
         {"content", QJsonObject{{"m.relates_to", QJsonObject{{"rel_type", "m.annotation"}, {"event_id", 7}}}}}},
        {{"event_id", "$4"}, {"type", "m.room.redaction"}, {"content", QJsonObject{}}},
        {{"event_id", "$5"}, {"type", "m.room.redaction"}, {"content", QJsonObject{{"redacts", QJsonArray{}}}}},
        {{"event_id", "$6"},
         {"content", QJsonObject{{"m.new_content", "x"},
                                 {"m.relates_to", QJsonObject{{"rel_type", "m.replace"}, {"event_id", "$1"}}}}}},
        {{"event_id", "$7"}, {"unsigned", QJsonObject{{"m.relations", "x"}}}, {"content", QJsonObject{}}},
    };
    Timeline timeline(kRoom);
    for (const auto &json : odd) {
        QJsonObject full = json;
        full.insert("sender", kAlice);
        full.insert("origin_server_ts", 1);
        if (!full.contains("type"))
            full.insert("type", "m.room.message");
        if (auto parsed = MatrixEvent::fromJson(full, kRoom, MatrixEvent::Shape::Room))
            timeline.addNewer({*parsed});
    }
    // Whatever was kept can be read without surprises.
    for (const auto &item : timeline.events()) {
        (void)item.displayContent();
        (void)timeline.threadReplyCount(item.eventId());
        (void)timeline.reactions(item.eventId());
    }
    ASSERT_NE(timeline.find("$1"), nullptr);
    EXPECT_EQ(shownBody(timeline, "$1"), "") << "an edit whose new content is not an object is not shown";
}

TEST(TimelineTest, GapInASyncReplacesTheWindow)
{
    Timeline timeline(kRoom);
    timeline.addNewer({text("$1", "a"), text("$2", "b")});
    QSignalSpy updated(&timeline, &Timeline::updated);
    JoinedRoomUpdate update;
    update.roomId = kRoom;
    update.limited = true;
    update.prevBatch = "t-gap";
    update.timeline = {text("$9", "later")};
    timeline.applySync(update);
    EXPECT_EQ(ids(timeline), QStringList{"$9"});
    EXPECT_EQ(updated.size(), 1);
    EXPECT_TRUE(timeline.canRequestHistory());

    update.roomId = "!other:example.org";
    update.limited = false;
    update.timeline = {text("$10", "elsewhere")};
    timeline.applySync(update);
    EXPECT_EQ(timeline.indexOf("$10"), -1);
}
