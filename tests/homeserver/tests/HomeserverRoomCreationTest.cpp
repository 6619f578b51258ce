// Room creation options and what they leave in the room's state.
#include "HomeserverFixture.h"

using namespace quelt::tesths;
using namespace quelt::tesths::test;

namespace {

QJsonObject stateOf(const QJsonArray &state, const QString &type, const QString &key = {})
{
    for (const QJsonValue &v : state)
        if (v[QStringLiteral("type")] == type && v[QStringLiteral("state_key")] == key)
            return v[QStringLiteral("content")].toObject();
    return {};
}

} // namespace

class HomeserverRoomCreationTest : public HomeserverFixture
{
};

TEST_F(HomeserverRoomCreationTest, PresetsAndOptionsShapeTheInitialState)
{
    const User alice = registerUser(QStringLiteral("alice"));
    const User bob = registerUser(QStringLiteral("bob"));
    struct Case
    {
        const char *name;
        QJsonObject body;
        const char *joinRule;
        const char *guestAccess;
        int bobLevel;
    };
    const QJsonObject encryption{{QStringLiteral("type"), QStringLiteral("m.room.encryption")},
                                 {QStringLiteral("state_key"), QString()},
                                 {QStringLiteral("content"), QJsonObject{{QStringLiteral("algorithm"), QStringLiteral("m.megolm.v1.aes-sha2")}}}};
    const Case cases[] = {
        {"private by default", QJsonObject{}, "invite", "can_join", 0},
        {"public visibility picks the public preset", QJsonObject{{QStringLiteral("visibility"), QStringLiteral("public")}}, "public", "forbidden", 0},
        {"trusted private chat makes invitees admins",
         QJsonObject{{QStringLiteral("preset"), QStringLiteral("trusted_private_chat")}, {QStringLiteral("invite"), QJsonArray{bob.userId}}},
         "invite", "can_join", 100},
        {"power level override wins",
         QJsonObject{{QStringLiteral("power_level_content_override"), QJsonObject{{QStringLiteral("users"), QJsonObject{{alice.userId, 100}, {bob.userId, 50}}}}},
                     {QStringLiteral("initial_state"), QJsonArray{encryption}},
                     {QStringLiteral("creation_content"), QJsonObject{{QStringLiteral("m.federate"), false}}}},
         "invite", "can_join", 50},
        {"initial state takes the place of the preset's events",
         QJsonObject{{QStringLiteral("initial_state"),
                      QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("m.room.join_rules")},
                                             {QStringLiteral("content"), QJsonObject{{QStringLiteral("join_rule"), QStringLiteral("private")}}}},
                                 QJsonObject{{QStringLiteral("type"), QStringLiteral("m.room.guest_access")},
                                             {QStringLiteral("content"), QJsonObject{{QStringLiteral("guest_access"), QStringLiteral("forbidden")}}}}}}},
         "private", "forbidden", 0},
    };
    for (const Case &c : cases) {
        const QString roomId = createRoom(alice, c.body);
        const QJsonArray state = alice->get(HsTestClient::client(QStringLiteral("/rooms/%1/state").arg(HsTestClient::seg(roomId)))).array;
        EXPECT_EQ(stateOf(state, QStringLiteral("m.room.join_rules"))[QStringLiteral("join_rule")].toString(), QLatin1String(c.joinRule)) << c.name;
        EXPECT_EQ(stateOf(state, QStringLiteral("m.room.guest_access"))[QStringLiteral("guest_access")].toString(), QLatin1String(c.guestAccess)) << c.name;
        EXPECT_EQ(stateOf(state, QStringLiteral("m.room.history_visibility"))[QStringLiteral("history_visibility")], QStringLiteral("shared")) << c.name;
        const QJsonObject levels = stateOf(state, QStringLiteral("m.room.power_levels"));
        EXPECT_EQ(levels[QStringLiteral("users")][alice.userId].toInt(), 100) << c.name;
        EXPECT_EQ(levels[QStringLiteral("users")][bob.userId].toInt(0), c.bobLevel) << c.name;
        const QJsonObject create = stateOf(state, QStringLiteral("m.room.create"));
        EXPECT_EQ(create[QStringLiteral("room_version")], QStringLiteral("10")) << c.name;
        EXPECT_EQ(create[QStringLiteral("creator")], alice.userId) << c.name;
        // One event per state type: the room's history shows no preset
        // event that the initial state replaced.
        const QJsonArray history =
            alice->get(HsTestClient::client(QStringLiteral("/rooms/%1/messages?dir=b&limit=100").arg(HsTestClient::seg(roomId))))
                .json[QStringLiteral("chunk")]
                .toArray();
        int joinRules = 0;
        for (const QJsonValue &v : history)
            joinRules += v[QStringLiteral("type")] == QStringLiteral("m.room.join_rules") ? 1 : 0;
        EXPECT_EQ(joinRules, 1) << c.name;
        for (const QJsonValue &v : state) {
            EXPECT_EQ(v[QStringLiteral("room_id")], roomId) << c.name;
            EXPECT_TRUE(v[QStringLiteral("event_id")].toString().startsWith(QLatin1Char('$'))) << c.name;
        }
    }
    const QString tuned = createRoom(alice, QJsonObject{{QStringLiteral("initial_state"), QJsonArray{encryption}},
                                                       {QStringLiteral("creation_content"), QJsonObject{{QStringLiteral("m.federate"), false}}},
                                                       {QStringLiteral("room_version"), QStringLiteral("11")}});
    const QJsonArray state = alice->get(HsTestClient::client(QStringLiteral("/rooms/%1/state").arg(HsTestClient::seg(tuned)))).array;
    EXPECT_EQ(stateOf(state, QStringLiteral("m.room.encryption"))[QStringLiteral("algorithm")], QStringLiteral("m.megolm.v1.aes-sha2"));
    EXPECT_EQ(stateOf(state, QStringLiteral("m.room.create"))[QStringLiteral("m.federate")], false);
    EXPECT_FALSE(stateOf(state, QStringLiteral("m.room.create")).contains(QStringLiteral("creator"))) << "room version 11 drops creator";
}

