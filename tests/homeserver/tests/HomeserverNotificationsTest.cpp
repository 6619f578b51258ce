// What counts as a notification, how read markers clear it, and the
// ephemeral state that expires by itself.
#include "HomeserverFixture.h"

#include <QJsonDocument>

using namespace quelt::tesths;
using namespace quelt::tesths::test;

namespace {

// Plays users in a shared room against the test server and checks what it tells them:
// notifications and unread counts, push rules, receipts, typing, member lists and presence. SetUp
// creates the room with an invitation for bob and lets him accept it, which already leaves one
// entry in his notifications. The tests mostly act as one user and read the effect through a sync
// or a direct request, passing on a sync's token where just the later changes should show.
QJsonObject ephemeralOfType(const QJsonObject &room, const QString &type)
{
    for (const QJsonValue &v : room[QStringLiteral("ephemeral")][QStringLiteral("events")].toArray())
        if (v[QStringLiteral("type")] == type)
            return v.toObject();
    return {};
}

// An action is either a plain string such as "notify" or an object with set_tweak. Indexing a
// string yields an undefined value, so strings are passed over. A highlight tweak without a value
// counts as true, one with the value false as false, and a list without the tweak gives false.
bool highlightTweak(const QJsonArray &actions)
{
    for (const QJsonValue &a : actions)
        if (a[QStringLiteral("set_tweak")] == QStringLiteral("highlight"))
            return a[QStringLiteral("value")].toBool(true);
    return false;
}

} // namespace

class HomeserverNotificationsTest : public HomeserverFixture
{
protected:
    void SetUp() override
    {
        HomeserverFixture::SetUp();
        alice = registerUser(QStringLiteral("alice"));
        bob = registerUser(QStringLiteral("bob"));
        // The invitation notifies bob and stays in his list after he joins, so the tests have to
        // count it: two notifying messages make three entries.
        roomId = createRoom(alice, QJsonObject{{QStringLiteral("invite"), QJsonArray{bob.userId}}});
        room = HsTestClient::seg(roomId);
        ASSERT_EQ(bob->post(HsTestClient::client(QStringLiteral("/join/") + room)).status, 200);
    }

    QString sendContent(const User &user, const QString &type, const QJsonObject &content)
    {
        // Each call needs a transaction id of its own, or the server would take the event for a
        // repeat of an earlier one.
        const QString txn = QStringLiteral("n") + QString::number(++m_txn);
        // The three values go in through one arg call, which fills the markers in a single pass,
        // so percent signs within the room's path segment are not mistaken for markers.
        const HsReply r = user->put(HsTestClient::client(QStringLiteral("/rooms/%1/send/%2/%3").arg(room, type, txn)), content);
        EXPECT_EQ(r.status, 200) << r.raw.constData();
        return r.str("event_id");
    }

    User alice;
    User bob;
    QString roomId;
    // The room id made ready as a path segment. Use it to build paths, and roomId to compare with
    // ids in replies.
    QString room;
};

