// The "room_user_screen" route in the running app: a link push opens the
// user page with the user's profile, built from the signed-in scope.

#include "Await.h"
#include "HttpTransport.h"
#include "MatrixClient.h"
#include "QmlTestHelper.h"
#include "SignedInClient.h"
#include "SignedInRoute.h"


#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::test;
using namespace std::chrono_literals;
using namespace quelt::test::route;

TEST(RoomUserRoute, ALinkPushOpensTheUserPageWithTheirProfile)
{
    SignedInWindow window;
    ASSERT_TRUE(window.open(QStringLiteral("g3route")));
    QmlTestHelper &helper = window.helper;

    matrix::QtHttpTransport transport;
    auto bob = tesths::registerAndSignIn(QStringLiteral("g3routebob"), transport);
    await(bob.client->setDisplayName(bob.client->userId(), QStringLiteral("Route Bob")));

    ASSERT_NO_FATAL_FAILURE(push(helper, QStringLiteral("room_user_screen"), {{"userId", bob.client->userId()}}));
    ASSERT_TRUE(QmlTestHelper::waitFor(
        [&] {
            return shown(helper, QStringLiteral("userDisplayName")) &&
                   text(helper, QStringLiteral("userDisplayName")) == QLatin1String("Route Bob");
        },
        20s));
    auto *screen = helper.find(QStringLiteral("roomUserScreen"));
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->property("opened").toBool());
    EXPECT_EQ(helper.find(QStringLiteral("userServerRowValue"))->property("text").toString(),
              bob.client->userId().section(u':', 1));
    // Texts come from the app's catalog, not keys.
    EXPECT_EQ(helper.find(QStringLiteral("userChatButton"))->property("text").toString(), "Add to contacts");
    helper.saveScreenshot("room_user_route");
}
