// The "room_group_screen" route in the running app: a push with a room id
// opens the group screen built from the signed-in scope, whose menu and
// buttons open the permission settings and the member picker inside it.

#include "AccountsFixture.h"
#include "AppStartup.h"
#include "AppThemeProvider.h"
#include "Await.h"
#include "HttpTransport.h"
#include "LocalServerPresets.h"
#include "MatrixClient.h"
#include "QmlTestHelper.h"
#include "SignedInClient.h"
#include "ThemeController.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::test;
using namespace std::chrono_literals;

namespace {

class LocalResolver final : public IHostResolver {
public:
    QCoro::Task<QStringList> lookup(QString) override { co_return QStringList{QStringLiteral("127.0.0.1")}; }
};

class OnlineSource final : public IConnectivitySource {
public:
    QString current() const override { return QStringLiteral("online"); }
};

} // namespace

TEST(RoomGroupRoute, APushOpensTheGroupAndItsInnerPages)
{
    QTemporaryDir dir;
    AccountsEnvironment env;
    auto source = std::make_shared<OnlineSource>();
    const auto me = AccountsEnvironment::newUser(QStringLiteral("g4route"));
    env.seedSession(QStringLiteral("default_client"), me);
    env.store(Matrix::instancesKey, QStringLiteral("default_client"));
    auto matrix = env.makeMatrix();
    DiContainer container;
    InitializationRepository::Options options;
    options.preferences = std::make_shared<QSettings>(dir.filePath("prefs.ini"), QSettings::IniFormat);
    test::keepServerPresetsLocal(*options.preferences);
    options.secureStorage = env.storage;
    options.transport = env.transport;
    options.mediaCacheDirectory = dir.filePath("media");
    auto startup = std::make_unique<AppStartup>(container, *matrix, std::move(options));
    QmlTestHelper helper;
    startup->setEngine(&helper.engine());
    startup->setConnectivityDevices(source, std::make_shared<LocalResolver>());
    QSettings themeSettings(dir.filePath("theme.ini"), QSettings::IniFormat);
    AppThemeProvider theme(&themeSettings);
    ThemeController::useProvider(helper.engine(), &theme);
    ASSERT_NE(helper.load(QStringLiteral("qrc:/qt/qml/Quelt/App/Main.qml"),
                          {{QStringLiteral("startup"), QVariant::fromValue(startup.get())}}, QSize(1000, 760)),
              nullptr);
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return startup->phase() != QLatin1String("initial"); }, 30s));
    ASSERT_EQ(startup->phase(), QStringLiteral("success"));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find(QStringLiteral("homeScreen")) != nullptr; }, 20s));

    auto *client = matrix->client();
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
