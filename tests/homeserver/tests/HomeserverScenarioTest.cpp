// A conversation between two accounts, seen through plain HTTP the way a
// client sees it: registration, a room, invitations, messages and syncs.
#include "HomeserverFixture.h"

#include <QJsonDocument>
#include <QNetworkReply>
#include <QTcpSocket>

using namespace quelt::tesths;
using namespace quelt::tesths::test;

namespace {

qint64 position(const QString &token)
{
    return token.mid(1).toLongLong();
}

QJsonObject findEvent(const QJsonArray &events, const QString &eventId)
{
    for (const QJsonValue &v : events)
        if (v.toObject().value(QStringLiteral("event_id")).toString() == eventId)
            return v.toObject();
    return {};
}

} // namespace

class HomeserverScenarioTest : public HomeserverFixture
{
};

TEST_F(HomeserverScenarioTest, TwoUsersMeetInARoomAndSeeEachOthersMessages)
{
    const User alice = registerUser(QStringLiteral("alice"));
    server.setRegistrationFlows({{QStringLiteral("m.login.terms"), QStringLiteral("m.login.dummy")}});
    auto bobHttp = anonymous();
    const QJsonObject signup{{QStringLiteral("username"), QStringLiteral("bob")}, {QStringLiteral("password"), QStringLiteral("bob-pw")}};
    // The dummy stage out of its turn completes nothing.
    QJsonObject dummyOnly = signup;
    dummyOnly.insert(QStringLiteral("auth"), QJsonObject{{QStringLiteral("type"), QStringLiteral("m.login.dummy")}});
    HsReply r = bobHttp->post(HsTestClient::client(QStringLiteral("/register")), dummyOnly);
    ASSERT_EQ(r.status, 401);
    EXPECT_FALSE(r.json.contains(QStringLiteral("completed")));

    // Bob goes through the terms stage and then the dummy stage in a fresh session.
    r = bobHttp->post(HsTestClient::client(QStringLiteral("/register")), signup);
    ASSERT_EQ(r.status, 401);
    const QString session = r.str("session");
    EXPECT_EQ(r.json.value(QStringLiteral("params")).toObject().value(QStringLiteral("m.login.terms")).toObject()
                  .value(QStringLiteral("policies")).toObject().value(QStringLiteral("privacy_policy")).toObject()
                  .value(QStringLiteral("version")).toString(),
              QStringLiteral("1.0"));
    QJsonObject step = signup;
    step.insert(QStringLiteral("auth"), QJsonObject{{QStringLiteral("type"), QStringLiteral("m.login.terms")}, {QStringLiteral("session"), session}});
    r = bobHttp->post(HsTestClient::client(QStringLiteral("/register")), step);
    ASSERT_EQ(r.status, 401);
    EXPECT_EQ(r.json.value(QStringLiteral("completed")).toArray(), QJsonArray{QStringLiteral("m.login.terms")});
    EXPECT_EQ(r.str("session"), session);
    step.insert(QStringLiteral("auth"), QJsonObject{{QStringLiteral("type"), QStringLiteral("m.login.dummy")}, {QStringLiteral("session"), session}});
    r = bobHttp->post(HsTestClient::client(QStringLiteral("/register")), step);
    ASSERT_EQ(r.status, 200) << r.raw.constData();
    EXPECT_EQ(r.str("user_id"), QStringLiteral("@bob:localhost"));
    const User bobDevice = login(QStringLiteral("bob"), QStringLiteral("bob-pw"));
    EXPECT_EQ(bobDevice->get(HsTestClient::client(QStringLiteral("/account/whoami"))).str("device_id"), bobDevice.deviceId);

    const QString roomId = createRoom(alice, QJsonObject{{QStringLiteral("name"), QStringLiteral("Lunch")},
                                                        {QStringLiteral("invite"), QJsonArray{QStringLiteral("@bob:localhost")}},
                                                        {QStringLiteral("is_direct"), true}});
    const HsReply invited = sync(bobDevice);
    const QJsonArray inviteState = invited.json[QStringLiteral("rooms")][QStringLiteral("invite")][roomId][QStringLiteral("invite_state")]
                                       [QStringLiteral("events")].toArray();
    bool sawName = false;
    bool sawOwnInvite = false;
    for (const QJsonValue &v : inviteState) {
        const QJsonObject e = v.toObject();
        sawName = sawName || (e[QStringLiteral("type")] == QStringLiteral("m.room.name") && e[QStringLiteral("content")][QStringLiteral("name")] == QStringLiteral("Lunch"));
        sawOwnInvite = sawOwnInvite || (e[QStringLiteral("state_key")] == QStringLiteral("@bob:localhost")
                                        && e[QStringLiteral("content")][QStringLiteral("membership")] == QStringLiteral("invite")
                                        && e[QStringLiteral("content")][QStringLiteral("is_direct")] == true);
    }
    EXPECT_TRUE(sawName);
    EXPECT_TRUE(sawOwnInvite);

    ASSERT_EQ(bobDevice->post(HsTestClient::client(QStringLiteral("/join/") + HsTestClient::seg(roomId))).status, 200);
    const HsReply bobAfterJoin = sync(bobDevice, invited.str("next_batch"));
    EXPECT_GT(position(bobAfterJoin.str("next_batch")), position(invited.str("next_batch")));
    EXPECT_TRUE(bobAfterJoin.json[QStringLiteral("rooms")][QStringLiteral("invite")].toObject().isEmpty());
    const QJsonObject summary = joined(bobAfterJoin, roomId).value(QStringLiteral("summary")).toObject();
    EXPECT_EQ(summary.value(QStringLiteral("m.joined_member_count")).toInt(), 2);
    EXPECT_EQ(summary.value(QStringLiteral("m.heroes")).toArray(), QJsonArray{alice.userId});

    const HsReply aliceBefore = sync(alice);
    const QString eventId = send(alice, roomId, QStringLiteral("soup?"), QStringLiteral("txn-1"));
    EXPECT_EQ(send(alice, roomId, QStringLiteral("soup?"), QStringLiteral("txn-1")), eventId) << "a retried transaction is one event";

    const HsReply bobSees = sync(bobDevice, bobAfterJoin.str("next_batch"));
    const HsReply aliceSees = sync(alice, aliceBefore.str("next_batch"));
    EXPECT_EQ(bodies(timeline(bobSees, roomId)), QStringList{QStringLiteral("soup?")});
    EXPECT_EQ(bodies(timeline(aliceSees, roomId)), QStringList{QStringLiteral("soup?")});
    const QJsonObject forAlice = findEvent(timeline(aliceSees, roomId), eventId);
    const QJsonObject forBob = findEvent(timeline(bobSees, roomId), eventId);
    EXPECT_EQ(forAlice[QStringLiteral("unsigned")][QStringLiteral("transaction_id")], QStringLiteral("txn-1"));
    EXPECT_FALSE(forBob[QStringLiteral("unsigned")].toObject().contains(QStringLiteral("transaction_id")));
    EXPECT_FALSE(forBob.contains(QStringLiteral("room_id"))) << "sync events leave the room id out";
    for (const char *key : {"event_id", "sender", "origin_server_ts", "type", "content"})
        EXPECT_TRUE(forBob.contains(QLatin1String(key))) << key;
    EXPECT_EQ(joined(bobSees, roomId)[QStringLiteral("unread_notifications")][QStringLiteral("notification_count")].toInt(), 1);

    // A transaction id is scoped to the access token that used it.
    const User alicePhone = login(QStringLiteral("alice"));
    EXPECT_NE(send(alicePhone, roomId, QStringLiteral("soup?"), QStringLiteral("txn-1")), eventId);
}

