/*
 * Table-driven checks of the plain functions that turn group data into what the group info screen
 * shows, and of the edit plan and sync test beside them. Each test feeds literal inputs, or a room
 * filled with state events, and compares the returned value, with no client, event loop or widget
 * involved. Room state is built up by setState calls, and the functions read it from the room
 * afterwards. Since several expectations rest on special inputs such as empty text, unknown rule
 * names and negative counts, the tables double as the list of fallbacks callers can lean on.
 */
#include "RoomGroupValues.h"
#include "RoomStateFixture.h"

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::room;
using namespace quelt::room::testing;

TEST(RoomGroupValues, MemberListShowsAtMostTwentyJoinedRowsAndCountsTheRest)
{
    // The remainder is counted from the limit of twenty and not from the rows on screen. With 10
    // listed and 30 joined, 10 rows show and the text says 30 - 20 = 10 more, although 20 joined
    // members have no row yet. A negative joined count gives zero rows and no text.
    const struct {
        int listed;
        qint64 joined;
        int rows;
        const char *more;
    } cases[] = {
        {25, 25, 20, "And 5 more"}, // more joined than the limit
        {5, 3, 3, ""},              // 3 joined + 2 invited: the first 3 rows, no more-line
        {2, 0, 0, ""},              // nothing joined counted: no rows
        {10, 30, 10, "And 10 more"}, // the list still loading: what is there
        {20, 20, 20, ""},
        {0, -4, 0, ""},
    };
    for (const auto &c : cases) {
        const auto shown = shownMemberRows(c.listed, c.joined);
        EXPECT_EQ(shown.rows, c.rows) << c.listed << "/" << c.joined;
        EXPECT_EQ(shown.moreText, QString::fromUtf8(c.more)) << c.listed << "/" << c.joined;
    }
    EXPECT_EQ(membersCountText(0), "0 members");
    EXPECT_EQ(membersCountText(1), "1 member");
    EXPECT_EQ(membersCountText(5), "5 members");
}

TEST(RoomGroupValues, NamesLettersKindsAndChainLabels)
{
    EXPECT_EQ(groupNameOf(""), "Group");
    EXPECT_EQ(groupCharOf(""), "G");
    EXPECT_EQ(groupNameOf("Chess"), "Chess");
    // The letter keeps the case of the name, so "chess" gives "c", while an empty name falls back
    // to the "G" of "Group".
    EXPECT_EQ(groupCharOf("chess"), "c");
    // A letter outside the basic plane stays whole.
    EXPECT_EQ(groupCharOf(QString::fromUtf8("\xF0\x9F\x98\x80 smile")), QString::fromUtf8("\xF0\x9F\x98\x80"));

    // Just "invite" and "private" make a group private. An empty or unknown rule string ends up as
    // not private, the same answer as for knock and the restricted kinds.
    const struct {
        const char *rule;
        bool isPrivate;
    } rules[] = {{"invite", true}, {"private", true},  {"public", false}, {"knock", false},
                 {"restricted", false}, {"knock_restricted", false}, {"", false}, {"nonsense", false}};
    for (const auto &r : rules) {
        RoomInfoModel info;
        info.joinRules = joinRulesOf(QString::fromUtf8(r.rule));
        EXPECT_EQ(isPrivateGroup(info), r.isPrivate) << r.rule;
    }
    EXPECT_FALSE(isPrivateGroup(std::nullopt)) << "public before the first load";

    // The flag changes the label of everscale to venom and leaves ethereum as it is.
    EXPECT_EQ(chainLabel("everscale", true), "venom");
    EXPECT_EQ(chainLabel("everscale", false), "everscale");
    EXPECT_EQ(chainLabel("ethereum", true), "ethereum");
}

TEST(RoomGroupValues, MembershipsGiveRowStatusesAndOnlyJoinAsksPresence)
{
    EXPECT_EQ(statusOfMembership("ban"), UserStatus::ban);
    EXPECT_EQ(statusOfMembership("invite"), UserStatus::invite);
    EXPECT_EQ(statusOfMembership("knock"), UserStatus::knock);
    EXPECT_EQ(statusOfMembership("leave"), UserStatus::leave);
    // A joined member gets no status from membership, so the row has to take one from presence
    // instead.
    EXPECT_EQ(statusOfMembership("join"), std::nullopt);
    EXPECT_EQ(rowStatusOfPresence("online"), UserStatus::online);
    EXPECT_EQ(rowStatusOfPresence("unavailable"), UserStatus::recently);
    EXPECT_EQ(rowStatusOfPresence("offline"), UserStatus::offline);
    // Text that is no known presence falls back to offline.
    EXPECT_EQ(rowStatusOfPresence("{}"), UserStatus::offline);

    auto room = groupRoom("10", std::nullopt, {"@a:loopback"});
    // The sender differs from the state key for the invite and the ban, because another member
    // makes those changes. For knock and leave the user is the sender.
    room.setState(stateEvent("m.room.member", "@b:loopback", kCreator, json(R"({"membership": "invite"})")));
    room.setState(stateEvent("m.room.member", "@c:loopback", "@c:loopback", json(R"({"membership": "knock"})")));
    room.setState(stateEvent("m.room.member", "@d:loopback", "@d:loopback", json(R"({"membership": "leave"})")));
    room.setState(stateEvent("m.room.member", "@e:loopback", kCreator, json(R"({"membership": "ban"})")));
    QStringList ids;
    for (const auto &member : groupParticipants(room))
        ids << member.userId;
    // Sorting keeps the check independent of the order in which the room hands out its members.
    ids.sort();
    // Joined, invited and knocking users are participants, while those who left or were banned
    // drop out. The creator comes from the fixture room and is expected here too.
    EXPECT_EQ(ids, (QStringList{"@a:loopback", "@b:loopback", "@c:loopback", kCreator}));
}

