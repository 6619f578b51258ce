#include "RoomPermissions.h"
#include "RoomStateFixture.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::room;
using namespace quelt::room::testing;

namespace {

QList<qint64> levelsOf(const matrix::Room &room)
{
    QList<qint64> levels;
    for (const auto &row : readPermissions(room))
        levels << row.level;
    return levels;
}

RoomPermission rowOf(const QString &key)
{
    for (const auto &row : readPermissions(groupRoom("10", json("{}"))))
        if (row.key == key)
            return row;
    return {};
}

} // namespace

TEST(RoomPermissionRows, NineRowsInOrderWithTheirTextKeys)
{
    const auto rows = readPermissions(groupRoom("10", json("{}")));
    QStringList keys, categories, texts;
    for (const auto &row : rows) {
        keys << row.key;
        categories << row.category;
        texts << row.localizeKey;
    }
    EXPECT_EQ(keys, (QStringList{"m.room.name", "m.room.topic", "m.room.avatar", "events_default", "redact",
                                 "m.reaction", "ban", "kick", "invite"}));
    EXPECT_EQ(categories, (QStringList{"events", "events", "events", "", "", "events", "", "", ""}));
    EXPECT_EQ(texts.first(), QStringLiteral("room_permission_change_name"));
    EXPECT_EQ(texts.last(), QStringLiteral("room_permission_invite_other_users"));
    EXPECT_EQ(rows.at(6).toString(), QStringLiteral("RoomPermission{key: ban, category: null, level: 50}"));
}

TEST(RoomPermissionRows, LevelsReadFromTheRoomsPowerLevels)
{
    const struct {
        const char *name;
        std::optional<QJsonObject> content;
        QList<qint64> levels; // name, topic, avatar, send, redact, react, ban, kick, invite
    } cases[] = {
        {"only m.room.name set, state_default 50", json(R"({"events": {"m.room.name": 100},
             "state_default": 50, "events_default": 0})"),
         {100, 50, 50, 0, 50, 0, 50, 50, 0}},
        // Absent entries read the Matrix defaults, not state_default: with a
        // high state_default only the state events follow it.
        {"state_default 100, nothing else", json(R"({"state_default": 100})"),
         {100, 100, 100, 0, 50, 0, 50, 50, 0}},
        {"reactions follow events_default 20", json(R"({"events": {}, "events_default": 20})"),
         {50, 50, 50, 20, 50, 20, 50, 50, 0}},
        {"no events map, events_default 60", json(R"({"events_default": 60})"),
         {50, 50, 50, 60, 50, 60, 50, 50, 0}},
        {"explicit entries", json(R"({"events": {"m.reaction": 50, "m.room.avatar": 0}, "redact": 100,
             "ban": 99, "kick": 49, "invite": 50, "events_default": 10})"),
         {50, 50, 0, 10, 100, 50, 99, 49, 50}},
        {"malformed entries are absent", json(R"({"events": {"m.room.name": {"a": 1}}, "ban": [1],
             "invite": "x", "kick": "75"})"),
         {50, 50, 50, 0, 50, 0, 50, 75, 0}},
        // Without the event the server lets every member send state events.
        {"room without a power-levels event", std::nullopt, {0, 0, 0, 0, 50, 0, 50, 50, 0}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(levelsOf(groupRoom("10", c.content)), c.levels) << c.name;

    const auto rows = readPermissions(groupRoom("10", json(R"({"events": {"m.room.name": 100}})")));
    EXPECT_EQ(rows.at(0).permissionRole(), PermissionRole::administration);
    EXPECT_EQ(rows.at(1).permissionRole(), PermissionRole::moderation);
    EXPECT_EQ(rows.at(8).permissionRole(), PermissionRole::user);
}

TEST(RoomPermissionRows, ChangeContentSetsOneEntryAndKeepsTheRest)
{
    const auto current = json(R"({"users": {"@creator:loopback": 100, "@bob:loopback": 50},
        "events": {"m.room.name": 100}, "org.example.custom": true, "state_default": 50})");

    auto reactions = current;
    reactions.insert("events", json(R"({"m.room.name": 100, "m.reaction": 50})"));
    EXPECT_EQ(powerLevelsWithPermission(current, rowOf("m.reaction"), PermissionRole::moderation), reactions);

    auto ban = current;
    ban.insert("ban", 100);
    EXPECT_EQ(powerLevelsWithPermission(current, rowOf("ban"), PermissionRole::administration), ban);

    // A content without an events map gets one with the single entry.
    EXPECT_EQ(powerLevelsWithPermission(json(R"({"kick": 50})"), rowOf("m.room.name"), PermissionRole::user),
              json(R"({"kick": 50, "events": {"m.room.name": 0}})"));
    // An events entry that is no map is replaced.
    EXPECT_EQ(powerLevelsWithPermission(json(R"({"events": 7})"), rowOf("m.room.topic"), PermissionRole::moderation),
              json(R"({"events": {"m.room.topic": 50}})"));
    // Nothing to copy from: the change is refused before anything is sent.
    EXPECT_EQ(powerLevelsWithPermission({}, rowOf("invite"), PermissionRole::moderation), std::nullopt);
}

// The defaults the readings apply, against the published definition of the
// event kept as a fixture.
TEST(RoomPermissionRows, DefaultsFollowThePublishedDefinition)
{
    QFile file(QStringLiteral(QUELT_ROOM_FIXTURES "/power_levels_defaults.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto fixture = QJsonDocument::fromJson(file.readAll()).object();
    const auto absent = fixture.value("absent_keys").toObject();
    const auto none = fixture.value("no_event").toObject();

    const auto empty = groupRoom("10", json("{}")).powerLevels();
    EXPECT_EQ(empty.ban, absent.value("ban").toInt());
    EXPECT_EQ(empty.eventsDefault, absent.value("events_default").toInt());
    EXPECT_EQ(empty.invite, absent.value("invite").toInt());
    EXPECT_EQ(empty.kick, absent.value("kick").toInt());
    EXPECT_EQ(empty.redact, absent.value("redact").toInt());
    EXPECT_EQ(empty.stateDefault, absent.value("state_default").toInt());
    EXPECT_EQ(empty.usersDefault, absent.value("users_default").toInt());
    EXPECT_EQ(empty.notificationsRoom, absent.value("notifications.room").toInt());

    const auto bare = groupRoom("10", std::nullopt, {QStringLiteral("@other:loopback")});
    const RoomPowerReading reading(bare, kCreator);
    EXPECT_EQ(reading.userLevel(kCreator), none.value("creator").toInt());
    EXPECT_EQ(reading.userLevel(QStringLiteral("@other:loopback")), none.value("others").toInt());
    const auto content = bare.powerLevels();
    EXPECT_EQ(content.stateDefault, none.value("state_default").toInt());
    EXPECT_EQ(content.eventsDefault, none.value("events_default").toInt());
    EXPECT_EQ(content.ban, none.value("ban").toInt());
    EXPECT_EQ(content.kick, none.value("kick").toInt());
    EXPECT_EQ(content.redact, none.value("redact").toInt());
}
