#include "Room.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace quelt::matrix;

namespace {

MatrixEvent state(const QString &type, const QString &key, const QJsonObject &content, const QString &sender = "@me:x",
                  const QString &id = {})
{
    static int counter = 0;
    return *MatrixEvent::fromJson(QJsonObject{{"type", type}, {"state_key", key}, {"content", content}, {"sender", sender},
                                              {"event_id", id.isEmpty() ? QStringLiteral("$s%1").arg(++counter) : id},
                                              {"origin_server_ts", 1}},
                                  "!r:x", MatrixEvent::Shape::Room);
}

MatrixEvent message(const QString &id)
{
    return *MatrixEvent::fromJson(QJsonObject{{"type", "m.room.message"}, {"content", QJsonObject{{"body", id}}}, {"sender", "@b:x"},
                                              {"event_id", id}, {"origin_server_ts", 1}},
                                  "!r:x", MatrixEvent::Shape::Room);
}

MatrixEvent member(const QString &user, const QString &membership, const QString &name = {})
{
    QJsonObject content{{"membership", membership}};
    if (!name.isEmpty())
        content.insert("displayname", name);
    return state("m.room.member", user, content, user);
}

TEST(RoomTest, ReadsStateAccessors)
{
    Room room("!r:x");
    JoinedRoomUpdate update;
    update.roomId = "!r:x";
    update.state = {state("m.room.create", "", {{"creator", "@me:x"}, {"room_version", "10"}, {"type", "m.space"}}),
                    state("m.room.topic", "", {{"topic", "t"}}),
                    state("m.room.avatar", "", {{"url", "mxc://x/a"}}),
                    state("m.room.canonical_alias", "", {{"alias", "#a:x"}, {"alt_aliases", QJsonArray{"#b:x"}}}),
                    state("m.room.join_rules", "", {{"join_rule", "public"}}),
                    state("m.room.guest_access", "", {{"guest_access", "can_join"}}),
                    state("m.room.encryption", "", {{"algorithm", "m.megolm.v1.aes-sha2"}}),
                    state("m.room.pinned_events", "", {{"pinned", QJsonArray{"$p1", "$p2"}}}),
                    state("m.room.tombstone", "", {{"body", "moved"}, {"replacement_room", "!new:x"}}),
                    state("chat.quelt.room.token", "", {{"symbol", "EVER"}})};
    room.applyJoined(update);
    EXPECT_EQ(room.create()->roomType, "m.space");
    EXPECT_EQ(room.create()->roomVersion, "10");
    EXPECT_EQ(room.topic(), "t");
    EXPECT_EQ(room.avatarUrl(), "mxc://x/a");
    EXPECT_EQ(room.canonicalAlias(), "#a:x");
    EXPECT_EQ(room.altAliases(), QStringList{"#b:x"});
    EXPECT_EQ(room.joinRule(), "public");
    EXPECT_EQ(room.guestAccess(), "can_join");
    EXPECT_TRUE(room.isEncrypted());
    EXPECT_EQ(room.pinnedEventIds(), (QStringList{"$p1", "$p2"}));
    ASSERT_TRUE(room.tombstone());
    EXPECT_EQ(room.tombstone()->replacementRoom, "!new:x");
    ASSERT_NE(room.stateEvent("chat.quelt.room.token"), nullptr);
    EXPECT_EQ(room.stateEvent("chat.quelt.room.token")->content.value("symbol").toString(), "EVER");

    Room bare("!b:x");
    EXPECT_EQ(bare.joinRule(), "invite");
    EXPECT_EQ(bare.guestAccess(), "forbidden");
    EXPECT_FALSE(bare.isEncrypted());
    EXPECT_FALSE(bare.tombstone());
}

TEST(RoomTest, PowerLevelsWithoutEventFavourTheCreator)
{
    Room room("!r:x");
    room.setState(state("m.room.create", "", {{"creator", "@boss:x"}}, "@boss:x"));
    EXPECT_EQ(room.powerLevels().userLevel("@boss:x"), 100);
    EXPECT_EQ(room.powerLevels().userLevel("@other:x"), 0);
    room.setState(state("m.room.power_levels", "", {{"users", QJsonObject{{"@other:x", 50}}}, {"users_default", 10}}));
    EXPECT_EQ(room.powerLevels().userLevel("@boss:x"), 10);
    EXPECT_EQ(room.powerLevels().userLevel("@other:x"), 50);
}

struct NameCase {
    const char *name;
    QList<MatrixEvent> state;
    std::optional<QStringList> heroes;
    std::optional<qint64> joined;
    QString expected;
};

class RoomNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(RoomNameTest, ComputesDisplayName)
{
    const auto &c = GetParam();
    Room room("!r:x");
    JoinedRoomUpdate update;
    update.state = c.state;
    update.summary.heroes = c.heroes;
    update.summary.joinedMemberCount = c.joined;
    room.applyJoined(update);
    EXPECT_EQ(room.displayName("@me:x"), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, RoomNameTest,
    ::testing::Values(
        NameCase{"ExplicitName", {state("m.room.name", "", {{"name", "Team"}}), state("m.room.canonical_alias", "", {{"alias", "#t:x"}})}, {}, {}, "Team"},
        NameCase{"AliasWhenNoName", {state("m.room.canonical_alias", "", {{"alias", "#t:x"}})}, {}, {}, "#t:x"},
        NameCase{"HeroDisplayName", {member("@me:x", "join"), member("@b:x", "join", "Bob")}, QStringList{"@b:x"}, 2, "Bob"},
        NameCase{"HeroesAndOthers", {member("@b:x", "join", "Bob"), member("@c:x", "join")}, QStringList{"@b:x", "@c:x"}, 5, "Bob, @c:x and 2 others"},
        NameCase{"MembersWithoutSummary", {member("@me:x", "join"), member("@b:x", "invite", "Bob")}, {}, {}, "Bob"},
        NameCase{"Alone", {member("@me:x", "join")}, {}, {}, "Empty room"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(RoomTest, TimelineKeepsRecentWindowAndRestartsAfterAGap)
{
    Room room("!r:x");
    QList<MatrixEvent> first;
    for (int i = 0; i < Room::kRecentTimeline + 10; ++i)
        first << message(QStringLiteral("$a%1").arg(i));
    room.appendTimeline(first, false, "p0");
    EXPECT_EQ(room.timeline().size(), Room::kRecentTimeline);
    EXPECT_EQ(room.lastEvent()->eventId, QStringLiteral("$a%1").arg(Room::kRecentTimeline + 9));
    EXPECT_EQ(room.prevBatch(), "p0");

    room.appendTimeline({message("$b0")}, false, "p1");
    EXPECT_EQ(room.prevBatch(), "p0") << "a continuous timeline keeps its oldest token";

    room.appendTimeline({message("$c0"), message("$c1")}, true, "p2");
    ASSERT_EQ(room.timeline().size(), 2);
    EXPECT_EQ(room.timeline().first().eventId, "$c0");
    EXPECT_EQ(room.prevBatch(), "p2");
}

// Overlapping answers bring events already held: each stays once, and an
// older state event seen again leaves the newer state in place.
TEST(RoomTest, AnEventSeenAgainIsKeptOnceAndDoesNotUndoNewerState)
{
    Room room("!r:x");
    const MatrixEvent first = state("m.room.name", "", {{"name", "First"}}, "@me:x", "$name1");
    const MatrixEvent second = state("m.room.name", "", {{"name", "Second"}}, "@me:x", "$name2");
    room.appendTimeline({first, message("$m1")}, false, "p0");
    room.appendTimeline({second}, false, {});
    room.appendTimeline({first, message("$m1"), message("$m2"), message("$m2")}, false, {});
    QStringList ids;
    for (const auto &event : room.timeline())
        ids << event.eventId;
    EXPECT_EQ(ids, (QStringList{"$name1", "$m1", "$name2", "$m2"}));
    EXPECT_EQ(room.name(), "Second");
}

TEST(RoomTest, StateInTimelineUpdatesCurrentStateAndLeavingClearsCounts)
{
    Room room("!r:x");
    JoinedRoomUpdate update;
    update.timeline = {state("m.room.name", "", {{"name", "Old"}}), message("$m"), state("m.room.name", "", {{"name", "New"}})};
    update.notificationCount = 4;
    update.highlightCount = 1;
    update.typing = QStringList{"@b:x"};
    update.accountData = {{"m.tag", QJsonObject{{"tags", QJsonObject{{"m.favourite", QJsonObject{}}}}}}};
    room.applyJoined(update);
    EXPECT_EQ(room.name(), "New");
    EXPECT_EQ(room.notificationCount(), 4);
    EXPECT_TRUE(room.hasTag("m.favourite"));

    JoinedRoomUpdate quiet; // counts absent: unchanged
    room.applyJoined(quiet);
    EXPECT_EQ(room.notificationCount(), 4);
    EXPECT_EQ(room.typingUserIds(), QStringList{"@b:x"});

    LeftRoomUpdate left;
    left.state = {member("@me:x", "ban")};
    room.applyLeft(left);
    EXPECT_EQ(room.membership(), "leave");
    EXPECT_EQ(room.member("@me:x")->membership, "ban");
    EXPECT_EQ(room.notificationCount(), 0);
    EXPECT_TRUE(room.typingUserIds().isEmpty());
}

// A window read apart from the state (as from the store) holds each state
// event once; a copy that differs from the state's stays as it is.
TEST(RoomTest, WindowSharesTheStateEventsItRepeats)
{
    Room room("!r:x");
    const auto name = state("m.room.name", "", {{"name", "Kept"}}, "@me:x", "$name");
    const auto topic = state("m.room.topic", "", {{"topic", "Now"}}, "@me:x", "$topic");
    room.setState(name);
    room.setState(topic);
    auto redactedTopic = state("m.room.topic", "", {}, "@me:x", "$topic");
    redactedTopic.unsignedData.insert("redacted_because", QJsonObject{{"type", "m.room.redaction"}});
    const auto olderName = state("m.room.name", "", {{"name", "Older"}}, "@me:x", "$older");
    // Equal to the state's, but read on its own.
    const auto sameName = *MatrixEvent::fromJsonText(name.json.text(), "!r:x");
    room.setTimeline({olderName, sameName, redactedTopic, message("$m")}, "p");

    const auto &window = room.timeline();
    ASSERT_EQ(window.size(), 4);
    EXPECT_EQ(window[1].json.text().constData(), room.stateEvent("m.room.name")->json.text().constData())
        << "the repeated state event shares the state's copy";
    EXPECT_EQ(window[0].as<NameContent>()->name, "Older");
    EXPECT_TRUE(window[2].isRedacted()) << "a changed copy is not replaced by the state's";
    EXPECT_EQ(room.topic(), "Now");
    EXPECT_EQ(room.prevBatch(), "p");
}

TEST(RoomTest, ReceiptsAreKeptPerThreadAndRoomWide)
{
    Room room("!r:x");
    JoinedRoomUpdate update;
    update.receipts = {{"$a", "m.read", "@b:x", 10, {}},
                       {"$t1", "m.read", "@b:x", 20, "$root"},
                       {"$m", "m.read", "@c:x", 30, "main"},
                       {"$private", "m.read.private", "@d:x", 40, {}}};
    room.applyJoined(update);
    EXPECT_EQ(room.readReceipt("@b:x"), "$t1") << "the newest receipt anywhere";
    EXPECT_EQ(room.latestReceipt("@b:x", "$root")->eventId, "$t1");
    EXPECT_FALSE(room.latestReceipt("@b:x", "main"));
    EXPECT_EQ(room.latestReceipt("@c:x", "main")->ts, 30);
    EXPECT_EQ(room.readReceipt("@c:x"), "$m");
    EXPECT_TRUE(room.readReceipt("@d:x").isEmpty()) << "private receipts are not public read state";
    // An older threaded receipt does not move the room-wide one back.
    JoinedRoomUpdate older;
    older.receipts = {{"$old", "m.read", "@b:x", 5, "$other"}};
    room.applyJoined(older);
    EXPECT_EQ(room.readReceipt("@b:x"), "$t1");
    EXPECT_EQ(room.latestReceipt("@b:x", "$other")->eventId, "$old");
}

// Name, alias and avatar are kept beside the state: they must follow every
// state change of their type, only the room-wide one (empty state key), and
// a content without the field clears them.
TEST(RoomTest, NameAliasAndAvatarFollowTheirStateEvents)
{
    struct Step {
        MatrixEvent event;
        QString name, alias, avatar;
    };
    const std::vector<Step> steps{
        {state("m.room.name", "", {{"name", "One"}}), "One", "", ""},
        {state("m.room.canonical_alias", "", {{"alias", "#one:x"}}), "One", "#one:x", ""},
        {state("m.room.avatar", "", {{"url", "mxc://x/1"}}), "One", "#one:x", "mxc://x/1"},
        {state("m.room.name", "@b:x", {{"name", "Not the room's"}}), "One", "#one:x", "mxc://x/1"},
        {state("m.room.avatar", "other", {{"url", "mxc://x/2"}}), "One", "#one:x", "mxc://x/1"},
        {state("m.room.name", "", {{"name", "Two"}}), "Two", "#one:x", "mxc://x/1"},
        {state("m.room.name", "", {}), "", "#one:x", "mxc://x/1"},
        {state("m.room.canonical_alias", "", {{"alt_aliases", QJsonArray{"#b:x"}}}), "", "", "mxc://x/1"},
        {state("m.room.avatar", "", {}), "", "", ""},
    };
    Room room("!r:x");
    EXPECT_EQ(room.stateRevision(), 0u);
    quint64 revision = room.stateRevision();
    for (size_t i = 0; i < steps.size(); ++i) {
        room.setState(steps[i].event);
        EXPECT_EQ(room.name(), steps[i].name) << "step " << i;
        EXPECT_EQ(room.canonicalAlias(), steps[i].alias) << "step " << i;
        EXPECT_EQ(room.avatarUrl(), steps[i].avatar) << "step " << i;
        EXPECT_NE(room.stateRevision(), revision) << "step " << i;
        revision = room.stateRevision();
    }

    // Through a sync and a copy too; another room never shares a revision.
    Room synced("!s:x");
    JoinedRoomUpdate update;
    update.state = {state("m.room.name", "", {{"name", "Synced"}})};
    update.timeline = {state("m.room.avatar", "", {{"url", "mxc://x/s"}})};
    synced.applyJoined(update);
    EXPECT_EQ(synced.name(), "Synced");
    EXPECT_EQ(synced.avatarUrl(), "mxc://x/s");
    EXPECT_NE(synced.stateRevision(), room.stateRevision());
    const Room copy = synced;
    EXPECT_EQ(copy.name(), "Synced");
    EXPECT_EQ(copy.stateRevision(), synced.stateRevision());
    const quint64 before = synced.stateRevision();
    synced.appendTimeline({message("$m1")}, false, {});
    EXPECT_EQ(synced.stateRevision(), before) << "a message is no state change";
}

} // namespace

// A room's state taken as a whole list (a first sync, the store) reads as
// if each event had been set in turn, shares the list it was given, and goes
// on like any other once changed.
TEST(RoomTest, AStateListTakenWholeReadsAsIfSetOneByOne)
{
    const auto plain = [](const QString &id) { return message(id); };
    struct Case {
        const char *name;
        QList<MatrixEvent> events;
    };
    const std::vector<Case> cases{
        {"ordered", {state("m.room.create", "", {}), member("@a:x", "join"), member("@b:x", "join"),
                     state("m.room.name", "", {{"name", "N"}})}},
        {"in disorder", {member("@b:x", "join", "Bee"), state("m.room.name", "", {{"name", "N"}}),
                         member("@a:x", "invite"), state("m.room.create", "", {}),
                         state("m.room.canonical_alias", "", {{"alias", "#a:x"}}), member("@c:x", "leave")}},
        {"a key set twice: the last counts",
         {state("m.room.name", "", {{"name", "First"}}), member("@a:x", "join"),
          state("m.room.name", "", {{"name", "Second"}}), member("@a:x", "leave"), member("@a:x", "ban"),
          state("m.room.avatar", "", {{"url", "mxc://x/a"}})}},
        {"an event without a state key among them", {member("@a:x", "join"), plain("$m1"), member("@b:x", "join")}},
        {"only events without a state key", {plain("$m2"), plain("$m3")}},
        {"nothing", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Room whole("!r:x");
        Room oneByOne("!r:x");
        whole.setStates(c.events);
        for (const auto &event : c.events)
            oneByOne.setState(event);

        const auto same = [](const Room &a, const Room &b) {
            const auto all = a.allState();
            ASSERT_EQ(all.size(), b.allState().size());
            for (qsizetype i = 0; i < all.size(); ++i)
                EXPECT_EQ(all.at(i).eventId, b.allState().at(i).eventId) << i;
            for (const auto &event : all) {
                ASSERT_NE(b.stateEvent(event.type, *event.stateKey), nullptr);
                EXPECT_EQ(a.stateEvent(event.type, *event.stateKey)->eventId,
                          b.stateEvent(event.type, *event.stateKey)->eventId);
            }
            for (const char *type : {"m.room.member", "m.room.name", "m.room.create", "m.room.topic"}) {
                const auto listed = a.stateEvents(type);
                const auto expected = b.stateEvents(type);
                ASSERT_EQ(listed.size(), expected.size()) << type;
                for (qsizetype i = 0; i < listed.size(); ++i)
                    EXPECT_EQ(listed.at(i)->eventId, expected.at(i)->eventId) << type << " " << i;
            }
            EXPECT_EQ(a.name(), b.name());
            EXPECT_EQ(a.canonicalAlias(), b.canonicalAlias());
            EXPECT_EQ(a.avatarUrl(), b.avatarUrl());
            EXPECT_EQ(a.members().size(), b.members().size());
            EXPECT_EQ(a.stateRevision() == 0, b.stateRevision() == 0);
        };
        same(whole, oneByOne);
        // Held in the list given, not a copy of it.
        for (const auto &event : whole.allState()) {
            const MatrixEvent *held = whole.stateEvent(event.type, *event.stateKey);
            EXPECT_GE(held, c.events.constData());
            EXPECT_LT(held, c.events.constData() + c.events.size());
        }

        // Changed afterwards, it goes on as the other, and the list given
        // stays as it was.
        const auto given = c.events;
        const QList<MatrixEvent> later{member("@a:x", "leave", "Gone"), state("m.room.name", "", {{"name", "Later"}}),
                                       member("@z:x", "join")};
        for (Room *room : {&whole, &oneByOne})
            for (const auto &event : later)
                room->setState(event);
        same(whole, oneByOne);
        EXPECT_EQ(whole.member("@a:x")->displayName, "Gone");
        EXPECT_EQ(whole.name(), "Later");
        ASSERT_EQ(c.events.size(), given.size());
        for (qsizetype i = 0; i < given.size(); ++i)
            EXPECT_EQ(c.events.at(i).json.text(), given.at(i).json.text());

        // More state set as a list on a room that holds some.
        const QList<MatrixEvent> more{member("@b:x", "ban"), state("m.room.topic", "", {{"topic", "T"}})};
        whole.setStates(more);
        for (const auto &event : more)
            oneByOne.setState(event);
        same(whole, oneByOne);

        // A flood of state on a room that holds some: keys spread through
        // the held ones and past both ends, held keys replaced, keys set
        // more than once, an event without a state key among them.
        QList<MatrixEvent> flood;
        for (int i = 0; i < 300; ++i) {
            const int n = (i * 7919) % 170;
            if (n % 50 == 0)
                flood << plain(QStringLiteral("$flood%1").arg(i));
            else if (n % 23 == 0)
                flood << state("m.room.name", "", {{"name", QStringLiteral("Name %1").arg(i)}});
            else if (n % 31 == 0)
                flood << member("@a:x", "join", QStringLiteral("A %1").arg(i));
            else if (n % 37 == 0)
                flood << state("a.first.type", QString::number(n), {});
            else if (n % 41 == 0)
                flood << state("z.last.type", QString::number(n), {});
            else
                flood << member(QStringLiteral("@m%1:x").arg(n), i % 2 ? "join" : "leave");
        }
        whole.setStates(flood);
        for (const auto &event : flood)
            oneByOne.setState(event);
        same(whole, oneByOne);
        EXPECT_EQ(whole.member("@a:x")->displayName, oneByOne.member("@a:x")->displayName);
    }
}
