#include "MatrixException.h"
#include "SyncFixture.h"
#include "SyncResponse.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace quelt::matrix;

namespace {

QByteArray json(const QJsonObject &object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

TEST(SyncResponseTest, ReadsEverySection)
{
    const QByteArray body = R"({
      "next_batch": "s2",
      "rooms": {
        "join": {"!a:x": {
          "timeline": {"events": [{"type": "m.room.message", "event_id": "$1", "sender": "@b:x", "origin_server_ts": 5,
                                   "content": {"msgtype": "m.text", "body": "hi"}, "unsigned": {"transaction_id": "t1"}}],
                       "limited": true, "prev_batch": "p1"},
          "ephemeral": {"events": [{"type": "m.typing", "content": {"user_ids": ["@b:x"]}},
                                   {"type": "m.receipt", "content": {"$1": {"m.read": {"@b:x": {"ts": 7}}}}}]},
          "summary": {"m.heroes": ["@b:x"], "m.joined_member_count": 2},
          "unread_notifications": {"notification_count": 3, "highlight_count": 1},
          "account_data": {"events": [{"type": "m.tag", "content": {"tags": {"m.favourite": {}}}}]}}},
        "invite": {"!i:x": {"invite_state": {"events": [{"type": "m.room.member", "state_key": "@me:x", "sender": "@b:x",
                                                         "content": {"membership": "invite", "is_direct": true}}]}}},
        "leave": {"!l:x": {"timeline": {"events": []}}}},
      "account_data": {"events": [{"type": "m.direct", "content": {}}]},
      "to_device": {"events": [{"type": "m.room_key", "sender": "@b:x", "content": {}}]},
      "device_lists": {"changed": ["@b:x"], "left": ["@c:x"]},
      "presence": {"events": [{"type": "m.presence", "sender": "@b:x", "content": {"presence": "online"}}]},
      "device_one_time_keys_count": {"signed_curve25519": 20}
    })";

    const auto sync = SyncResponse::parse(body);
    EXPECT_EQ(sync.nextBatch, "s2");
    ASSERT_EQ(sync.joined.size(), 1);
    const auto &room = sync.joined.first();
    EXPECT_EQ(room.roomId, "!a:x");
    ASSERT_EQ(room.timeline.size(), 1);
    EXPECT_EQ(room.timeline.first().transactionId, "t1");
    EXPECT_EQ(room.timeline.first().roomId, "!a:x");
    ASSERT_TRUE(room.timeline.first().as<MessageContent>());
    EXPECT_EQ(room.timeline.first().as<MessageContent>()->body, "hi");
    EXPECT_TRUE(room.limited);
    EXPECT_EQ(room.prevBatch, "p1");
    EXPECT_EQ(room.typing, QStringList{"@b:x"});
    ASSERT_EQ(room.receipts.size(), 1);
    EXPECT_EQ(room.receipts.first().eventId, "$1");
    EXPECT_EQ(room.receipts.first().userId, "@b:x");
    EXPECT_EQ(room.summary.heroes, QStringList{"@b:x"});
    EXPECT_EQ(room.summary.joinedMemberCount, 2);
    EXPECT_FALSE(room.summary.invitedMemberCount.has_value());
    EXPECT_EQ(room.notificationCount, 3);
    EXPECT_EQ(room.highlightCount, 1);
    ASSERT_EQ(room.accountData.size(), 1);
    ASSERT_EQ(sync.invited.size(), 1);
    ASSERT_EQ(sync.invited.first().inviteState.size(), 1);
    EXPECT_TRUE(sync.invited.first().inviteState.first().as<MemberContent>()->isDirect);
    ASSERT_EQ(sync.left.size(), 1);
    EXPECT_EQ(sync.accountData.size(), 1);
    EXPECT_EQ(sync.toDevice.size(), 1);
    EXPECT_EQ(sync.deviceListsChanged, QStringList{"@b:x"});
    EXPECT_EQ(sync.deviceListsLeft, QStringList{"@c:x"});
    ASSERT_EQ(sync.presence.size(), 1);
    EXPECT_EQ(sync.presence.first().presence, "online");
    EXPECT_EQ(sync.oneTimeKeyCounts.value("signed_curve25519"), 20);
    EXPECT_EQ(sync.skippedEvents, 0);
    EXPECT_TRUE(sync.mentionsRoom("!i:x"));
    EXPECT_FALSE(sync.mentionsRoom("!zzz:x"));
}

