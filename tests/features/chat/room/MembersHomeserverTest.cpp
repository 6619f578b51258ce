// The members screen's provider on the test homeserver: the name order, the
// search and its three lists, the selection flags, and the bulk actions that
// go one member at a time.

#include "Await.h"
#include "HttpTransport.h"
#include "LogCapture.h"
#include "MatrixClient.h"
#include "RoomGroupMembersProvider.h"
#include "SignedInClient.h"
#include "GroupOfFive.h"
#include "ClientSync.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSignalSpy>

#include <algorithm>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::room;
using quelt::matrix::MatrixClient;
using quelt::test::await;

namespace {

using quelt::test::syncUntil;

QStringList names(const QList<GroupMember> &members)
{
    QStringList out;
    for (const auto &m : members)
        out << m.name;
    return out;
}

// The five of the group, as the provider's owner sees them.
class MembersHomeserver : public quelt::test::GroupOfFive {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(gather(QStringLiteral("g3"))); }
    QString membershipOf(const QString &userId)
    {
        return await(owner->getRoomState(roomId, "m.room.member", userId)).value("membership").toString();
    }
};

} // namespace

TEST_F(MembersHomeserver, MembersSortByCodeUnitsAndTheSearchFiltersAllThreeTabs)
{
    RoomGroupMembersProvider provider(*owner, roomId);
    EXPECT_FALSE(provider.isLoading());
    EXPECT_EQ(names(provider.members()), (QStringList{"Alice", "Bob", "Owner", "Zoe", "alice"}));
    EXPECT_EQ(names(provider.filteredAdmins()), (QStringList{"Owner", "alice"}));
    EXPECT_EQ(names(provider.filteredModerators()), QStringList{"Alice"});

    QSignalSpy changed(&provider, &RoomGroupMembersProvider::changed);
    provider.searchMembers(QStringLiteral("ALI"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(provider.searchQuery(), QStringLiteral("ali"));
    EXPECT_EQ(names(provider.filteredMembers()), (QStringList{"Alice", "Bob", "alice"}));
    EXPECT_EQ(names(provider.filteredAdmins()), QStringList{"alice"});
    EXPECT_EQ(names(provider.filteredModerators()), QStringList{"Alice"});

    // A leading blank is part of the query.
    provider.searchMembers(QStringLiteral(" ali"));
    EXPECT_TRUE(provider.filteredMembers().isEmpty());
    provider.searchMembers(std::nullopt);
    EXPECT_EQ(provider.filteredMembers().size(), 5);
    provider.searchMembers(QString());
    EXPECT_EQ(provider.filteredMembers().size(), 5);
}

TEST_F(MembersHomeserver, SelectionFlagsFollowTheSelectedRoles)
{
    RoomGroupMembersProvider provider(*owner, roomId);
    const auto ref = [&](int i) { return MemberRef{id(i), QStringLiteral("join")}; };
    struct Row {
        const char *name;
        QList<MemberRef> selected;
        SelectionFlags flags; // kick, ban, unban, admin, moderator, user
    };
    const Row rows[] = {
        {"nobody", {}, {}},
        {"oneself as the only administrator", {ref(0)}, {true, true, false, false, true, true}},
        {"another administrator", {ref(2)}, {}},
        {"oneself and another administrator", {ref(0), ref(2)}, {}},
        {"a plain member", {ref(1)}, {true, true, false, true, true, false}},
        {"a moderator", {ref(3)}, {true, true, false, true, false, true}},
        {"a moderator and a plain member", {ref(3), ref(1)}, {true, true, false, true, false, false}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const auto flags = provider.selectionFlags(row.selected);
        EXPECT_EQ(flags, row.flags);
        EXPECT_EQ(flags.bottomBarVisible(), !row.selected.isEmpty() && row.flags.canKick);
    }
}

TEST_F(MembersHomeserver, BanningThreeWhereTheSecondIsRefusedBansTheOthersAndReloadsOnce)
{
    RoomGroupMembersProvider provider(*owner, roomId);
    int loads = 0;
    bool wasLoading = false;
    QObject::connect(&provider, &RoomGroupMembersProvider::changed, &provider, [&] {
        if (provider.isLoading() && !wasLoading)
            ++loads;
        wasLoading = provider.isLoading();
    });
    test::LogCapture log;
    // An administrator of equal rank cannot be banned: the server refuses.
    await(provider.ban({id(1), id(2), id(4)}));
    EXPECT_EQ(loads, 1);
    EXPECT_FALSE(provider.isProcessing());
    EXPECT_EQ(membershipOf(id(1)), "ban");
    EXPECT_EQ(membershipOf(id(2)), "join");
    EXPECT_EQ(membershipOf(id(4)), "ban");
    const auto lines = log.messagesOf(QStringLiteral("quelt.room.members"));
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString &line) {
        return line.startsWith(QStringLiteral("Error on ban user ") + id(2) + ": ");
    })) << lines.join('\n').toStdString();

    // The next sync brings the bans and the list follows.
    ASSERT_TRUE(syncUntil(*owner, [&] { return provider.members().size() == 3; }));
    EXPECT_EQ(names(provider.members()), (QStringList{"Alice", "Owner", "alice"}));

    // Unblocking brings them back as left (not joined) members.
    await(provider.unBan({id(1)}));
    EXPECT_EQ(membershipOf(id(1)), "leave");
}

