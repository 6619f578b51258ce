// What a member may do in a conversation (read-only channels, power levels,
// membership), the typing line, and the online count that always finishes.

#include "Await.h"
#include "ConversationRules.h"
#include "OnlineMembers.h"
#include "RoomStateFixture.h"

#include <QHash>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace quelt;
using namespace quelt::chat;
using namespace quelt::room::testing;
using quelt::test::await;

namespace {

// Fills in the id and the state and leaves the other fields at their defaults, so the count tests
// below depend on the state string alone.
matrix::PresenceInfo presenceOf(const QString &userId, const QString &state)
{
    matrix::PresenceInfo info;
    info.userId = userId;
    info.presence = state;
    return info;
}

const QString kMember = QStringLiteral("@member:loopback");

// One row of the table below. An empty `powerLevels` stands for a room without a power-levels
// event, which is different from an event with no entries, and `expected` left as {} means that
// nothing is allowed.
struct PermissionCase {
    const char *name;
    std::optional<QJsonObject> powerLevels;
    bool readonly;
    QString user;
    ConversationPermissions expected;
};

TEST(ConversationRules, PermissionsFollowTheReadOnlyRuleAndThePowerLevels)
{
    // The member sits one below the 100 that a read-only channel asks for, but well above the 50
    // needed to pin. The same room therefore gives all three rights when `readonly` is false and
    // none when it is true.
    const QJsonObject channel = json(R"({"users": {"@creator:loopback": 100, "@member:loopback": 99},
                                         "events": {"m.room.pinned_events": 50}, "state_default": 50})");
    // The member's 10 is below `events_default` 20, so sending fails. It is above the 5 for
    // reactions and exactly the 10 for pinning, so this row also shows that an equal level is
    // enough.
    const QJsonObject strict = json(R"({"users": {"@member:loopback": 10}, "events_default": 20,
                                        "events": {"m.reaction": 5, "m.room.pinned_events": 10}})");
    // Pinning has no entry here, so it falls back to the state default, which Matrix sets at 50
    // when a power-levels event exists. Level 0 is short of that, which is why the third value is
    // false along with the reaction.
    const QJsonObject reactionsOff = json(R"({"users": {"@member:loopback": 0}, "events": {"m.reaction": 50}})");
    const PermissionCase cases[] = {
        {"read-only below 100 may do nothing", channel, true, kMember, {}},
        {"read-only at 100 is an ordinary room", channel, true, kCreator, {true, true, true}},
        {"without read-only level 99 writes and reacts", channel, false, kMember, {true, true, true}},
        {"each action has its own level", strict, false, kMember, {false, true, true}},
        {"reactions alone can be closed", reactionsOff, false, kMember, {true, false, false}},
        // Without a power-levels event the creator holds 100 and members 0.
        {"no power levels: a member at 0 may do all three", std::nullopt, false, kMember, {true, true, true}},
        {"no power levels, read-only: a member reads only", std::nullopt, true, kMember, {}},
    };
    for (const auto &c : cases) {
        const matrix::Room room = groupRoom(QStringLiteral("10"), c.powerLevels, {kMember});
        const auto got = conversationPermissions(&room, c.user, c.readonly);
        // The three fields are compared one by one because the rows leave the redaction rights
        // unset. Comparing whole objects would fail for a member who may also delete messages; the
        // next test covers those rights.
        EXPECT_EQ(got.canSend, c.expected.canSend) << c.name;
        EXPECT_EQ(got.canReact, c.expected.canReact) << c.name;
        EXPECT_EQ(got.canPin, c.expected.canPin) << c.name;
    }
    // Without a room there is nothing to grant, so the answer equals a default-built value instead
    // of a crash on the null pointer.
    EXPECT_EQ(conversationPermissions(nullptr, kMember, false), ConversationPermissions{});
}

// Deleting one's own messages takes the right to send a redaction; deleting
// another's takes the room's redact level too.
TEST(ConversationRules, DeletingOthersMessagesTakesTheRedactLevel)
{
    // The redact level is 50 unless the event sets it, so 0 fails, 50 passes, and 10 passes once
    // `redact` is lowered to 10. In the row with `m.room.redaction` at 60, level 50 meets the
    // redact level but cannot send the redaction itself, so even the member's own messages are out
    // of reach.
    const struct {
        const char *name;
        std::optional<QJsonObject> powerLevels;
        QString user;
        bool own;
        bool others;
    } cases[] = {
        {"a plain member deletes only their own", json(R"({"users": {"@member:loopback": 0}})"), kMember, true,
         false},
        {"the redact level lets a member delete others'", json(R"({"users": {"@member:loopback": 50}})"), kMember,
         true, true},
        {"a lowered redact level", json(R"({"users": {"@member:loopback": 10}, "redact": 10})"), kMember, true, true},
        {"redactions closed to the member", json(R"({"users": {"@member:loopback": 50},
                                                     "events": {"m.room.redaction": 60}})"),
         kMember, false, false},
        {"no power levels: the creator deletes anything", std::nullopt, kCreator, true, true},
        {"no power levels: a member deletes only their own", std::nullopt, kMember, true, false},
    };
    for (const auto &c : cases) {
        const matrix::Room room = groupRoom(QStringLiteral("10"), c.powerLevels, {kMember});
        const auto got = conversationPermissions(&room, c.user, false);
        EXPECT_EQ(got.canRedactOwn, c.own) << c.name;
        EXPECT_EQ(got.canRedactOthers, c.others) << c.name;
    }
}