TEST(SyncResponseTest, SkipsMalformedEventsAndRoomsButKeepsTheRest)
{
    const QJsonObject good{{"type", "m.room.message"}, {"event_id", "$ok"}, {"sender", "@b:x"}, {"origin_server_ts", 1}, {"content", QJsonObject{}}};
    QJsonArray events{good,
                      QJsonObject{{"type", "m.room.message"}, {"sender", "@b:x"}, {"origin_server_ts", 1}, {"content", QJsonObject{}}}, // no id
                      QJsonObject{{"event_id", "$2"}, {"sender", "@b:x"}, {"origin_server_ts", 1}, {"content", QJsonObject{}}},        // no type
                      QJsonObject{{"type", "m.room.name"}, {"event_id", "$3"}, {"sender", "@b:x"}, {"origin_server_ts", 1}, {"state_key", 5}, {"content", QJsonObject{}}},
                      QJsonObject{{"type", "m.room.message"}, {"event_id", "$4"}, {"sender", "@b:x"}, {"origin_server_ts", "late"}, {"content", QJsonObject{}}},
                      QJsonObject{{"type", "m.room.message"}, {"event_id", "$5"}, {"sender", "@b:x"}, {"origin_server_ts", 1}, {"content", "text"}},
                      QJsonValue(42)};
    const QJsonObject body{{"next_batch", "s"},
                           {"rooms", QJsonObject{{"join", QJsonObject{{"!a:x", QJsonObject{{"timeline", QJsonObject{{"events", events}}}}},
                                                                      {"not-a-room-id", QJsonObject{}},
                                                                      {"!b:x", QJsonValue("broken")}}}}}};
    const auto sync = SyncResponse::parse(json(body));
    ASSERT_EQ(sync.joined.size(), 1);
    ASSERT_EQ(sync.joined.first().timeline.size(), 1);
    EXPECT_EQ(sync.joined.first().timeline.first().eventId, "$ok");
    EXPECT_EQ(sync.skippedEvents, 6 + 2);
}

