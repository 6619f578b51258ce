#include "RoomPowerRules.h"
#include "RoomStateFixture.h"

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::room;
using namespace quelt::room::testing;

namespace {

const QString kAlice = QStringLiteral("@alice:loopback");
const QString kBob = QStringLiteral("@bob:loopback");
const QString kCarol = QStringLiteral("@carol:loopback");

const QJsonObject kModeratedRoom = json(R"({"users": {"@creator:loopback": 100, "@alice:loopback": 100,
    "@bob:loopback": 50}, "users_default": 0, "state_default": 50, "ban": 50, "kick": 50})");

RoleRules rulesOf(const RoomPowerReading &reading, const QStringList &members)
{
    RoleRules rules;
    for (const auto &id : members)
        rules.permissions.insert(id, roleOfLevel(reading.userLevel(id)));
    rules.ownPermission = roleOfLevel(reading.ownLevel());
    return rules;
}

} // namespace

TEST(RoomRoles, LevelsReadAsRolesAndRolesWriteFixedLevels)
{
    const struct {
        qint64 level;
        PermissionRole role;
    } cases[] = {{100, PermissionRole::administration}, {99, PermissionRole::moderation},
                 {50, PermissionRole::moderation},      {49, PermissionRole::user},
                 {-10, PermissionRole::user},           {kCreatorLevel, PermissionRole::administration},
                 {-kCreatorLevel, PermissionRole::user}};
    for (const auto &c : cases)
        EXPECT_EQ(roleOfLevel(c.level), c.role) << c.level;
    EXPECT_EQ(levelOfRole(PermissionRole::administration), 100);
    EXPECT_EQ(levelOfRole(PermissionRole::moderation), 50);
    EXPECT_EQ(levelOfRole(PermissionRole::user), 0);
    EXPECT_EQ(toString(PermissionRole::moderation), QStringLiteral("PermissionRole.moderation"));
}

TEST(RoomRoles, UserLevelsFollowTheRoomState)
{
    const struct {
        const char *name;
        QString version;
        std::optional<QJsonObject> powerLevels;
        QJsonObject createExtra;
        QString user;
        qint64 level;
    } cases[] = {
        {"creator of a v12 room outranks every level", "12", json(R"({"users": {"@creator:loopback": 0}})"), {},
         kCreator, kCreatorLevel},
        {"additional creator of a v12 room", "12", json(R"({})"), json(R"({"additional_creators": ["@bob:loopback"]})"),
         kBob, kCreatorLevel},
        {"additional creators mean nothing before v12", "11", json(R"({})"),
         json(R"({"additional_creators": ["@bob:loopback"]})"), kBob, 0},
        {"creator without a power-levels event", "10", std::nullopt, {}, kCreator, 100},
        {"anybody else without a power-levels event", "10", std::nullopt, {}, kAlice, 0},
        {"creator absent from an existing users map reads users_default", "10", json(R"({"users": {}})"), {},
         kCreator, 0},
        {"users_default 50 reads moderation", "10", json(R"({"users_default": 50})"), {}, kAlice, 50},
        {"digits in a string count", "5", json(R"({"users": {"@alice:loopback": "75"}})"), {}, kAlice, 75},
        {"a map where a level belongs is absent", "10",
         json(R"({"users": {"@alice:loopback": {"x": 1}}, "users_default": 20})"), {}, kAlice, 20},
        {"a huge level is clamped", "10", json(R"({"users": {"@alice:loopback": 1e300}})"), {}, kAlice,
         kCreatorLevel},
        {"a room version that is no number is not new", "org.example.12", json(R"({})"), {}, kCreator, 0},
    };
    for (const auto &c : cases) {
        const auto room = groupRoom(c.version, c.powerLevels, {kAlice, kBob}, c.createExtra);
        EXPECT_EQ(RoomPowerReading(room, kAlice).userLevel(c.user), c.level) << c.name;
    }
}

