// Members loaded lazily: which member events a sync carries with the state
// filter's lazy_load_members (and include_redundant_members), and the whole
// list from /members at a sync's token. On the environment's server, so the
// same cases run against a real one (QUELT_TEST_HOMESERVER).
#include "HomeserverEnv.h"
#include "HsTestClient.h"

#include <QSet>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace quelt::tesths;
using namespace quelt::tesths::test;

namespace {

// Checks over HTTP which m.room.member events reach a client. SetUp builds one room with four
// joined users, and the tests then sync as dave with the filters below, or ask /members, and
// compare the user ids they find. The filters cap the timeline at two events, so the three
// messages bob writes in SetUp push the joins out of the window and leave bob as its only sender.
// Tokens are handed on from one reply to the next request, so the order of sends and syncs decides
// what a reply may contain.
const QString kLazy = QStringLiteral(R"({"room":{"state":{"lazy_load_members":true},"timeline":{"limit":2}}})");
const QString kLazyRedundant =
    QStringLiteral(R"({"room":{"state":{"lazy_load_members":true,"include_redundant_members":true},"timeline":{"limit":2}}})");
// The control case: the same window of two events without lazy loading, so a different result
// comes from the lazy flag alone.
const QString kEveryone = QStringLiteral(R"({"room":{"timeline":{"limit":2}}})");

// The users whose member events the room's state block carries.
QSet<QString> membersInState(const QJsonObject &room)
{
    QSet<QString> out;
    // Member events in the timeline are not counted, just those in the state block. A missing room
    // or block turns into an empty array here and gives an empty set.
    for (const QJsonValue &v : room.value(QStringLiteral("state")).toObject().value(QStringLiteral("events")).toArray())
        if (v[QStringLiteral("type")].toString() == QLatin1String("m.room.member"))
            out.insert(v[QStringLiteral("state_key")].toString());
    return out;
}

// Takes the state_key of each entry without looking at its type, so it fits a list that holds
// nothing but member events, such as the chunk from /members. The set drops order and duplicates.
QSet<QString> userIds(const QJsonArray &members)
{
    QSet<QString> out;
    for (const QJsonValue &v : members)
        out.insert(v[QStringLiteral("state_key")].toString());
    return out;
}

// Pairs an account's id with a client that carries its access token. The unique_ptr makes it
// move-only, so helpers take it by const reference. Until SetUp has filled them, the fixture's
// users hold a null client and must not be called through.
struct User
{
    QString userId;
    std::unique_ptr<HsTestClient> http;
    // The const stops at the pointer: a const User can still send requests.
    HsTestClient *operator->() const { return http.get(); }
};

} // namespace

class LazyMembersEnvTest : public ::testing::Test
{
protected:
    // Alice's room (named, so no member is needed for its name) with Bob and
    // Carol joined; Bob then writes three messages. Dave, the viewer, joined
    // before Bob wrote.
    void SetUp() override
    {
        alice = registerUser();
        bob = registerUser();
        carol = registerUser();
        dave = registerUser();
        // The public_chat preset lets the others join without an invitation.
        roomId = createRoom(alice, {{QStringLiteral("preset"), QStringLiteral("public_chat")},
                                    {QStringLiteral("name"), QStringLiteral("Lazy room")}});
        for (const User *user : {&bob, &carol, &dave})
            join(*user, roomId);
        // The messages must come after the joins: of b0, b1 and b2 the window of two keeps b1 and
        // b2, and the joins are left to the state block.
        for (int i = 0; i < 3; ++i)
            send(bob, roomId, QStringLiteral("b%1").arg(i));
    }

    static User registerUser()
    {
        // The same name is passed for each account, so the tests rely on getting a different user
        // id back each time; equal ids would collapse the expected sets.
        const TestUser user = HomeserverEnv::instance().registerUser(QStringLiteral("lazy"));
        // An ASSERT macro returns without a value and does not compile in a function that returns
        // one, so the helpers record a failure with EXPECT and go on.
        EXPECT_FALSE(user.userId.isEmpty());
        return User{user.userId, std::make_unique<HsTestClient>(HomeserverEnv::instance().baseUrl(), user.accessToken)};
    }

    static QString createRoom(const User &user, const QJsonObject &body)
    {
        const HsReply r = user->post(HsTestClient::client(QStringLiteral("/createRoom")), body);
        EXPECT_EQ(r.status, 200) << r.raw.constData();
        return r.str("room_id");
    }

    static void join(const User &user, const QString &room)
    {
        const HsReply r = user->post(HsTestClient::client(QStringLiteral("/rooms/%1/join").arg(HsTestClient::seg(room))));
        EXPECT_EQ(r.status, 200) << r.raw.constData();
    }