TEST(SyncResponseTest, AnEventThatCannotBeReadIsSetAsideAndTheRestOfTheAnswerKept)
{
    // Each list holds one good event and one whose content holds BAD.
    const QByteArray body = R"({
      "next_batch": "s9",
      "rooms": {
        "join": {"!a:x": {
          "state": {"events": [{"type": "m.room.name", "state_key": "", "event_id": "$n", "sender": "@b:x",
                                "origin_server_ts": 1, "content": {"name": "Kept"}},
                               {"type": "m.room.power_levels", "state_key": "", "event_id": "$p", "sender": "@b:x",
                                "origin_server_ts": 2, "content": {"users": BAD}}]},
          "timeline": {"events": [{"type": "m.room.message", "event_id": "$1", "sender": "@b:x", "origin_server_ts": 5,
                                   "content": {"msgtype": "m.text", "body": "before"}},
                                  {"type": "m.room.topic", "state_key": "", "event_id": "$bad", "sender": "@b:x",
                                   "origin_server_ts": 6, "content": {"topic": BAD}},
                                  {"type": "m.room.message", "event_id": "$2", "sender": "@b:x", "origin_server_ts": 7,
                                   "content": {"msgtype": "m.text", "body": "after"}}],
                       "limited": true, "prev_batch": "p1"}}},
        "invite": {"!i:x": {"invite_state": {"events": [
          {"type": "m.room.name", "state_key": "", "sender": "@b:x", "content": {"name": "Asked"}},
          {"type": "m.room.topic", "state_key": "", "sender": "@b:x", "content": {"topic": BAD}}]}}}},
      "account_data": {"events": [{"type": "m.direct", "content": {}}, {"type": "m.tags", "content": {"t": BAD}}]},
      "to_device": {"events": [{"type": "m.room_key", "sender": "@b:x", "content": {}},
                               {"type": "m.room_key", "sender": "@b:x", "content": {"k": BAD}}]},
      "device_one_time_keys_count": {"signed_curve25519": 20}
    })";
    const struct {
        const char *name;
        QByteArray bad;
    } cases[] = {
        {"not UTF-8", QByteArray("\"\xc3\x28\xff\"")},
        {"a key not UTF-8", QByteArray("{\"\xff\": 1}")},
        {"nested too deep", QByteArray(3000, '[') + QByteArray(3000, ']')},
    };
    for (const auto &c : cases) {
        for (const bool whole : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (whole ? ", text taken whole" : ", text shared"));
            QByteArray text = body;
            text.replace("BAD", c.bad);
            const QByteArray shared = text;
            SyncResponse sync = whole ? SyncResponse::parse(std::exchange(text, QByteArray()))
                                      : SyncResponse::parse(shared);
            EXPECT_EQ(sync.nextBatch, "s9");
            ASSERT_EQ(sync.joined.size(), 1);
            const auto &room = sync.joined.first();
            // Unreadable state is left out, not taken as empty state.
            ASSERT_EQ(room.state.size(), 1);
            EXPECT_EQ(room.state.first().eventId, "$n");
            ASSERT_EQ(room.timeline.size(), 3);
            EXPECT_EQ(room.timeline[0].as<MessageContent>()->body, "before");
            EXPECT_EQ(room.timeline[2].as<MessageContent>()->body, "after");
            const MatrixEvent &standIn = room.timeline[1];
            EXPECT_EQ(standIn.eventId, "$bad");
            EXPECT_EQ(standIn.sender, "@b:x");
            EXPECT_EQ(standIn.originServerTs, 6);
            EXPECT_FALSE(standIn.isState()) << "an unreadable state change passes for one";
            EXPECT_EQ(standIn.as<MessageContent>()->body, SyncResponse::unreadableEventText());
            EXPECT_TRUE(standIn.unsignedData.value(SyncResponse::unreadableEventMark()).toBool());
            EXPECT_TRUE(room.limited);
            EXPECT_EQ(room.prevBatch, "p1");
            ASSERT_EQ(sync.invited.size(), 1);
            ASSERT_EQ(sync.invited.first().inviteState.size(), 1);
            EXPECT_EQ(sync.invited.first().inviteState.first().type, "m.room.name");
            ASSERT_EQ(sync.accountData.size(), 1);
            EXPECT_EQ(sync.accountData.first().type, "m.direct");
            EXPECT_EQ(sync.toDevice.size(), 1);
            EXPECT_EQ(sync.oneTimeKeyCounts.value("signed_curve25519"), 20);
            EXPECT_EQ(sync.skippedEvents, 5);
        }
    }
}