TEST(RoomRoles, RightsWithoutAPowerLevelsEvent)
{
    const auto room = groupRoom("10", std::nullopt, {kAlice});
    const RoomPowerReading creator(room, kCreator);
    const RoomPowerReading alice(room, kAlice);
    // Every joined member may change power levels; only the creator reaches 50.
    EXPECT_TRUE(creator.mayChangePowerLevels());
    EXPECT_TRUE(alice.mayChangePowerLevels());
    EXPECT_TRUE(creator.mayBan());
    EXPECT_TRUE(creator.mayKick());
    EXPECT_FALSE(alice.mayBan());
    EXPECT_FALSE(alice.mayKick());

    auto left = groupRoom("10", kModeratedRoom, {kAlice});
    left.setMembership(QStringLiteral("leave"));
    const RoomPowerReading gone(left, kAlice);
    EXPECT_FALSE(gone.mayBan());
    EXPECT_FALSE(gone.mayKick());
    EXPECT_FALSE(gone.mayChangePowerLevels());
}

TEST(RoomRoles, WhoseRoleMayChange)
{
    // Alice and the creator administer, Bob moderates, Carol is a user.
    const auto room = groupRoom("10", kModeratedRoom, {kAlice, kBob, kCarol});
    const QStringList everyone{kCreator, kAlice, kBob, kCarol};
    using R = PermissionRole;
    const struct {
        const char *name;
        QString self;
        QString target;
        bool admin, moderation, user;
    } cases[] = {
        {"admin on another admin", kAlice, kCreator, false, false, false},
        {"admin on self", kAlice, kAlice, false, true, true},
        {"admin on a moderator", kAlice, kBob, true, false, true},
        {"admin on a user", kAlice, kCarol, true, true, false},
        {"moderator on an admin", kBob, kAlice, false, false, false},
        {"moderator on self", kBob, kBob, false, false, true},
        {"moderator on a user", kBob, kCarol, false, true, false},
        {"user may not change power levels", kCarol, kCarol, false, false, false},
        {"member not loaded", kAlice, QStringLiteral("@stranger:loopback"), false, false, false},
    };
    for (const auto &c : cases) {
        const RoomPowerReading reading(room, c.self);
        const auto rules = rulesOf(reading, everyone);
        EXPECT_EQ(rules.canChangeUserRole(reading, c.target, R::administration), c.admin) << c.name;
        EXPECT_EQ(rules.canChangeUserRole(reading, c.target, R::moderation), c.moderation) << c.name;
        EXPECT_EQ(rules.canChangeUserRole(reading, c.target, R::user), c.user) << c.name;
    }

    // A moderator in a room that keeps power levels for administrators may
    // assign nothing.
    auto strict = kModeratedRoom;
    strict.insert("events", json(R"({"m.room.power_levels": 100})"));
    const auto strictRoom = groupRoom("10", strict, {kAlice, kBob, kCarol});
    const RoomPowerReading bob(strictRoom, kBob);
    const auto rules = rulesOf(bob, everyone);
    for (const auto &target : everyone)
        for (const auto role : {R::administration, R::moderation, R::user})
            EXPECT_FALSE(rules.canChangeUserRole(bob, target, role));
    EXPECT_TRUE(rules.canChangeListUsersRole(bob, {}, R::user));
}

TEST(RoomRoles, AdminWhoDemotedThemselvesStillOffersPromotionsUntilReopened)
{
    auto content = kModeratedRoom;
    content.insert("users", json(R"({"@creator:loopback": 100, "@alice:loopback": 50, "@carol:loopback": 0})"));
    const auto room = groupRoom("10", content, {kAlice, kCarol});
    const RoomPowerReading reading(room, kAlice);
    RoleRules rules;
    rules.ownPermission = PermissionRole::administration; // the role when the screen opened
    rules.permissions = {{kAlice, PermissionRole::moderation}, {kCarol, PermissionRole::user}};
    EXPECT_TRUE(rules.canAddAdmins());
    EXPECT_TRUE(rules.canChangeUserRole(reading, kCarol, PermissionRole::administration));
}

