// The permission settings screen driven as a user: open a row, pick a role,
// see the card busy until the sync, then the new role and the toast.

#include "Await.h"
#include "FakeClock.h"
#include "HttpTransport.h"
#include "MatrixClient.h"
#include "DesktopSnackbar.h"
#include "QmlTestHelper.h"
#include "RoomGroupSettingsViewModel.h"
#include "SignedInClient.h"
#include "ClientSync.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QQuickItem>
#include <QSignalSpy>
#include <QtQml/qqml.h>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::room;
using quelt::matrix::MatrixClient;
using quelt::test::await;

namespace {

using quelt::test::syncUntil;

QString english(const QString &key)
{
    static const QHash<QString, QString> texts{
        {"room_permission_settings_title", "Permissions"},
        {"room_permission_change_name", "Change group name"},
        {"room_permission_change_description", "Change group description"},
        {"room_permission_edit_avatar", "Change group photo"},
        {"room_permission_send_messages", "Send messages"},
        {"room_permission_delete_message", " Delete messages"},
        {"room_permission_send_reactions", "Send reactions"},
        {"room_permission_ban_from_chat", "Block users"},
        {"room_permission_kick_from_chat", "Remove users"},
        {"room_permission_invite_other_users", "Invite users"},
        {"member_role_admin", "Administrator"},
        {"member_role_moderator", "Moderator"},
        {"member_role_user", "User"},
        {"room_permission_changed_success", "Permissions updated"}};
    return texts.value(key, key);
}

int roleShown(const RoomGroupSettingsViewModel &vm, int row)
{
    return vm.rows().at(row).toMap().value("role").toInt();
}

} // namespace

TEST(SettingsScreen, UserSetsSendReactionsToModeration)
{
    matrix::QtHttpTransport transport;
    auto alice = tesths::registerAndSignIn("screen-alice", transport).client;
    await(alice->oneShotSync());
    matrix::CreateRoomRequest create;
    create.preset = "private_chat";
    create.name = "Group";
    const QString roomId = await(alice->createRoom(create));
    ASSERT_TRUE(syncUntil(*alice, [&] {
        return alice->room(roomId) && alice->room(roomId)->stateEvent("m.room.power_levels");
    }));

    FakeClock clock;
    RoomGroupSettingsProvider provider(*alice, roomId, clock);
    RoomGroupSettingsViewModel vm(provider, english);
    test::QmlTestHelper helper;
    auto *screen = helper.load("qrc:/qt/qml/Quelt/Features/RoomSettings/RoomGroupSettingsScreen.qml",
                               {{"viewModel", QVariant::fromValue<QObject *>(&vm)}}, QSize(480, 760));
    ASSERT_NE(screen, nullptr);
    constexpr int kReactions = 5;
    QSignalSpy succeeded(&vm, &RoomGroupSettingsViewModel::changeSucceeded);
    EXPECT_EQ(roleShown(vm, kReactions), 2);

    // Open "Send reactions" and pick the moderator option.
    ASSERT_TRUE(helper.click(QStringLiteral("permissionRow%1").arg(kReactions)));
    ASSERT_TRUE(helper.waitFor([&] {
        auto *option = helper.find(QStringLiteral("permissionRow%1Role1").arg(kReactions));
        return option && option->height() > 0 && option->mapToScene({0, 0}).y() > 0;
    }));
    helper.saveScreenshot("room_settings_row_open");
    // The role it has already sends nothing.
    ASSERT_TRUE(helper.click(QStringLiteral("permissionRow%1Role2").arg(kReactions)));
    EXPECT_FALSE(provider.isLoading());
    ASSERT_TRUE(helper.click(QStringLiteral("permissionRow%1Role1").arg(kReactions)));
    EXPECT_EQ(roleShown(vm, kReactions), 1) << "the chosen role shows at once";
    ASSERT_TRUE(helper.waitFor([&] { return helper.find("settingsBusy")->isVisible(); }));
    // The open row stays open while the change is in flight, its options disabled.
    auto *option = helper.find(QStringLiteral("permissionRow%1Role0").arg(kReactions));
    ASSERT_NE(option, nullptr);
    EXPECT_FALSE(option->property("enabled").toBool());
    helper.saveScreenshot("room_settings_change_in_flight");
    // The toast follows the server's answer, before the sync.
    ASSERT_TRUE(helper.waitFor([&] { return succeeded.count() == 1; }, std::chrono::seconds(20)));
    EXPECT_TRUE(provider.isLoading());
    EXPECT_EQ(succeeded.at(0).at(0).toString(), QStringLiteral("Permissions updated"));
    const int snackbarType = qmlTypeId("Quelt.Ui.PopupsCore", 1, 0, "DesktopSnackbar");
    auto *snackbar = helper.engine().singletonInstance<popups::DesktopSnackbar *>(snackbarType);
    ASSERT_NE(snackbar, nullptr);
    EXPECT_NE(snackbar->current(), nullptr);
    ASSERT_TRUE(syncUntil(*alice, [&] { return !provider.isLoading(); }));
    EXPECT_EQ(roleShown(vm, kReactions), 1);
    EXPECT_EQ(provider.items().at(kReactions).level, 50);
    helper.saveScreenshot("room_settings_after_sync");
}
