// Timeline events to list items: folding, edits, deleted groups, calls,
// date titles, threads, decryption requests and pending messages, checked
// through the printed item lines.

#include "ChatSendingManager.h"
#include "EventBuilder.h"
#include "FakeClock.h"
#include "FakeOutgoingRooms.h"
#include "MessageItemsBuilder.h"
#include "MessageItemsText.h"
#include "MessagesData.h"

#include <QGuiApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocale>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::test;
using matrix::MatrixEvent;

namespace {

const QString kRoom = QStringLiteral("!room:example.org");
// The account the lists are built for: it goes to the timeline and to the builder's ownUserId. The
// helpers default to kBob as sender, so an event of one's own has to name kMe, as the echoes below
// do.
const QString kMe = QStringLiteral("@me:example.org");
const QString kBob = QStringLiteral("@bob:example.org");

// Local time on a Monday (15 January 2024) plus days and minutes.
qint64 at(int day, int minute)
{
    // The time starts at 09:00 and minutes are added to it, so at(0, 90) is 10:30 on the same day.
    // QTime wraps at midnight without moving the date, so keep minutes below 900. Days may be
    // negative: at(-365, 0) is 15 January 2023. Local time matters because the expected date
    // titles name local days.
    return QDateTime(QDate(2024, 1, 15).addDays(day), QTime(9, 0).addSecs(minute * 60)).toMSecsSinceEpoch();
}

// The body is the event id unless extra says otherwise, so a test can tell from the text which
// event it came from.
MatrixEvent text(const QString &id, qint64 ts, QJsonObject extra = {}, const QString &sender = kBob)
{
    QJsonObject content{{"msgtype", "m.text"}, {"body", id}};
    // Inserting an existing key replaces its value, which lets extra override msgtype or body as
    // well as add relations. The donation in HostileContentIsReadAsMissing relies on this to
    // change the msgtype.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        content.insert(it.key(), it.value());
    return makeEvent({.content = content, .sender = sender, .ts = ts, .eventId = id, .roomId = kRoom});
}

// The timestamp is fixed at minute 50, later than the day 0 messages in the table, so reactions
// follow the message they point at when listed oldest first.
MatrixEvent reaction(const QString &id, const QString &target, const QString &key, const QString &sender = kBob)
{
    return makeEvent({.type = "m.reaction",
                      .content = {{"m.relates_to", QJsonObject{{"rel_type", "m.annotation"}, {"event_id", target}, {"key", key}}}},
                      .sender = sender, .ts = at(0, 50), .eventId = id, .roomId = kRoom});
}

// Uses the same m.annotation relation as a reaction, but has no key and is told apart by its
// msgtype. It is expected to fold into the target's reactions as <donation> instead of getting a
// line of its own.
MatrixEvent donation(const QString &id, const QString &target)
{
    return makeEvent({.content = {{"msgtype", "m.quelt.wallet.donate"}, {"body", "1 TON"}, {"transaction", "0xabc"},
                                  {"amount", "1.5"}, {"symbol", "TON"}, {"network", "ton"},
                                  {"m.relates_to", QJsonObject{{"rel_type", "m.annotation"}, {"event_id", target}}}},
                      .ts = at(0, 51), .eventId = id, .roomId = kRoom});
}

// The outer body stays the edit's own id while the new text sits only in m.new_content. A test
// that finds the id as the shown body has therefore read the wrong one of the two.
MatrixEvent edit(const QString &id, const QString &target, qint64 ts, const QString &body)
{
    return text(id, ts, {{"m.new_content", QJsonObject{{"msgtype", "m.text"}, {"body", body}}},
                         {"m.relates_to", QJsonObject{{"rel_type", "m.replace"}, {"event_id", target}}}});
}

MatrixEvent threadReply(const QString &id, const QString &root, qint64 ts)
{
    return text(id, ts, {{"m.relates_to", QJsonObject{{"rel_type", "m.thread"}, {"event_id", root}}}});
}

// The reason is left out entirely when empty. A reason such as "ParentEvent:$m1" ties the removal
// of a reply or reaction to the removal of $m1, which the deleted group cases in the table depend
// on.
MatrixEvent redaction(const QString &id, const QString &target, const QString &reason = {})
{
    QJsonObject content{{"redacts", target}};
    if (!reason.isEmpty())
        content.insert("reason", reason);
    return makeEvent({.type = "m.room.redaction", .content = content, .ts = at(0, 90), .eventId = id, .roomId = kRoom});
}

// The builder has to compare two states of the same member: now is the event's content, before
// goes into prev_content of the unsigned data. A call starts when before is empty and now is not,
// and ends the other way round.
MatrixEvent callMember(const QString &id, qint64 ts, QJsonArray now, QJsonArray before)
{
    QJsonObject unsignedData;
    unsignedData.insert("prev_content", QJsonObject{{"memberships", before}});
    return makeEvent({.type = "com.famedly.call.member", .content = {{"memberships", now}}, .ts = ts, .eventId = id,
                      .stateKey = kBob, .unsignedData = unsignedData, .roomId = kRoom});
}

QJsonObject membership() { return {{"call_id", "call1"}, {"device_id", "D"}}; }

// Appends without looking for duplicates, so a second request for the same event shows up as a
// second entry.
struct RecordingDecrypt final : IMessageDecryptRequests {
    QStringList asked;
    void decryptByAnother(const MatrixEvent &event) override { asked << event.eventId; }
};

struct Case {
    const char *name;
    QList<MatrixEvent> events; // oldest first
    // How many of the newest events go below the centre. With $m1, $m3, $m4, $m5 and bottom 2, $m4
    // and $m5 form the bottom half.
    qsizetype bottom = 0;
    bool showSystem = false;
    // Empty builds the main list; an event id builds the list of the thread with that root.
    std::optional<QString> thread;
    // One line per item: the top half from newest to oldest, then "centre", then the bottom half
    // from oldest to newest. Both halves are thus read outwards from the centre in the bottom half
    // and towards it in the top half.
    QString expected;
};

QString buildText(const Case &c)
{
    matrix::Timeline timeline(kRoom, kMe);
    // Events go in oldest first, as Case lists them, while the expected lines of the top half read
    // the other way.
    timeline.addNewer(c.events);
    MessageItemsBuilder builder;
    MessageItemsBuilder::Inputs inputs{.timeline = &timeline, .ownUserId = kMe, .showSystemMessages = c.showSystem};
    // A root that the timeline doesn't hold is replaced by a plain message with that id and
    // timestamp 0, so a thread list can be built without its root loaded.
    if (c.thread)
        inputs.threadEvent = timeline.find(*c.thread) ? *timeline.find(*c.thread)->event : text(*c.thread, 0);
    // Even with everything marked as loaded, the table expects no date title above the oldest day
    // of a list that has a top half.
    inputs.allMessagesLoaded = true;
    return describeItems(builder.build(MessagesData::create(timeline.events(), c.bottom), inputs));
}

class MessageItems : public ::testing::Test {
protected:
    // Date titles are formatted text. The C locale fixes them to forms like "Jan 16", whatever the
    // machine's language.
    void SetUp() override { QLocale::setDefault(QLocale::c()); }
    // The release comes first and the event loop runs after it, so that work queued by finishing
    // sends is done here and doesn't run into the next test. Ten passes give follow-up work queued
    // by earlier passes a chance to run too.
    void TearDown() override
    {
        FakeOutgoingRooms::releaseEveryHeldSend();
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
    }
};

TEST_F(MessageItems, FixtureTable)
{
    // Stands for a member who is in no call. In the group call case the counts go 0 to 1, 1 to 2,
    // 1 to 0 and 0 to 0; only the first and third cross between none and some, so just $c1 and $c3
    // get lines.
    const QJsonArray none;
    // A title follows its day's messages in the top half because that half is listed newest first.
    // In the two-year case $b and $a both fall on 15 January, so both titles read "Jan 15" and
    // only the keys 2024-01-15 and 2023-01-15 keep them apart. $old, sent on 14 January 2023,
    // belongs to the oldest day and gets no title.
    const Case cases[] = {
        {"reactions and donations fold into their message",
         {text("$m1", at(0, 1)), reaction("$r1", "$m1", "+1"), reaction("$r2", "$m1", "+1", kMe), donation("$d1", "$m1")},
         0, false, {}, "message $m1 reactions=+1,+1,<donation>\ncentre"},
        {"a redacted reaction disappears",
         {text("$m1", at(0, 1)), reaction("$r1", "$m1", "+1"), redaction("$x1", "$r1")},
         0, false, {}, "message $m1\ncentre"},
        {"a reaction without a key is dropped",
         {text("$m1", at(0, 1)), reaction("$r1", "$m1", "")},
         0, false, {}, "message $m1\ncentre"},
        {"two edits show once as the newest, with the edited mark",
         {text("$m1", at(0, 1)), edit("$e1", "$m1", at(0, 2), "one"), edit("$e2", "$m1", at(0, 3), "two"),
          reaction("$r1", "$m1", "+1")},
         0, false, {}, "message $e2 edited reactions=+1\ncentre"},
        {"a deleted group leaves one item when system messages show",
         {text("$m1", at(0, 1)), threadReply("$t1", "$m1", at(0, 2)), reaction("$r1", "$m1", "+1"),
          redaction("$x1", "$t1", "ParentEvent:$m1"), redaction("$x2", "$r1", "ParentEvent:$m1"),
          redaction("$x3", "$m1")},
         0, true, {}, "system $t1\ncentre"},
        {"a deleted group leaves nothing when system messages are hidden",
         {text("$m1", at(0, 1)), threadReply("$t1", "$m1", at(0, 2)), redaction("$x1", "$t1", "ParentEvent:$m1"),
          redaction("$x3", "$m1")},
         0, false, {}, "centre"},
        {"membership and name changes stay hidden, an undecryptable message shows",
         {stateEvent("m.room.member", kBob, {{"membership", "join"}}, kBob, at(0, 1), "$j1"),
          stateEvent("m.room.name", "", {{"name", "n"}}, kBob, at(0, 2), "$n1"),
          makeEvent({.type = "m.room.encrypted", .content = {{"algorithm", "m.megolm.v1.aes-sha2"}}, .ts = at(0, 3),
                     .eventId = "$enc", .roomId = kRoom})},
         0, false, {}, "system $enc\ncentre"},
        {"group calls show only at none <-> some members",
         {callMember("$c1", at(0, 1), {membership()}, none),
          callMember("$c2", at(0, 2), {membership(), membership()}, {membership()}),
          callMember("$c3", at(0, 3), none, {membership()}), callMember("$c4", at(0, 4), none, none)},
         0, false, {}, "groupcall call1|$c3\ngroupcall call1|$c1\ncentre"},
        {"a title above Tuesday's messages, none for the oldest day loaded",
         {text("$m1", at(0, 1)), text("$m2", at(0, 2)), text("$m3", at(0, 3)), text("$m4", at(1, 1)),
          text("$m5", at(1, 2))},
         0, false, {}, "message $m5\nmessage $m4\ntitle Jan 16 2024-01-16\nmessage $m3\nmessage $m2\nmessage $m1\ncentre"},
        {"a bottom half starting a new day opens with its title",
         {text("$m1", at(0, 1)), text("$m3", at(0, 3)), text("$m4", at(1, 1)), text("$m5", at(1, 2))},
         2, false, {}, "message $m3\nmessage $m1\ncentre\ntitle Jan 16 2024-01-16\nmessage $m4\nmessage $m5"},
        {"a bottom half continuing the centre's day has no title",
         {text("$m3", at(0, 3)), text("$m4", at(1, 1)), text("$m5", at(1, 2))},
         1, false, {}, "message $m4\ntitle Jan 16 2024-01-16\nmessage $m3\ncentre\nmessage $m5"},
        {"the same day of two years gets two keys",
         {text("$old", at(-366, 0)), text("$a", at(-365, 0)), text("$b", at(0, 0)), text("$c", at(1, 0))},
         0, false, {}, "message $c\ntitle Jan 16 2024-01-16\nmessage $b\ntitle Jan 15 2024-01-15\nmessage $a\n"
                       "title Jan 15 2023-01-15\nmessage $old\ncentre"},
        {"an edit made a day later keeps the message under the day it was sent",
         {text("$m1", at(0, 1)), text("$m2", at(1, 1)), edit("$e1", "$m1", at(2, 1), "later")},
         0, false, {}, "message $m2\ntitle Jan 16 2024-01-16\nmessage $e1 edited\ncentre"},
        {"a bottom half after a call item continues its day",
         {text("$m1", at(0, 1)), makeEvent({.type = "m.call.invite", .content = {{"call_id", "c"}}, .ts = at(1, 1),
                                            .eventId = "$inv", .roomId = kRoom}), text("$m2", at(1, 2))},
         1, false, {}, "usercall $inv\ntitle Jan 16 2024-01-16\nmessage $m1\ncentre\nmessage $m2"},
        {"thread replies stay out of the main list",
         {text("$root", at(0, 1)), threadReply("$t1", "$root", at(0, 2)), threadReply("$t2", "$root", at(0, 3))},
         0, false, {}, "message $root threads=2\ncentre"},
        {"a thread list holds its replies and, at the far end, the root",
         {text("$root", at(0, 1)), text("$other", at(0, 2)), threadReply("$t1", "$root", at(0, 3))},
         0, false, QStringLiteral("$root"), "message $t1\nmessage $root root\ncentre"},
        {"a message naming itself its thread root stays in the main list, in no thread",
         {text("$m1", at(0, 1)), threadReply("$t", "$t", at(0, 2))},
         0, false, {}, "message $t\nmessage $m1\ncentre"},
        {"a thread root naming itself shows once in its thread list",
         {threadReply("$t", "$t", at(0, 1)), threadReply("$u", "$t", at(0, 2))},
         0, false, QStringLiteral("$t"), "message $u\nmessage $t root\ncentre"},
        {"wrongly shaped memberships count as missing",
         {makeEvent({.type = "com.famedly.call.member", .content = {{"memberships", "many"}}, .ts = at(0, 1),
                     .eventId = "$c1", .stateKey = kBob, .roomId = kRoom})},
         0, false, {}, "centre"},
    };
    // EXPECT_EQ lets the remaining rows run after a mismatch, and the row's name tells which one
    // failed.
    for (const auto &c : cases)
        EXPECT_EQ(buildText(c), c.expected) << c.name;
}

TEST_F(MessageItems, EditedMessageShowsNewestReplacementKeepingTheFirstSent)
{
    matrix::Timeline timeline(kRoom, kMe);
    // The edits are given out of order on purpose: $e2 from minute 3 stands before $e1 from minute
    // 2. Taking the last one in the list would show "one"; the timestamp has to decide.
    timeline.addNewer({text("$m1", at(0, 1)), edit("$e2", "$m1", at(0, 3), "two"), edit("$e1", "$m1", at(0, 2), "one")});
    MessageItemsBuilder builder;
    const auto items = builder.build(MessagesData::create(timeline.events(), 0), {.timeline = &timeline});
    // Must stop the test on failure, because the next line indexes the list. One item also proves
    // that neither edit got a line of its own.
    ASSERT_EQ(items.topItems.size(), 1);
    const auto &message = std::get<ChatMessageUiModel>(items.topItems[0]);
    // displayEvent() carries the id, time and text of the winning edit, while the event field
    // below still refers to the original $m1. Code that needs the first sending time or the
    // original id has to use event; the table's case of an edit made two days later shows the day
    // grouping does so.
    EXPECT_EQ(message.displayEvent().eventId, "$e2");
    EXPECT_EQ(message.displayEvent().originServerTs, at(0, 3));
    EXPECT_EQ(message.displayEvent().content.value("body").toString(), "two");
    EXPECT_EQ(message.event->eventId, "$m1");
    EXPECT_TRUE(message.isEdited);
}

// The edit's new content is what the message says now; what it answers
// stays the original's, whatever the edit carries in its new content.
TEST_F(MessageItems, AnEditedReplyStillAnswersTheMessageItAnswered)
{
    // The relation the original reply carries. Both cases must end with exactly this object, so
    // the edit's own m.replace relation must not show through either.
    const QJsonObject answers{{"m.in_reply_to", QJsonObject{{"event_id", "$q"}}}};
    struct Case {
        const char *name;
        QJsonObject newContent;
    };
    // The first case needs the relation carried over from the original; the second needs the one
    // in the new content replaced, since it names $other instead of $q.
    const QList<Case> cases{
        {"new content without a relation", {{"msgtype", "m.text"}, {"body", "better"}}},
        {"new content naming another message",
         {{"msgtype", "m.text"}, {"body", "better"},
          {"m.relates_to", QJsonObject{{"m.in_reply_to", QJsonObject{{"event_id", "$other"}}}}}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        matrix::Timeline timeline(kRoom, kMe);
        // The edit is built with text() because edit() makes its own new content, and here that
        // content is what varies.
        timeline.addNewer({text("$q", at(0, 1)), text("$r", at(0, 2), {{"m.relates_to", answers}}),
                           text("$e", at(0, 3), {{"m.new_content", c.newContent},
                                                 {"m.relates_to", QJsonObject{{"rel_type", "m.replace"}, {"event_id", "$r"}}}})});
        MessageItemsBuilder builder;
        const auto items = builder.build(MessagesData::create(timeline.events(), 0), {.timeline = &timeline});
        const ChatMessageUiModel *found = nullptr;
        // The list also holds $q, so the reply is looked up by the id of its original event. Its
        // display id is $e by now and would not match $r. The pointer refers into items and is
        // valid only while items lives.
        for (const auto &item : items.topItems)
            if (const auto *message = std::get_if<ChatMessageUiModel>(&item); message && message->event->eventId == "$r")
                found = message;
        ASSERT_NE(found, nullptr);
        const ChatMessageUiModel &message = *found;
        EXPECT_EQ(message.displayEvent().content.value("body").toString(), "better");
        EXPECT_EQ(message.displayEvent().content.value("m.relates_to").toObject(), answers);
    }
    // A message that answered nothing answers nothing once edited.
    matrix::Timeline plain(kRoom, kMe);
    // Here the original has no relation at all, so the key must be absent after the edit, not
    // merely empty.
    plain.addNewer({text("$m", at(0, 1)), edit("$e", "$m", at(0, 2), "again")});
    MessageItemsBuilder builder;
    const auto items = builder.build(MessagesData::create(plain.events(), 0), {.timeline = &plain});
    ASSERT_EQ(items.topItems.size(), 1);
    EXPECT_FALSE(std::get<ChatMessageUiModel>(items.topItems[0]).displayEvent().content.contains("m.relates_to"));
}

TEST_F(MessageItems, UndecryptableEventIsHandedOverOnceHoweverOftenTheListRebuilds)
{
    matrix::Timeline timeline(kRoom, kMe);
    timeline.addNewer({makeEvent({.type = "m.room.encrypted", .content = {{"algorithm", "m.megolm.v1.aes-sha2"}},
                                  .ts = at(0, 1), .eventId = "$enc", .roomId = kRoom}),
                       text("$m1", at(0, 2))});
    RecordingDecrypt decrypt;
    MessageItemsBuilder builder;
    MessageItemsBuilder::Inputs inputs{.timeline = &timeline, .decrypt = &decrypt};
    // One builder does all three rebuilds, since what it has already handed over must be
    // remembered between them. The bottom count goes 0, 1, 0, so the list is also split
    // differently in between, and that must not cause a second request.
    for (int i = 0; i < 3; ++i)
        builder.build(MessagesData::create(timeline.events(), i % 2), inputs);
    // Comparing the whole list catches both a missing request and a repeated one, and also a
    // request for the readable $m1.
    EXPECT_EQ(decrypt.asked, QStringList{"$enc"});
}

TEST_F(MessageItems, PendingMessageShowsAtTheLiveEndAndKeepsItsKeyWhenItsEchoArrives)
{
    FakeClock clock;
    auto rooms = std::make_shared<FakeOutgoingRooms>();
    // Sends stay unfinished until releaseAll(), which lets the test look at the pending state
    // before the answer comes.
    rooms->held = true;
    rooms->rooms.insert(kRoom);
    ChatSendingManager manager(rooms, std::make_shared<FakeMediaManager>(), clock);
    manager.sendMessage(kRoom, "hello");
    ASSERT_EQ(manager.processing().value(kRoom).size(), 1);
    const auto pending = manager.processing().value(kRoom).first();
    // This uuid is the key followed through the test: it must be the same in the line marked
    // initial and in the one marked complete, so the list sees one item changing state instead of
    // one removed and another added.
    const QString uuid = dataOf(pending).uuid;

    matrix::Timeline timeline(kRoom, kMe);
    timeline.addNewer({text("$m1", at(0, 1))});
    MessageItemsBuilder builder;
    MessageItemsBuilder::Inputs inputs{.timeline = &timeline, .ownUserId = kMe, .sending = &manager};
    // Pending messages have no place in the timeline yet, so they are put at the live end: first
    // in the output when the bottom half is empty, last when it isn't.
    EXPECT_EQ(describeItems(builder.build(MessagesData::create(timeline.events(), 0), inputs)),
              "pending " + uuid + " initial\nmessage $m1\ncentre");
    // After a jump the bottom half is not empty: the pending item follows it.
    EXPECT_EQ(describeItems(builder.build(MessagesData::create(timeline.events(), 1), inputs)),
              "centre\ntitle Jan 15 2024-01-15\nmessage $m1\npending " + uuid + " initial");

    rooms->releaseAll();
    QCoreApplication::processEvents();
    // The send has to be recorded as resolved under its transaction id before the echo is added,
    // because that id is the link between the two.
    ASSERT_TRUE(manager.resolved().value(kRoom).contains(dataOf(pending).txId));
    auto echo = text("$echo", at(0, 5), {}, kMe);
    // The transaction id is what ties the event to the pending message. Without it $echo would be
    // an unrelated message with its own line.
    echo.transactionId = dataOf(pending).txId;
    timeline.addNewer({echo});
    // The echo takes over the pending line: the uuid stays, the state becomes complete, and $echo
    // doesn't appear as a second item.
    EXPECT_EQ(describeItems(builder.build(MessagesData::create(timeline.events(), 0), inputs)),
              "pending " + uuid + " complete\nmessage $m1\ncentre");
    // Nothing is in progress any more, so the complete line above does not stand for a send still
    // waiting.
    EXPECT_TRUE(manager.processing().value(kRoom).isEmpty());

}

// The server took the third message before the program ended, but its answer
// never came back. Started again, the program sends its outbox in order, one
// at a time: the third's echo arrives while the first is still in flight,
// and the list shows that message once, not once sent and once pending.
TEST_F(MessageItems, AnEchoOfARestoredMessageArrivingBeforeItsTurnShowsItOnce)
{
    FakeClock clock;
    auto before = std::make_shared<FakeOutgoingRooms>();
    before->held = true;
    before->rooms.insert(kRoom);
    // Both lists are filled in sending order, so index 2 is "three" in each. They are kept outside
    // the block because the first manager is gone when they are used.
    QStringList transactions;
    QStringList uuids;
    {
        // The block's end destroys this manager, which plays the part of the program ending while
        // all three sends are still held.
        ChatSendingManager first(before, std::make_shared<FakeMediaManager>(), clock);
        for (const char *body : {"one", "two", "three"})
            first.sendMessage(kRoom, QString::fromLatin1(body));
        for (const auto &item : first.processing().value(kRoom)) {
            transactions << dataOf(item).txId;
            uuids << dataOf(item).uuid;
        }
        // The outbox has to be written before the manager is destroyed, as it is all the second
        // manager has to start from. Running the event loop while waiting lets work queued on this
        // thread go on.
        auto written = first.outboxWritten();
        while (!written.isReady())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    ASSERT_EQ(transactions.size(), 3);

    auto after = std::make_shared<FakeOutgoingRooms>();
    after->held = true;
    after->rooms.insert(kRoom);
    // Only the outbox passes from one run to the next; rooms and held sends start anew.
    after->outbox = before->outbox;
    ChatSendingManager manager(after, std::make_shared<FakeMediaManager>(), clock);
    // Called once the second manager exists. The event loop passes after it let the restoring
    // finish, and the check below then expects all three messages back in processing.
    after->accountReady();
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    ASSERT_EQ(manager.processing().value(kRoom).size(), 3);

    matrix::Timeline timeline(kRoom, kMe);
    auto echo = text("$three", at(0, 5), {}, kMe);
    // The id comes from the first run, so the match works only if a restored message keeps its
    // transaction id.
    echo.transactionId = transactions[2];
    timeline.addNewer({text("$m1", at(0, 1)), echo});
    MessageItemsBuilder builder;
    MessageItemsBuilder::Inputs inputs{.timeline = &timeline, .ownUserId = kMe, .sending = &manager};
    // "two" and "one" wait at the live end, newest first. "three" is listed below them, directly
    // above $m1, because its echo gives it a place in the timeline while the others have none. It
    // is marked complete although its own send has not been released.
    EXPECT_EQ(describeItems(builder.build(MessagesData::create(timeline.events(), 0), inputs)),
              "pending " + uuids[1] + " initial\npending " + uuids[0] + " initial\npending " + uuids[2] +
                  " complete\nmessage $m1\ncentre");
    // Its turn comes: the server answers with the same event, and it is
    // still shown once.
    after->releaseAll();
    // The messages go out one at a time, so a single release answers only the one in flight. The
    // event loop has to run before the next release so that the following message is on its way;
    // hence three rounds for three messages.
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    after->releaseAll();
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    after->releaseAll();
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    const QString shown = describeItems(builder.build(MessagesData::create(timeline.events(), 0), inputs));
    // Counting the uuid catches a doubled pending line; the check after it catches the other way
    // to show the message twice, as a plain item under its event id.
    EXPECT_EQ(shown.count(uuids[2]), 1) << shown.toStdString();
    EXPECT_FALSE(shown.contains("$three")) << shown.toStdString();
}

} // namespace

namespace {

// The golden files of the item printer (tools/message_items): a fixture's
// items must read exactly as recorded.
TEST_F(MessageItems, GoldenFixtures)
{
    const QDir dir(QStringLiteral(QUELT_MESSAGE_ITEMS_FIXTURES));
    const auto fixtures = dir.entryList({QStringLiteral("*.json")});
    // Without this a wrong or empty directory would pass, as the loop would have nothing to
    // compare.
    ASSERT_FALSE(fixtures.isEmpty());
    for (const auto &name : fixtures) {
        QFile json(dir.filePath(name));
        // completeBaseName() drops only the last suffix, so a.b.json is paired with a.b.txt.
        QFile golden(dir.filePath(QFileInfo(name).completeBaseName() + QStringLiteral(".txt")));
        // A fixture without its golden file ends the test here, whereas differing text below is
        // reported and the loop goes on.
        ASSERT_TRUE(json.open(QIODevice::ReadOnly) && golden.open(QIODevice::ReadOnly)) << name.toStdString();
        const auto fixture = QJsonDocument::fromJson(json.readAll()).object();
        // The printed text has no final newline but the golden file does, so one is added. The
        // file is opened without text mode, so its line endings must be what the printer writes.
        EXPECT_EQ(describeFixture(fixture) + QLatin1Char('\n'), QString::fromUtf8(golden.readAll())) << name.toStdString();
    }
}

} // namespace

namespace {

// Every field comes from other people's clients: wrongly typed relations,
// reasons, donation fields, new contents and memberships must neither stop
// the rebuild nor produce items pointing at nothing.
TEST_F(MessageItems, HostileContentIsReadAsMissing)
{
    // Five thousand memberships whose call_id is a number: a large list in which no entry yields a
    // usable call id.
    QJsonArray many;
    for (int i = 0; i < 5000; ++i)
        many.append(QJsonObject{{"call_id", i}});
    // Only $m1 is well formed. The rest break one level at a time: a relation that is text, an
    // event id that is a number, a key that is an array, new content that is not a map, a reason
    // with nothing after "ParentEvent:". $e1 and $d1 do point correctly at $m1, so they get as far
    // as being matched before their bad fields are read.
    const QList<MatrixEvent> events = {
        text("$m1", at(0, 1)),
        makeEvent({.type = "m.reaction", .content = {{"m.relates_to", "$m1"}}, .ts = at(0, 2), .eventId = "$r1", .roomId = kRoom}),
        makeEvent({.type = "m.reaction", .content = {{"m.relates_to", QJsonObject{{"rel_type", "m.annotation"}, {"event_id", 7}, {"key", QJsonArray{}}}}},
                   .ts = at(0, 3), .eventId = "$r2", .roomId = kRoom}),
        text("$e1", at(0, 4), {{"m.new_content", "not a map"}, {"m.relates_to", QJsonObject{{"rel_type", "m.replace"}, {"event_id", "$m1"}}}}),
        text("$d1", at(0, 5), {{"msgtype", "m.quelt.wallet.donate"}, {"amount", 5}, {"transaction", QJsonObject{}},
                               {"m.relates_to", QJsonObject{{"rel_type", "m.annotation"}, {"event_id", "$m1"}}}}),
        makeEvent({.type = "com.famedly.call.member", .content = {{"memberships", many}}, .ts = at(0, 6), .eventId = "$c1",
                   .stateKey = kBob, .unsignedData = {{"prev_content", QJsonObject{{"memberships", QJsonObject{}}}}}, .roomId = kRoom}),
        makeEvent({.type = "m.room.redaction", .content = {{"redacts", 5}, {"reason", QJsonArray{}}}, .ts = at(0, 7), .eventId = "$x1", .roomId = kRoom}),
        text("$t1", at(0, 8), {{"threadRootEventId", 12}, {"m.relates_to", QJsonObject{{"m.in_reply_to", "nope"}}}}),
        makeEvent({.content = {{"msgtype", "m.text"}, {"body", "x"}}, .ts = at(0, 9), .eventId = "$u1",
                   .unsignedData = {{"redacted_because", QJsonObject{{"content", QJsonObject{{"reason", "ParentEvent:"}}}}}}, .roomId = kRoom}),
    };
    for (bool showSystem : {false, true}) {
        matrix::Timeline timeline(kRoom, kMe);
        timeline.addNewer(events);
        MessageItemsBuilder builder;
        MessageItemsBuilder::Inputs inputs{.timeline = &timeline, .showSystemMessages = showSystem};
        // The split puts $x1, $t1 and $u1 in the bottom half and leaves $m1, its edit and the call
        // event in the top half, so bad content is met on both sides.
        const auto items = builder.build(MessagesData::create(timeline.events(), 3), inputs);
        for (const auto *half : {&items.topItems, &items.bottomItems})
            for (const auto &item : *half)
                EXPECT_FALSE(itemId(item).isEmpty()) << describeItem(item).toStdString();
        // Hides the text() helper for the rest of the loop body. The newlines in the checks below
        // are part of them: "edited" directly before a line end also means that neither the bad
        // reactions nor the bad donation were folded in.
        const QString text = describeItems(items);
        // The edit without a new content map still names the message's newest form.
        EXPECT_TRUE(text.contains("message $e1 edited\n")) << text.toStdString();
        // A call with an id prints as "groupcall call1|$c1"; here the part before the bar is
        // missing. The line appears at all because the earlier memberships are a map instead of a
        // list and count as none, so this reads as a call starting.
        EXPECT_TRUE(text.contains("groupcall $c1\n")) << "a call id that is not text is no call id: " << text.toStdString();
    }
}

} // namespace

namespace {

// Random timelines of events whose every field may be of the wrong kind or
// point anywhere: the rebuild must finish and keep every item key present
// and unique in both halves, whatever the split. Fixed seed: the same
// timelines on every run.
TEST_F(MessageItems, RandomHostileTimelinesKeepItemKeysUnique)
{
    // The draws come from one sequence, so adding, removing or moving a call to random changes the
    // timelines that follow it. A round number from an old failure then no longer names the same
    // timeline.
    QRandomGenerator random(20261217);
    const QStringList types = {"m.room.message", "m.reaction", "m.room.redaction", "com.famedly.call.member",
                               "m.room.encrypted", "m.call.invite", "m.room.member", "m.sticker", "m.call.answer"};
    const QStringList keys = {"m.relates_to", "memberships", "reason", "redacts", "m.new_content",
                              "threadRootEventId", "key", "amount", "msgtype", "body", "transaction"};
    const QStringList relTypes = {"m.annotation", "m.replace", "m.thread", "", "bogus"};
    for (int round = 0; round < 200; ++round) {
        QList<MatrixEvent> events;
        QStringList ids;
        // Offers only ids of events made earlier in the round, or "$none" for the first. An event
        // can't name itself here; the table covers that case. After sorting, though, the target
        // may stand later in time than the event that names it.
        auto anyId = [&] { return ids.isEmpty() ? QStringLiteral("$none") : ids[random.bounded(int(ids.size()))]; };
        auto anyValue = [&](int depth) -> QJsonValue {
            // Draws below 5 give plain values; 5 and 6 give an array or a map. A depth above 1
            // leaves out those two, which is how the redaction reason below stays a plain value.
            switch (random.bounded(depth > 1 ? 5 : 7)) {
            case 0: return anyId();
            case 1: return random.bounded(1000);
            case 2: return QJsonValue::Null;
            case 3: return "ParentEvent:" + anyId();
            case 4: return "m.quelt.wallet.donate";
            // The call id is text or a number with equal chance, so lists with and without a
            // usable id both occur.
            case 5: return QJsonArray{QJsonObject{{"call_id", random.bounded(2) ? QJsonValue("c") : QJsonValue(3)}}};
            default: return QJsonObject{{"rel_type", relTypes[random.bounded(int(relTypes.size()))]},
                                        {"event_id", random.bounded(4) ? QJsonValue(anyId()) : QJsonValue(5)},
                                        {"key", "+1"}, {"msgtype", "m.text"}};
            }
        };
        const int count = 1 + random.bounded(40);
        for (int i = 0; i < count; ++i) {
            QJsonObject content;
            // Draws up to four keys. A key drawn twice replaces its earlier value, so the content
            // may hold fewer.
            for (int k = random.bounded(5); k > 0; --k)
                content.insert(keys[random.bounded(int(keys.size()))], anyValue(0));
            QJsonObject unsignedData;
            if (random.bounded(6) == 0)
                unsignedData.insert("redacted_because", QJsonObject{{"content", QJsonObject{{"reason", anyValue(2)}}}});
            if (random.bounded(6) == 0)
                unsignedData.insert("prev_content", QJsonObject{{"memberships", anyValue(1)}});
            // Round and index make the id unique, as in "$r12e3". The uniqueness check below needs
            // this, since equal event ids would lead to equal item keys by themselves.
            const QString id = QStringLiteral("$r%1e%2").arg(round).arg(i);
            const QString type = types[random.bounded(int(types.size()))];
            std::optional<QString> stateKey;
            if (type == "com.famedly.call.member" || type == "m.room.member")
                stateKey = kBob;
            // The day is random but the minute is the index, which stays below 40, so no two
            // events of a round share a timestamp and the sort has only one possible result.
            events << makeEvent({.type = type, .content = content, .ts = at(random.bounded(3), i), .eventId = id,
                                 .stateKey = stateKey, .unsignedData = unsignedData, .roomId = kRoom});
            ids << id;
        }
        // Random days leave the list unordered, while addNewer() is given events oldest first.
        std::sort(events.begin(), events.end(), [](const auto &a, const auto &b) { return a.originServerTs < b.originServerTs; });
        matrix::Timeline timeline(kRoom, kMe);
        timeline.addNewer(events);
        // Everything above the centre, an even split, and everything below it. The explicit
        // qsizetype gives the list one element type, as count is an int.
        for (const qsizetype bottom : {qsizetype(0), qsizetype(count / 2), qsizetype(count)}) {
            for (bool showSystem : {false, true}) {
                // A fresh builder for each split and setting, so nothing remembered from an
                // earlier build can influence the keys.
                MessageItemsBuilder builder;
                MessageItemsBuilder::Inputs inputs{.timeline = &timeline, .showSystemMessages = showSystem};
                const auto items = builder.build(MessagesData::create(timeline.events(), bottom), inputs);
                // Shared by both halves, so it also catches an item or date title that appears
                // once above and once below the centre.
                QSet<QString> seen;
                for (const auto *half : {&items.topItems, &items.bottomItems})
                    for (const auto &item : *half) {
                        const QString key = itemId(item);
                        EXPECT_FALSE(key.isEmpty()) << "round " << round;
                        EXPECT_FALSE(seen.contains(key)) << "round " << round << ": " << key.toStdString() << "\n"
                                                         << describeItems(items).toStdString();
                        seen.insert(key);
                    }
            }
        }
    }
}

} // namespace