TEST(RoomRoles, WhichRowsCanBeSelected)
{
    const auto room = groupRoom("10", kModeratedRoom, {kAlice, kBob, kCarol});
    const QStringList everyone{kCreator, kAlice, kBob, kCarol};
    const auto join = QStringLiteral("join");
    const struct {
        const char *name;
        QString self;
        MemberRef member;
        bool canChange;
    } cases[] = {
        {"admin on another admin", kAlice, {kCreator, join}, false},
        {"admin on self", kAlice, {kAlice, join}, true},
        {"admin on a user", kAlice, {kCarol, join}, true},
        {"moderator on an admin", kBob, {kAlice, join}, false},
        {"moderator on a user", kBob, {kCarol, join}, true},
        {"user on self: no right at all", kCarol, {kCarol, join}, false},
        {"banned stranger may be unbanned", kBob, {QStringLiteral("@gone:loopback"), QStringLiteral("ban")}, true},
        {"member event without state key", kAlice, {QString(), join}, true},
    };
    for (const auto &c : cases) {
        const RoomPowerReading reading(room, c.self);
        EXPECT_EQ(rulesOf(reading, everyone).canChange(reading, c.member), c.canChange) << c.name;
    }
}

TEST(RoomRoles, UnbanningAnAdministratorNeedsAnAdministrator)
{
    const auto room = groupRoom("10", kModeratedRoom, {kAlice, kBob});
    const MemberRef bannedAdmin{kCarol, QStringLiteral("ban")};
    RoleRules rules;
    rules.permissions = {{kCarol, PermissionRole::administration}};
    rules.ownPermission = PermissionRole::moderation;
    const RoomPowerReading bob(room, kBob);
    EXPECT_FALSE(rules.canUnBanUser(bob, bannedAdmin));
    rules.ownPermission = PermissionRole::administration;
    EXPECT_TRUE(rules.canUnBanUser(bob, bannedAdmin));
    EXPECT_FALSE(rules.canUnBanUser(bob, MemberRef{kCarol, QStringLiteral("join")}));
    EXPECT_FALSE(rules.canUnbanUsersList(bob, {bannedAdmin, MemberRef{kBob, QStringLiteral("join")}}));
    EXPECT_TRUE(rules.canUnbanUsersList(bob, {}));
}

TEST(RoomRoles, RoleChangeContentKeepsEveryOtherKey)
{
    const auto current = json(R"({"users": {"@creator:loopback": 100, "@alice:loopback": 50},
        "events": {"m.room.name": 100}, "org.example.custom": {"deep": [1, 2]}, "ban": 70, "notifications": {"room": 20}})");
    const auto sent = powerLevelsWithMember(current, {kCreator}, kCarol, PermissionRole::moderation);
    auto expected = current;
    expected.insert("users", json(R"({"@creator:loopback": 100, "@alice:loopback": 50, "@carol:loopback": 50})"));
    EXPECT_EQ(sent, expected);

    // A users entry that is no map is replaced, not merged into.
    EXPECT_EQ(powerLevelsWithMember(json(R"({"users": [1], "kick": 10})"), {}, kBob, PermissionRole::user),
              json(R"({"users": {"@bob:loopback": 0}, "kick": 10})"));

    // Without an event the creators keep the 100 they held implicitly.
    EXPECT_EQ(powerLevelsWithMember({}, {kCreator}, kBob, PermissionRole::administration),
              json(R"({"users": {"@creator:loopback": 100, "@bob:loopback": 100}})"));
}

TEST(RoomRoles, SyncsThatConfirmAPowerLevelsChange)
{
    const auto powerLevels = stateEvent("m.room.power_levels", {}, kBob, json(R"({"users": {}})"));
    const auto message = stateEvent("m.room.topic", {}, kBob, json(R"({"topic": "x"})"));
    const auto syncWith = [](const QString &roomId, QList<matrix::MatrixEvent> timeline,
                             QList<matrix::MatrixEvent> state) {
        matrix::SyncResponse sync;
        matrix::JoinedRoomUpdate update;
        update.roomId = roomId;
        update.timeline = std::move(timeline);
        update.state = std::move(state);
        sync.joined.append(update);
        return sync;
    };
    EXPECT_TRUE(syncCarriesPowerLevels(syncWith(kRoomId, {message, powerLevels}, {}), kRoomId));
    EXPECT_TRUE(syncCarriesPowerLevels(syncWith(kRoomId, {}, {powerLevels}), kRoomId)) << "limited sync";
    EXPECT_FALSE(syncCarriesPowerLevels(syncWith(kRoomId, {message}, {message}), kRoomId));
    EXPECT_FALSE(syncCarriesPowerLevels(syncWith(QStringLiteral("!other:loopback"), {powerLevels}, {}), kRoomId));
}