TEST_F(HomeserverScenarioTest, LongPollIsAnsweredByTheNextMessage)
{
    const User alice = registerUser(QStringLiteral("alice"));
    const User bob = registerUser(QStringLiteral("bob"));
    const QString roomId = createRoom(alice, QJsonObject{{QStringLiteral("preset"), QStringLiteral("public_chat")}});
    ASSERT_EQ(bob->post(HsTestClient::client(QStringLiteral("/rooms/%1/join").arg(HsTestClient::seg(roomId)))).status, 200);
    const QString since = sync(bob).str("next_batch");

    // Held far longer than the client's own transfer limit: only the message can end it in time.
    server.clearRequestLog();
    QNetworkReply *poll = bob->start("GET", HsTestClient::client(QStringLiteral("/sync")), {},
                                     {{"since", since}, {"timeout", QStringLiteral("120000")}});
    ASSERT_TRUE(server.waitForRequest(QStringLiteral("GET"), QStringLiteral("/sync$"), 10000));
    const QString eventId = send(alice, roomId, QStringLiteral("wake up"));
    const HsReply woke = HsTestClient::finish(poll);
    ASSERT_EQ(woke.status, 200) << "the long poll was not woken by the message";
    EXPECT_EQ(bodies(timeline(woke, roomId)), QStringList{QStringLiteral("wake up")});
    EXPECT_EQ(findEvent(timeline(woke, roomId), eventId).value(QStringLiteral("sender")).toString(), alice.userId);
}

