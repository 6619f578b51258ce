#include "JsonMembers.h"
#include "MatrixException.h"
#include "SyncFixture.h"
#include "SyncResponse.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace quelt::matrix;

namespace {

// What an answer's reading keeps, in a form two readings can be compared by.
QStringList summary(const SyncResponse &sync)
{
    QStringList out{QStringLiteral("next %1 skipped %2").arg(sync.nextBatch).arg(sync.skippedEvents)};
    const auto events = [](const QList<MatrixEvent> &list) {
        QStringList texts;
        for (const auto &event : list)
            texts << QString::fromUtf8(event.json.text());
        return texts.join(QLatin1Char('|'));
    };
    for (const auto &room : sync.joined)
        out << QStringLiteral("join %1 state %2 timeline %3 limited %4 prev %5 unread %6/%7 data %8 receipts %9")
                   .arg(room.roomId, events(room.state), events(room.timeline))
                   .arg(room.limited)
                   .arg(room.prevBatch)
                   .arg(room.notificationCount.value_or(-1))
                   .arg(room.highlightCount.value_or(-1))
                   .arg(room.accountData.size())
                   .arg(room.receipts.size());
    for (const auto &room : sync.invited)
        out << QStringLiteral("invite %1 %2").arg(room.roomId, events(room.inviteState));
    for (const auto &room : sync.left)
        out << QStringLiteral("leave %1 %2 %3").arg(room.roomId, events(room.state), events(room.timeline));
    for (const auto &data : sync.accountData)
        out << QStringLiteral("data %1").arg(data.type);
    out << QStringLiteral("to-device %1 changed %2 presence %3 keys %4")
               .arg(sync.toDevice.size())
               .arg(sync.deviceListsChanged.join(QLatin1Char(',')))
               .arg(sync.presence.size())
               .arg(sync.oneTimeKeyCounts.value(QStringLiteral("signed_curve25519"), -1));
    return out;
}

const QByteArray kEvent = R"({"type":"m.room.message","event_id":"$e","sender":"@b:x","origin_server_ts":1,
                              "content":{"msgtype":"m.text","body":"a \"}\" and a ] \\ { in text"}})";

// Answers that are JSON: reading them a room at a time must give what the
// whole object gives, and must not need the whole object to do it.
TEST(JsonMembersTest, AnAnswerReadRoomByRoomIsTheAnswerReadWhole)
{
    const QByteArray event = QByteArray(kEvent).replace('\n', ' ');
    const QList<QByteArray> bodies{
        quelt::matrix::test::SyncFixture().initialSync(40, 3, 3),
        // white space everywhere, rooms out of order, a brace inside a string
        " \n{ \"next_batch\" : \"s\" , \"rooms\" : { \"join\" : { \"!b:x\" : { \"timeline\" : { \"events\" : [ " + event +
            " ] } } , \"!a:x\" : { } } } } \n",
        // a room given twice: the later one counts, as in a parsed object
        "{\"next_batch\":\"s\",\"rooms\":{\"join\":{\"!a:x\":{\"timeline\":{\"events\":[]}},\"!a:x\":{\"timeline\":{\"events\":[" +
            event + "]}}}}}",
        // escaped keys, a room that is not an object, sections of the wrong kind
        R"({"next_batch":"s","rooms":{"join":{"!r\u006fom:x":{},"!n:x":5,"!\u00e9:x":{}},"invite":[],"leave":"no","knock":{}}})",
        R"({"rooms":5,"next_batch":"s","account_data":{"events":[{"type":"m.direct","content":{}}]}})",
        R"({"next_batch":"a","next_batch":"b","rooms":{"join":{}},"rooms":{"join":{"!late:x":{}}}})",
        R"({"next_batch":"s","rooms":{"invite":{"!i:x":{"invite_state":{"events":[{"type":"m.room.member","state_key":"@me:x","sender":"@b:x","content":{"membership":"invite"}}]}}},"leave":{"!l:x":{"timeline":{"events":[]}}}},"device_one_time_keys_count":{"signed_curve25519":7},"device_lists":{"changed":["@b:x"]},"to_device":{"events":[{"type":"m.dummy","content":{}}]}})",
        R"({"next_batch":"s","rooms":{"join":{}},"x":[[{"]":"["}],-1.5e3,true,null]})",
    };
    for (const auto &body : bodies) {
        SCOPED_TRACE(body.left(120).constData());
        EXPECT_NO_THROW(jsonObjectMembers(body, 0, body.size()));
        const auto whole = SyncResponse::fromJson(QJsonDocument::fromJson(body).object());
        EXPECT_EQ(summary(SyncResponse::parse(body)), summary(whole));
    }
}

// Text that is not JSON is refused with the whole parser's reason, wherever
// the fault lies (the answer's frame, a room, a section not read).
// (Text that is JSON but not UTF-8, or nested too deep, is read around:
// SyncResponseTest.)
TEST(JsonMembersTest, TextThatIsNotJsonIsRefusedWherever)
{
    const QList<QByteArray> bodies{
        R"({"next_batch":"s","rooms":{"join":{"!a:x":{"timeline":{"events":[}}}}})",
        R"({"next_batch":"s","rooms":{"join":{"!a:x":{}},}})",
        R"({"next_batch":"s","rooms":{"join":{"!a:x":{"state":{"events":[1 2]}}}}})",
        R"({"next_batch":"s","rooms":{"knock":{"!a:x":{]}}})",
        R"({"next_batch":"s","rooms":{"join":{}}} {})",
        R"({"next_batch":"s","rooms":{"join":{"!a:x" {}}}})",
        R"({"next_batch":"s" "rooms":{}})",
        R"({"next_batch":"s","x":"unterminated})",
        R"({"next_batch":"s","x":tru})",
        R"({"next_batch":"s","x":})",
    };
    for (const auto &body : bodies) {
        SCOPED_TRACE(body.constData());
        try {
            SyncResponse::parse(body);
            ADD_FAILURE() << "accepted";
        } catch (const MatrixException &e) {
            EXPECT_EQ(e.kind(), MatrixException::Kind::BadResponse);
            EXPECT_TRUE(e.toString().contains(QLatin1String("malformed JSON answer"))) << e.toString().toStdString();
        }
    }
}

TEST(JsonMembersTest, MembersAreFoundWithTheirValuesWithoutReadingThem)
{
    const QByteArray text = R"( {"a" : [1, {"b": "}"}] ,"c\"d":"x\\" , "e":{} } )";
    const auto members = jsonObjectMembers(text, 0, text.size());
    ASSERT_EQ(members.size(), 3u);
    const auto valueText = [&text](const JsonMemberSpan &member) { return text.mid(member.begin, member.end - member.begin); };
    EXPECT_EQ(members[0].key, "a");
    EXPECT_EQ(valueText(members[0]), R"([1, {"b": "}"}])");
    EXPECT_EQ(members[1].key, "c\"d");
    EXPECT_EQ(valueText(members[1]), R"("x\\")");
    EXPECT_EQ(members[2].key, "e");
    EXPECT_TRUE(jsonIsObjectAt(text, members[2].begin, members[2].end));
    EXPECT_EQ(jsonValueAt(text, members[0].begin, members[0].end).toArray().size(), 2);
    EXPECT_EQ(jsonValueAt(text, members[1].begin, members[1].end).toString(), "x\\");
    for (const QByteArray bad : {"", "[]", "{", "{\"a\"}", "{\"a\":1,}", "{\"a\":1} x", "{\"a\":\"1}"})
        EXPECT_THROW(jsonObjectMembers(bad, 0, bad.size()), JsonMalformed) << bad.constData();
}

} // namespace
