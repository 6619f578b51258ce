// The "room_user_screen" route in the running app: a link push opens the
// user page with the user's profile, built from the signed-in scope.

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

TEST(RoomUserRoute, ALinkPushOpensTheUserPageWithTheirProfile)
{
    QTemporaryDir dir;
    AccountsEnvironment env;
    auto source = std::make_shared<OnlineSource>();
    const auto me = AccountsEnvironment::newUser(QStringLiteral("g3route"));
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