TEST_F(HomeserverScenarioTest, QuietLongPollEndsEmptyWithTheSameToken)
{
    const User alice = registerUser(QStringLiteral("alice"));
    createRoom(alice);
    const QString since = sync(alice).str("next_batch");
    const HsReply quiet = sync(alice, since, 50);
    ASSERT_EQ(quiet.status, 200);
    EXPECT_EQ(quiet.str("next_batch"), since);
    EXPECT_TRUE(quiet.json[QStringLiteral("rooms")][QStringLiteral("join")].toObject().isEmpty());
}

TEST_F(HomeserverScenarioTest, LimitedTimelineAndBackPagination)
{
    const User alice = registerUser(QStringLiteral("alice"));
    const QString roomId = createRoom(alice);
    QStringList sent;
    for (int i = 0; i < 7; ++i) {
        sent.append(QStringLiteral("m%1").arg(i));
        send(alice, roomId, sent.last());
    }
    // The filter is stored once and named by its id, as long-polling clients do.
    const HsReply stored = alice->post(HsTestClient::client(QStringLiteral("/user/%1/filter").arg(HsTestClient::seg(alice.userId))),
                                       QJsonObject{{QStringLiteral("room"), QJsonObject{{QStringLiteral("timeline"), QJsonObject{{QStringLiteral("limit"), 3}}}}}});
    ASSERT_EQ(stored.status, 200);
    const QString filter = stored.str("filter_id");
    EXPECT_EQ(alice->get(HsTestClient::client(QStringLiteral("/user/%1/filter/%2").arg(HsTestClient::seg(alice.userId), filter)))
                  .json[QStringLiteral("room")][QStringLiteral("timeline")][QStringLiteral("limit")].toInt(), 3);
    const HsReply first = sync(alice, {}, 0, filter);
    const QJsonObject tl = joined(first, roomId).value(QStringLiteral("timeline")).toObject();
    EXPECT_TRUE(tl.value(QStringLiteral("limited")).toBool());
    EXPECT_EQ(bodies(tl.value(QStringLiteral("events")).toArray()), sent.mid(4));
    // Room state before the timeline is in the state block.
    bool sawCreate = false;
    for (const QJsonValue &v : joined(first, roomId)[QStringLiteral("state")][QStringLiteral("events")].toArray())
        sawCreate = sawCreate || v[QStringLiteral("type")] == QStringLiteral("m.room.create");
    EXPECT_TRUE(sawCreate);

    // Paging back from prev_batch continues right before the timeline, newest first, until the start.
    QStringList older;
    QString from = tl.value(QStringLiteral("prev_batch")).toString();
    int pages = 0;
    while (!from.isEmpty() && pages++ < 20) {
        const HsReply page = alice->get(HsTestClient::client(QStringLiteral("/rooms/%1/messages").arg(HsTestClient::seg(roomId))),
                                        {{"dir", QStringLiteral("b")}, {"from", from}, {"limit", QStringLiteral("2")}});
        ASSERT_EQ(page.status, 200) << page.raw.constData();
        for (const QJsonValue &v : page.json.value(QStringLiteral("chunk")).toArray())
            EXPECT_EQ(v[QStringLiteral("room_id")].toString(), roomId);
        older += bodies(page.json.value(QStringLiteral("chunk")).toArray());
        from = page.str("end");
    }
    EXPECT_EQ(older, (QStringList{QStringLiteral("m3"), QStringLiteral("m2"), QStringLiteral("m1"), QStringLiteral("m0")}));

    // An incremental sync carries no state unless the full state is asked for.
    const QString since = first.str("next_batch");
    EXPECT_TRUE(joined(sync(alice, since), roomId).isEmpty());
    const HsReply full = alice->get(HsTestClient::client(QStringLiteral("/sync")),
                                    {{"since", since}, {"full_state", QStringLiteral("true")}, {"timeout", QStringLiteral("60000")}});
    EXPECT_TRUE(timeline(full, roomId).isEmpty());
    EXPECT_GE(joined(full, roomId)[QStringLiteral("state")][QStringLiteral("events")].toArray().size(), 6);

    // Only the listed event types reach the timeline.
    send(alice, roomId, QStringLiteral("m7"));
    alice->put(HsTestClient::client(QStringLiteral("/rooms/%1/state/m.room.topic/").arg(HsTestClient::seg(roomId))),
               QJsonObject{{QStringLiteral("topic"), QStringLiteral("t")}});
    const QJsonArray onlyTopic = timeline(sync(alice, since, 0, QStringLiteral(R"({"room":{"timeline":{"types":["m.room.t*"]}}})")), roomId);
    ASSERT_EQ(onlyTopic.size(), 1);
    EXPECT_EQ(onlyTopic[0][QStringLiteral("type")], QStringLiteral("m.room.topic"));

    // Forward from the same token gives the timeline again, oldest first.
    const HsReply forward = alice->get(HsTestClient::client(QStringLiteral("/rooms/%1/messages").arg(HsTestClient::seg(roomId))),
                                       {{"dir", QStringLiteral("f")}, {"from", tl.value(QStringLiteral("prev_batch")).toString()}});
    EXPECT_EQ(bodies(forward.json.value(QStringLiteral("chunk")).toArray()), sent.mid(4) << QStringLiteral("m7"));
}