TEST_F(HomeserverRoomCreationTest, ForgottenRoomsLeaveTheSyncAndRejoinBringsThemBack)
{
    const User alice = registerUser(QStringLiteral("alice"));
    const User bob = registerUser(QStringLiteral("bob"));
    const QString roomId = createRoom(alice, QJsonObject{{QStringLiteral("room_alias_name"), QStringLiteral("lobby")},
                                                        {QStringLiteral("preset"), QStringLiteral("public_chat")}});
    const QString room = HsTestClient::seg(roomId);
    ASSERT_EQ(bob->post(HsTestClient::client(QStringLiteral("/join/") + HsTestClient::seg(QStringLiteral("#lobby:localhost"))), {},
                        {{"server_name", QStringLiteral("localhost")}, {"via", QStringLiteral("localhost")}}).str("room_id"), roomId);
    EXPECT_EQ(bob->post(HsTestClient::client(QStringLiteral("/rooms/%1/forget").arg(room))).errcode(), QStringLiteral("M_UNKNOWN"))
        << "a joined room cannot be forgotten";
    ASSERT_EQ(bob->post(HsTestClient::client(QStringLiteral("/rooms/%1/leave").arg(room))).status, 200);

    const QString withLeave = QStringLiteral(R"({"room":{"include_leave":true}})");
    const auto leftRooms = [&] {
        return sync(bob, {}, 0, withLeave).json[QStringLiteral("rooms")][QStringLiteral("leave")].toObject();
    };
    EXPECT_TRUE(sync(bob).json[QStringLiteral("rooms")][QStringLiteral("leave")].toObject().isEmpty()) << "initial syncs skip left rooms";
    EXPECT_TRUE(leftRooms().contains(roomId));
    const QString messages = HsTestClient::client(QStringLiteral("/rooms/%1/messages").arg(room));
    EXPECT_EQ(bob->get(messages, {{"dir", QStringLiteral("b")}}).status, 200) << "left members keep the history they saw";
    ASSERT_EQ(bob->post(HsTestClient::client(QStringLiteral("/rooms/%1/forget").arg(room))).status, 200);
    EXPECT_FALSE(leftRooms().contains(roomId));
    EXPECT_EQ(bob->get(messages, {{"dir", QStringLiteral("b")}}).errcode(), QStringLiteral("M_FORBIDDEN")) << "but not once forgotten";
    EXPECT_EQ(bob->get(HsTestClient::client(QStringLiteral("/joined_rooms"))).json[QStringLiteral("joined_rooms")].toArray(), QJsonArray{});

    ASSERT_EQ(bob->post(HsTestClient::client(QStringLiteral("/rooms/%1/join").arg(room))).status, 200);
    EXPECT_EQ(bob->get(HsTestClient::client(QStringLiteral("/joined_rooms"))).json[QStringLiteral("joined_rooms")].toArray(), QJsonArray{roomId});
    EXPECT_FALSE(timeline(sync(bob), roomId).isEmpty());
}