TEST_F(HomeserverNotificationsTest, PushRulesDecideWhatNotifiesAndReadMarkersClearIt)
{
    const QString plain = send(alice, roomId, QStringLiteral("hello"));
    const QString mention = send(alice, roomId, QStringLiteral("bob, look"));
    // The default push rules silence notices and reactions, so neither this event nor the next
    // adds an entry. With bob's own message silent too, the mention, the greeting and the
    // invitation remain.
    sendContent(alice, QStringLiteral("m.room.message"), QJsonObject{{QStringLiteral("msgtype"), QStringLiteral("m.notice")}, {QStringLiteral("body"), QStringLiteral("bot says")}});
    sendContent(alice, QStringLiteral("m.reaction"), QJsonObject{{QStringLiteral("m.relates_to"), QJsonObject{{QStringLiteral("rel_type"), QStringLiteral("m.annotation")}, {QStringLiteral("event_id"), plain}, {QStringLiteral("key"), QStringLiteral("+1")}}}});
    send(bob, roomId, QStringLiteral("own messages never notify"));

    const QString path = HsTestClient::client(QStringLiteral("/notifications"));
    const QJsonArray all = bob->get(path).json.value(QStringLiteral("notifications")).toArray();
    // Has to stop the test on a mismatch, because the lines below index the three entries.
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all[0][QStringLiteral("event")][QStringLiteral("event_id")], mention) << "newest first";
    EXPECT_EQ(all[1][QStringLiteral("event")][QStringLiteral("event_id")], plain);
    EXPECT_EQ(all[2][QStringLiteral("event")][QStringLiteral("state_key")], bob.userId) << "the invitation itself notifies";
    // The second message holds bob's name, so its actions carry the highlight; the plain greeting
    // notifies without one.
    EXPECT_TRUE(highlightTweak(all[0][QStringLiteral("actions")].toArray()));
    EXPECT_FALSE(highlightTweak(all[1][QStringLiteral("actions")].toArray()));
    for (const QJsonValue &n : all) {
        EXPECT_EQ(n[QStringLiteral("room_id")], roomId);
        EXPECT_TRUE(n[QStringLiteral("ts")].isDouble());
        EXPECT_EQ(n[QStringLiteral("actions")][0], QStringLiteral("notify"));
        // Only read receipts mark them read: bob's join and his own message
        // after them do not.
        EXPECT_FALSE(n[QStringLiteral("read")].toBool()) << n[QStringLiteral("event")][QStringLiteral("event_id")].toString().toStdString();
    }
    const QJsonArray highlights = bob->get(path, {{"only", QStringLiteral("highlight")}}).json.value(QStringLiteral("notifications")).toArray();
    ASSERT_EQ(highlights.size(), 1);
    EXPECT_EQ(highlights[0][QStringLiteral("event")][QStringLiteral("event_id")], mention);
    // The first page of one entry holds the mention, and its next_token leads on to the other two,
    // so the greeting comes first there.
    const HsReply paged = bob->get(path, {{"limit", QStringLiteral("1")}});
    ASSERT_EQ(paged.json.value(QStringLiteral("notifications")).toArray().size(), 1);
    const QJsonArray rest = bob->get(path, {{"from", paged.str("next_token")}}).json.value(QStringLiteral("notifications")).toArray();
    ASSERT_EQ(rest.size(), 2);
    EXPECT_EQ(rest[0][QStringLiteral("event")][QStringLiteral("event_id")], plain);

    // Reading up to the mention marks both read and zeroes the counts.
    ASSERT_EQ(bob->post(HsTestClient::client(QStringLiteral("/rooms/%1/read_markers").arg(room)),
                        QJsonObject{{QStringLiteral("m.fully_read"), mention}, {QStringLiteral("m.read"), mention}}).status, 200);
    // The greeting and the invitation are older than the mention, so a receipt at the mention
    // covers them as well.
    for (const QJsonValue &n : bob->get(path).json.value(QStringLiteral("notifications")).toArray())
        EXPECT_TRUE(n[QStringLiteral("read")].toBool());
    const QJsonObject joinedRoom = joined(sync(bob), roomId);
    // The events after the mention are the notice, the reaction and bob's own message. None of
    // them notifies, so nothing is left to count.
    EXPECT_EQ(joinedRoom[QStringLiteral("unread_notifications")][QStringLiteral("notification_count")].toInt(), 0);
    EXPECT_EQ(joinedRoom[QStringLiteral("unread_notifications")][QStringLiteral("highlight_count")].toInt(), 0);
    bool fullyRead = false;
    // The fully read marker is kept as account data of the room, next to whatever else is stored
    // there, so one matching event is enough.
    for (const QJsonValue &v : joinedRoom[QStringLiteral("account_data")][QStringLiteral("events")].toArray())
        fullyRead = fullyRead || (v[QStringLiteral("type")] == QStringLiteral("m.fully_read") && v[QStringLiteral("content")][QStringLiteral("event_id")] == mention);
    EXPECT_TRUE(fullyRead);

    // A receipt never moves backwards.
    ASSERT_EQ(bob->post(HsTestClient::client(QStringLiteral("/rooms/%1/receipt/m.read/%2").arg(room, HsTestClient::seg(plain))), {}).status, 200);
    // The greeting is older than the mention. The request for it is answered with 200 but must
    // change nothing, and alice's sync must still show the receipt at the mention; the content is
    // keyed by event id.
    const QJsonObject receipts = ephemeralOfType(joined(sync(alice), roomId), QStringLiteral("m.receipt"))[QStringLiteral("content")].toObject();
    EXPECT_TRUE(receipts.contains(mention));
    EXPECT_FALSE(receipts.contains(plain));
}