TEST_F(HomeserverScenarioTest, StateChangesCarryThePreviousContentAndRedactionsStripContent)
{
    const User alice = registerUser(QStringLiteral("alice"));
    const QString roomId = createRoom(alice, QJsonObject{{QStringLiteral("topic"), QStringLiteral("old")}});
    const QString since = sync(alice).str("next_batch");
    const QString room = HsTestClient::seg(roomId);
    const HsReply put = alice->put(HsTestClient::client(QStringLiteral("/rooms/%1/state/m.room.topic/").arg(room)),
                                   QJsonObject{{QStringLiteral("topic"), QStringLiteral("new")}});
    ASSERT_EQ(put.status, 200);
    EXPECT_EQ(alice->get(HsTestClient::client(QStringLiteral("/rooms/%1/state/m.room.topic").arg(room))).str("topic"), QStringLiteral("new"));

    const QString message = send(alice, roomId, QStringLiteral("oops"));
    const HsReply redact = alice->put(HsTestClient::client(QStringLiteral("/rooms/%1/redact/%2/r1").arg(room, HsTestClient::seg(message))),
                                      QJsonObject{{QStringLiteral("reason"), QStringLiteral("typo")}});
    ASSERT_EQ(redact.status, 200);

    const HsReply s = sync(alice, since);
    const QJsonObject topic = findEvent(timeline(s, roomId), put.str("event_id"));
    EXPECT_EQ(topic[QStringLiteral("unsigned")][QStringLiteral("prev_content")][QStringLiteral("topic")], QStringLiteral("old"));
    const QJsonObject redacted = findEvent(timeline(s, roomId), message);
    EXPECT_TRUE(redacted.value(QStringLiteral("content")).toObject().isEmpty());
    EXPECT_EQ(redacted[QStringLiteral("unsigned")][QStringLiteral("redacted_because")][QStringLiteral("event_id")], redact.str("event_id"));
    const QJsonObject redaction = findEvent(timeline(s, roomId), redact.str("event_id"));
    EXPECT_EQ(redaction.value(QStringLiteral("redacts")).toString(), message);
    EXPECT_EQ(redaction[QStringLiteral("content")][QStringLiteral("reason")], QStringLiteral("typo"));
}

