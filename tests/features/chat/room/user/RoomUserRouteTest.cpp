// The "room_user_screen" route in the running app: a link push opens the
// user page with the user's profile, built from the signed-in scope.

#include "Await.h"
#include "HttpTransport.h"
#include "MatrixClient.h"
#include "QmlTestHelper.h"
#include "SignedInClient.h"
#include "SignedInWindow.h"


#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::test;
using namespace std::chrono_literals;

TEST(RoomUserRoute, ALinkPushOpensTheUserPageWithTheirProfile)
{
    SignedInWindow window;
    ASSERT_TRUE(window.open(QStringLiteral("g3route")));
    QmlTestHelper &helper = window.helper;

    matrix::QtHttpTransport transport;
    auto bob = tesths::registerAndSignIn(QStringLiteral("g3routebob"), transport);
    await(bob.client->setDisplayName(bob.client->userId(), QStringLiteral("Route Bob")));

    QQuickItem *scope = helper.find(QStringLiteral("authorizedUserScope"));
    ASSERT_NE(scope, nullptr);
    QObject *navigator = qvariant_cast<QObject *>(scope->property("appNavigator"));
    ASSERT_NE(navigator, nullptr);
    const QString route = QStringLiteral("room_user_screen");
    const QVariant args = QVariantMap{{QStringLiteral("userId"), bob.client->userId()}};
    QMetaObject::invokeMethod(navigator, "pushNamed", Q_ARG(QString, route), Q_ARG(QVariant, args));
    ASSERT_TRUE(QmlTestHelper::waitFor(
        [&] {
            auto *name = helper.find(QStringLiteral("userDisplayName"));
            return name && name->isVisible() && name->property("text").toString() == QLatin1String("Route Bob");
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