// Far beyond any event a homeserver relays: every look at its content
// would read megabytes.
TEST(SyncResponseTest, AnOversizedEventIsSetAsideLikeAnUnreadableOne)
{
    const QByteArray huge(2 * 1024 * 1024, 'x');
    const QByteArray body = R"({"next_batch": "s3", "rooms": {"join": {"!a:x": {
      "state": {"events": [{"type": "m.room.topic", "state_key": "", "event_id": "$t", "sender": "@b:x",
                            "origin_server_ts": 1, "content": {"topic": ")" + huge + R"("}},
                           {"type": "m.room.name", "state_key": "", "event_id": "$n", "sender": "@b:x",
                            "origin_server_ts": 2, "content": {"name": "Kept"}}]},
      "timeline": {"events": [{"type": "m.room.message", "event_id": "$big", "sender": "@b:x", "origin_server_ts": 3,
                               "content": {"msgtype": "m.text", "body": ")" + huge + R"("}},
                              {"type": "m.room.message", "event_id": "$2", "sender": "@b:x", "origin_server_ts": 4,
                               "content": {"msgtype": "m.text", "body": "after"}}]}}}}})";
    const SyncResponse sync = SyncResponse::parse(body);
    ASSERT_EQ(sync.joined.size(), 1);
    const auto &room = sync.joined.first();
    ASSERT_EQ(room.state.size(), 1);
    EXPECT_EQ(room.state.first().eventId, "$n");
    ASSERT_EQ(room.timeline.size(), 2);
    EXPECT_EQ(room.timeline[0].eventId, "$big");
    EXPECT_EQ(room.timeline[0].as<MessageContent>()->body, SyncResponse::unreadableEventText());
    EXPECT_LT(room.timeline[0].json.text().size(), 1024);
    EXPECT_EQ(room.timeline[1].as<MessageContent>()->body, "after");
    EXPECT_EQ(sync.skippedEvents, 2);
}

TEST(SyncResponseTest, RefusesAnswersThatAreNotASync)
{
    const QByteArray full = quelt::matrix::test::SyncFixture().initialSync(3, 5, 3);
    const QList<QByteArray> bad{"", "not json", "[]", "{\"rooms\": {}}", "{\"next_batch\": 5}", full.left(full.size() / 2)};
    for (const auto &body : bad) {
        try {
            SyncResponse::parse(body);
            ADD_FAILURE() << "accepted: " << body.left(40).constData();
        } catch (const MatrixException &e) {
            EXPECT_EQ(e.kind(), MatrixException::Kind::BadResponse);
        }
    }
    EXPECT_EQ(SyncResponse::parse(full).joined.size(), 3);
}

// An answer's text handed over whole gives its memory back as its rooms are
// read: what is read is the same, a text someone else still holds is left as
// it is, and a room that is not JSON is refused as the whole answer.
TEST(SyncResponseTest, AnAnswerTakenWholeReadsAsTheSameAnswerRead)
{
    const QByteArray answer = quelt::matrix::test::SyncFixture().initialSync(3000, 3, 3);
    const auto sameRooms = [](const SyncResponse &a, const SyncResponse &b) {
        EXPECT_EQ(a.nextBatch, b.nextBatch);
        EXPECT_EQ(a.skippedEvents, b.skippedEvents);
        ASSERT_EQ(a.joined.size(), b.joined.size());
        for (qsizetype i = 0; i < a.joined.size(); ++i) {
            const auto &x = a.joined.at(i);
            const auto &y = b.joined.at(i);
            ASSERT_EQ(x.roomId, y.roomId) << i;
            ASSERT_EQ(x.state.size(), y.state.size()) << x.roomId.toStdString();
            for (qsizetype e = 0; e < x.state.size(); ++e)
                EXPECT_EQ(x.state.at(e).json.text(), y.state.at(e).json.text());
            ASSERT_EQ(x.timeline.size(), y.timeline.size()) << x.roomId.toStdString();
            for (qsizetype e = 0; e < x.timeline.size(); ++e)
                EXPECT_EQ(x.timeline.at(e).json.text(), y.timeline.at(e).json.text());
            EXPECT_EQ(x.prevBatch, y.prevBatch);
            EXPECT_EQ(x.notificationCount, y.notificationCount);
            EXPECT_EQ(x.summary.heroes, y.summary.heroes);
        }
    };
    const SyncResponse read = SyncResponse::parse(answer);
    ASSERT_EQ(read.joined.size(), 3000);
    QByteArray whole(answer.constData(), answer.size());
    sameRooms(SyncResponse::parse(std::move(whole)), read);

    QByteArray handed = answer;
    const QByteArray stillHeld = handed;
    sameRooms(SyncResponse::parse(std::move(handed)), read);
    EXPECT_EQ(stillHeld, answer) << "a text held elsewhere too is not given back";

    // A room that is not JSON, near the start and near the end of the rooms.
    const QByteArray time = "\"origin_server_ts\":";
    const qsizetype first = answer.indexOf(time);
    const qsizetype last = answer.lastIndexOf(time);
    ASSERT_GT(first, 0);
    ASSERT_GT(last, first);
    for (const qsizetype at : {first, last}) {
        SCOPED_TRACE(at);
        QByteArray broken = answer;
        broken.insert(at + time.size(), "x");
        QString readWords;
        try {
            SyncResponse::parse(broken);
            ADD_FAILURE() << "a broken answer was read";
        } catch (const MatrixException &e) {
            EXPECT_EQ(e.kind(), MatrixException::Kind::BadResponse);
            readWords = e.error();
        }
        QByteArray takenBroken(broken.constData(), broken.size());
        try {
            SyncResponse::parse(std::move(takenBroken));
            ADD_FAILURE() << "a broken answer was read";
        } catch (const MatrixException &e) {
            EXPECT_EQ(e.kind(), MatrixException::Kind::BadResponse);
            // Qt's parser may name the fault otherwise when it reads the
            // room alone ("illegal value" for "illegal number").
            EXPECT_TRUE(e.error().startsWith("malformed JSON answer: ")) << e.error().toStdString();
        }
        EXPECT_TRUE(readWords.startsWith("malformed JSON answer: ")) << readWords.toStdString();
    }
}

