// Gated rooms, the saved-messages room, unread paging, group calls and
// invite links.

#include "Await.h"
#include "EventBuilder.h"
#include "FakeRoomEventSource.h"
#include "MatrixRoomExtension.h"
#include "NoWalletException.h"

#include <QJsonArray>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quelt;
using quelt::test::addMember;
using quelt::test::FakeRoomEventSource;
using quelt::test::makeEvent;
using quelt::test::stateEvent;

namespace {

const QString kMe = QStringLiteral("@me:example.org");

QJsonObject validToken()
{
    return {{"token_address", "0:abc"}, {"blockchain", "venom"}, {"amount", "1500000000"}, {"amountStr", "1.5"},
            {"decimals", 9}, {"name", "Venom"}, {"symbol", "VENOM"}, {"iconUrl", QJsonValue::Null},
            {"token_link", "https://example.org/t"}, {"join_hint", QJsonValue::Null}};
}

TEST(GatedRooms, TokenRoomDataAcceptsOnlyWellTypedContent)
{
    const auto data = TokenRoomData::fromJson(validToken());
    EXPECT_EQ(data.blockchain, "venom");
    EXPECT_EQ(data.amountStr, "1.5");
    EXPECT_EQ(data.symbol, "VENOM");
    EXPECT_FALSE(data.iconUrl);
    EXPECT_EQ(data.tokenLink, "https://example.org/t");

    struct Change {
        const char *name;
        const char *key;
        QJsonValue value; // undefined: removed
    };
    const std::vector<Change> broken{
        {"fractional amount", "amount", "1.5"},
        {"amount as a number", "amount", 15},
        {"empty amount", "amount", ""},
        {"decimals as a text", "decimals", "9"},
        {"fractional decimals", "decimals", 9.5},
        {"missing token address", "token_address", QJsonValue::Undefined},
        {"missing symbol", "symbol", QJsonValue::Undefined},
        {"icon url as a number", "iconUrl", 3},
        {"join hint as an object", "join_hint", QJsonObject{}},
    };
    for (const auto &change : broken) {
        auto content = validToken();
        if (change.value.isUndefined())
            content.remove(change.key);
        else
            content.insert(change.key, change.value);
        EXPECT_THROW(TokenRoomData::fromJson(content), RoomDataFormatException) << change.name;
    }
    auto bigAmount = validToken();
    bigAmount.insert("amount", "123456789012345678901234567890");
    EXPECT_NO_THROW(TokenRoomData::fromJson(bigAmount));
}

TEST(GatedRooms, NftRoomData)
{
    const auto both = NftRoomData::fromJson({{"collection", "0:nft"}, {"join_hint", "Hold one"}});
    EXPECT_EQ(both.collection, "0:nft");
    EXPECT_EQ(both.joinHint, "Hold one");
    EXPECT_EQ(NftRoomData::fromJson({{"collection", "0:nft"}}).joinHint, "");
    EXPECT_EQ(NftRoomData::fromJson({{"collection", "0:nft"}, {"join_hint", 4}}).joinHint, "");
    try {
        NftRoomData::fromJson({{"collection", 12}});
        FAIL() << "a numeric collection was accepted";
    } catch (const RoomDataFormatException &e) {
        EXPECT_STREQ(e.what(), "Invalid NFT room event format");
    }
    EXPECT_STREQ(NoWalletException().what(), "No connected wallet");
}

TEST(GatedRooms, RoomGettersReadTheCurrentState)
{
    matrix::Room room("!r:example.org");
    EXPECT_FALSE(MatrixRoomExtension::isTokenRoom(room));
    EXPECT_FALSE(MatrixRoomExtension::isNftRoom(room));
    room.setState(stateEvent("chat.quelt.room.token", "", validToken()));
    room.setState(stateEvent("chat.quelt.nft", "", {{"collection", "0:nft"}}));
    EXPECT_TRUE(MatrixRoomExtension::isTokenRoom(room));
    EXPECT_TRUE(MatrixRoomExtension::isNftRoom(room));
    auto fractional = validToken();
    fractional.insert("amount", "0.5");
    room.setState(stateEvent("chat.quelt.room.token", "", fractional));
    room.setState(stateEvent("chat.quelt.nft", "", {{"collection", 1}}));
    EXPECT_FALSE(MatrixRoomExtension::isTokenRoom(room));
    EXPECT_FALSE(MatrixRoomExtension::isNftRoom(room));
    // Only the empty state key counts.
    room.setState(stateEvent("chat.quelt.nft", "other", {{"collection", "0:nft"}}));
    EXPECT_FALSE(MatrixRoomExtension::isNftRoom(room));
}

TEST(SavedMessages, FavouriteDirectChatWithOneself)
{
    matrix::Room room("!r:example.org");
    EXPECT_FALSE(MatrixRoomExtension::isSavedMessages(room, kMe, kMe)) << "not a favourite";
    room.setAccountData("m.tag", {{"tags", QJsonObject{{"m.favourite", QJsonObject{}}}}});
    EXPECT_TRUE(MatrixRoomExtension::isSavedMessages(room, kMe, kMe));
    EXPECT_FALSE(MatrixRoomExtension::isSavedMessages(room, kMe, "@bob:example.org"));
    EXPECT_FALSE(MatrixRoomExtension::isSavedMessages(room, kMe, {}));
}

// Unread paging over scripted pages.
class UnreadMessages : public ::testing::Test {
protected:
    static matrix::MatrixEvent ev(const QString &id, const QString &type = "m.room.message")
    {
        return makeEvent({.type = type, .content = {{"msgtype", "m.text"}, {"body", id}}, .eventId = id});
    }
    static MessagesPage page(QList<matrix::MatrixEvent> chunk, std::optional<QString> end)
    {
        return MessagesPage{std::move(chunk), "s", std::move(end)};
    }
    static QStringList ids(const QList<matrix::MatrixEvent> &events)
    {
        QStringList out;
        for (const auto &e : events)
            out << e.eventId;
        return out;
    }
    QList<matrix::MatrixEvent> run(qint64 count)
    {
        room.setCounts(count, 0);
        return quelt::test::await(MatrixRoomExtension::unreadMessages(room, source));
    }
    matrix::Room room{"!r:example.org"};
    FakeRoomEventSource source;
};

TEST_F(UnreadMessages, PagesBackUntilEnoughVisibleEvents)
{
    source.pages = {page({ev("$5"), ev("$q", "ever.room.quota"), ev("$4")}, "t1"),
                    page({ev("$r", "m.room.redaction"), ev("$3"), ev("$2")}, "t2"),
                    page({ev("$1")}, "t3")};
    EXPECT_EQ(ids(run(3)), (QStringList{"$5", "$4", "$3"}));
    ASSERT_EQ(source.messagesCalls.size(), 2);
    EXPECT_FALSE(source.messagesCalls[0].from);
    EXPECT_EQ(source.messagesCalls[1].from, "t1");
    for (const auto &call : source.messagesCalls) {
        EXPECT_EQ(call.roomId, "!r:example.org");
        EXPECT_EQ(call.dir, "b");
        EXPECT_EQ(call.filter, R"({"unread_thread_notifications":true})");
    }
}

TEST_F(UnreadMessages, StopsWhenAPageAddsNothingOrHistoryEnds)
{
    EXPECT_TRUE(run(0).isEmpty());
    EXPECT_TRUE(source.messagesCalls.isEmpty()) << "no request without unread messages";

    source.pages = {page({ev("$c1", "m.call.candidates"), ev("$q", "ever.room.quota")}, "t1"), page({ev("$1")}, "t2")};
    EXPECT_TRUE(run(3).isEmpty());
    EXPECT_EQ(source.messagesCalls.size(), 1);

    source.messagesCalls.clear();
    source.pages = {page({ev("$2"), ev("$1")}, std::nullopt)};
    EXPECT_EQ(ids(run(5)), (QStringList{"$2", "$1"}));
    EXPECT_EQ(source.messagesCalls.size(), 1) << "the start of history is not asked for again";

    source.messagesCalls.clear();
    source.pages = {page({}, "t1")};
    EXPECT_TRUE(run(2).isEmpty());
}

TEST(GroupCalls, EventsOldestFirstAndTheCallsOrigin)
{
    const auto member = [](QString user, qint64 ts, QString id, QString call, QString replaces = {}) {
        QJsonObject unsignedData;
        if (!replaces.isEmpty())
            unsignedData.insert("replaces_state", replaces);
        return makeEvent({.type = "com.famedly.call.member",
                          .content = {{"memberships", QJsonArray{QJsonObject{{"call_id", call}}}}},
                          .sender = user, .ts = ts, .eventId = id, .stateKey = user, .unsignedData = unsignedData});
    };
    matrix::Room room("!r:example.org");
    room.setState(member("@a:example.org", 300, "$a3", "C", "$a2"));
    room.setState(member("@b:example.org", 200, "$b2", "C", "$b1"));
    room.setState(member("@c:example.org", 100, "$c1", "D"));
    const auto all = MatrixRoomExtension::getGroupCallEvents(room);
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all[0].eventId, "$c1");
    EXPECT_EQ(all[2].eventId, "$a3");