    // A server with its own rate limits answers a quick run of messages
    // with 429 and a wait: the message goes again after it, as a client's
    // does, under the same transaction id.
    void send(const User &user, const QString &room, const QString &text)
    {
        // The counter goes up once per message, before the retry loop. A second message under a
        // used id would be taken for a repeat of the first and not be added to the room.
        const QString path =
            HsTestClient::client(QStringLiteral("/rooms/%1/send/m.room.message/lazy%2").arg(HsTestClient::seg(room)).arg(++m_txn));
        const QJsonObject body{{QStringLiteral("msgtype"), QStringLiteral("m.text")}, {QStringLiteral("body"), text}};
        HsReply r = user->put(path, body);
        // Up to 20 retries follow the first try. A status other than 429, be it success or
        // failure, ends the loop at once and is judged by the check after it.
        for (int attempt = 0; attempt < 20 && r.status == 429; ++attempt) {
            const int waitMs = r.json.value(QStringLiteral("retry_after_ms")).toInt(1000);
            // A wait that is missing or not a whole number counts as 1000 ms. The clamp keeps the
            // loop from spinning and from sleeping longer than 30 seconds a try: 5 becomes 50, and
            // 60000 becomes 30000.
            QThread::msleep(ulong(std::clamp(waitMs, 50, 30'000)));
            r = user->put(path, body);
        }
        EXPECT_EQ(r.status, 200) << r.raw.constData();
    }

    static HsReply sync(const User &user, const QString &since, const QString &filter)
    {
        // With no token this is a first sync. With one, the timeout of 0 makes the server answer
        // at once instead of holding the request until something new happens.
        if (since.isEmpty())
            return user->get(HsTestClient::client(QStringLiteral("/sync")), {{"filter", filter}});
        return user->get(HsTestClient::client(QStringLiteral("/sync")),
                         {{"since", since}, {"timeout", QStringLiteral("0")}, {"filter", filter}});
    }

    static QJsonObject joined(const HsReply &sync, const QString &room)
    {
        // A key missing on the way down yields an empty object, so a room that is not in the reply
        // reads as one without contents.
        return sync.json.value(QStringLiteral("rooms")).toObject().value(QStringLiteral("join")).toObject().value(room).toObject();
    }

    HsReply members(const User &user, Query query = {})
    {
        // The status is left to the caller, because some cases expect a refusal.
        return user->get(HsTestClient::client(QStringLiteral("/rooms/%1/members").arg(HsTestClient::seg(roomId))), query);
    }

    User alice, bob, carol, dave;
    QString roomId;
    int m_txn = 0;
};

TEST_F(LazyMembersEnvTest, AFirstSyncNamesOnlyTheTimelinesSendersAndTheUser)
{
    struct Case {
        const char *what;
        QString filter;
        QSet<QString> expected;
    };
    // Dave wrote nothing in the window and is still expected, since the syncing user's own member
    // comes along. Both lazy filters give the same set: in a first sync nothing has been sent
    // before that could be redundant.
    const std::vector<Case> cases = {
        {"lazily", kLazy, {bob.userId, dave.userId}},
        {"lazily, redundant ones too", kLazyRedundant, {bob.userId, dave.userId}},
        {"every member", kEveryone, {alice.userId, bob.userId, carol.userId, dave.userId}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const HsReply first = sync(dave, {}, c.filter);
        ASSERT_EQ(first.status, 200) << first.raw.constData();
        EXPECT_EQ(membersInState(joined(first, roomId)), c.expected);
        // Loaded lazily, the counts still tell the whole room.
        if (c.filter != kEveryone) {
            // Alice, bob, carol and dave make four, though the state names just two of them.
            EXPECT_EQ(joined(first, roomId)[QStringLiteral("summary")][QStringLiteral("m.joined_member_count")].toInt(), 4);
        }
    }
}

TEST_F(LazyMembersEnvTest, ARoomNamedByItsMembersBringsTheirMembersToo)
{
    const QString unnamed = createRoom(alice, {{QStringLiteral("preset"), QStringLiteral("public_chat")}});
    join(carol, unnamed);
    join(dave, unnamed);
    // Dave is the only sender in the window, so the members of alice and carol can come along just
    // because they are heroes, not because they wrote.
    for (int i = 0; i < 3; ++i)
        send(dave, unnamed, QStringLiteral("d%1").arg(i));
    const QJsonObject room = joined(sync(dave, {}, kLazy), unnamed);
    const QJsonArray heroes = room[QStringLiteral("summary")][QStringLiteral("m.heroes")].toArray();
    // With no heroes the loop below would pass without checking a single one.
    ASSERT_FALSE(heroes.isEmpty());
    const QSet<QString> named = membersInState(room);
    for (const QJsonValue &hero : heroes)
        EXPECT_TRUE(named.contains(hero.toString())) << hero.toString().toStdString();
}

TEST_F(LazyMembersEnvTest, LaterSyncsNameNewSendersOnceAndAGapsMembershipChangesAlways)
{
    struct Case {
        const char *what;
        QString filter;
        bool redundantAgain; // a sender already named is named again
    };
    // Both cases use the same room in turn. The second starts again without a token, so carol
    // counts as not yet named, and bob's four messages at the end of the first case leave him
    // alone in its first window.
    for (const Case &c : {Case{"not redundant", kLazy, false}, Case{"redundant asked for", kLazyRedundant, true}}) {
        SCOPED_TRACE(c.what);
        const HsReply first = sync(dave, {}, c.filter);
        ASSERT_EQ(first.status, 200);

        // Carol speaks for the first time: her unchanged member comes along.
        send(carol, roomId, QStringLiteral("c0"));
        const HsReply second = sync(dave, first.str("next_batch"), c.filter);
        // The one new event is carol's. Bob was named by the first sync and has not written since,
        // so he is absent with either filter.
        EXPECT_EQ(membersInState(joined(second, roomId)), (QSet<QString>{carol.userId}));

        // She speaks again: already named.
        send(carol, roomId, QStringLiteral("c1"));
        const HsReply third = sync(dave, second.str("next_batch"), c.filter);
        EXPECT_EQ(membersInState(joined(third, roomId)).contains(carol.userId), c.redundantAgain);

        // A gap: Alice changes her name and Bob writes past the window. The
        // gap's membership change comes in the state though Alice wrote
        // nothing.
        ASSERT_EQ(alice->put(HsTestClient::client(QStringLiteral("/rooms/%1/state/m.room.member/%2")
                                                     .arg(HsTestClient::seg(roomId), HsTestClient::seg(alice.userId))),
                             {{QStringLiteral("membership"), QStringLiteral("join")},
                              {QStringLiteral("displayname"), QStringLiteral("Alice %1").arg(c.what)}})
                      .status,
                  200);
        // Alice's change and these four messages make five new events, so a window of two keeps
        // gap2 and gap3 and leaves her change in the gap. Her new name holds the case's label,
        // which makes it a real change in the second round too.
        for (int i = 0; i < 4; ++i)
            send(bob, roomId, QStringLiteral("gap%1").arg(i));
        const QJsonObject gappy = joined(sync(dave, third.str("next_batch"), c.filter), roomId);
        EXPECT_TRUE(gappy[QStringLiteral("timeline")][QStringLiteral("limited")].toBool());
        const QSet<QString> named = membersInState(gappy);
        EXPECT_TRUE(named.contains(alice.userId));
        // Bob wrote the window's messages but was named in the first sync, so he returns just
        // where redundant members are asked for. Carol neither wrote here nor changed her
        // membership.
        EXPECT_EQ(named.contains(bob.userId), c.redundantAgain);
        EXPECT_FALSE(named.contains(carol.userId));
    }
}

TEST_F(LazyMembersEnvTest, TheWholeListAtASyncsTokenAndByMembership)
{
    // The token has to be taken before the two membership changes below, as it marks the moment
    // the "at" requests ask about.
    const HsReply first = sync(dave, {}, kLazy);
    const QString before = first.str("next_batch");
    // Erin joins, Carol leaves after the token.
    User erin = registerUser();
    join(erin, roomId);
    ASSERT_EQ(carol->post(HsTestClient::client(QStringLiteral("/rooms/%1/leave").arg(HsTestClient::seg(roomId)))).status, 200);

    const HsReply atToken = members(dave, {{"at", before}});
    ASSERT_EQ(atToken.status, 200) << atToken.raw.constData();
    EXPECT_EQ(userIds(atToken.json[QStringLiteral("chunk")].toArray()),
              (QSet<QString>{alice.userId, bob.userId, carol.userId, dave.userId}));
    // Carol's entry must be her join from that time and not her later leave, which the ids alone
    // would not show.
    for (const QJsonValue &v : atToken.json[QStringLiteral("chunk")].toArray())
        EXPECT_EQ(v[QStringLiteral("content")][QStringLiteral("membership")].toString(), QStringLiteral("join"));

    const HsReply now = members(dave);
    // Without a filter the list covers people who left as well, so carol stays in it beside the
    // newly joined erin.
    EXPECT_EQ(userIds(now.json[QStringLiteral("chunk")].toArray()),
              (QSet<QString>{alice.userId, bob.userId, carol.userId, dave.userId, erin.userId}));

    struct Case {
        const char *what;
        HsReply answer;
        QSet<QString> expected;
    };
    // The requests run while this list is built, after both changes, and the loop merely compares
    // the stored replies. Nobody had left by the token, hence the empty set in the last case.
    const std::vector<Case> cases = {
        {"joined", members(dave, {{"membership", QStringLiteral("join")}}),
         {alice.userId, bob.userId, dave.userId, erin.userId}},
        {"not joined", members(dave, {{"not_membership", QStringLiteral("join")}}), {carol.userId}},
        {"left, at the token", members(dave, {{"membership", QStringLiteral("leave")}, {"at", before}}), {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.answer.status, 200) << c.answer.raw.constData();
        EXPECT_EQ(userIds(c.answer.json[QStringLiteral("chunk")].toArray()), c.expected);
    }

    EXPECT_EQ(members(dave, {{"at", QStringLiteral("not a token")}}).status, 400);
    EXPECT_EQ(members(dave, {{"at", QStringLiteral("s0")}}).status, 404);
    // This account is new and was never in the room, so it may not see the list.
    EXPECT_EQ(members(registerUser(), {}).status, 403);
}