TEST_F(HomeserverScenarioTest, EphemeralAccountDataAndToDeviceReachTheRightSyncs)
{
    const User alice = registerUser(QStringLiteral("alice"));
    const User bob = registerUser(QStringLiteral("bob"));
    const QString roomId = createRoom(alice, QJsonObject{{QStringLiteral("invite"), QJsonArray{bob.userId}}});
    const QString room = HsTestClient::seg(roomId);
    bob->post(HsTestClient::client(QStringLiteral("/join/") + room));
    const QString m1 = send(alice, roomId, QStringLiteral("one"));
    send(alice, roomId, QStringLiteral("two, bob"));
    const HsReply bobStart = sync(bob);
    const QJsonObject unread = joined(bobStart, roomId).value(QStringLiteral("unread_notifications")).toObject();
    EXPECT_EQ(unread.value(QStringLiteral("notification_count")).toInt(), 2);
    EXPECT_EQ(unread.value(QStringLiteral("highlight_count")).toInt(), 1) << "the second message names bob";
    const QString aliceSince = sync(alice).str("next_batch");

    ASSERT_EQ(bob->put(HsTestClient::client(QStringLiteral("/rooms/%1/typing/%2").arg(room, HsTestClient::seg(bob.userId))),
                       QJsonObject{{QStringLiteral("typing"), true}, {QStringLiteral("timeout"), 30000}}).status, 200);
    ASSERT_EQ(bob->post(HsTestClient::client(QStringLiteral("/rooms/%1/receipt/m.read/%2").arg(room, HsTestClient::seg(m1))),
                        QJsonObject{}).status, 200);
    ASSERT_EQ(bob->put(HsTestClient::client(QStringLiteral("/user/%1/rooms/%2/tags/u.work").arg(HsTestClient::seg(bob.userId), room)),
                       QJsonObject{{QStringLiteral("order"), 0.5}}).status, 200);
    ASSERT_EQ(bob->put(HsTestClient::client(QStringLiteral("/user/%1/account_data/m.direct").arg(HsTestClient::seg(bob.userId))),
                       QJsonObject{{alice.userId, QJsonArray{roomId}}}).status, 200);
    ASSERT_EQ(alice->put(HsTestClient::client(QStringLiteral("/sendToDevice/m.test/td1")),
                         QJsonObject{{QStringLiteral("messages"), QJsonObject{{bob.userId, QJsonObject{{bob.deviceId, QJsonObject{{QStringLiteral("n"), 1}}}}}}}}).status, 200);

    const HsReply aliceSees = sync(alice, aliceSince);
    QJsonObject typing;
    QJsonObject receipt;
    for (const QJsonValue &v : joined(aliceSees, roomId)[QStringLiteral("ephemeral")][QStringLiteral("events")].toArray()) {
        if (v[QStringLiteral("type")] == QStringLiteral("m.typing"))
            typing = v.toObject();
        if (v[QStringLiteral("type")] == QStringLiteral("m.receipt"))
            receipt = v.toObject();
    }
    EXPECT_EQ(typing[QStringLiteral("content")][QStringLiteral("user_ids")].toArray(), QJsonArray{bob.userId});
    EXPECT_TRUE(receipt[QStringLiteral("content")][m1][QStringLiteral("m.read")][bob.userId][QStringLiteral("ts")].isDouble());
    EXPECT_TRUE(joined(aliceSees, roomId)[QStringLiteral("account_data")][QStringLiteral("events")].toArray().isEmpty())
        << "bob's tags are his own";

    const HsReply bobSees = sync(bob, bobStart.str("next_batch"));
    EXPECT_EQ(joined(bobSees, roomId)[QStringLiteral("unread_notifications")][QStringLiteral("notification_count")].toInt(), 1);
    EXPECT_EQ(joined(bobSees, roomId)[QStringLiteral("account_data")][QStringLiteral("events")][0][QStringLiteral("content")]
                  [QStringLiteral("tags")][QStringLiteral("u.work")][QStringLiteral("order")].toDouble(), 0.5);
    EXPECT_EQ(bobSees.json[QStringLiteral("account_data")][QStringLiteral("events")][0][QStringLiteral("type")], QStringLiteral("m.direct"));
    const QJsonArray toDevice = bobSees.json[QStringLiteral("to_device")][QStringLiteral("events")].toArray();
    ASSERT_EQ(toDevice.size(), 1);
    EXPECT_EQ(toDevice[0][QStringLiteral("sender")], alice.userId);
    EXPECT_EQ(toDevice[0][QStringLiteral("content")][QStringLiteral("n")], 1);

    // Once acknowledged by the next since token, to-device messages are gone even from a full sync.
    sync(bob, bobSees.str("next_batch"));
    EXPECT_TRUE(sync(bob).json[QStringLiteral("to_device")][QStringLiteral("events")].toArray().isEmpty());
}