TEST_F(HomeserverRoomCreationTest, HistoryVisibilityDecidesWhatLateJoinersSee)
{
    const User alice = registerUser(QStringLiteral("alice"));
    const User bob = registerUser(QStringLiteral("bob"));
    struct Case
    {
        const char *visibility;
        QStringList bobSees;
    };
    const Case cases[] = {
        {"shared", {QStringLiteral("before"), QStringLiteral("invited"), QStringLiteral("after")}},
        {"joined", {QStringLiteral("after")}},
        {"invited", {QStringLiteral("invited"), QStringLiteral("after")}},
    };
    for (const Case &c : cases) {
        const QString roomId = createRoom(alice);
        const QString room = HsTestClient::seg(roomId);
        ASSERT_EQ(alice->put(HsTestClient::client(QStringLiteral("/rooms/%1/state/m.room.history_visibility/").arg(room)),
                             QJsonObject{{QStringLiteral("history_visibility"), QLatin1String(c.visibility)}}).status, 200);
        send(alice, roomId, QStringLiteral("before"));
        alice->post(HsTestClient::client(QStringLiteral("/rooms/%1/invite").arg(room)), QJsonObject{{QStringLiteral("user_id"), bob.userId}});
        send(alice, roomId, QStringLiteral("invited"));
        ASSERT_EQ(bob->post(HsTestClient::client(QStringLiteral("/join/") + room)).status, 200);
        send(alice, roomId, QStringLiteral("after"));

        const HsReply page = bob->get(HsTestClient::client(QStringLiteral("/rooms/%1/messages").arg(room)),
                                      {{"dir", QStringLiteral("f")}, {"limit", QStringLiteral("50")}});
        EXPECT_EQ(bodies(page.json.value(QStringLiteral("chunk")).toArray()), c.bobSees) << c.visibility;
        EXPECT_EQ(bodies(timeline(sync(bob), roomId)), c.bobSees) << c.visibility;
    }
}

TEST_F(HomeserverRoomCreationTest, RejectedInvitesRedactionRightsAndRepeatedState)
{
    const User alice = registerUser(QStringLiteral("alice"));
    const User bob = registerUser(QStringLiteral("bob"));
    const QString roomId = createRoom(alice, QJsonObject{{QStringLiteral("invite"), QJsonArray{bob.userId}}});
    const QString room = HsTestClient::seg(roomId);
    const HsReply invited = sync(bob);
    ASSERT_TRUE(invited.json[QStringLiteral("rooms")][QStringLiteral("invite")].toObject().contains(roomId));
    ASSERT_EQ(bob->post(HsTestClient::client(QStringLiteral("/rooms/%1/leave").arg(room)), QJsonObject{{QStringLiteral("reason"), QStringLiteral("no thanks")}}).status, 200);
    const HsReply rejected = sync(bob, invited.str("next_batch"));
    const QJsonArray leaveTimeline = rejected.json[QStringLiteral("rooms")][QStringLiteral("leave")][roomId][QStringLiteral("timeline")][QStringLiteral("events")].toArray();
    ASSERT_FALSE(leaveTimeline.isEmpty()) << "a rejected invite shows up under leave";
    EXPECT_EQ(leaveTimeline.last()[QStringLiteral("content")][QStringLiteral("reason")], QStringLiteral("no thanks"));
    EXPECT_EQ(leaveTimeline.last()[QStringLiteral("unsigned")][QStringLiteral("prev_content")][QStringLiteral("membership")], QStringLiteral("invite"));

    alice->post(HsTestClient::client(QStringLiteral("/rooms/%1/invite").arg(room)), QJsonObject{{QStringLiteral("user_id"), bob.userId}});
    ASSERT_EQ(bob->post(HsTestClient::client(QStringLiteral("/join/") + room)).status, 200);
    const QString aliceSays = send(alice, roomId, QStringLiteral("mine"));
    const QString bobSays = send(bob, roomId, QStringLiteral("his"));
    EXPECT_EQ(bob->put(HsTestClient::client(QStringLiteral("/rooms/%1/redact/%2/r1").arg(room, HsTestClient::seg(aliceSays)))).errcode(),
              QStringLiteral("M_FORBIDDEN")) << "power level 0 cannot redact others";
    EXPECT_EQ(bob->put(HsTestClient::client(QStringLiteral("/rooms/%1/redact/%2/r2").arg(room, HsTestClient::seg(bobSays)))).status, 200);
    EXPECT_EQ(alice->put(HsTestClient::client(QStringLiteral("/rooms/%1/redact/%2/r3").arg(room, HsTestClient::seg(bobSays)))).status, 200)
        << "moderators can";

    const QString statePath = HsTestClient::client(QStringLiteral("/rooms/%1/state/m.room.name/").arg(room));
    const QString first = alice->put(statePath, QJsonObject{{QStringLiteral("name"), QStringLiteral("Same")}}).str("event_id");
    EXPECT_EQ(alice->put(statePath, QJsonObject{{QStringLiteral("name"), QStringLiteral("Same")}}).str("event_id"), first)
        << "repeating the current state sends nothing new";
    EXPECT_NE(alice->put(statePath, QJsonObject{{QStringLiteral("name"), QStringLiteral("Other")}}).str("event_id"), first);
}

