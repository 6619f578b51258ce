// The "room_group_screen" route in the running app: a push with a room id
// opens the group screen built from the signed-in scope, whose menu and
// buttons open the permission settings and the member picker inside it.

#include "Await.h"
#include "HttpTransport.h"
#include "MatrixClient.h"
#include "QmlTestHelper.h"
#include "SignedInClient.h"
#include "SignedInRoute.h"
#include "TestHomeserver.h"
#include "Navigator.h"
#include "Route.h"

#include <QBuffer>
#include <QImage>


#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::test;
using namespace std::chrono_literals;
using namespace quelt::test::route;

TEST(RoomGroupRoute, APushOpensTheGroupAndItsInnerPages)
{
    // Owns the helper and the account object that the references below point to, so it has to
    // outlive both.
    SignedInWindow window;
    ASSERT_TRUE(window.open(QStringLiteral("g4route")));
    QmlTestHelper &helper = window.helper;
    Matrix &accounts = *window.matrix;

    auto *client = accounts.client();
    ASSERT_NE(client, nullptr);
    matrix::CreateRoomRequest create;
    // The preset is what the screen later words as "Private Group". Nobody is invited, so the
    // creator alone makes "1 member".
    create.preset = "private_chat";
    create.name = "Route Group";
    const QString roomId = await(client->createRoom(create));
    // The id comes from the server's answer. The route looks the room up by that id, so the push
    // waits until the client holds it.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return client->room(roomId) != nullptr; }, 20s));

    // A fatal assertion inside push() returns from push() alone; this wrapper stops the test as
    // well.
    ASSERT_NO_FATAL_FAILURE(push(helper, QStringLiteral("room_group_screen"), {{"roomId", roomId}}));
    // The item must be shown before its text is read, and the name is compared inside the wait
    // because it may arrive after the screen.
    ASSERT_TRUE(QmlTestHelper::waitFor(
        [&] {
            return shown(helper, QStringLiteral("groupName")) &&
                   text(helper, QStringLiteral("groupName")) == QLatin1String("Route Group");
        },
        20s));
    EXPECT_TRUE(helper.find(QStringLiteral("roomGroupScreen"))->property("opened").toBool());
    // Texts come from the app's catalog.
    EXPECT_EQ(helper.find(QStringLiteral("groupKind"))->property("text").toString(), "1 member, Private Group");

    ASSERT_TRUE(helper.click(QStringLiteral("groupMenuButton")));
    ASSERT_TRUE(helper.click(QStringLiteral("groupMenuPermissions")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find(QStringLiteral("roomGroupSettingsScreen")) != nullptr; }));
    ASSERT_TRUE(helper.click(QStringLiteral("settingsBackButton")));
    // Going back has to remove the page, not just hide it: find() also returns hidden items, so a
    // null result means it is gone.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find(QStringLiteral("roomGroupSettingsScreen")) == nullptr; }));

    // Pressed once the settings page is gone, so it also proves that the group screen underneath
    // takes input again.
    ASSERT_TRUE(helper.click(QStringLiteral("groupAddMembers")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find(QStringLiteral("addGroupMembers")) != nullptr; }));
    helper.saveScreenshot("room_group_route_picker");
    ASSERT_TRUE(helper.click(QStringLiteral("groupAddMembersBack")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find(QStringLiteral("addGroupMembers")) == nullptr; }));
}

