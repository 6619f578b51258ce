// Reading call event contents from a peer: what is accepted and what makes
// an event unreadable.

#include "CallEvents.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace quelt::matrix::voip;

namespace {

// Text that is not a JSON object gives an empty object, so a mistyped row would read as an event
// without a call id.
QJsonObject parse(const char *text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }

// content is a plain pointer: it has to refer to a literal or to a string that outlives the test
// run.
struct ReadCase {
    const char *name;
    QString type;
    const char *content;
    bool readable;
};

class CallEventsRead : public ::testing::TestWithParam<ReadCase> {};

// Runs once per row of kCases. The reader's error text goes into the message, so an unexpected
// refusal can name its cause.
TEST_P(CallEventsRead, AcceptsOnlyWellTypedContents)
{
    const auto &c = GetParam();
    QString error;
    const auto read = readCallContent(c.type, parse(c.content), &error);
    EXPECT_EQ(read.has_value(), c.readable) << c.name << " " << error.toStdString();
}

// In the raw string \r\n stays as JSON escapes; the JSON parser turns them into real line ends.
const char *kOffer = R"("offer":{"type":"offer","sdp":"v=0\r\nm=audio 9 X 0\r\n"})";

// Puts the members in rest beside a valid offer, so the invites below differ only in those. rest
// carries no outer braces and no comma at its ends.
std::string invite(const std::string &rest) { return std::string("{") + kOffer + "," + rest + "}"; }

const std::string kInviteOk = invite(R"("call_id":"c1","party_id":"p1","version":"1","lifetime":90000)");
// Version 0, written as a number, may leave out party_id; kInviteNoParty does the same with
// version "1" and is refused.
const std::string kInviteV0 = invite(R"("call_id":"c1","version":0,"lifetime":90000)");
const std::string kInviteV1Number = invite(R"("call_id":"c1","party_id":"p","version":1,"lifetime":1)");
const std::string kInviteNoParty = invite(R"("call_id":"c1","version":"1","lifetime":90000)");
// 1 is accepted as a number and as text, but true is not taken for 1.
const std::string kInviteBoolVersion = invite(R"("call_id":"c1","party_id":"p","version":true,"lifetime":9)");
// The blank inside the call id is the only fault here.
const std::string kInviteBadId = invite(R"("call_id":"c 1","party_id":"p","version":"1","lifetime":9)");
const std::string kInviteNegLife = invite(R"("call_id":"c1","party_id":"p","version":"1","lifetime":-1)");
const std::string kInviteStrLife = invite(R"("call_id":"c1","party_id":"p","version":"1","lifetime":"9")");
const std::string kInviteNumInvitee = invite(R"("call_id":"c1","party_id":"p","version":"1","lifetime":9,"invitee":5)");
// One wrong value deep in the metadata makes the whole invite unreadable, rather than just
// dropping the metadata.
const std::string kInviteBadMeta =
    invite(R"("call_id":"c1","party_id":"p","version":"1","lifetime":9,"sdp_stream_metadata":{"s":{"purpose":1}})");
const std::string kInviteMeta = invite(
    R"("call_id":"c1","party_id":"p","version":"1","lifetime":9,"sdp_stream_metadata":{"s":{"purpose":"m.usermedia","audio_muted":true}})");

// The c_str() pointers refer to the constants above, which are built first because they stand
// earlier in this file, and live until the program ends. A new content string therefore has to be
// defined before the table. Some rows mark fine lines: an empty candidate text is accepted but an
// empty candidate list is not, a hangup may lack a reason but not give an object, and a
// negotiation takes an answer but not a pranswer.
const ReadCase kCases[] = {
    {"invite", type::kInvite, kInviteOk.c_str(), true},
    {"version 0 without a party", type::kInvite, kInviteV0.c_str(), true},
    {"numeric version 1", type::kInvite, kInviteV1Number.c_str(), true},
    {"version 1 without a party", type::kInvite, kInviteNoParty.c_str(), false},
    {"boolean version", type::kInvite, kInviteBoolVersion.c_str(), false},
    {"call id outside the grammar", type::kInvite, kInviteBadId.c_str(), false},
    {"negative lifetime", type::kInvite, kInviteNegLife.c_str(), false},
    {"lifetime as text", type::kInvite, kInviteStrLife.c_str(), false},
    {"invitee as a number", type::kInvite, kInviteNumInvitee.c_str(), false},
    {"metadata purpose as a number", type::kInvite, kInviteBadMeta.c_str(), false},
    {"metadata", type::kInvite, kInviteMeta.c_str(), true},
    {"offer of answer type", type::kInvite,
     R"({"call_id":"c","party_id":"p","version":"1","lifetime":9,"offer":{"type":"answer","sdp":"v=0"}})", false},
    {"offer without sdp", type::kInvite,
     R"({"call_id":"c","party_id":"p","version":"1","lifetime":9,"offer":{"type":"offer"}})", false},
    {"answer", type::kAnswer, R"({"call_id":"c","party_id":"p","version":"1","answer":{"type":"answer","sdp":"v=0"}})",
     true},
    {"answer as text", type::kAnswer, R"({"call_id":"c","party_id":"p","version":"1","answer":"v=0"})", false},
    {"candidates", type::kCandidates,
     R"({"call_id":"c","party_id":"p","version":"1","candidates":[{"candidate":"candidate:1 1 UDP 1 1.2.3.4 5 typ host","sdpMid":"0","sdpMLineIndex":0},{"candidate":""}]})",
     true},
    {"candidates empty", type::kCandidates, R"({"call_id":"c","party_id":"p","version":"1","candidates":[]})", false},
    {"candidate index as text", type::kCandidates,
     R"({"call_id":"c","party_id":"p","version":"1","candidates":[{"candidate":"x","sdpMLineIndex":"0"}]})", false},
    {"candidate index fractional", type::kCandidates,
     R"({"call_id":"c","party_id":"p","version":"1","candidates":[{"candidate":"x","sdpMLineIndex":0.5}]})", false},
    {"candidate as a number", type::kCandidates,
     R"({"call_id":"c","party_id":"p","version":"1","candidates":[{"candidate":7}]})", false},
    {"select answer", type::kSelectAnswer, R"({"call_id":"c","party_id":"p","version":"1","selected_party_id":"q"})",
     true},
    {"select answer without choice", type::kSelectAnswer, R"({"call_id":"c","party_id":"p","version":"1"})", false},
    {"reject", type::kReject, R"({"call_id":"c","party_id":"p","version":"1"})", true},
    {"hangup", type::kHangup, R"({"call_id":"c","party_id":"p","version":"1","reason":"user_hangup"})", true},
    {"hangup without reason", type::kHangup, R"({"call_id":"c","party_id":"p","version":"1"})", true},
    {"hangup reason as object", type::kHangup, R"({"call_id":"c","party_id":"p","version":"1","reason":{}})", false},
    {"negotiate answer", type::kNegotiate,
     R"({"call_id":"c","party_id":"p","version":"1","lifetime":9,"description":{"type":"answer","sdp":"v=0"}})",
     true},
    {"negotiate of a third type", type::kNegotiate,
     R"({"call_id":"c","party_id":"p","version":"1","lifetime":9,"description":{"type":"pranswer","sdp":"v=0"}})",
     false},
    {"metadata changed", type::kMetadataChanged,
     R"({"call_id":"c","party_id":"p","version":"1","sdp_stream_metadata":{"s":{"purpose":"m.usermedia","video_muted":true}}})",
     true},
    {"metadata changed without metadata", type::kMetadataChanged, R"({"call_id":"c","party_id":"p","version":"1"})",
     false},
    {"call id missing", type::kHangup, R"({"party_id":"p","version":"1"})", false},
    {"unknown type", QStringLiteral("m.call.unknown"), R"({"call_id":"c","party_id":"p","version":"1"})", false},
};

// Makes one test of each row, so a failing row does not hide the others.
INSTANTIATE_TEST_SUITE_P(Table, CallEventsRead, ::testing::ValuesIn(kCases));

TEST(CallEvents, BoundsOnSizes)
{
    QJsonObject content = parse(kInviteOk.c_str());
    // 'a' is one byte in UTF-8, so this text is exactly one byte over the limit. It replaces the
    // valid offer, and the rest of the content stays readable.
    QJsonObject offer{{"type", "offer"}, {"sdp", QString(kMaxSdpBytes + 1, QLatin1Char('a'))}};
    content.insert("offer", offer);
    EXPECT_FALSE(readCallContent(type::kInvite, content));

    QJsonArray many;
    // The <= gives one candidate more than allowed; taking the last one away again lands exactly
    // on the limit, which is accepted.
    for (int i = 0; i <= kMaxCandidatesPerEvent; ++i)
        many.append(QJsonObject{{"candidate", "candidate:1 1 UDP 1 1.2.3.4 5 typ host"}});
    EXPECT_FALSE(readCallContent(type::kCandidates,
                                 QJsonObject{{"call_id", "c"}, {"party_id", "p"}, {"version", "1"}, {"candidates", many}}));
    many.removeLast();
    EXPECT_TRUE(readCallContent(type::kCandidates,
                                QJsonObject{{"call_id", "c"}, {"party_id", "p"}, {"version", "1"}, {"candidates", many}}));
    EXPECT_FALSE(isOpaqueId(QString(kMaxIdLength + 1, QLatin1Char('a'))));
    // Letters, digits and these four marks all belong to the id alphabet.
    EXPECT_TRUE(isOpaqueId(QStringLiteral("aZ09-._~")));
}

TEST(CallEvents, WrittenContentsReadBack)
{
    CallInvite invite;
    invite.callId = "c1";
    invite.partyId = "p1";
    invite.offer = {"offer", "v=0\r\nm=audio 9 X 0\r\nm=video 9 X 0\r\n"};
    invite.lifetimeMs = 90000;
    invite.invitee = "@bob:x";
    // The first flag is the audio mute, read back below.
    invite.metadata = StreamMetadataMap{{"s", StreamMetadata{"m.usermedia", true, false}}};
    const QJsonObject json = toJson(invite);
    EXPECT_EQ(json.value("version").toString(), "1");
    // eventTypeOf picks the type from the struct, so writing and reading agree without naming it
    // here.
    const auto back = readCallContent(eventTypeOf(invite), json);
    ASSERT_TRUE(back);
    // std::get throws if the reader returned another kind of content.
    const auto &read = std::get<CallInvite>(*back);
    EXPECT_EQ(read.invitee, "@bob:x");
    // No call type was set on the invite; it is worked out from the event, whose offer has an
    // m=video line.
    EXPECT_EQ(read.type(), CallType::Video);
    EXPECT_TRUE(read.metadata->value("s").audioMuted);
}

} // namespace