TEST_F(HomeserverNotificationsTest, DefaultPushRulesAreServedPerUser)
{
    const QJsonObject global = bob->get(HsTestClient::client(QStringLiteral("/pushrules/"))).json.value(QStringLiteral("global")).toObject();
    // All five kinds have to be there as arrays, including those that hold no rules.
    for (const char *kind : {"override", "content", "room", "sender", "underride"})
        EXPECT_TRUE(global.value(QLatin1String(kind)).isArray()) << kind;
    QStringList overrideIds;
    for (const QJsonValue &rule : global.value(QStringLiteral("override")).toArray()) {
        overrideIds.append(rule[QStringLiteral("rule_id")].toString());
        EXPECT_TRUE(rule[QStringLiteral("default")].toBool());
        EXPECT_TRUE(rule[QStringLiteral("conditions")].isArray());
    }
    // Rules of a kind are tried in order and the first match decides, so the master rule must
    // stand at the top to silence the rest once it is enabled.
    EXPECT_EQ(overrideIds.first(), QStringLiteral(".m.rule.master"));
    EXPECT_TRUE(overrideIds.contains(QStringLiteral(".m.rule.invite_for_me")));
    // The pattern is the user's own name, which is why the defaults have to be made for each user
    // and cannot be one fixed list.
    const QJsonObject userName = global.value(QStringLiteral("content")).toArray().first().toObject();
    EXPECT_EQ(userName.value(QStringLiteral("pattern")).toString(), QStringLiteral("bob"));

    // A first sync carries the same rules as account data; later syncs do not repeat them.
    const HsReply first = sync(bob);
    // Stays empty if the sync brings no m.push_rules event, and the comparison with the fetched
    // rules then fails.
    QJsonObject fromSync;
    for (const QJsonValue &v : first.json[QStringLiteral("account_data")][QStringLiteral("events")].toArray())
        if (v[QStringLiteral("type")] == QStringLiteral("m.push_rules"))
            fromSync = v[QStringLiteral("content")].toObject();
    EXPECT_EQ(fromSync.value(QStringLiteral("global")).toObject(), global);
    // Gives the next sync an event to deliver, so the rules are missing from a reply that does
    // carry news.
    send(alice, roomId, QStringLiteral("next"));
    EXPECT_TRUE(sync(bob, first.str("next_batch")).json[QStringLiteral("account_data")][QStringLiteral("events")].toArray().isEmpty());
}

TEST_F(HomeserverNotificationsTest, TypingRunsOutAndWakesWaitingSyncs)
{
    const QString typing = HsTestClient::client(QStringLiteral("/rooms/%1/typing/%2").arg(room, HsTestClient::seg(bob.userId)));
    // The 200 ms have to outlast the next sync, which must still see bob typing, and be far
    // shorter than the long poll after it.
    ASSERT_EQ(bob->put(typing, QJsonObject{{QStringLiteral("typing"), true}, {QStringLiteral("timeout"), 200}}).status, 200);
    const HsReply start = sync(alice);
    EXPECT_EQ(ephemeralOfType(joined(start, roomId), QStringLiteral("m.typing"))[QStringLiteral("content")][QStringLiteral("user_ids")].toArray(),
              QJsonArray{bob.userId});

    // Nothing else happens: only the expiry can answer this long poll before the client gives up.
    const HsReply expired = sync(alice, start.str("next_batch"), 120000);
    ASSERT_EQ(expired.status, 200);
    EXPECT_EQ(ephemeralOfType(joined(expired, roomId), QStringLiteral("m.typing"))[QStringLiteral("content")][QStringLiteral("user_ids")].toArray(),
              QJsonArray{});

    // The path names bob while the request carries alice's token.
    EXPECT_EQ(alice->put(typing, QJsonObject{{QStringLiteral("typing"), true}}).errcode(), QStringLiteral("M_FORBIDDEN"))
        << "one user cannot type for another";
}

