// The program's texts for events, users and rooms, in English.

#include "EventBuilder.h"
#include "MatrixQueltLocalizations.h"
#include "S.h"
#include "SyncResponse.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace quelt;
using quelt::test::addMember;
using quelt::test::EventFields;
using quelt::test::makeEvent;
using quelt::test::stateEvent;

namespace {

const QString kMe = QStringLiteral("@me:example.org");

class MatrixTexts : public ::testing::Test {
protected:
    static void SetUpTestSuite() { S::load(QStringLiteral("en")); }
};

TEST_F(MatrixTexts, SentDonateBuildsTheSentenceFromTheKey)
{
    struct Case {
        const char *key;
        std::optional<QString> receiver;
        const char *expected;
    };
    const std::vector<Case> cases{
        {"donate_venom_VENOM_1.5_abcdef", std::nullopt, "Bob donate 1.5 VENOM"},
        {"donate_venom_VENOM_1.5_abcdef", QString("You"), "You received 1.5 VENOM from Bob"},
        {"donate", std::nullopt, "Bob donated"},
        {"donate", QString("Carol"), "Carol received donate from Bob"},
        {"donate_venom_VENOM_1.5", std::nullopt, "Bob donated"},
        {"donate_venom_VENOM_1.5_tx_extra", QString("Carol"), "Carol received donate from Bob"},
        {"\U0001F44D", std::nullopt, "Bob reacted with \U0001F44D"},
        {"\U0001F44D", QString("Carol"), "Bob reacted with \U0001F44D"},
        {"donating", std::nullopt, "Bob reacted with donating"},
        {"donate_", std::nullopt, "Bob donated"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MatrixQueltLocalizations::sentDonate(c.receiver, "Bob", QString::fromUtf8(c.key)),
                  QString::fromUtf8(c.expected))
            << c.key;
}

TEST_F(MatrixTexts, UserDisplayNames)
{
    EXPECT_EQ(MatrixQueltLocalizations::userDisplayName("@john_doe_:example.org", {}), "John Doe");
    EXPECT_EQ(MatrixQueltLocalizations::userDisplayName("@john__doe:example.org", {}), "John Doe");
    EXPECT_EQ(MatrixQueltLocalizations::userDisplayName("@alice:example.org", "Alice W."), "Alice W.");
    EXPECT_EQ(MatrixQueltLocalizations::userDisplayName("@alice:example.org", {}, false), "Unknown user");
    EXPECT_EQ(MatrixQueltLocalizations::userDisplayName({}, {}), "Unknown user");
    EXPECT_EQ(MatrixQueltLocalizations::voiceMessage("Bob", "0:12"), "Voice message");
}

TEST_F(MatrixTexts, EventBodies)
{
    matrix::Room room("!room:example.org");
    addMember(room, "@bob:example.org", "join", "Bob");
    addMember(room, kMe, "join", "Me");
    const auto member = [](QJsonObject content, QJsonObject prev, QString target, QString sender) {
        return makeEvent({.type = "m.room.member", .content = content, .sender = sender, .stateKey = target,
                          .unsignedData = prev.isEmpty() ? QJsonObject{} : QJsonObject{{"prev_content", prev}}});
    };
    const QJsonObject join{{"membership", "join"}};
    const QJsonObject invite{{"membership", "invite"}};
    const QJsonObject leave{{"membership", "leave"}};
    struct Case {
        const char *name;
        matrix::MatrixEvent event;
        const char *expected;
    };
    const std::vector<Case> cases{
        {"image", quelt::test::message("a.png", "@bob:example.org", "m.image"), "Bob sent a picture"},
        {"voice", makeEvent({.content = {{"msgtype", "m.audio"}, {"body", "v"}, {"org.matrix.msc3245.voice", QJsonObject{}}}}), "Voice message"},
        {"audio", quelt::test::message("a.ogg", "@bob:example.org", "m.audio"), "Bob sent an audio"},
        {"emote", quelt::test::message("waves", "@bob:example.org", "m.emote"), "* Bob waves"},
        {"text", quelt::test::message("hello"), "hello"},
        {"undecryptable", makeEvent({.content = {{"msgtype", "m.bad.encrypted"}, {"body", "The sender has not sent us the session key."}}}),
         "Could not decrypt message: This device has not received the key to this message yet."},
        {"undecryptable, other reason", makeEvent({.content = {{"msgtype", "m.bad.encrypted"}, {"body", "Odd"}}}), "Could not decrypt message: Odd"},
        {"reaction", makeEvent({.type = "m.reaction", .content = {{"m.relates_to", QJsonObject{{"rel_type", "m.annotation"}, {"event_id", "$x"}, {"key", "ok"}}}}}),
         "Bob reacted with ok"},
        {"donation", makeEvent({.type = "m.reaction", .content = {{"m.relates_to", QJsonObject{{"key", "donate_venom_VENOM_2_tx"}}}}}),
         "Bob donate 2 VENOM"},
        {"call invite", makeEvent({.type = "m.call.invite"}), "Bob invite to call"},
        {"our own voice call", makeEvent({.type = "m.call.invite", .sender = kMe}), "Started Voice Call"},
        {"our own video call",
         makeEvent({.type = "m.call.invite",
                    .content = {{"offer", QJsonObject{{"type", "offer"}, {"sdp", "v=0\r\nm=audio 9 UDP 0\r\nm=video 9 UDP 96\r\n"}}}},
                    .sender = kMe}),
         "Started Video Call"},
        {"a refused call", makeEvent({.type = "m.call.reject"}), "Call Rejected"},
        {"call answer", makeEvent({.type = "m.call.answer"}), "Answered the call"},
        {"room name", makeEvent({.type = "m.room.name", .content = {{"name", "Lobby"}}, .stateKey = ""}), "Bob changed the chat name to Lobby"},
        {"join rule", makeEvent({.type = "m.room.join_rules", .content = {{"join_rule", "public"}}, .stateKey = ""}), "Bob changed the join rules to Anyone can join"},
        {"join rule spelled by name", makeEvent({.type = "m.room.join_rules", .content = {{"join_rule", "knock_restricted"}}, .stateKey = ""}),
         "Bob changed the join rules to knockRestricted"},
        {"unknown join rule", makeEvent({.type = "m.room.join_rules", .content = {{"join_rule", "odd"}}, .stateKey = ""}), "Bob changed the join rules"},
        {"history", makeEvent({.type = "m.room.history_visibility", .content = {{"history_visibility", "shared"}}, .stateKey = ""}),
         "Bob changed the history visibility to Visible for all participants"},
        {"pins", makeEvent({.type = "m.room.pinned_events", .stateKey = ""}), "Pinned messages was changed"},
        {"group call", makeEvent({.type = "com.famedly.call.member", .stateKey = "@bob:example.org"}), "Group call"},
        {"unknown", makeEvent({.type = "org.example.thing"}), "Unknown event org.example.thing"},
        {"redacted", makeEvent({.unsignedData = {{"redacted_because", QJsonObject{}}}}), "Message removed"},
        {"joined", member(join, {}, "@bob:example.org", "@bob:example.org"), "Bob joined the chat"},
        {"you joined", member(join, {}, kMe, kMe), "You joined the chat"},
        {"accepted", member(join, invite, "@bob:example.org", "@bob:example.org"), "Bob accepted the invitation"},
        {"renamed", member({{"membership", "join"}, {"displayname", "Bobby"}}, {{"membership", "join"}, {"displayname", "Bob"}}, "@bob:example.org", "@bob:example.org"),
         "Bob changed the displayname to Bobby"},
        {"you invited", member(invite, {}, "@bob:example.org", kMe), "You invited Bob"},
        {"invited you", member(invite, {}, kMe, "@bob:example.org"), "You have been invited by Bob"},
        {"rejected", member(leave, invite, "@bob:example.org", "@bob:example.org"), "Bob rejected the invitation"},
        {"withdrawn by you", member(leave, invite, "@bob:example.org", kMe), "You have withdrawn the invitation for Bob"},
        {"left", member(leave, join, "@bob:example.org", "@bob:example.org"), "Bob left the chat"},
        {"kicked by you", member(leave, join, "@bob:example.org", kMe), "You kicked Bob"},
        {"banned", member({{"membership", "ban"}}, join, kMe, "@bob:example.org"), "Bob banned Me"},
        {"unbanned", member(leave, {{"membership", "ban"}}, kMe, "@bob:example.org"), "Bob unbanned Me"},
        {"unknown target", member(join, {}, "@zed_x:example.org", "@zed_x:example.org"), "Zed X joined the chat"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MatrixQueltLocalizations::eventBody(c.event, &room, kMe), QString::fromUtf8(c.expected)) << c.name;
}

// What a list puts before an event's text: nothing when the text names who
// did it already, so no row reads "You: Me reacted with 👍".
TEST_F(MatrixTexts, BodiesThatNameTheirSender)
{
    matrix::Room room("!room:example.org");
    addMember(room, "@bob:example.org", "join", "Bob");
    addMember(room, kMe, "join", "Me");
    struct Case {
        const char *name;
        matrix::MatrixEvent event;
        bool namesSender;
    };
    const auto reaction = [](QString sender) {
        return makeEvent({.type = "m.reaction",
                          .content = {{"m.relates_to", QJsonObject{{"rel_type", "m.annotation"}, {"event_id", "$x"}, {"key", "👍"}}}},
                          .sender = sender});
    };
    const std::vector<Case> cases{
        {"text", quelt::test::message("hello"), false},
        {"notice", quelt::test::message("beep", "@bob:example.org", "m.notice"), false},
        {"voice message", makeEvent({.content = {{"msgtype", "m.audio"}, {"body", "v"}, {"org.matrix.msc3245.voice", QJsonObject{}}}}), false},
        {"undecryptable", makeEvent({.content = {{"msgtype", "m.bad.encrypted"}, {"body", "Odd"}}}), false},
        {"still encrypted", makeEvent({.type = "m.room.encrypted", .content = {{"algorithm", "m.megolm.v1.aes-sha2"}}}), false},
        {"redacted", makeEvent({.unsignedData = {{"redacted_because", QJsonObject{}}}}), false},
        {"pins", makeEvent({.type = "m.room.pinned_events", .stateKey = ""}), false},
        {"our own call", makeEvent({.type = "m.call.invite", .sender = kMe}), false},
        {"call answer", makeEvent({.type = "m.call.answer"}), false},
        {"unknown", makeEvent({.type = "org.example.thing"}), false},
        {"emote", quelt::test::message("waves", "@bob:example.org", "m.emote"), true},
        {"picture", quelt::test::message("a.png", "@bob:example.org", "m.image"), true},
        {"audio", quelt::test::message("a.ogg", "@bob:example.org", "m.audio"), true},
        {"own reaction", reaction(kMe), true},
        {"another's reaction", reaction("@bob:example.org"), true},
        {"another's call", makeEvent({.type = "m.call.invite"}), true},
        {"room name", makeEvent({.type = "m.room.name", .content = {{"name", "Lobby"}}, .stateKey = ""}), true},
        {"joined", makeEvent({.type = "m.room.member", .content = {{"membership", "join"}}, .sender = kMe, .stateKey = kMe}), true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(MatrixQueltLocalizations::bodyNamesSender(c.event, kMe), c.namesSender) << c.name;
        // Where it says so, the sender's name is in the text.
        if (c.namesSender && c.event.sender == kMe && c.event.type != QLatin1String("m.room.member")) {
            EXPECT_TRUE(MatrixQueltLocalizations::eventBody(c.event, &room, kMe).contains("Me")) << c.name;
        }
    }
}

TEST_F(MatrixTexts, BodyOptions)
{
    matrix::Room room("!room:example.org");
    addMember(room, "@bob:example.org", "join", "Bob");
    MatrixQueltLocalizations::BodyOptions prefixed;
    prefixed.withSenderName = true;
    EXPECT_EQ(MatrixQueltLocalizations::eventBody(quelt::test::message("hi"), &room, kMe, prefixed), "Bob: hi");
    EXPECT_EQ(MatrixQueltLocalizations::eventBody(quelt::test::message("hi", kMe), &room, kMe, prefixed), "You: hi");
    EXPECT_EQ(MatrixQueltLocalizations::eventBody(quelt::test::message("a", "@bob:example.org", "m.image"), &room, kMe, prefixed),
              "Bob sent a picture");
    EXPECT_EQ(MatrixQueltLocalizations::eventBody(quelt::test::message("waves", "@bob:example.org", "m.emote"), &room, kMe, prefixed),
              "* Bob waves");

    MatrixQueltLocalizations::BodyOptions unsynced;
    unsynced.synced = false;
    EXPECT_EQ(MatrixQueltLocalizations::eventBody(makeEvent({.unsignedData = {{"redacted_because", QJsonObject{}}}}), &room, kMe, unsynced),
              "Cancelled sending message");

    MatrixQueltLocalizations::BodyOptions noCrypto;
    noCrypto.encryptionEnabled = false;
    const auto encryption = makeEvent({.type = "m.room.encryption", .content = {{"algorithm", "m.megolm.v1.aes-sha2"}}, .stateKey = ""});
    EXPECT_EQ(MatrixQueltLocalizations::eventBody(encryption, &room, kMe, noCrypto),
              "Bob activated end to end encryption. Need pantalaimon");
    EXPECT_EQ(MatrixQueltLocalizations::eventBody(encryption, &room, kMe), "Bob activated end to end encryption");
}

TEST_F(MatrixTexts, TextsFollowTheLanguageExceptTheVoiceMessage)
{
    struct Restore {
        ~Restore() { S::load(QStringLiteral("en")); }
    } restore;
    S::load(QStringLiteral("de"));
    matrix::Room room("!room:example.org");
    addMember(room, "@bob:example.org", "join", "Bob");
    EXPECT_EQ(MatrixQueltLocalizations::eventBody(quelt::test::message("a.png", "@bob:example.org", "m.image"), &room, kMe),
              "Bob hat ein Bild gesendet");
    const auto voice = makeEvent({.content = {{"msgtype", "m.audio"}, {"body", "v"}, {"org.matrix.msc3245.voice", QJsonObject{}}}});
    EXPECT_EQ(MatrixQueltLocalizations::eventBody(voice, &room, kMe), "Voice message");
}

// The notice the client shows for an event it could not read is said in the
// reader's language; a sender's own notice with the same words stays theirs.
TEST_F(MatrixTexts, TheUnreadableEventNoticeFollowsTheLanguage)
{
    struct Restore {
        ~Restore() { S::load(QStringLiteral("en")); }
    } restore;
    const QJsonObject notice{{"msgtype", "m.notice"}, {"body", matrix::SyncResponse::unreadableEventText()}};
    const auto standIn = makeEvent({.content = notice, .sender = "@bob:example.org",
                                    .unsignedData = {{matrix::SyncResponse::unreadableEventMark(), true}}});
    const auto written = makeEvent({.content = notice, .sender = "@bob:example.org"});
    matrix::Room room("!room:example.org");
    addMember(room, "@bob:example.org", "join", "Bob");
    const struct {
        const char *language;
        const char *expected;
    } cases[] = {
        {"en", "This event cannot be read."},
        {"de", "Dieses Ereignis kann nicht gelesen werden."},
        {"ru", "Это событие невозможно прочитать."},
        {"sr", "Овај догађај не може да се прочита."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.language);
        S::load(QString::fromLatin1(c.language));
        EXPECT_EQ(MatrixQueltLocalizations::eventBody(standIn, &room, kMe), QString::fromUtf8(c.expected));
        MatrixQueltLocalizations::BodyOptions withSender;
        withSender.withSenderName = true;
        EXPECT_EQ(MatrixQueltLocalizations::eventBody(standIn, &room, kMe, withSender),
                  "Bob: " + QString::fromUtf8(c.expected));
        EXPECT_EQ(MatrixQueltLocalizations::eventBody(written, &room, kMe), matrix::SyncResponse::unreadableEventText());
    }
}

// Room names: name, alias, heroes, and the fallbacks without heroes.
class RoomNames : public MatrixTexts {
protected:
    matrix::Room room{"!room:example.org"};

    void heroes(QStringList ids) { room.setSummary({ids, std::nullopt, std::nullopt}); }
    void counts(qint64 joined, qint64 invited) { room.setSummary({room.summary().heroes, joined, invited}); }
};

TEST_F(RoomNames, NameThenAliasThenHeroes)
{
    addMember(room, "@alice:example.org", "join", "Alice");
    addMember(room, "@carol_b:example.org", "join");
    heroes({"@alice:example.org", kMe, "", "@carol_b:example.org"});
    EXPECT_EQ(MatrixQueltLocalizations::roomDisplayName(room, kMe, {}), "Group with Alice, Carol B");
    EXPECT_EQ(MatrixQueltLocalizations::roomDisplayName(room, kMe, "@alice:example.org"), "Alice, Carol B");
    room.setState(stateEvent("m.room.canonical_alias", "", {{"alias", "#lobby:example.org"}}));
    EXPECT_EQ(MatrixQueltLocalizations::roomDisplayName(room, kMe, {}), "lobby");
    room.setState(stateEvent("m.room.name", "", {{"name", "The Lobby"}}));
    EXPECT_EQ(MatrixQueltLocalizations::roomDisplayName(room, kMe, {}), "The Lobby");
    room.setState(stateEvent("m.room.name", "", {{"name", ""}}));
    EXPECT_EQ(MatrixQueltLocalizations::roomDisplayName(room, kMe, {}), "lobby");
}

TEST_F(RoomNames, DirectChats)
{
    addMember(room, "@alice:example.org", "join", "Alice");
    // No heroes: the partner stands in for them.
    EXPECT_EQ(MatrixQueltLocalizations::roomDisplayName(room, kMe, "@alice:example.org"), "Alice");
    // The partner has left and only the user remains.
    addMember(room, "@alice:example.org", "leave", "Alice");
    counts(1, 0);
    EXPECT_EQ(MatrixQueltLocalizations::roomDisplayName(room, kMe, "@alice:example.org"), "Empty chat (was Alice)");
    counts(1, 1);
    EXPECT_EQ(MatrixQueltLocalizations::roomDisplayName(room, kMe, "@alice:example.org"), "Alice");
}

TEST_F(RoomNames, WithoutHeroes)
{
    EXPECT_EQ(MatrixQueltLocalizations::roomDisplayName(room, kMe, {}), "Empty chat");
    room.setMembership("invite");
    addMember(room, kMe, "invite", {}, "@dan_the_man:example.org");
    EXPECT_EQ(MatrixQueltLocalizations::roomDisplayName(room, kMe, {}), "Invited by Dan The Man");
    addMember(room, "@dan_the_man:example.org", "join", "Dan");
    EXPECT_EQ(MatrixQueltLocalizations::roomDisplayName(room, kMe, {}), "Invited by Dan");

    matrix::Room left("!left:example.org");
    left.setMembership("leave");
    addMember(left, "@alice:example.org", "join", "Alice");
    EXPECT_EQ(MatrixQueltLocalizations::roomDisplayName(left, kMe, {}), "Empty chat");
    left.setSummary({QStringList{}, std::nullopt, std::nullopt});
    // A left direct chat: heroes come from the partner, so the names rule applies.
    EXPECT_EQ(MatrixQueltLocalizations::roomDisplayName(left, kMe, "@alice:example.org"), "Alice");
}

} // namespace