TEST_F(HomeserverScenarioTest, ModerationFollowsPowerLevels)
{
    const User alice = registerUser(QStringLiteral("alice"));
    const User bob = registerUser(QStringLiteral("bob"));
    const User carol = registerUser(QStringLiteral("carol"));
    const QString roomId = createRoom(alice, QJsonObject{{QStringLiteral("room_alias_name"), QStringLiteral("plaza")},
                                                        {QStringLiteral("preset"), QStringLiteral("public_chat")}});
    const QString room = HsTestClient::seg(roomId);
    EXPECT_EQ(bob->get(HsTestClient::client(QStringLiteral("/directory/room/") + HsTestClient::seg(QStringLiteral("#plaza:localhost")))).str("room_id"), roomId);
    ASSERT_EQ(bob->post(HsTestClient::client(QStringLiteral("/join/") + HsTestClient::seg(QStringLiteral("#plaza:localhost")))).str("room_id"), roomId);
    ASSERT_EQ(carol->post(HsTestClient::client(QStringLiteral("/join/") + room)).status, 200);

    struct Case
    {
        const User *actor;
        const char *action;
        const User *target;
        int status;
        const char *membershipAfter;
    };
    const Case cases[] = {
        {&bob, "kick", &carol, 403, "join"},     // power level 0 may not kick
        {&bob, "ban", &alice, 403, "join"},
        {&alice, "kick", &carol, 200, "leave"},
        {&alice, "ban", &bob, 200, "ban"},
        {&alice, "unban", &bob, 200, "leave"},
        {&alice, "unban", &carol, 403, "leave"}, // not banned
    };
    for (const Case &c : cases) {
        const HsReply r = (*c.actor)->post(HsTestClient::client(QStringLiteral("/rooms/%1/%2").arg(room, QLatin1String(c.action))),
                                           QJsonObject{{QStringLiteral("user_id"), c.target->userId}, {QStringLiteral("reason"), QStringLiteral("test")}});
        EXPECT_EQ(r.status, c.status) << c.action << " " << r.raw.constData();
        if (c.status == 403) {
            EXPECT_EQ(r.errcode(), QStringLiteral("M_FORBIDDEN"));
        }
        const HsReply m = alice->get(HsTestClient::client(QStringLiteral("/rooms/%1/state/m.room.member/%2").arg(room, HsTestClient::seg(c.target->userId))));
        EXPECT_EQ(m.str("membership"), QLatin1String(c.membershipAfter)) << c.action;
    }

    // A banned user cannot come back; an invite-only room needs an invite.
    ASSERT_EQ(alice->post(HsTestClient::client(QStringLiteral("/rooms/%1/ban").arg(room)), QJsonObject{{QStringLiteral("user_id"), carol.userId}}).status, 200);
    EXPECT_EQ(carol->post(HsTestClient::client(QStringLiteral("/join/") + room)).status, 403);
    const QString privateRoom = createRoom(alice);
    EXPECT_EQ(bob->post(HsTestClient::client(QStringLiteral("/join/") + HsTestClient::seg(privateRoom))).status, 403);
    EXPECT_EQ(bob->put(HsTestClient::client(QStringLiteral("/rooms/%1/send/m.room.message/x").arg(HsTestClient::seg(privateRoom))),
                       QJsonObject{{QStringLiteral("body"), QStringLiteral("hi")}}).errcode(), QStringLiteral("M_FORBIDDEN"));

    // The kicked user's sync puts the room under leave, ending with the kick.
    const HsReply carolSync = sync(carol, QStringLiteral("s1"));
    const QJsonArray leftTimeline = carolSync.json[QStringLiteral("rooms")][QStringLiteral("leave")][roomId][QStringLiteral("timeline")][QStringLiteral("events")].toArray();
    ASSERT_FALSE(leftTimeline.isEmpty());
    EXPECT_EQ(leftTimeline.last()[QStringLiteral("content")][QStringLiteral("membership")], QStringLiteral("ban"));

    const QJsonObject members = alice->get(HsTestClient::client(QStringLiteral("/rooms/%1/joined_members").arg(room))).json;
    EXPECT_EQ(members.value(QStringLiteral("joined")).toObject().keys(), QStringList{alice.userId});
}