TEST(ConversationRules, AMemberWhoLeftOrIsInvitedMayDoNothing)
{
    for (const char *membership : {"leave", "invite"}) {
        // The room has no power levels, a setup in which a joined member at 0 may send, react and
        // pin. The refusal checked here can therefore come from the membership alone.
        matrix::Room room = groupRoom(QStringLiteral("10"), std::nullopt, {kMember});
        room.setMembership(QString::fromLatin1(membership));
        EXPECT_EQ(conversationPermissions(&room, kMember, false), ConversationPermissions{}) << membership;
    }
}

TEST(ConversationRules, TheTypingLineLeavesTheUserOutAndCountsTheOthers)
{
    const QHash<QString, QString> names{{"@bob:hs", "Bob"}, {"@carol:hs", "Carol"}};
    // Gives an empty string for an id that is not in `names`. The @dave row relies on this: with
    // no name found, the line falls back to the id.
    const auto name = [&](const QString &id) { return names.value(id); };
    // The number in `expected` counts the typists besides the one named. With Bob, the user and
    // Carol typing, the user is dropped, Bob is named and 1 remains; with the user alone there is
    // no line at all.
    struct Case {
        QStringList typing;
        std::optional<TypingLine> expected;
    } cases[] = {
        {{}, std::nullopt},
        {{"@me:hs"}, std::nullopt},
        {{"@me:hs", "@bob:hs"}, TypingLine{"Bob", 0}},
        {{"@bob:hs", "@me:hs", "@carol:hs"}, TypingLine{"Bob", 1}},
        {{"@dave:hs", "@bob:hs"}, TypingLine{"@dave:hs", 1}},
        {{""}, TypingLine{"@unknown:unknown", 0}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(typingLine(c.typing, QStringLiteral("@me:hs"), name), c.expected) << c.typing.join(',').toStdString();
}

// Presence as synced for some users; fetches answer from `server` or fail.
class FakePresence final : public IPresenceSource {
public:
    // An empty answer means "not synced", which is what sends the count to `fetch`. A user synced
    // as offline still gets an answer here and must not be fetched again.
    std::optional<matrix::PresenceInfo> cached(const QString &userId) const override
    {
        if (!synced.contains(userId))
            return std::nullopt;
        return presenceOf(userId, synced.value(userId));
    }
    QCoro::Task<matrix::PresenceInfo> fetch(QString userId) override
    {
        // Recorded before the hook and before the failure, so `fetched` lists every attempt in
        // order, including those that end in an exception.
        fetched << userId;
        // Runs while the caller is still waiting for this answer, which lets a test change the
        // world in the middle of a count.
        if (onFetch)
            onFetch();
        if (!server.contains(userId))
            throw std::runtime_error("forbidden");
        co_return presenceOf(userId, server.value(userId));
    }
    QHash<QString, QString> synced;
    QHash<QString, QString> server;
    QStringList fetched;
    std::function<void()> onFetch;
};

TEST(ConversationRules, TheOnlineCountReadsSyncedPresenceAndFetchesOnlyTheRest)
{
    auto presence = std::make_shared<FakePresence>();
    presence->synced = {{"@a:hs", "online"}, {"@b:hs", "offline"}, {"@c:hs", "online"}};
    presence->server = {{"@d:hs", "online"}, {"@e:hs", "unavailable"}};
    const QStringList members{"@a:hs", "@b:hs", "@c:hs", "@d:hs", "@e:hs", "@f:hs"};
    // @a and @c are online from the synced state and @d from the fetch, which makes 3. @b is
    // offline and @e is unavailable, and neither counts.
    const auto count = await(countOnlineMembers(presence, members, std::make_shared<bool>(true)));
    // @f cannot be read: it counts as not online and the count still ends.
    EXPECT_EQ(count, std::optional<int>(3));
    // The exact list also proves that @a, @b and @c were not asked for, and that the rest were
    // asked in member order.
    EXPECT_EQ(presence->fetched, (QStringList{"@d:hs", "@e:hs", "@f:hs"}));
}

TEST(ConversationRules, TheOnlineCountStopsWhenTheScreenHasGone)
{
    auto presence = std::make_shared<FakePresence>();
    presence->server = {{"@a:hs", "online"}, {"@b:hs", "online"}};
    auto alive = std::make_shared<bool>(true);
    // The flag falls during the first fetch, so @a's "online" arrives after the screen has gone.
    // The result must then be empty rather than a partial count of 1, and @b must not be asked
    // for.
    presence->onFetch = [alive] { *alive = false; };
    EXPECT_EQ(await(countOnlineMembers(presence, {"@a:hs", "@b:hs"}, alive)), std::nullopt);
    EXPECT_EQ(presence->fetched, QStringList{"@a:hs"});
}

} // namespace