namespace {

// With a picture, the group screen's picture opens the picture screen,
// which shows it; a confirmed delete comes back to the edit, and the save
// removes the picture.
void pictureScreenFlow(const QString &userPrefix)
{
    SignedInWindow window;
    ASSERT_TRUE(window.open(userPrefix));
    QmlTestHelper &helper = window.helper;
    auto *client = window.matrix->client();
    ASSERT_NE(client, nullptr);

    // A group with a picture.
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QBuffer png;
    // QImage::save needs a device open for writing; the encoded bytes are then read from the
    // buffer's data().
    png.open(QIODevice::WriteOnly);
    image.save(&png, "PNG");
    // Uploaded before the room is created, because the avatar event has to carry the resulting
    // content address.
    const QString mxc = await(client->uploadContent(png.data(), QStringLiteral("g.png"), QStringLiteral("image/png")));
    matrix::CreateRoomRequest create;
    create.preset = "private_chat";
    create.name = "Pictured Group";
    // Event type, empty state key and content. Sent as initial state, the picture is there from
    // the room's creation and needs no second request.
    create.initialState.append({QStringLiteral("m.room.avatar"), QString(), {{QStringLiteral("url"), mxc}}});
    const QString roomId = await(client->createRoom(create));
    // Waits for the picture too, not just the room: without one, a tap on the picture would open
    // the gallery instead of the picture screen.
    ASSERT_TRUE(QmlTestHelper::waitFor(
        [&] { return client->room(roomId) && !client->room(roomId)->avatarUrl().isEmpty(); }, 20s));

    ASSERT_NO_FATAL_FAILURE(push(helper, QStringLiteral("room_group_screen"), {{"roomId", roomId}}));
    ASSERT_TRUE(QmlTestHelper::waitFor(
        [&] {
            return shown(helper, QStringLiteral("groupName")) &&
                   text(helper, QStringLiteral("groupName")) == QLatin1String("Pictured Group");
        },
        20s));
    ASSERT_TRUE(helper.click(QStringLiteral("groupMenuButton")));
    ASSERT_TRUE(helper.click(QStringLiteral("groupMenuEdit")));
    // The tap area becoming visible shows that the menu choice has put the screen into edit mode.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find(QStringLiteral("groupPictureTap"))->isVisible(); }));

    // With a picture, a tap opens the picture screen over the whole window,
    // titled for a group in its confirmation.
    ASSERT_TRUE(helper.click(QStringLiteral("groupPictureTap")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] {
        auto *screen = helper.find(QStringLiteral("pictureEditScreen"));
        return screen && screen->isVisible();
    }));
    // The outer navigator has to hold the picture route. Were it pushed among the group's inner
    // pages, the current route here would still be the group's.
    auto *main = helper.findAs<nav::Navigator>(QStringLiteral("signedInNavigator"));
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->currentRoute()->name(), QStringLiteral("picture_edit_screen"));
    EXPECT_EQ(helper.find(QStringLiteral("pictureEditName"))->property("text").toString(), "Pictured Group");
    // The group's picture loads from the homeserver through the account's media.
    auto *picture = helper.find(QStringLiteral("pictureEditImage"));
    // Ends on either final status, so a failed load is reported at once by the check below, with
    // its source, instead of as a timeout.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] {
        const int status = picture->property("status").toInt(); // 1 ready, 3 error
        return status == 1 || status == 3;
    }, 10s));
    EXPECT_EQ(picture->property("status").toInt(), 1) << picture->property("source").toString().toStdString();
    ASSERT_TRUE(helper.click(QStringLiteral("pictureEditDelete")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] {
        auto *ok = helper.find(QStringLiteral("pictureDeleteOk"));
        return ok && ok->isVisible();
    }));
    EXPECT_EQ(helper.findObject(QStringLiteral("pictureDeleteConfirm"))->property("title").toString(),
              "Delete group photo?");
    ASSERT_TRUE(helper.click(QStringLiteral("pictureDeleteOk")));
    // Confirming closes the picture screen by itself; no back press is needed.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find(QStringLiteral("pictureEditScreen")) == nullptr; }));

    // Back on the group screen, still editing; the save removes the picture.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] {
        auto *save = helper.find(QStringLiteral("groupDoneButton"));
        return save && save->isVisible();
    }));
    ASSERT_TRUE(helper.click(QStringLiteral("groupDoneButton")));
    // Read from the client's room, so the removal must have been accepted by the server and
    // arrived in the client's state, not merely cleared on the screen.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return client->room(roomId)->avatarUrl().isEmpty(); }, 20s));
}

} // namespace

TEST(RoomGroupRoute, ThePictureOpensOnItsOwnScreenWhoseDeleteReachesTheSave)
{
    pictureScreenFlow(QStringLiteral("g4pict"));
}

TEST(RoomGroupRoute, OnAServerWithoutAuthenticatedMediaThePictureStillLoads)
{
    auto *hs = tesths::HomeserverEnv::instance().local();
    if (!hs)
        GTEST_SKIP() << "the server generation is switched on the test homeserver";
    // Switched before the flow signs in, so the whole run, upload included, meets a server of the
    // older kind.
    hs->setAuthenticatedMedia(false);
    pictureScreenFlow(QStringLiteral("g4legacy"));
    // A failed ASSERT in the flow returns from that function alone, so this line still runs and
    // later tests get the server back as it was.
    hs->setAuthenticatedMedia(true);
}