TEST_F(HomeserverScenarioTest, DeviceListChangesFollowSharedRooms)
{
    const User alice = registerUser(QStringLiteral("alice"));
    const User bob = registerUser(QStringLiteral("bob"));
    const QString roomId = createRoom(alice, QJsonObject{{QStringLiteral("preset"), QStringLiteral("public_chat")}});
    const auto lists = [](const HsReply &r, const char *key) {
        QStringList users;
        for (const QJsonValue &v : r.json[QStringLiteral("device_lists")][QLatin1String(key)].toArray())
            users.append(v.toString());
        return users;
    };
    QString since = sync(alice).str("next_batch");
    login(QStringLiteral("bob")); // a stranger's new device is none of alice's business
    HsReply r = sync(alice, since);
    EXPECT_FALSE(lists(r, "changed").contains(bob.userId));

    ASSERT_EQ(bob->post(HsTestClient::client(QStringLiteral("/join/") + HsTestClient::seg(roomId))).status, 200);
    r = sync(alice, since = r.str("next_batch"));
    EXPECT_TRUE(lists(r, "changed").contains(bob.userId)) << "a new room member's devices must be fetched";

    const User bobTablet = login(QStringLiteral("bob"));
    r = sync(alice, since = r.str("next_batch"));
    EXPECT_EQ(lists(r, "changed"), QStringList{bob.userId});
    EXPECT_FALSE(bobTablet.deviceId.isEmpty());

    const QString bobSince = sync(bob).str("next_batch");
    ASSERT_EQ(bob->post(HsTestClient::client(QStringLiteral("/rooms/%1/leave").arg(HsTestClient::seg(roomId)))).status, 200);
    r = sync(alice, since = r.str("next_batch"));
    EXPECT_EQ(lists(r, "left"), QStringList{bob.userId});
    EXPECT_FALSE(lists(r, "changed").contains(bob.userId));
    EXPECT_EQ(lists(sync(bob, bobSince), "left"), QStringList{alice.userId}) << "the leaver stops tracking the others too";
}

