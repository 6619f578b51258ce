// The members screen driven as a user on the test homeserver: search, tab
// counts, selecting with the row boxes, blocking two members after the
// plural confirmation, and the rows an administrator cannot select.

#include "Await.h"
#include "HttpTransport.h"
#include "MatrixClient.h"
#include "QmlTestHelper.h"
#include "RoomGroupMembersViewModel.h"
#include "SignedInClient.h"
#include "GroupOfFive.h"
#include "ClientSync.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QQuickItem>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::room;
using quelt::matrix::MatrixClient;
using quelt::test::await;

namespace {

using quelt::test::syncUntil;

QString english(const QString &key, const QVariant &arg)
{
    static const QHash<QString, QString> texts{
        {"members_list_title", "Members"},
        {"search", "Search"},
        {"member_role_tab_all", "All"},
        {"member_role_tab_moderators", "Moderators"},
        {"member_role_tab_admins", "Admins"},
        {"members_permission_alert_ban_user_header", "Block user"},
        {"members_permission_alert_ban_users_header", "Block users"},
        {"members_permission_alert_ban_user_title", "Block {0}?"},
        {"members_permission_alert_ban_users_title", "Block {0} users?"},
        {"members_permission_alert_ban_users_description", "These users will not be able to send messages."},
        {"members_permission_alert_ban_users_action", "Yes, block"},
        {"members_permission_alert_ban_user_action", "Yes, block"},
        {"not_found", "Couldn't find anything."}};
    QString text = texts.value(key, key);
    if (arg.isValid())
        text.replace("{0}", arg.toString());
    return text;
}

class MembersScreen : public quelt::test::GroupOfFive {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(gather(QStringLiteral("g3s"))); }
};

// The screen as a page of a navigator, as the group popup holds it: its
// questions and a member's page open over it.
const char *kHost = R"(
import QtQuick
import Quelt.Navigation
import Quelt.Features.RoomMembers
Navigator {
    id: nav
    property QtObject viewModel
    initialRoute: "members"
    routeFactory: (name, args) => name === "members" ? membersRoute.createObject(null, { name: name }) : null
    Component { id: membersRoute; Route { page: Component { RoomGroupMembersScreen { viewModel: nav.viewModel } } } }
}
)";

} // namespace