TEST(MatrixEventTest, ReadsTypedContentLeniently)
{
    auto parse = [](const QString &type, const QJsonObject &content) {
        return MatrixEvent::fromJson(QJsonObject{{"type", type}, {"event_id", "$e"}, {"sender", "@a:x"}, {"origin_server_ts", 1},
                                                 {"state_key", ""}, {"content", content}},
                                     "!r:x", MatrixEvent::Shape::Room);
    };
    const auto levels = parse("m.room.power_levels", {{"users", QJsonObject{{"@a:x", 100}, {"@b:x", "50"}, {"@c:x", "x"}}}, {"ban", 75}});
    ASSERT_TRUE(levels);
    const auto pl = levels->as<PowerLevelsContent>();
    ASSERT_TRUE(pl);
    EXPECT_EQ(pl->userLevel("@a:x"), 100);
    EXPECT_EQ(pl->userLevel("@b:x"), 50);
    EXPECT_EQ(pl->userLevel("@c:x"), 0) << "an unreadable level counts as the default";
    EXPECT_EQ(pl->ban, 75);
    EXPECT_EQ(pl->kick, 50);
    EXPECT_EQ(pl->eventLevel("m.room.name", true), 50);

    const auto name = parse("m.room.name", {{"name", 42}});
    ASSERT_TRUE(name);
    EXPECT_EQ(name->as<NameContent>()->name, QString()) << "a wrongly typed field reads as empty";

    const auto custom = parse("chat.quelt.nft", {{"collection", "0:abc"}});
    ASSERT_TRUE(custom);
    EXPECT_TRUE(std::holds_alternative<UnknownContent>(custom->typedContent()));
    EXPECT_EQ(custom->content.value("collection").toString(), "0:abc");
}

TEST(MatrixEventTest, TimesBeyondMatrixIntegersAreRefusedNotWrapped)
{
    // Anyone can put any number in an event; one too large for an integer
    // must not turn into an arbitrary time.
    auto parse = [](const QJsonValue &ts) {
        return MatrixEvent::fromJson(QJsonObject{{"type", "m.room.message"}, {"event_id", "$e"}, {"sender", "@a:x"},
                                                 {"origin_server_ts", ts}, {"content", QJsonObject{}}},
                                     "!r:x", MatrixEvent::Shape::Room);
    };
    const struct {
        double ts;
        bool read;
    } cases[] = {{1.7e20, false}, {-1.7e20, false}, {9007199254740992.0, false}, {1e308, false},
                 {9007199254740991.0, true}, {-9007199254740991.0, true}, {1705320000000.0, true}};
    for (const auto &c : cases) {
        const auto event = parse(c.ts);
        EXPECT_EQ(event.has_value(), c.read) << c.ts;
        if (event && c.read) {
            EXPECT_EQ(event->originServerTs, qint64(c.ts)) << c.ts;
        }
    }
}