TEST_F(HomeserverRoomCreationTest, IgnoredUsersAreSilencedButTheirStateStays)
{
    const User alice = registerUser(QStringLiteral("alice"));
    const User bob = registerUser(QStringLiteral("bob"));
    const QString roomId = createRoom(alice, QJsonObject{{QStringLiteral("preset"), QStringLiteral("public_chat")}});
    const QString room = HsTestClient::seg(roomId);
    ASSERT_EQ(bob->post(HsTestClient::client(QStringLiteral("/join/") + room)).status, 200);
    const QString ignoreList = HsTestClient::client(QStringLiteral("/user/%1/account_data/m.ignored_user_list").arg(HsTestClient::seg(bob.userId)));
    ASSERT_EQ(bob->put(ignoreList, QJsonObject{{QStringLiteral("ignored_users"), QJsonObject{{alice.userId, QJsonObject{}}}}}).status, 200);
    const QString since = sync(bob).str("next_batch");

    send(alice, roomId, QStringLiteral("you will not see this"));
    ASSERT_EQ(alice->put(HsTestClient::client(QStringLiteral("/rooms/%1/state/m.room.topic/").arg(room)),
                         QJsonObject{{QStringLiteral("topic"), QStringLiteral("still shown")}}).status, 200);
    const QString other = createRoom(alice, QJsonObject{{QStringLiteral("invite"), QJsonArray{bob.userId}}});

    const HsReply s = sync(bob, since);
    const QJsonArray events = timeline(s, roomId);
    EXPECT_TRUE(bodies(events).isEmpty());
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0][QStringLiteral("type")], QStringLiteral("m.room.topic"));
    EXPECT_FALSE(s.json[QStringLiteral("rooms")][QStringLiteral("invite")].toObject().contains(other)) << "invites from ignored users stay away";
    EXPECT_TRUE(bodies(bob->get(HsTestClient::client(QStringLiteral("/rooms/%1/messages").arg(room)), {{"dir", QStringLiteral("b")}})
                           .json[QStringLiteral("chunk")].toArray()).isEmpty());
    EXPECT_EQ(joined(s, roomId)[QStringLiteral("unread_notifications")][QStringLiteral("notification_count")].toInt(), 0);

    ASSERT_EQ(bob->put(ignoreList, QJsonObject{{QStringLiteral("ignored_users"), QJsonObject{}}}).status, 200);
    const QString later = sync(bob, s.str("next_batch")).str("next_batch");
    send(alice, roomId, QStringLiteral("hello again"));
    EXPECT_EQ(bodies(timeline(sync(bob, later), roomId)), QStringList{QStringLiteral("hello again")});
}
