#include "WelcomeServerPage.h"

#include "WebEngineTestMain.h"
#include "WebViewSetup.h"

#include "AppThemeProvider.h"
#include "LoopbackServer.h"
#include "QmlTestHelper.h"
#include "ThemeController.h"

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quelt;
using namespace std::chrono_literals;

namespace {

const char *kScreen = R"(
import QtQuick
import Quelt.Navigation
import Quelt.Features.Welcome
Item {
    id: root
    property string pageUrl
    property string serverName
    Navigator {
        objectName: "rootNavigator"
        anchors.fill: parent
        initialRoute: "home"
        routeFactory: name => name === "home" ? home.createObject(null) : null
    }
    Component { id: home; Route { page: Component { Rectangle { objectName: "signedIn"; color: "#dddddd" } } } }
    Component {
        id: pageRoute
        Route { page: Component { WelcomeServerScreen { url: root.pageUrl; serverName: root.serverName } } }
    }
    Component.onCompleted: children[0].push(pageRoute.createObject(null))
}
)";

class WelcomeServerScreenWebTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            GTEST_SKIP() << "the web view needs a display (run under xvfb-run)";
        preferences = std::make_shared<QSettings>(dir.filePath(QStringLiteral("p.ini")), QSettings::IniFormat);
        theme = std::make_unique<AppThemeProvider>(preferences.get());
        theme->setThemeMode(ThemeMode::Light);
        helper = std::make_unique<test::QmlTestHelper>();
        ThemeController::useProvider(helper->engine(), theme.get());
    }
    QQuickItem *open(const QString &url, const QString &serverName)
    {
        return helper->load(QString::fromUtf8(kScreen),
                            {{QStringLiteral("pageUrl"), url}, {QStringLiteral("serverName"), serverName}},
                            QSize(800, 600));
    }

    QTemporaryDir dir;
    std::shared_ptr<QSettings> preferences;
    std::unique_ptr<AppThemeProvider> theme;
    std::unique_ptr<test::QmlTestHelper> helper;
};

} // namespace

TEST(WelcomeServerPageRules, OnlyWebAddressesAreShown)
{
    EXPECT_TRUE(WelcomeServerPage::isWebAddress(QUrl(QStringLiteral("https://hs.example/home"))));
    EXPECT_TRUE(WelcomeServerPage::isWebAddress(QUrl(QStringLiteral("HTTP://127.0.0.1:8080/"))));
    for (const char *url : {"file:///etc/passwd", "javascript:alert(1)", "data:text/html,hi", "qrc:/x.qml",
                            "about:blank", "https://", "relative/path"})
        EXPECT_FALSE(WelcomeServerPage::isWebAddress(QUrl(QString::fromLatin1(url)))) << url;
    EXPECT_EQ(WelcomeServerPage::serverName(QUrl(QStringLiteral("https://hs.example:8448"))),
              QStringLiteral("hs.example"));
    EXPECT_EQ(WelcomeServerPage::serverName(QUrl()), QString());
}

TEST_F(WelcomeServerScreenWebTest, LoadsTheHomePageWithProgressAndClosesToTheScopeBeneath)
{
    // Nothing of the engine before the first view; it comes with the page.
    EXPECT_FALSE(test::webEngineLoadedAtStart());
    // Drawn in software, the process loads no OpenGL at all, before the view
    // or with it: the engine then draws without a GPU.
    const bool software = test::sceneRendererAtStart() == SceneRenderer::Software;
    if (software) {
        EXPECT_FALSE(test::openGLLoadedAtStart());
    }
    test::LoopbackServer server;
    server.answer("/home", 200, "<html><body style='background:#3d7bf7'><h1>Welcome home</h1></body></html>",
                  "text/html");
    ASSERT_TRUE(open(server.baseUrl().toString() + QStringLiteral("/home"), QStringLiteral("hs.example")));
    ASSERT_TRUE(test::QmlTestHelper::waitFor([&] { return helper->find(QStringLiteral("welcomeServerWeb")); }));
    EXPECT_EQ(helper->find(QStringLiteral("welcomeServerTitle"))->property("text").toString(),
              QStringLiteral("hs.example"));
    QQuickItem *web = helper->find(QStringLiteral("welcomeServerWeb"));
    QQuickItem *progress = helper->find(QStringLiteral("welcomeServerProgress"));
    // The bar shows while the page loads and goes once the view reports 100.
    ASSERT_TRUE(test::QmlTestHelper::waitFor([&] { return web->property("loading").toBool(); }, 20s));
    EXPECT_TRUE(progress->isVisible());
    ASSERT_TRUE(test::QmlTestHelper::waitFor(
        [&] { return !web->property("loading").toBool() && web->property("loadProgress").toInt() == 100; }, 20s));
    EXPECT_TRUE(server.requestedPaths().contains("/home"));
    EXPECT_FALSE(progress->isVisible());
    EXPECT_TRUE(isWebEngineLoaded());
    // Loaded late, the engine found the process prepared as it needs: it
    // complains otherwise ("... initialized from a plugin. Please set
    // Qt::AA_ShareOpenGLContexts ...").
    for (const QString &warning : test::webEngineTestWarnings())
        EXPECT_FALSE(warning.contains(QStringLiteral("AA_ShareOpenGLContexts"))) << warning.toStdString();
    if (software) {
        EXPECT_FALSE(test::openGLLoaded());
    }
    // The page is drawn: its blue fills the view.
    const QImage shot = helper->window()->grabWindow();
    const QPointF inside = web->mapToScene(QPointF(web->width() / 2, web->height() - 10));
    EXPECT_EQ(shot.pixelColor(inside.toPoint()).name(), QStringLiteral("#3d7bf7"));
    helper->saveScreenshot(software ? QStringLiteral("welcome_server_page") : QStringLiteral("welcome_server_page_opengl"));

    ASSERT_TRUE(helper->click(helper->find(QStringLiteral("welcomeServerClose"))));
    EXPECT_TRUE(test::QmlTestHelper::waitFor([&] { return !helper->find(QStringLiteral("welcomeServerScreen")); }));
    EXPECT_TRUE(helper->find(QStringLiteral("signedIn")));
}

TEST_F(WelcomeServerScreenWebTest, AnAddressThatIsNotAWebPageIsNeverLoaded)
{
    ASSERT_TRUE(open(QStringLiteral("file:///etc/hostname"), QString()));
    ASSERT_TRUE(test::QmlTestHelper::waitFor([&] { return helper->find(QStringLiteral("welcomeServerWeb")); }));
    EXPECT_EQ(helper->find(QStringLiteral("welcomeServerTitle"))->property("text").toString(), QString());
    QQuickItem *web = helper->find(QStringLiteral("welcomeServerWeb"));
    EXPECT_EQ(web->property("url").toUrl(), QUrl(QStringLiteral("about:blank")));
}
