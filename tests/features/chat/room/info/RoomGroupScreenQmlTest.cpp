// The group info screen driven as a user on the test homeserver: the owner
// sees the header, members and the menu but no leave/mute pair, edits the
// topic through the menu and saves; a member taps a row and leaves.

#include "Await.h"
#include "AvatarHelper.h"
#include "HttpTransport.h"
#include "MatrixClient.h"
#include "QmlTestHelper.h"
#include "RoomGroupWidgetModel.h"
#include "SignedInClient.h"
#include "TestHomeserver.h"
#include "GroupScreenClients.h"
#include "ClientSync.h"

#include <QColor>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QQuickItem>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::room;
using quelt::matrix::MatrixClient;
using quelt::test::await;
using quelt::test::QmlTestHelper;

namespace {

using quelt::test::syncUntil;

class GroupScreen : public quelt::test::GroupScreenClients {
protected:
    void SetUp() override
    {
        signIn({"gq-alice", "gq-bob"});
        // Bob stands at level 0 and so may not invite, while the owner may. The tests use this to
        // see the add button both hidden and shown.
        createChess(QJsonObject{{"invite", 50}});
        ASSERT_TRUE(quelt::test::joinWhenInvited({&bob()}, roomId));
        // Both clients must see both members, since one test builds its screen on Alice's client
        // and another on Bob's.
        for (auto *client : {&alice(), &bob()}) {
            ASSERT_TRUE(syncUntil(*client, [&] {
                const auto *room = client->room(roomId);
                return room && room->membership() == "join" && room->members("join").size() == 2;
            }));
        }
    }

    // The view model with the user and members pages recorded as opened.
    std::unique_ptr<RoomGroupWidgetModel> screenOf(MatrixClient &client)
    {
        RoomGroupWidgetModel::Services actions;
        // Both callbacks write into the fixture through this. The screens are locals of the tests
        // and are destroyed before it.
        actions.openUser = [this](const QString &id) { openedUser = id; };
        actions.openMembers = [this] { ++openedMembers; };
        // This function hides the base's screenOf of the same name, so the base version has to be
        // named explicitly.
        return GroupScreenClients::screenOf(client, std::move(actions));
    }

    int openedMembers = 0;
    QString openedUser;
};

const QString kScreen = QStringLiteral("qrc:/qt/qml/Quelt/Features/RoomInfo/RoomGroupScreen.qml");

} // namespace