TEST(MatrixEventTest, ReadsRelationsPreviousContentAndMedia)
{
    auto parse = [](const char *text) {
        return *MatrixEvent::fromJson(QJsonDocument::fromJson(text).object(), "!r:x", MatrixEvent::Shape::Room);
    };
    const auto edit = parse(R"({"type": "m.room.message", "event_id": "$2", "sender": "@a:x", "origin_server_ts": 1,
        "content": {"body": "* fixed", "m.relates_to": {"rel_type": "m.replace", "event_id": "$1"}}})");
    EXPECT_EQ(edit.relationshipType(), "m.replace");
    EXPECT_EQ(edit.relationshipEventId(), "$1");
    EXPECT_EQ(edit.messageType(), "m.text");
    const auto reply = parse(R"({"type": "m.room.message", "event_id": "$3", "sender": "@a:x", "origin_server_ts": 1,
        "content": {"msgtype": "m.image", "url": "mxc://x/y", "m.relates_to": {"m.in_reply_to": {"event_id": "$1"}}}})");
    EXPECT_EQ(reply.relationshipType(), "m.in_reply_to");
    EXPECT_EQ(reply.relationshipEventId(), "$1");
    EXPECT_TRUE(reply.hasAttachment());
    const auto sticker = parse(R"({"type": "m.sticker", "event_id": "$4", "sender": "@a:x", "origin_server_ts": 1, "content": {}})");
    EXPECT_EQ(sticker.messageType(), "m.sticker");
    EXPECT_FALSE(sticker.hasAttachment());
    const auto renamed = parse(R"({"type": "m.room.name", "state_key": "", "event_id": "$5", "sender": "@a:x", "origin_server_ts": 1,
        "content": {"name": "New"}, "unsigned": {"prev_content": {"name": "Old"}}})");
    EXPECT_EQ(renamed.prevContent().value("name").toString(), "Old");
    const auto redacted = parse(R"({"type": "m.room.message", "event_id": "$6", "sender": "@a:x", "origin_server_ts": 1,
        "content": {}, "unsigned": {"redacted_because": {"type": "m.room.redaction", "content": {"reason": "spam"}}}})");
    EXPECT_TRUE(redacted.isRedacted());
    EXPECT_EQ(redacted.redactedBecause()->value("content").toObject().value("reason").toString(), "spam");
    EXPECT_FALSE(edit.redactedBecause());
}

