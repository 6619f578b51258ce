/*
 * Checks which rights a member gets from a room's power levels, membership and state. The first
 * test is a table: each row holds a finished room, the input and the expected flags, and one loop
 * runs readRoomGroupRights over them and compares field by field. aliceRoom builds those rooms,
 * applying a row's extra state last so that it can overrule the defaults. The second test reads
 * raw levels with memberLevel.
 */
#include "RoomGroupRights.h"
#include "RoomStateFixture.h"

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::room;
using namespace quelt::room::testing;

namespace {

const QString kAlice = QStringLiteral("@alice:loopback");

// The rows fill these flags by position. They are all bool, so reordering them here would still
// compile and silently change what every row expects.
struct Expect {
    bool name, topic, avatar, permissions, invite, owner, readonly;
};

// Alice, joined, in a v10 group whose power levels are `levels` (none: no
// power-levels event), with the extra state applied.
matrix::Room aliceRoom(const std::optional<QJsonObject> &levels,
                       const std::function<void(matrix::Room &)> &extra = {})
{
    auto room = groupRoom("10", levels, {kAlice});
    room.setMembership("join");
    // Runs after the join, so a row can overrule it, as the "not joined" row does with "leave".
    if (extra)
        extra(room);
    return room;
}

} // namespace

TEST(RoomGroupRights, ReadFromThePowerLevelsAtEachCall)
{
    const struct {
        const char *name;
        matrix::Room room;
        // Filled by position: the own user id, whether encryption is ready, whether a one-way
        // recommendation applies. Rows that give the id alone leave the other two at their
        // defaults.
        RoomGroupRightsInput input;
        Expect expect;
    } cases[] = {
        {"owner at exactly 100 may do everything", aliceRoom(json(R"({"users": {"@alice:loopback": 100}})")),
         {kAlice}, {true, true, true, true, true, true, false}},
        {"101 is not an owner", aliceRoom(json(R"({"users": {"@alice:loopback": 101}})")), {kAlice},
         {true, true, true, true, true, false, false}},
        {"plain member: state_default 50 blocks edits, messages allowed",
         aliceRoom(json(R"({"users": {"@creator:loopback": 100}})")), {kAlice},
         {false, false, false, false, true, false, false}},
        {"per-event levels override state_default",
         aliceRoom(json(R"({"users": {"@alice:loopback": 50}, "events": {"m.room.name": 100,
             "m.room.topic": 0}})")),
         {kAlice}, {false, true, true, true, true, false, false}},
        {"invite level read from 'invite'", aliceRoom(json(R"({"invite": 50, "users": {"@alice:loopback": 10}})")),
         {kAlice}, {false, false, false, false, false, false, false}},
        {"read-only without the send right", aliceRoom(json(R"({"events_default": 20})")), {kAlice},
         {false, false, false, false, true, false, true}},
        {"read-only once tombstoned",
         aliceRoom(json(R"({})"),
                   [](matrix::Room &room) {
                       // Alice has level 0 and could still write under these power levels, so the
                       // tombstone alone turns the room read-only. Her right to invite stays.
                       room.setState(stateEvent("m.room.tombstone", {}, kCreator,
                                                json(R"({"body": "moved", "replacement_room": "!new:loopback"})")));
                   }),
         {kAlice}, {false, false, false, false, true, false, true}},
        {"read-only by a one-way recommendation", aliceRoom(json(R"({})")), {kAlice, false, true},
         {false, false, false, false, true, false, true}},
        {"encrypted room without encryption ready is read-only",
         aliceRoom(json(R"({})"),
                   [](matrix::Room &room) {
                       room.setState(stateEvent("m.room.encryption", {}, kCreator,
                                                json(R"({"algorithm": "m.megolm.v1.aes-sha2"})")));
                   }),
         {kAlice, false}, {false, false, false, false, true, false, true}},
        {"encrypted room with encryption ready, level for m.room.encrypted",
         aliceRoom(json(R"({"events": {"m.room.encrypted": 0, "m.room.message": 90}})"),
                   [](matrix::Room &room) {
                       // Alice is at 0. Measured against m.room.message at 90 she could not write;
                       // against m.room.encrypted at 0 she can, which is what the row expects.
                       room.setState(stateEvent("m.room.encryption", {}, kCreator,
                                                json(R"({"algorithm": "m.megolm.v1.aes-sha2"})")));
                   }),
         {kAlice, true}, {false, false, false, false, true, false, false}},
        {"no power-levels event: every joined member may edit", aliceRoom(std::nullopt), {kAlice},
         {true, true, true, true, true, false, false}},
        {"not joined: no right at all",
         aliceRoom(json(R"({"users": {"@alice:loopback": 100}})"),
                   [](matrix::Room &room) { room.setMembership("leave"); }),
         {kAlice}, {false, false, false, false, false, true, true}},
        {"unknown own user is never owner",
         aliceRoom(json(R"({"users_default": 100})")), {QString()},
         {true, true, true, true, true, false, false}},
    };
    for (const auto &c : cases) {
        const auto rights = readRoomGroupRights(c.room, c.input);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rights.canEditName, c.expect.name);
        EXPECT_EQ(rights.canEditTopic, c.expect.topic);
        EXPECT_EQ(rights.canEditAvatar, c.expect.avatar);
        // One editable field is enough: in the per-event row the name is refused but topic and
        // avatar are allowed, so canEdit() is true.
        EXPECT_EQ(rights.canEdit(), c.expect.name || c.expect.topic || c.expect.avatar);
        EXPECT_EQ(rights.canChangePermissions, c.expect.permissions);
        EXPECT_EQ(rights.canInvite, c.expect.invite);
        // Ownership follows the level, not the membership: at 100 it stays true after Alice left,
        // while at 101, or with an empty own user id, it is false although every edit is allowed.
        EXPECT_EQ(rights.isOwner, c.expect.owner);
        EXPECT_EQ(rights.isReadonly, c.expect.readonly);
    }
}

TEST(RoomGroupRights, AMemberRowIsOwnerOnlyAtExactly100)
{
    const auto room = aliceRoom(json(R"({"users": {"@alice:loopback": 101, "@creator:loopback": 100,
        "@bob:loopback": 99}})"));
    // Levels come back unclamped: 101 stays 101, so a comparison with exactly 100 can tell Alice
    // from the creator.
    EXPECT_EQ(memberLevel(room, kCreator), 100);
    EXPECT_EQ(memberLevel(room, kAlice), 101);
    EXPECT_EQ(memberLevel(room, "@bob:loopback"), 99);
}