TEST_F(GroupScreen, OwnerSeesTheGroupAndEditsTheTopicFromTheMenu)
{
    // Declared before the helper and so destroyed after it: the loaded QML goes first and does not
    // outlive the model it is bound to.
    auto vm = screenOf(alice());
    test::QmlTestHelper h;
    auto *screen = h.load(kScreen, {{"viewModel", QVariant::fromValue<QObject *>(vm.get())}}, QSize(420, 760));
    ASSERT_NE(screen, nullptr);
    // Member rows arrive after the screen has loaded; Bob's row is taken as the sign that the list
    // is filled.
    ASSERT_TRUE(h.waitFor([&] { return h.find("groupMember_" + bob().userId()) != nullptr; }));
    // Without pictures each member's avatar takes the colour of their own id
    // (two ids may well share one of the palette's colours).
    const auto avatarColour = [&](const QString &userId) {
        // Every avatar has an inner item named avatarText, so the search starts at one member's
        // avatar; a search of the whole window could return another's.
        return QmlTestHelper::findBelow(h.find("groupMemberAvatar_" + userId), "avatarText")
            ->property("fill")
            .value<QColor>();
    };
    EXPECT_EQ(avatarColour(alice().userId()), AvatarHelper::colorOf(alice().userId()));
    EXPECT_EQ(avatarColour(bob().userId()), AvatarHelper::colorOf(bob().userId()));
    EXPECT_EQ(h.find("groupName")->property("text").toString(), "Chess");
    EXPECT_EQ(h.find("groupKind")->property("text").toString(), "2 members, Private Group");
    EXPECT_EQ(h.find("groupTopic")->property("text").toString(), "Openings");
    EXPECT_FALSE(h.find("groupActions")->isVisible()) << "an owner leaves and mutes through the menu";
    EXPECT_TRUE(h.find("groupAddMembers")->isVisible());
    EXPECT_EQ(h.find("groupPrivacy")->property("text").toString(), "Private");
    h.saveScreenshot("room_group_view");

    // The kit's context menu, at the top right of the window-wide popup.
    ASSERT_TRUE(h.click("groupMenuButton"));
    ASSERT_TRUE(h.waitFor([&] { return h.find("groupMenu") != nullptr; }));
    EXPECT_EQ(QmlTestHelper::findBelow(h.find("groupMenu"), "contextMenu")->property("y").toReal(), 52);
    EXPECT_TRUE(h.find("groupMenuPermissions")->isVisible());
    // Drawn once it has been measured.
    ASSERT_TRUE(h.waitFor([&] {
        return QmlTestHelper::findBelow(h.find("groupMenu"), "contextMenu")->property("shown").toBool();
    }));
    h.saveScreenshot("room_group_menu");
    ASSERT_TRUE(h.click("groupMenuEdit"));
    ASSERT_TRUE(h.waitFor([&] { return vm->editing(); }));
    // Choosing an entry has to close the menu as well as start the editing.
    ASSERT_TRUE(h.waitFor([&] { return h.find("groupMenu") == nullptr; }));
    EXPECT_TRUE(h.find("groupTopicField")->isVisible());
    EXPECT_TRUE(h.find("groupPictureTap")->isEnabled()) << "the owner may change the picture";
    // Editing saves from the header's "Done" and from the page's own button.
    EXPECT_TRUE(h.find("groupDoneButton")->isVisible());
    EXPECT_TRUE(h.find("groupSaveButton")->isVisible());
    // The topic is a bordered form field, as every field of the program.
    EXPECT_TRUE(h.find("groupTopicField")->property("currentBorder").isValid());
    h.saveScreenshot("room_group_edit");

    ASSERT_TRUE(h.click("groupTopicField"));
    // Puts the cursor behind the existing text, so the typing extends "Openings" to "Openings and
    // endgames".
    h.pressKey(Qt::Key_End);
    h.typeText(" and endgames");
    ASSERT_TRUE(h.click("groupDoneButton"));
    ASSERT_TRUE(h.waitFor([&] { return !vm->editing(); }));
    // The text on the page comes from the room, so it changes once Alice's client has synced the
    // saved topic, which can be after edit mode has ended.
    ASSERT_TRUE(syncUntil(alice(), [&] {
        return h.find("groupTopic")->property("text").toString() == "Openings and endgames";
    }));
    EXPECT_EQ(errors, 0);
}

TEST_F(GroupScreen, DoneShowsItsOwnLoaderWhileSavingAndASecondPressSendsNothingMore)
{
    auto *hs = tesths::HomeserverEnv::instance().local();
    // Delaying an answer needs a homeserver the test controls; without one the loader might be
    // gone before it could be seen.
    if (!hs)
        GTEST_SKIP() << "needs a slowed answer";
    auto vm = screenOf(alice());
    test::QmlTestHelper h;
    ASSERT_NE(h.load(kScreen, {{"viewModel", QVariant::fromValue<QObject *>(vm.get())}}, QSize(420, 760)), nullptr);
    ASSERT_TRUE(h.waitFor([&] { return h.find("groupMember_" + bob().userId()) != nullptr; }));
    ASSERT_TRUE(h.click("groupMenuButton"));
    ASSERT_TRUE(h.click("groupMenuEdit"));
    ASSERT_TRUE(h.waitFor([&] { return vm->editing(); }));
    EXPECT_FALSE(h.find("groupDoneLoader")->isVisible());
    ASSERT_TRUE(h.click("groupTopicField"));
    h.pressKey(Qt::Key_End);
    h.typeText(" again");

    // Cleared just before the save, so writes from creating the group are not counted below.
    hs->clearRequestLog();
    // Armed before the press. Holding the answer for 1500 ms keeps the save under way long enough
    // to see the loader and to press again.
    hs->delayNext("PUT", "/state/m\\.room\\.topic", 1500);
    ASSERT_TRUE(h.click("groupDoneButton"));
    ASSERT_TRUE(h.waitFor([&] { return h.find("groupDoneLoader")->isVisible(); }));
    EXPECT_EQ(h.find("groupDoneButton")->property("text").toString(), "");
    // Falls within the delay, while the first save is still running; a second request from it
    // would show up in the count below.
    ASSERT_TRUE(h.click("groupDoneButton"));
    // The limit has to leave room for the 1.5 s delay on top of the usual time for a save.
    ASSERT_TRUE(h.waitFor([&] { return !vm->editing(); }, std::chrono::seconds(10)));
    // Out of edit mode the header holds the menu again, no "Done".
    EXPECT_EQ(h.find("groupDoneLoader"), nullptr);
    EXPECT_NE(h.find("groupMenuButton"), nullptr);
    int topicWrites = 0;
    for (const auto &entry : hs->requestLog())
        topicWrites += entry.method == "PUT" && entry.path.contains("m.room.topic") ? 1 : 0;
    EXPECT_EQ(topicWrites, 1);
    EXPECT_EQ(errors, 0);
}