TEST(RoomGroupValues, ASaveSendsOnlyChangedNonEmptyFields)
{
    // The stored name "Chess" and topic "Openings" are the baseline each edit below is compared
    // with.
    auto room = groupRoom("10", std::nullopt);
    room.setState(stateEvent("m.room.name", {}, kCreator, json(R"({"name": "Chess"})")));
    room.setState(stateEvent("m.room.topic", {}, kCreator, json(R"({"topic": "Openings"})")));
    using Picture = GroupEditPlan::Picture;
    // An empty optional in the last two columns means the field is left out of the save. The
    // comparison is exact: " Chess " differs from "Chess" by its spaces, so it is sent with them.
    const struct {
        const char *name;
        bool photo, del;
        QString newName, newTopic;
        Picture picture;
        std::optional<QString> sentName, sentTopic;
    } cases[] = {
        {"unchanged sends nothing", false, false, "Chess", "Openings", Picture::keep, {}, {}},
        {"empty fields are never sent", false, false, "", "", Picture::keep, {}, {}},
        {"new name only", false, false, "Go", "Openings", Picture::keep, "Go", {}},
        {"new topic only", false, false, "Chess", "Endgames", Picture::keep, {}, "Endgames"},
        {"texts are sent as typed, untrimmed", false, false, " Chess ", "Openings", Picture::keep, " Chess ", {}},
        {"a picked photo uploads", true, false, "Chess", "Openings", Picture::upload, {}, {}},
        {"delete wins over nothing", false, true, "Chess", "Openings", Picture::remove, {}, {}},
    };
    for (const auto &c : cases) {
        const auto plan = planGroupEdit(room, c.photo, c.del, c.newName, c.newTopic);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(plan.picture, c.picture);
        EXPECT_EQ(plan.name, c.sentName);
        EXPECT_EQ(plan.topic, c.sentTopic);
    }
    // An emptied topic field counts as no change, so the plan has nothing to send and the old
    // topic stays.
    EXPECT_TRUE(planGroupEdit(room, false, false, "Chess", "").isEmpty());
}

TEST(RoomGroupValues, ASyncConcernsTheRoomWhenItNamesItInAnySection)
{
    const QString id = "!mine:loopback";
    matrix::SyncResponse other;
    other.joined.append(matrix::JoinedRoomUpdate{});
    other.joined.last().roomId = "!other:loopback";
    EXPECT_FALSE(syncNamesRoom(other, id));
    for (int section = 0; section < 3; ++section) {
        // Each round starts from a copy that already names another room, so a match must come from
        // the section filled in this round: joined, invited, then left.
        matrix::SyncResponse sync = other;
        if (section == 0) {
            sync.joined.append(matrix::JoinedRoomUpdate{});
            sync.joined.last().roomId = id;
        } else if (section == 1) {
            sync.invited.append(matrix::InvitedRoomUpdate{id, {}});
        } else {
            sync.left.append(matrix::LeftRoomUpdate{id, {}, {}, {}});
        }
        EXPECT_TRUE(syncNamesRoom(sync, id)) << section;
    }
}

TEST(RoomGroupValues, RoomInfoComparesParticipantsInOrderAndPrintsEveryField)
{
    RoomInfoModel a;
    a.roomId = "!r:loopback";
    a.roomName = "Group";
    a.roomChar = "G";
    // The topic is set to an empty string and prints as nothing, while the avatar and invite link
    // are never set and print as null.
    a.topic = QString();
    a.participants = {{"@a:loopback", "join", "A", ""}, {"@b:loopback", "invite", "", ""}};
    RoomInfoModel b = a;
    EXPECT_EQ(a, b);
    // Same members, other order: the models must differ, so a reordering counts as a change.
    std::swap(b.participants[0], b.participants[1]);
    EXPECT_NE(a, b);
    b = a;
    b.participants[1].membership = "join";
    EXPECT_NE(a, b);
    EXPECT_EQ(a.toString(), "RoomInfoModel(participants: [@a:loopback, @b:loopback], roomId: !r:loopback, "
                            "roomName: Group, roomChar: G, joinRules: public, roomAvatarUrl: null, "
                            "inviteLink: null, topic: )");
}