TEST_F(HomeserverScenarioTest, PowerLevelChangesStayWithinTheSendersPower)
{
    const User alice = registerUser(QStringLiteral("alice"));
    const User bob = registerUser(QStringLiteral("bob"));
    const User carol = registerUser(QStringLiteral("carol"));
    const QString roomId = createRoom(alice, QJsonObject{
        {QStringLiteral("preset"), QStringLiteral("public_chat")},
        {QStringLiteral("power_level_content_override"),
         QJsonObject{{QStringLiteral("users"), QJsonObject{{alice.userId, 100}, {bob.userId, 50}}},
                     {QStringLiteral("events"), QJsonObject{{QStringLiteral("m.room.power_levels"), 50}}}}}});
    const QString room = HsTestClient::seg(roomId);
    for (const User *u : {&bob, &carol})
        ASSERT_EQ((*u)->post(HsTestClient::client(QStringLiteral("/join/") + room)).status, 200);
    const QString path = HsTestClient::client(QStringLiteral("/rooms/%1/state/m.room.power_levels/").arg(room));

    struct Case
    {
        const char *name;
        const User *actor;
        const User *target;
        int level;
        int status;
    };
    const Case cases[] = {
        {"raise someone to one's own level", &bob, &carol, 50, 200},
        {"raise above one's own level", &bob, &carol, 60, 403},
        {"touch a peer at the same level", &bob, &carol, 0, 403},
        {"demote a superior", &bob, &alice, 0, 403},
        {"lower oneself", &bob, &bob, 10, 200},
        {"the admin may do it all", &alice, &carol, 0, 200},
    };
    for (const Case &c : cases) {
        QJsonObject levels = alice->get(path).json;
        QJsonObject users = levels.value(QStringLiteral("users")).toObject();
        users.insert(c.target->userId, c.level);
        levels.insert(QStringLiteral("users"), users);
        const HsReply r = (*c.actor)->put(path, levels);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.raw.constData();
    }
    const QJsonObject users = alice->get(path).json.value(QStringLiteral("users")).toObject();
    EXPECT_EQ(users.value(bob.userId).toInt(), 10);
    EXPECT_EQ(users.value(carol.userId).toInt(), 0);
    EXPECT_EQ(users.value(alice.userId).toInt(), 100);
}

// A homeserver's client listener answers uncompressed by default, whatever
// encodings the client offers. Read from the socket itself: an HTTP client
// library would undo any compression without a word.
TEST_F(HomeserverScenarioTest, AnswersGoOutUncompressedWhateverTheClientAccepts)
{
    const User alice = registerUser(QStringLiteral("alice"));
    createRoom(alice, QJsonObject{{QStringLiteral("name"), QStringLiteral("A room worth compressing")}});
    for (const char *accepts : {"gzip, deflate, br", "br", "gzip"}) {
        QTcpSocket socket;
        socket.connectToHost(server.baseUrl().host(), static_cast<quint16>(server.baseUrl().port()));
        ASSERT_TRUE(socket.waitForConnected(5000)) << accepts;
        socket.write(QByteArray("GET /_matrix/client/versions HTTP/1.1\r\nHost: localhost\r\nAccept-Encoding: ")
                     + accepts + "\r\nConnection: close\r\n\r\n");
        QByteArray answer;
        while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000))
            answer += socket.readAll();
        answer += socket.readAll();
        const qsizetype headerEnd = answer.indexOf("\r\n\r\n");
        ASSERT_GT(headerEnd, 0) << accepts;
        const QByteArray head = answer.left(headerEnd).toLower();
        EXPECT_TRUE(head.startsWith("http/1.1 200")) << accepts << head.constData();
        EXPECT_FALSE(head.contains("content-encoding")) << accepts << head.constData();
        QJsonParseError error{};
        const QJsonDocument body = QJsonDocument::fromJson(answer.mid(headerEnd + 4), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << accepts;
        EXPECT_TRUE(body.object().value(QStringLiteral("versions")).isArray()) << accepts;
    }
}