TEST_F(MembersScreen, UserSearchesSelectsTwoAndBlocksThemAfterTheConfirmation)
{
    RoomGroupMembersViewModel vm(std::make_unique<RoomGroupMembersProvider>(*owner, roomId), english);
    test::QmlTestHelper h;
    auto *screen = h.load(QString::fromLatin1(kHost), {{"viewModel", QVariant::fromValue<QObject *>(&vm)}},
                          QSize(420, 760));
    ASSERT_NE(screen, nullptr);
    const auto count = [&](int tab) { return h.find(QStringLiteral("membersTabCount%1").arg(tab))->property("text").toInt(); };
    ASSERT_TRUE(h.waitFor([&] { return h.find("memberRow_" + id(4)) != nullptr; }));
    EXPECT_EQ(count(0), 5);
    EXPECT_EQ(count(1), 1);
    EXPECT_EQ(count(2), 2);
    // Another administrator cannot be selected; oneself can.
    EXPECT_FALSE(h.find("memberCheck_" + id(2))->isVisible());
    EXPECT_TRUE(h.find("memberCheck_" + id(1))->isVisible());
    h.saveScreenshot("room_members_all");

    // A tap on a row opens that member's user page inside the screen.
    ASSERT_TRUE(h.click("memberRow_" + id(3)));
    ASSERT_TRUE(h.waitFor([&] { return h.find("roomUserScreen") != nullptr; }));
    auto *page = h.find("roomUserScreen");
    EXPECT_EQ(page->property("routeArguments").toMap().value("userId").toString(), id(3));
    EXPECT_TRUE(page->property("withBack").toBool());
    QMetaObject::invokeMethod(page, "backRequested");
    ASSERT_TRUE(h.waitFor([&] { return h.find("roomUserScreen") == nullptr; }));

    ASSERT_TRUE(h.click("membersSearch"));
    h.typeText("ALI");
    ASSERT_TRUE(h.waitFor([&] { return count(0) == 3; }));
    EXPECT_EQ(count(1), 1);
    EXPECT_EQ(count(2), 1);
    ASSERT_TRUE(h.click("memberCheck_" + id(1))); // Bob, by his id
    // Nobody matches: the placeholder shows once loading has ended.
    ASSERT_TRUE(h.click("membersSearch"));
    h.pressKey(Qt::Key_End);
    h.typeText("zzz");
    ASSERT_TRUE(h.waitFor([&] { return count(0) == 0; }));
    EXPECT_TRUE(h.find("membersNotFound")->isVisible());
    ASSERT_TRUE(h.click("membersSearch"));
    h.pressKey(Qt::Key_End);
    for (int i = 0; i < 3; ++i)
        h.pressKey(Qt::Key_Backspace);
    ASSERT_TRUE(h.waitFor([&] { return count(0) == 3; }));
    EXPECT_FALSE(h.find("membersNotFound")->isVisible());
    // Clear the search and pick Zoe too.
    ASSERT_TRUE(h.click("membersSearch"));
    h.pressKey(Qt::Key_End);
    for (int i = 0; i < 3; ++i)
        h.pressKey(Qt::Key_Backspace);
    ASSERT_TRUE(h.waitFor([&] { return count(0) == 5; }));
    ASSERT_TRUE(h.waitFor([&] { auto *b = h.find("memberCheck_" + id(4)); return b && b->isVisible(); }));
    ASSERT_TRUE(h.click("memberCheck_" + id(4)));
    ASSERT_TRUE(h.waitFor([&] { return vm.selectedCount() == 2; }));
    EXPECT_EQ(vm.selectedIds(), (QStringList{id(1), id(4)}));
    EXPECT_NE(h.find("selected_user_" + id(1)), nullptr);
    // A chip's remove button takes its member out of the selection.
    ASSERT_TRUE(h.click("selected_user_remove_" + id(4)));
    ASSERT_TRUE(h.waitFor([&] { return vm.selectedCount() == 1; }));
    EXPECT_FALSE(h.find("memberCheck_" + id(4))->property("checked").toBool());
    ASSERT_TRUE(h.click("memberCheck_" + id(4)));
    ASSERT_TRUE(h.waitFor([&] { return vm.selectedCount() == 2; }));
    ASSERT_TRUE(h.find("membersActionBar")->isVisible());
    h.saveScreenshot("room_members_selection");

    // The question is the kit's popup alert, titled with the question.
    ASSERT_TRUE(h.click("membersBan"));
    ASSERT_TRUE(h.waitFor([&] { auto *d = h.find("membersDialog"); return d && d->isVisible(); }));
    EXPECT_EQ(h.findObject("membersDialog")->property("title").toString(), "Block 2 users?");
    EXPECT_EQ(h.find("membersDialogHeader")->property("text").toString(), "Block users");
    // Once the popup has faded in.
    ASSERT_TRUE(h.waitFor([&] {
        qreal shown = 1;
        for (QQuickItem *item = h.find("membersDialog"); item; item = item->parentItem())
            shown *= item->opacity();
        return shown > 0.99;
    }));
    h.saveScreenshot("room_members_ban_confirmation");
    ASSERT_TRUE(h.click("membersDialogOption0"));
    ASSERT_TRUE(h.waitFor([&] { return vm.selectedCount() == 0 && !vm.busy(); }, std::chrono::seconds(20)));
    const auto membership = [&](int i) {
        return await(owner->getRoomState(roomId, "m.room.member", id(i))).value("membership").toString();
    };
    EXPECT_EQ(membership(1), "ban");
    EXPECT_EQ(membership(4), "ban");
    EXPECT_EQ(membership(3), "join");
    EXPECT_FALSE(h.find("membersActionBar")->isVisible());
    ASSERT_TRUE(syncUntil(*owner, [&] { return count(0) == 3; }));
    EXPECT_EQ(h.find("memberRow_" + id(1)), nullptr);
}

TEST_F(MembersScreen, TheRoleDialogOffersOnlyTheRolesTheSelectionMayTake)
{
    RoomGroupMembersViewModel vm(std::make_unique<RoomGroupMembersProvider>(*owner, roomId), english);
    const auto options = [&] {
        QVariantList values;
        for (const auto &o : vm.dialog().value("options").toList())
            values << o.toMap().value("value");
        return values;
    };
    struct Row {
        const char *name;
        QList<int> selected;
        QVariantList roles; // administration 0, moderation 1, user 2
        const char *title;
    };
    const Row rows[] = {
        {"a plain member", {1}, {0, 1}, "members_permission_alert_assign_user_role_title"},
        {"a moderator", {3}, {0, 2}, "members_permission_alert_assign_user_role_title"},
        {"a moderator and a plain member", {3, 1}, {0}, "members_permission_alert_assign_users_role_title"},
        {"oneself", {0}, {1, 2}, "members_permission_alert_assign_user_role_title"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        for (int i : row.selected)
            vm.toggleSelect(id(i));
        vm.requestAction("role");
        EXPECT_EQ(options(), row.roles);
        EXPECT_EQ(vm.dialog().value("title").toString(), QString::fromLatin1(row.title));
        vm.answerDialog(QVariant()); // closed without a choice: nothing happens
        EXPECT_TRUE(vm.dialog().isEmpty());
        EXPECT_EQ(vm.selectedCount(), row.selected.size());
        vm.clearSelection();
    }
    // Another administrator alone allows nothing: no dialog opens.
    vm.toggleSelect(id(2));
    vm.requestAction("role");
    EXPECT_TRUE(vm.dialog().isEmpty());
    EXPECT_FALSE(vm.bottomBarVisible());
}
