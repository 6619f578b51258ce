// The permission settings on the test homeserver: one row changed with the
// rest of the power levels kept, the loading state until the confirming sync
// (or its bound), refusals, and changes made by another member.

#include "Await.h"
#include "FakeClock.h"
#include "HttpTransport.h"
#include "MatrixClient.h"
#include "MatrixException.h"
#include "RoomGroupSettingsProvider.h"
#include "SignedInClient.h"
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

QList<qint64> levelsOf(const RoomGroupSettingsProvider &provider)
{
    QList<qint64> levels;
    for (const auto &row : provider.items())
        levels << row.level;
    return levels;
}

const RoomPermission &rowOf(const RoomGroupSettingsProvider &provider, const QString &key)
{
    for (const auto &row : provider.items())
        if (row.key == key)
            return row;
    throw std::logic_error("no such row");
}

class SettingsHomeserver : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto a = tesths::registerAndSignIn("perm-alice", transport);
        auto b = tesths::registerAndSignIn("perm-bob", transport);
        auto c = tesths::registerAndSignIn("perm-carol", transport);
        alice = std::move(a.client);
        bob = std::move(b.client);
        carol = std::move(c.client);
        matrix::CreateRoomRequest create;
        create.preset = "private_chat";
        create.invite = {bob->userId(), carol->userId()};
        // Bob moderates and may change power levels; an unknown key rides along.
        create.powerLevelContentOverride = QJsonObject{
            {"users", QJsonObject{{alice->userId(), 100}, {bob->userId(), 50}}},
            {"events", QJsonObject{{"m.room.power_levels", 50}, {"m.room.name", 100}}},
            {"org.example.keep", QJsonArray{1, 2}}};
        roomId = await(alice->createRoom(create));
        ASSERT_TRUE(quelt::test::joinWhenInvited({bob.get(), carol.get()}, roomId));
        for (auto *client : {alice.get(), bob.get(), carol.get()}) {
            ASSERT_TRUE(syncUntil(*client, [&] {
                const auto *room = client->room(roomId);
                const auto joined = [&](const QString &id) {
                    return room->member(id) && room->member(id)->membership == "join";
                };
                return room && joined(bob->userId()) && joined(carol->userId())
                    && room->membership() == "join";
            }));
        }
    }

    QJsonObject serverPowerLevels()
    {
        return await(carol->getRoomState(roomId, "m.room.power_levels", QString()));
    }

    matrix::QtHttpTransport transport;
    std::unique_ptr<MatrixClient> alice, bob, carol;
    QString roomId;
    FakeClock clock;
};

} // namespace

TEST_F(SettingsHomeserver, OneRowChangesAndTheCardStaysLoadingUntilTheSync)
{
    RoomGroupSettingsProvider provider(*alice, roomId, clock);
    EXPECT_EQ(rowOf(provider, "m.room.name").permissionRole(), PermissionRole::administration);
    EXPECT_EQ(rowOf(provider, "m.reaction").permissionRole(), PermissionRole::user);
    const auto before = serverPowerLevels();

    await(provider.editPowerLevel(rowOf(provider, "m.reaction"), PermissionRole::moderation));
    auto expected = before;
    auto events = expected.value("events").toObject();
    events.insert("m.reaction", 50);
    expected.insert("events", events);
    EXPECT_EQ(serverPowerLevels(), expected);
    // The server answered; the rows wait for the sync that carries it.
    EXPECT_TRUE(provider.isLoading());
    EXPECT_EQ(rowOf(provider, "m.reaction").level, 0);

    ASSERT_TRUE(syncUntil(*alice, [&] { return !provider.isLoading(); }));
    EXPECT_EQ(rowOf(provider, "m.reaction").level, 50);
}

TEST_F(SettingsHomeserver, ChangesByAnotherMemberShowWhileTheScreenIsOpen)
{
    RoomGroupSettingsProvider provider(*alice, roomId, clock);
    const auto before = levelsOf(provider);
    RoomGroupSettingsProvider bobs(*bob, roomId, clock);
    await(bobs.editPowerLevel(rowOf(bobs, "kick"), PermissionRole::user));
    ASSERT_TRUE(syncUntil(*alice, [&] { return rowOf(provider, "kick").level == 0; }));
    auto expected = before;
    expected[7] = 0;
    EXPECT_EQ(levelsOf(provider), expected);
    EXPECT_FALSE(provider.isLoading());
}

TEST_F(SettingsHomeserver, RefusalsEndLoadingAndLeaveTheRows)
{
    // Carol is a user: refused before anything is sent or shown.
    RoomGroupSettingsProvider carols(*carol, roomId, clock);
    QSignalSpy carolChanged(&carols, &RoomGroupSettingsProvider::changed);
    EXPECT_THROW(await(carols.editPowerLevel(rowOf(carols, "ban"), PermissionRole::user)),
                 RoomPermissionChangePermissionDeniedError);
    EXPECT_FALSE(carols.isLoading());
    EXPECT_EQ(carolChanged.count(), 0);

    // Bob may change power levels but not raise an entry above his own level.
    RoomGroupSettingsProvider bobs(*bob, roomId, clock);
    const auto before = levelsOf(bobs);
    EXPECT_THROW(await(bobs.editPowerLevel(rowOf(bobs, "ban"), PermissionRole::administration)),
                 matrix::MatrixException);
    EXPECT_FALSE(bobs.isLoading());
    EXPECT_EQ(levelsOf(bobs), before);
    EXPECT_EQ(serverPowerLevels().value("ban").toInt(50), 50);
}

TEST_F(SettingsHomeserver, LoadingEndsAfterThirtySecondsWithoutASync)
{
    RoomGroupSettingsProvider provider(*alice, roomId, clock);
    QSignalSpy timedOut(&provider, &RoomGroupSettingsProvider::confirmTimedOut);
    await(provider.editPowerLevel(rowOf(provider, "invite"), PermissionRole::moderation));
    EXPECT_TRUE(provider.isLoading());
    clock.advance(29s);
    EXPECT_TRUE(provider.isLoading());
    clock.advance(1s);
    EXPECT_FALSE(provider.isLoading());
    EXPECT_EQ(timedOut.count(), 1);
    // Re-read from the room state this client holds, still without the sync.
    EXPECT_EQ(rowOf(provider, "invite").level, 0);
}