    FakeRoomEventSource source;
    source.events.insert("$a2", member("@a:example.org", 50, "$a2", "C", "$a1"));
    source.events.insert("$a1", member("@a:example.org", 40, "$a1", "OTHER"));
    source.events.insert("$b1", member("@b:example.org", 60, "$b1", "C"));
    const auto start = quelt::test::await(MatrixRoomExtension::getStartGroupCallEvent(room, "C", source));
    ASSERT_TRUE(start);
    EXPECT_EQ(start->eventId, "$a2") << "the chain stops before an event of another call";
    EXPECT_FALSE(quelt::test::await(MatrixRoomExtension::getStartGroupCallEvent(room, "Z", source)));
}

// Invite links: alias, or room id with "via" servers; the rooms below are
// of the server the web invite page is served for.
class InviteLinks : public ::testing::Test {
protected:
    InviteLinks() { links.webInviteAddress = QStringLiteral("https://app.one.org/#/"); }
    static void setLevels(matrix::Room &room, QJsonObject users, int usersDefault = 0)
    {
        room.setState(stateEvent("m.room.power_levels", "", {{"users", users}, {"users_default", usersDefault}}));
    }
    LinkSettings links;
};

TEST_F(InviteLinks, AliasWinsOverVia)
{
    matrix::Room room("!abc:one.org");
    room.setState(stateEvent("m.room.canonical_alias", "", {{"alias", "#lobby:one.org"}}));
    EXPECT_EQ(MatrixRoomExtension::getRoomInviteLink(room, links), "https://app.one.org/#/#lobby:one.org");
}