TEST_F(MembersHomeserver, KickRemovesAndABusyProviderIgnoresAnotherBulkAction)
{
    RoomGroupMembersProvider provider(*owner, roomId);
    auto first = provider.kick({id(4)});
    EXPECT_TRUE(provider.isProcessing());
    await(provider.kick({id(1)})); // refused at once: one bulk action at a time
    await(std::move(first));
    EXPECT_EQ(membershipOf(id(4)), "leave");
    EXPECT_EQ(membershipOf(id(1)), "join");
}

TEST_F(MembersHomeserver, ClosingTheScreenDuringABulkActionNotifiesNobody)
{
    auto provider = std::make_unique<RoomGroupMembersProvider>(*owner, roomId);
    QSignalSpy changed(provider.get(), &RoomGroupMembersProvider::changed);
    auto running = provider->ban({id(1), id(4)});
    const int before = changed.count();
    provider->dispose();
    await(std::move(running));
    EXPECT_EQ(changed.count(), before);
    EXPECT_EQ(membershipOf(id(1)), "ban");
}

TEST_F(MembersHomeserver, ABulkRoleChangeSendsOneEventPerMemberEachAfterItsSync)
{
    RoomGroupMembersProvider provider(*owner, roomId);
    // Count the power-levels changes that reach our client, and what the
    // room said at each: every change must carry exactly one more member.
    QList<QJsonObject> seen;
    QObject::connect(owner, &MatrixClient::synced, &provider, [&](const matrix::SyncUpdate &update) {
        if (!update.sync || !syncCarriesPowerLevels(*update.sync, roomId))
            return;
        seen << owner->room(roomId)->stateEvent("m.room.power_levels")->content.value("users").toObject();
    });
    auto done = std::make_shared<bool>(false);
    auto task = [](QCoro::Task<> change, std::shared_ptr<bool> into) -> QCoro::Task<> {
        co_await std::move(change);
        *into = true;
    }(provider.setMembersPermissionRole({id(1), id(2), id(4)}, PermissionRole::moderation), done);
    EXPECT_TRUE(provider.isProcessing());
    QDeadlineTimer deadline(60'000);
    while (!*done && !deadline.hasExpired()) {
        await(owner->oneShotSync());
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(*done);
    EXPECT_FALSE(provider.isProcessing());
    // Bob and Zoe changed; the other administrator was skipped.
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0].value(id(1)).toInt(), 50);
    EXPECT_FALSE(seen[0].contains(id(4)));
    EXPECT_EQ(seen[1].value(id(4)).toInt(), 50);
    EXPECT_EQ(seen[1].value(id(1)).toInt(), 50); // built on the confirmed first change
    EXPECT_EQ(seen[1].value(id(2)).toInt(), 100);
    EXPECT_EQ(provider.permissions().value(id(1)), PermissionRole::moderation);
    EXPECT_EQ(provider.permissions().value(id(4)), PermissionRole::moderation);
    EXPECT_EQ(provider.permissions().value(id(2)), PermissionRole::administration);
    EXPECT_EQ(names(provider.filteredModerators()), (QStringList{"Alice", "Bob", "Zoe"}));
}
