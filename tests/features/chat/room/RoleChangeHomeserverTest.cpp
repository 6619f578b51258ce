// One member's role change on the test homeserver: the power-levels event
// sent, the wait for the sync that carries it, its bound, and refusals.

#include "Await.h"
#include "FakeClock.h"
#include "HttpTransport.h"
#include "MatrixClient.h"
#include "RoomGroupMembersProvider.h"
#include "SignedInClient.h"
#include "AliceAndBob.h"
#include "ClientSync.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace quelt;
using namespace quelt::room;
using quelt::matrix::MatrixClient;
using quelt::test::await;

namespace {

using quelt::test::syncUntil;

// Runs a role change while syncing the client, as the app's sync loop would.
struct RunningChange {
    std::shared_ptr<std::optional<bool>> result = std::make_shared<std::optional<bool>>();
    QCoro::Task<> task;
};

RunningChange start(RoomGroupMembersProvider &provider, const QString &memberId, PermissionRole role)
{
    RunningChange running;
    running.task = [](QCoro::Task<bool> change, std::shared_ptr<std::optional<bool>> into) -> QCoro::Task<> {
        *into = co_await std::move(change);
    }(provider.setMemberPowerLevel(memberId, role), running.result);
    return running;
}

class RoleChangeHomeserver : public quelt::test::AliceAndBob {
protected:
    void SetUp() override
    {
        // A key this client does not know must survive every change;
        // moderators may change power levels.
        ASSERT_NO_FATAL_FAILURE(meet(QStringLiteral("roles"),
                                     QJsonObject{{"org.example.keep", QJsonObject{{"n", 7}}},
                                                 {"events", QJsonObject{{"m.room.power_levels", 50}}}}));
    }

    QJsonObject serverPowerLevels()
    {
        return await(bob->getRoomState(roomId, "m.room.power_levels", QString()));
    }

    // Syncs alice's client until the change has ended.
    void finish(RunningChange &running)
    {
        ASSERT_TRUE(syncUntil(*alice, [&] { return running.result->has_value(); }));
    }

    FakeClock clock;
};

} // namespace

TEST_F(RoleChangeHomeserver, PromotionIsSentAsOneFullCopyAndRecordedAfterTheConfirmingSync)
{
    RoomGroupMembersProvider provider(*alice, roomId, clock);
    EXPECT_EQ(provider.ownPermission(), PermissionRole::administration);
    EXPECT_EQ(provider.permissions().value(bob->userId()), PermissionRole::user);
    const auto before = serverPowerLevels();

    auto running = start(provider, bob->userId(), PermissionRole::moderation);
    // The server has the change; the role waits for the sync.
    QCoreApplication::processEvents();
    EXPECT_EQ(provider.permissions().value(bob->userId()), PermissionRole::user);
    finish(running);
    EXPECT_EQ(**running.result, true);
    EXPECT_EQ(provider.permissions().value(bob->userId()), PermissionRole::moderation);

    auto expected = before;
    auto users = expected.value("users").toObject();
    users.insert(bob->userId(), 50);
    expected.insert("users", users);
    EXPECT_EQ(serverPowerLevels(), expected);

    // The role the member has already: nothing is sent.
    auto same = start(provider, bob->userId(), PermissionRole::moderation);
    EXPECT_EQ(**same.result, false);
    EXPECT_EQ(serverPowerLevels(), expected);
}

TEST_F(RoleChangeHomeserver, WaitEndsAfterThirtySecondsWithoutASync)
{
    RoomGroupMembersProvider provider(*alice, roomId, clock);
    QSignalSpy timedOut(&provider, &RoomGroupMembersProvider::confirmTimedOut);
    auto running = start(provider, bob->userId(), PermissionRole::moderation);
    // Let the PUT finish, without syncing: the wait for the confirming sync
    // starts once the client has the server's answer (its timer runs then).
    QDeadlineTimer deadline(20'000);
    while ((serverPowerLevels().value("users").toObject().value(bob->userId()).toInt() != 50
            || clock.activeTimers() == 0)
           && !deadline.hasExpired())
        QCoreApplication::processEvents();
    ASSERT_GT(clock.activeTimers(), 0);
    clock.advance(29s);
    EXPECT_FALSE(running.result->has_value());
    clock.advance(1s);
    ASSERT_TRUE(running.result->has_value());
    EXPECT_EQ(**running.result, false);
    EXPECT_EQ(timedOut.count(), 1);
    // Re-read from the room state the client holds, which has no sync yet.
    EXPECT_EQ(provider.permissions().value(bob->userId()), PermissionRole::user);
}

TEST_F(RoleChangeHomeserver, RefusedChangeIsLoggedAndNotRecorded)
{
    RoomGroupMembersProvider provider(*alice, roomId, clock);
    // Alice demotes herself; the screen still counts her an administrator.
    auto demote = start(provider, alice->userId(), PermissionRole::moderation);
    finish(demote);
    ASSERT_EQ(**demote.result, true);
    EXPECT_TRUE(provider.canAddAdmins());
    ASSERT_TRUE(provider.canChangeUserRole(bob->userId(), PermissionRole::administration));

    // The server refuses a promotion above her own level.
    auto promote = start(provider, bob->userId(), PermissionRole::administration);
    finish(promote);
    EXPECT_EQ(**promote.result, false);
    EXPECT_EQ(provider.permissions().value(bob->userId()), PermissionRole::user);
    EXPECT_FALSE(serverPowerLevels().value("users").toObject().contains(bob->userId()));
}