TEST_F(InviteLinks, ViaServers)
{
    struct Case {
        const char *name;
        QList<QPair<QString, QString>> members; // user id, membership
        QJsonObject levels;
        const char *expectedQuery;
    };
    const std::vector<Case> cases{
        {"one server", {{"@a:one.org", "join"}, {"@b:one.org", "join"}}, {{"@a:one.org", 100}}, "?via=one.org"},
        {"power user on a fourth server",
         {{"@p:four.org", "join"}, {"@a:one.org", "join"}, {"@b:one.org", "join"}, {"@c:one.org", "join"},
          {"@d:two.org", "join"}, {"@e:two.org", "join"}, {"@f:three.org", "invite"}},
         {{"@p:four.org", 100}},
         "?via=four.org&via=one.org"},
        {"no power user", {{"@a:one.org", "join"}, {"@b:two.org", "join"}, {"@c:two.org", "join"}}, {}, "?via=two.org&via=one.org"},
        {"left members do not count", {{"@a:one.org", "join"}, {"@b:two.org", "leave"}, {"@c:two.org", "ban"}}, {}, "?via=one.org"},
        {"ties keep first-seen order", {{"@a:one.org", "join"}, {"@b:two.org", "knock"}}, {}, "?via=two.org&via=one.org"},
        {"highest power among equals is the later one",
         {{"@a:one.org", "join"}, {"@b:two.org", "join"}, {"@c:three.org", "join"}, {"@d:three.org", "join"}},
         {{"@a:one.org", 100}, {"@b:two.org", 100}},
         "?via=two.org&via=three.org"},
        {"below users_default is no power user", {{"@a:one.org", "join"}}, {}, "?via=one.org"},
        {"no valid user ids", {{"@nocolon", "join"}}, {}, "?"},
    };
    for (const auto &c : cases) {
        matrix::Room room("!abc:one.org");
        for (const auto &[id, membership] : c.members)
            addMember(room, id, membership);
        setLevels(room, c.levels);
        EXPECT_EQ(MatrixRoomExtension::getRoomInviteLink(room, links),
                  QString("https://app.one.org/#/!abc:one.org") + c.expectedQuery)
            << c.name;
    }
}

TEST_F(InviteLinks, EqualCountsFollowTheOrderMembersCameIn)
{
    matrix::Room room("!abc:one.org");
    room.setState(stateEvent("m.room.member", "@z:two.org", {{"membership", "join"}}, "@z:two.org", 100, "$z"));
    room.setState(stateEvent("m.room.member", "@a:one.org", {{"membership", "join"}}, "@a:one.org", 200, "$a"));
    EXPECT_EQ(MatrixRoomExtension::getRoomInviteLink(room, links), "https://app.one.org/#/!abc:one.org?via=one.org&via=two.org");
}