// The event's JSON and unsigned data are kept as compact text: reads,
// changes and comparisons behave as on the object it holds.
TEST(MatrixEventTest, CompactJsonActsAsTheObjectItHolds)
{
    CompactJsonObject empty;
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(empty.text(), "{}");
    EXPECT_EQ(empty, QJsonObject{});
    EXPECT_EQ(CompactJsonObject::fromText("{}"), empty);

    CompactJsonObject held = QJsonObject{{"b", 1}, {"a", QJsonObject{{"x", "}"}}}};
    EXPECT_EQ(held.value(QLatin1String("a")).toObject().value("x").toString(), "}");
    EXPECT_EQ(CompactJsonObject::fromText(R"( { "a" : {"x":"}"}, "b":1 } )"), held)
        << "equal objects compare equal whatever their text";
    EXPECT_NE(held, (QJsonObject{{"b", 1}}));
    held.insert("c", QJsonArray{1, 2});
    EXPECT_TRUE(held.contains(QLatin1String("c")));
    held.remove("a");
    held.remove("b");
    held.remove("c");
    EXPECT_TRUE(held.isEmpty());
    EXPECT_EQ(held, empty);

    // Changed unsigned data and JSON go on with the event as objects.
    auto event = *MatrixEvent::fromJson(QJsonObject{{"type", "m.room.message"}, {"event_id", "$e"}, {"sender", "@a:x"},
                                                    {"origin_server_ts", 1}, {"content", QJsonObject{}},
                                                    {"unsigned", QJsonObject{{"age", 3}}}},
                                        "!r:x", MatrixEvent::Shape::Room);
    event.unsignedData.insert("redacted_because", QJsonObject{{"type", "m.room.redaction"}});
    EXPECT_TRUE(event.isRedacted());
    event.json.insert("unsigned", event.unsignedData);
    const auto again = MatrixEvent::fromJsonText(event.json.text(), "!r:x");
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->isRedacted());
    EXPECT_EQ(again->unsignedData.value(QLatin1String("age")).toInt(), 3);
    EXPECT_FALSE(MatrixEvent::fromJsonText("[1]", "!r:x"));
    EXPECT_FALSE(MatrixEvent::fromJsonText("{\"type\":", "!r:x"));
}

