// The "room_group_screen" route in the running app: a push with a room id
// opens the group screen built from the signed-in scope, whose menu and
// buttons open the permission settings and the member picker inside it.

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

TEST(RoomGroupRoute, APushOpensTheGroupAndItsInnerPages)
{
    SignedInWindow window;
    ASSERT_TRUE(window.open(QStringLiteral("g4route")));
    QmlTestHelper &helper = window.helper;
    Matrix &accounts = *window.matrix;

    auto *client = accounts.client();
    ASSERT_NE(client, nullptr);
    matrix::CreateRoomRequest create;
    create.preset = "private_chat";
    create.name = "Route Group";
    const QString roomId = await(client->createRoom(create));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return client->room(roomId) != nullptr; }, 20s));

    QQuickItem *scope = helper.find(QStringLiteral("authorizedUserScope"));
    ASSERT_NE(scope, nullptr);
    QObject *navigator = qvariant_cast<QObject *>(scope->property("appNavigator"));
    ASSERT_NE(navigator, nullptr);
    const QVariant args = QVariantMap{{QStringLiteral("roomId"), roomId}};
    QMetaObject::invokeMethod(navigator, "pushNamed", Q_ARG(QString, QStringLiteral("room_group_screen")),
                              Q_ARG(QVariant, args));
    ASSERT_TRUE(QmlTestHelper::waitFor(
        [&] {
            auto *name = helper.find(QStringLiteral("groupName"));
            return name && name->isVisible() && name->property("text").toString() == QLatin1String("Route Group");
        },
        20s));
    EXPECT_TRUE(helper.find(QStringLiteral("roomGroupScreen"))->property("opened").toBool());
    // Texts come from the app's catalog.
    EXPECT_EQ(helper.find(QStringLiteral("groupKind"))->property("text").toString(), "1 member, Private Group");

    ASSERT_TRUE(helper.click(QStringLiteral("groupMenuButton")));
    ASSERT_TRUE(helper.click(QStringLiteral("groupMenuPermissions")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find(QStringLiteral("roomGroupSettingsScreen")) != nullptr; }));
    ASSERT_TRUE(helper.click(QStringLiteral("settingsBackButton")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find(QStringLiteral("roomGroupSettingsScreen")) == nullptr; }));

    ASSERT_TRUE(helper.click(QStringLiteral("groupAddMembers")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find(QStringLiteral("addGroupMembers")) != nullptr; }));
    helper.saveScreenshot("room_group_route_picker");
    ASSERT_TRUE(helper.click(QStringLiteral("groupAddMembersBack")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find(QStringLiteral("addGroupMembers")) == nullptr; }));
}