TEST_F(HomeserverNotificationsTest, MemberListsAndPresenceFollowTheRoom)
{
    const User carol = registerUser(QStringLiteral("carol"));
    ASSERT_EQ(alice->post(HsTestClient::client(QStringLiteral("/rooms/%1/invite").arg(room)), QJsonObject{{QStringLiteral("user_id"), carol.userId}}).status, 200);
    // Sorted, so that the answer can be compared with a list whatever order the server uses.
    const auto membersWith = [&](Query query) {
        QStringList ids;
        for (const QJsonValue &e : bob->get(HsTestClient::client(QStringLiteral("/rooms/%1/members").arg(room)), query).json.value(QStringLiteral("chunk")).toArray())
            ids.append(e[QStringLiteral("state_key")].toString());
        ids.sort();
        return ids;
    };
    // With no filter the invited carol is listed beside the two who joined; the next two requests
    // split the same three people by membership.
    EXPECT_EQ(membersWith({}), (QStringList{alice.userId, bob.userId, carol.userId}));
    EXPECT_EQ(membersWith({{"membership", QStringLiteral("invite")}}), QStringList{carol.userId});
    EXPECT_EQ(membersWith({{"not_membership", QStringLiteral("invite")}}), (QStringList{alice.userId, bob.userId}));
    const QJsonObject summary = joined(sync(bob), roomId)[QStringLiteral("summary")].toObject();
    EXPECT_EQ(summary[QStringLiteral("m.invited_member_count")].toInt(), 1);
    // The heroes leave out bob, who is asking, and include carol although she is just invited.
    EXPECT_EQ(summary[QStringLiteral("m.heroes")].toArray(), (QJsonArray{alice.userId, carol.userId}));

    // Bob's own syncs put him online; alice, who shares the room, is told.
    const HsReply aliceSync = sync(alice);
    // Stays empty if alice is sent no presence event from bob, which fails the check below.
    QString bobPresence;
    for (const QJsonValue &e : aliceSync.json[QStringLiteral("presence")][QStringLiteral("events")].toArray())
        if (e[QStringLiteral("sender")] == bob.userId)
            bobPresence = e[QStringLiteral("content")][QStringLiteral("presence")].toString();
    EXPECT_EQ(bobPresence, QStringLiteral("online"));
    EXPECT_EQ(alice->get(HsTestClient::client(QStringLiteral("/presence/%1/status").arg(HsTestClient::seg(carol.userId)))).str("presence"),
              QStringLiteral("offline")) << "carol never synced";
}