// An event holds its content and "unsigned" as parts of its own text, read
// when asked: whatever the text, each reads back as the object the event was
// read from, and so does the event read again from its stored text.
TEST(MatrixEventTest, ContentAndUnsignedReadBackFromTheEventsTextAsRead)
{
    struct Case {
        const char *name;
        const char *text;
        // The text does not hold the content once as one object beside an
        // "unsigned" object or none: the parts are held on their own.
        bool partsApart = false;
    };
    const Case cases[] = {
        {"unicode escapes, lone surrogates and look-alike keys in strings",
         R"({"type":"m.room.message","event_id":"$1","sender":"@a:x","origin_server_ts":1,
             "content":{"body":"caf\u00e9 \ud83d\ude00 \ud800 \"content\":{\"x\":1} \\ \/ \u0001","msgtype":"m.text",
                        "k\u00eby":"\"unsigned\":{}"}})"},
        {"big and odd numbers",
         R"({"type":"m.room.message","event_id":"$2","sender":"@a:x","origin_server_ts":1,
             "content":{"n":9007199254740993,"m":123456789012345678901234567890,"neg":-1e300,"f":0.1,"z":-0,
                        "i":-9007199254740991},"unsigned":{"age":18446744073709551615}})"},
        {"nested content with its own content and unsigned keys",
         R"({"type":"org.example.deep","event_id":"$3","sender":"@a:x","origin_server_ts":1,
             "content":{"content":{"unsigned":{"a":[1,[2,{"b":null}],{}]}},"list":[[],[{}],"}"],"t":true}})"},
        {"redacted", R"({"type":"m.room.message","event_id":"$4","sender":"@a:x","origin_server_ts":1,"content":{},
             "unsigned":{"redacted_because":{"type":"m.room.redaction","content":{"reason":"spam"},"redacts":"$4"}}})"},
        {"unsigned first, with previous content and a transaction",
         R"({"unsigned":{"transaction_id":"t1","age":5,"prev_content":{"membership":"invite"}},
             "type":"m.room.member","state_key":"@b:x","event_id":"$5","sender":"@b:x","origin_server_ts":1,
             "content":{"membership":"join","displayname":"B"}})"},
        {"unsigned that is not an object", R"({"type":"m.room.message","event_id":"$6","sender":"@a:x",
             "origin_server_ts":1,"content":{"body":"x"},"unsigned":"age"})", true},
        {"stored text with white space", "  {\n \"type\" : \"m.room.name\" , \"state_key\":\"\", \"event_id\":\"$7\","
                                         "\"sender\":\"@a:x\",\"origin_server_ts\":1,\n \"content\" : { \"name\" : \"N\" } }\n"},
        {"repeated content and unsigned keys",
         R"({"type":"m.room.message","event_id":"$8","sender":"@a:x","origin_server_ts":1,
             "content":{"body":"first"},"unsigned":{"age":1},"content":{"body":"second"},"unsigned":{"age":2}})", true},
        {"stripped state", R"({"type":"m.room.name","state_key":"","sender":"@a:x","content":{"name":"Invite"}})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray text(c.text);
        const QJsonObject original = QJsonDocument::fromJson(text).object();
        ASSERT_FALSE(original.isEmpty());
        const QJsonObject content = original.value("content").toObject();
        const QJsonObject unsignedData = original.value("unsigned").toObject();
        const auto shape = original.contains("event_id") ? MatrixEvent::Shape::Room : MatrixEvent::Shape::Stripped;
        const auto fromObject = MatrixEvent::fromJson(original, "!r:x", shape);
        const auto fromText = MatrixEvent::fromJsonText(text, "!r:x");
        ASSERT_TRUE(fromObject);
        ASSERT_TRUE(fromText);
        for (const MatrixEvent *event : {&*fromObject, &*fromText}) {
            EXPECT_EQ(event->content.object(), content);
            EXPECT_EQ(QJsonDocument::fromJson(event->content.text()).object(), content);
            EXPECT_EQ(event->content.isEmpty(), content.isEmpty());
            EXPECT_EQ(event->content.keys(), content.keys());
            EXPECT_EQ(event->unsignedData.object(), unsignedData);
            EXPECT_EQ(event->json.object(), original);
            EXPECT_EQ(event->transactionId, unsignedData.value("transaction_id").toString());
            EXPECT_EQ(event->isRedacted(), unsignedData.contains("redacted_because"));
            // The content is held as a part of the event's one text, not
            // beside a copy of it.
            if (!content.isEmpty() && !c.partsApart) {
                EXPECT_TRUE(event->content.sharesTextWith(event->json));
            }
            // Read back from its stored text, the event is the same again.
            const auto stored = MatrixEvent::fromJsonText(event->json.text(), "!r:x");
            ASSERT_TRUE(stored);
            EXPECT_EQ(stored->content, event->content);
            EXPECT_EQ(stored->content.object(), content);
            EXPECT_EQ(stored->unsignedData.object(), unsignedData);
            EXPECT_EQ(stored->json, event->json);
            EXPECT_EQ(stored->eventId, event->eventId);
            EXPECT_EQ(stored->typedContent().index(), event->typedContent().index());
            EXPECT_EQ(stored->prevContent(), event->prevContent());
        }
        EXPECT_EQ(fromObject->content, fromText->content);

        // The parts go on as values of their own: a changed content leaves
        // the event's text as it was, and a new text leaves the content.
        auto changed = *fromText;
        changed.content.insert("added", 1);
        EXPECT_EQ(changed.content.value(QLatin1String("added")).toInt(), 1);
        EXPECT_EQ(changed.json.object(), original);
        EXPECT_EQ(fromText->content.object(), content) << "the copy it was made from is unchanged";
        auto renewed = *fromText;
        renewed.json = QJsonObject{{"type", "m.room.message"}};
        EXPECT_EQ(renewed.content.object(), content);
        EXPECT_EQ(renewed.unsignedData.object(), unsignedData);
    }
}

TEST(MatrixEventTest, ValidatesIds)
{
    EXPECT_TRUE(isValidUserId("@alice:example.org"));
    EXPECT_TRUE(isValidUserId("@alice:127.0.0.1:8448"));
    EXPECT_FALSE(isValidUserId("alice:example.org"));
    EXPECT_FALSE(isValidUserId("@alice"));
    EXPECT_FALSE(isValidUserId("@al ice:example.org"));
    EXPECT_TRUE(isValidRoomId("!abc:example.org"));
    EXPECT_FALSE(isValidRoomId("#abc:example.org"));
    EXPECT_TRUE(isValidRoomAlias("#abc:example.org"));
    EXPECT_FALSE(isValidRoomAlias("#abc"));
}

} // namespace