TEST_F(InviteLinks, CreatorHoldsPowerWithoutPowerLevels)
{
    matrix::Room room("!abc:one.org");
    room.setState(stateEvent("m.room.create", "", {{"creator", "@boss:hq.org"}}, "@boss:hq.org"));
    addMember(room, "@boss:hq.org", "join");
    addMember(room, "@a:one.org", "join");
    addMember(room, "@b:one.org", "join");
    EXPECT_EQ(MatrixRoomExtension::getRoomInviteLink(room, links), "https://app.one.org/#/!abc:one.org?via=hq.org&via=one.org");
}

// A room of another server than the web page's gets the public permalink,
// with the same alias or id and "via" servers; the page's own server and its
// parent domain keep the page.
TEST_F(InviteLinks, RoomsOfAnotherServerGetThePublicPermalink)
{
    struct Case {
        const char *roomId;
        const char *alias;
        const char *expected;
    };
    const std::vector<Case> cases{
        {"!abc:elsewhere.net", "#lobby:elsewhere.net", "https://matrix.to/#/#lobby:elsewhere.net"},
        {"!abc:elsewhere.net", "", "https://matrix.to/#/!abc:elsewhere.net?via=one.org"},
        {"!abc:One.org", "", "https://app.one.org/#/!abc:One.org?via=one.org"},
        {"!abc:app.one.org", "#lobby:app.one.org", "https://app.one.org/#/#lobby:app.one.org"},
        {"!abc:notone.org", "", "https://matrix.to/#/!abc:notone.org?via=one.org"},
    };
    for (const auto &c : cases) {
        matrix::Room room(c.roomId);
        if (*c.alias)
            room.setState(stateEvent("m.room.canonical_alias", "", {{"alias", c.alias}}));
        addMember(room, "@a:one.org", "join");
        setLevels(room, {{"@a:one.org", 100}});
        EXPECT_EQ(MatrixRoomExtension::getRoomInviteLink(room, links), c.expected) << c.roomId << " " << c.alias;
    }
}

TEST_F(InviteLinks, BuiltLinksParseBackEvenWithAwkwardIds)
{
    links.webInviteAddress = "https://invite.one.org/#/";
    const QStringList ids{"!plain:one.org", "!we?rd&id/with%:one.org", "!h#sh+pl=s:one.org"};
    for (const auto &id : ids) {
        matrix::Room room(id);
        addMember(room, "@a:one.org", "join");
        const auto link = MatrixRoomExtension::getRoomInviteLink(room, links);
        const auto parsed = MatrixRoomExtension::parseRoomInviteLink(link, links);
        ASSERT_TRUE(parsed) << link.toStdString();
        EXPECT_EQ(parsed->roomIdOrAlias, id);
        EXPECT_EQ(parsed->via, QStringList{"one.org"});
    }
    EXPECT_FALSE(MatrixRoomExtension::parseRoomInviteLink("https://other.example/#/!a:one.org", links));
    EXPECT_FALSE(MatrixRoomExtension::parseRoomInviteLink("https://invite.one.org/#/nothing", links));
}

TEST(LinkSettingsTest, InviteAddressMustBeASecureRootFragmentAddress)
{
    EXPECT_TRUE(LinkSettings::isUsableInviteAddress("https://app.example/#/"));
    EXPECT_FALSE(LinkSettings::isUsableInviteAddress("http://app.example/#/"));
    EXPECT_FALSE(LinkSettings::isUsableInviteAddress("https://app.example/join/#/"));
    EXPECT_FALSE(LinkSettings::isUsableInviteAddress("https://app.example/"));

    QTemporaryDir dir;
    QSettings preferences(dir.filePath("prefs.ini"), QSettings::IniFormat);
    EXPECT_EQ(LinkSettings::fromPreferences(preferences).webInviteAddress, LinkSettings{}.webInviteAddress);
    preferences.setValue("web_invite_address", "https://join.example/#/");
    preferences.setValue("matrix_permalink_base", "https://links.example/");
    EXPECT_EQ(LinkSettings::fromPreferences(preferences).webInviteAddress, "https://join.example/#/");
    EXPECT_EQ(LinkSettings::fromPreferences(preferences).permalinkBase, "https://links.example/");
    preferences.setValue("web_invite_address", "javascript:alert(1)//#/");
    preferences.setValue("matrix_permalink_base", "ftp://links.example/");
    EXPECT_EQ(LinkSettings::fromPreferences(preferences).webInviteAddress, LinkSettings{}.webInviteAddress);
    EXPECT_EQ(LinkSettings::fromPreferences(preferences).permalinkBase, LinkSettings{}.permalinkBase);
}

} // namespace