TEST_F(GroupScreen, MemberTapsARowAndLeavesAfterTheConfirmation)
{
    auto vm = screenOf(bob());
    test::QmlTestHelper h;
    auto *screen = h.load(kScreen, {{"viewModel", QVariant::fromValue<QObject *>(vm.get())}}, QSize(420, 760));
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(h.waitFor([&] { return h.find("groupMember_" + alice().userId()) != nullptr; }));
    // The counterpart of the owner's view, where this pair is hidden and leaving goes through the
    // menu.
    EXPECT_TRUE(h.find("groupActions")->isVisible());
    EXPECT_FALSE(h.find("groupAddMembers")->isVisible()) << "inviting needs level 50 here";

    ASSERT_TRUE(h.click("groupMember_" + alice().userId()));
    EXPECT_EQ(openedUser, alice().userId());

    ASSERT_TRUE(h.click("groupMenuButton"));
    ASSERT_TRUE(h.waitFor([&] { return h.find("groupMenuMembers") != nullptr; }));
    // Bob may edit nothing here, so the entry is absent rather than disabled.
    EXPECT_EQ(h.find("groupMenuEdit"), nullptr);
    ASSERT_TRUE(h.click("groupMenuMembers"));
    EXPECT_EQ(openedMembers, 1);

    // Leaving asks on the kit's alert sheet, whose cancel keeps the group.
    ASSERT_TRUE(h.click("groupLeaveButton"));
    // The sheet is created on demand, so the item is tested for null before its visibility is
    // read.
    ASSERT_TRUE(h.waitFor([&] { return h.find("alertCancel") != nullptr && h.find("alertCancel")->isVisible(); }));
    EXPECT_EQ(h.findObject("groupLeaveConfirm")->property("title").toString(), "Leave group Chess?");
    // The sheet has come up from the bottom edge.
    ASSERT_TRUE(h.waitFor([&] {
        auto *card = h.find("alertCard");
        return card && card->mapToScene(QPointF(0, card->height())).y() <= h.window()->height() - 8;
    }));
    h.saveScreenshot("room_group_leave_alert");
    ASSERT_TRUE(h.click("alertCancel"));
    ASSERT_TRUE(h.waitFor([&] { return h.find("groupLeaveConfirm") == nullptr; }));
    // Cancelling must not have sent a leave; the same button is then pressed again to go through
    // with it.
    EXPECT_EQ(bob().room(roomId)->membership(), "join");
    ASSERT_TRUE(h.click("groupLeaveButton"));
    ASSERT_TRUE(h.waitFor([&] { return h.find("groupLeaveOk") != nullptr && h.find("groupLeaveOk")->isVisible(); }));
    // Keeps Bob's client syncing while waitFor runs the screen. It starts before the confirmation,
    // so the leave can reach his room while the test waits to be taken home.
    bob().startSync();
    ASSERT_TRUE(h.click("groupLeaveOk"));
    ASSERT_TRUE(h.waitFor([&] { return wentHome == 1; }, std::chrono::seconds(30)));
    bob().stopSync();
    // The client still holds the room after the leave, with its membership changed, so it can be
    // looked up here.
    EXPECT_EQ(bob().room(roomId)->membership(), "leave");
}