// One long sequence in which each step works on the rules the earlier ones left: mute the room,
// lift that, add a keyword, then turn on the master rule. The notification counts are measured
// against one starting value, so adding or moving a message shifts the later numbers.
TEST_F(HomeserverNotificationsTest, ChangedPushRulesMuteRoomsAndReachTheClient)
{
    const QString rules = HsTestClient::client(QStringLiteral("/pushrules/global/"));
    // A room rule has the room's id as its rule id, so the path ends in the escaped id, while
    // replies hold the plain one.
    const QString roomRule = rules + QStringLiteral("room/") + room;
    // The default of -1 tells a count missing from the reply from a real 0. An empty token makes
    // it a first sync, which reports the room even when nothing is new.
    const auto unread = [&](const QString &since) {
        return joined(sync(bob, since), roomId)[QStringLiteral("unread_notifications")][QStringLiteral("notification_count")].toInt(-1);
    };
    const auto notificationCount = [&] {
        return bob->get(HsTestClient::client(QStringLiteral("/notifications"))).json[QStringLiteral("notifications")].toArray().size();
    };
    // Taken before the rule changes, so that the sync from this token has the change to report.
    const QString start = sync(bob).str("next_batch");
    const qsizetype before = notificationCount();

    // Muting the room: a room rule without "notify".
    ASSERT_EQ(bob->put(roomRule, QJsonObject{{QStringLiteral("actions"), QJsonArray{QStringLiteral("dont_notify")}}}).status, 200);
    const HsReply muted = sync(bob, start);
    bool rulesArrived = false;
    // Looks through all account data events: those without room rules give an empty inner array
    // and are passed over.
    for (const QJsonValue &v : muted.json[QStringLiteral("account_data")][QStringLiteral("events")].toArray())
        for (const QJsonValue &r : v[QStringLiteral("content")][QStringLiteral("global")][QStringLiteral("room")].toArray())
            rulesArrived = rulesArrived || r[QStringLiteral("rule_id")] == roomId;
    EXPECT_TRUE(rulesArrived) << "the changed rules reach the client as m.push_rules account data";
    EXPECT_EQ(bob->get(roomRule).json[QStringLiteral("actions")].toArray(), QJsonArray{QStringLiteral("dont_notify")});
    send(alice, roomId, QStringLiteral("quiet please"));
    EXPECT_EQ(notificationCount(), before) << "plain messages do not notify in a muted room";
    send(alice, roomId, QStringLiteral("except for you, bob"));
    EXPECT_EQ(notificationCount(), before + 1) << "mentions are override rules and still notify";

    ASSERT_EQ(bob->del(roomRule).status, 200);
    send(alice, roomId, QStringLiteral("loud again"));
    // Rules are applied when a message arrives, not when the list is read. The mention and this
    // message make two more; "quiet please" is not added afterwards, which would make three.
    EXPECT_EQ(notificationCount(), before + 2) << "new messages notify again; the one sent while muted stays quiet";

    // Keywords of the user's own, and the master switch over everything.
    ASSERT_EQ(bob->put(rules + QStringLiteral("content/cake"),
                       QJsonObject{{QStringLiteral("pattern"), QStringLiteral("cake")},
                                   {QStringLiteral("actions"), QJsonArray{QStringLiteral("notify"), QJsonObject{{QStringLiteral("set_tweak"), QStringLiteral("highlight")}}}}}).status, 200);
    // This token comes after the keyword rule, so the next sync brings the message about the cake
    // and not the change of rules.
    const QString since = sync(bob).str("next_batch");
    send(alice, roomId, QStringLiteral("Cake is ready"));
    const HsReply afterCake = sync(bob, since);
    // "Cake" matches the pattern "cake", as case does not count. At least one is expected rather
    // than exactly one, because the earlier mention of bob is still unread and highlights too.
    EXPECT_GE(joined(afterCake, roomId)[QStringLiteral("unread_notifications")][QStringLiteral("highlight_count")].toInt(), 1);
    ASSERT_EQ(bob->put(rules + QStringLiteral("override/.m.rule.master/enabled"), QJsonObject{{QStringLiteral("enabled"), true}}).status, 200);
    EXPECT_EQ(bob->get(rules + QStringLiteral("override/.m.rule.master/enabled")).json[QStringLiteral("enabled")], true);
    // Counted once the master rule is on. The next message holds both bob's name and his keyword,
    // so it would raise the count if any other rule still had a say.
    const int unreadBefore = unread({});
    send(alice, roomId, QStringLiteral("bob! cake!"));
    EXPECT_EQ(unread({}), unreadBefore) << "the master rule silences every room from now on";

    struct Case
    {
        const char *name;
        QByteArray method;
        QString path;
        QJsonObject body;
        int status;
        const char *errcode;
    };
    const Case cases[] = {
        {"unknown kind", "PUT", rules + QStringLiteral("loud/x"), QJsonObject{{QStringLiteral("actions"), QJsonArray{}}}, 400, "M_INVALID_PARAM"},
        {"missing rule", "GET", rules + QStringLiteral("override/nope"), {}, 404, "M_NOT_FOUND"},
        {"server default cannot go", "DELETE", rules + QStringLiteral("override/.m.rule.master"), {}, 400, "M_INVALID_PARAM"},
        {"no actions", "PUT", rules + QStringLiteral("sender/") + HsTestClient::seg(alice.userId), QJsonObject{}, 400, "M_MISSING_PARAM"},
        {"content rule without pattern", "PUT", rules + QStringLiteral("content/pie"), QJsonObject{{QStringLiteral("actions"), QJsonArray{}}}, 400, "M_MISSING_PARAM"},
    };
    // Each request is wrong in one way. The content rule, for instance, does bring its actions, so
    // the missing pattern is what the server has to complain about.
    for (const Case &c : cases) {
        // An empty object is sent as no body at all, so the sender rule without actions reaches
        // the server with an empty request body, as the GET and the DELETE do.
        const HsReply r = bob->raw(c.method, c.path, c.body.isEmpty() ? QByteArray() : QJsonDocument(c.body).toJson());
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.errcode(), QLatin1String(c.errcode)) << c.name;
    }
}
