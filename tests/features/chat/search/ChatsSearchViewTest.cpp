// The chats column's search in the running app, signed in on the test
// homeserver: the user types as they would and opens what they find.

#include "Await.h"
#include "HttpTransport.h"
#include "MatrixClient.h"
#include "QmlTestHelper.h"
#include "Room.h"
#include "SignedInClient.h"
#include "SignedInRoute.h"

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::test;
using namespace std::chrono_literals;
using namespace quelt::test::route;

namespace {

TEST(ChatsSearchView, FindsChatsPublicRoomsAndUsersInTheirSectionsAndOpensThem)
{
    SignedInWindow window;
    ASSERT_TRUE(window.open(QStringLiteral("c5search")));
    QmlTestHelper &helper = window.helper;
    auto *client = window.matrix->client();
    matrix::CreateRoomRequest own;
    own.preset = "private_chat";
    own.name = "orchid growers";
    const QString ownRoom = await(client->createRoom(own));

    // Another user publishes a room in the directory.
    matrix::QtHttpTransport transport;
    auto other = tesths::registerAndSignIn("c5orchidfan", transport).client;
    matrix::CreateRoomRequest pub;
    pub.preset = "public_chat";
    pub.name = "Orchid Lovers";
    pub.visibility = "public";
    const QString publicRoom = await(other->createRoom(pub));

    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find("chatRoomItem_" + ownRoom) != nullptr; }, 20s));
    ASSERT_TRUE(helper.click("chatMainSearch"));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, "chatsSearchField"); }, 5s));
    ASSERT_TRUE(helper.click("chatsSearchField"));
    helper.typeText(QStringLiteral("ORCHID"));

    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, "local_room_" + ownRoom); }, 10s));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, "remote_room_" + publicRoom); }, 10s));
    EXPECT_EQ(helper.find("remote_room_" + ownRoom), nullptr) << "a known room only under the chats";
    helper.saveScreenshot(QStringLiteral("chats_search"));

    // A tap on the public room joins it and opens it.
    ASSERT_TRUE(helper.click("remote_room_" + publicRoom));
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return client->room(publicRoom) != nullptr; }, 20s));

    // A complete user id finds the user; a tap opens their page.
    ASSERT_TRUE(helper.click("chatsSearchField"));
    helper.pressKey(Qt::Key_A, Qt::ControlModifier);
    helper.pressKey(Qt::Key_Backspace);
    helper.typeText(other->userId());
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, "remote_user_" + other->userId()); }, 10s));
    ASSERT_TRUE(helper.click("remote_user_" + other->userId()));
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return helper.find("roomUserScreen") != nullptr; }, 10s));
}

TEST(ChatsSearchView, NothingFoundNamesTheQuery)
{
    SignedInWindow window;
    ASSERT_TRUE(window.open(QStringLiteral("c5empty")));
    QmlTestHelper &helper = window.helper;
    ASSERT_TRUE(helper.click("chatMainSearch"));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, "chatsSearchField"); }, 5s));
    ASSERT_TRUE(helper.click("chatsSearchField"));
    helper.typeText(QStringLiteral("zzqx"));
    EXPECT_TRUE(QmlTestHelper::waitFor(
        [&] {
            QQuickItem *text = helper.find("chatsSearchEmptyText");
            return text && text->isVisible() &&
                   text->property("text").toString() == "There are no results for zzqx.\nTry a new search.";
        },
        10s));
    // Escape closes the search and brings the chat list back.
    helper.pressKey(Qt::Key_Escape);
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return !shown(helper, "chatsSearchField"); }, 5s));
    EXPECT_TRUE(shown(helper, "chatMainSearch"));
}

} // namespace
