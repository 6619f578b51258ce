// From the program's own start to the browser: a signed-in user whose
// homeserver offers the blockchain extension turns the browser on, opens it
// from the drawer, opens a site, leaves and finds the tab again; a
// message-information explorer link (the signed-in scope's in-app browser)
// opens in a new tab of the same screen. The wallet layer runs as the
// application starts it, on the test homeserver with its loopback extension.

#include "LoopbackEverExtension.h"
#include "LoopbackNetwork.h"
#include "Navigator.h"
#include "SignedInRoute.h"
#include "WalletLayerOnHomeserver.h"
#include "WebViewSetup.h"

#include <AuthManager.h>
#include <BrowserScreenModel.h>
#include <DiContainer.h>
#include <IAppSettingsRepository.h>
#include <IInAppBrowser.h>
#include <SignedInServices.h>
#include <WalletLayerStart.h>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace quelt;
using namespace quelt::test;
using namespace quelt::test::route;
using namespace std::chrono_literals;

// The first tab loads the web engine: the process is made ready for it as
// the program's main() makes it, its sandbox off under root as the program's
// start script has it (the engine refuses to start there otherwise).
namespace quelt::test {
void prepareProcess()
{
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX") && geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    prepareForWebViews();
}
} // namespace quelt::test

namespace {

bool visibleNow(QmlTestHelper &helper, const QString &name)
{
    QQuickItem *item = helper.find(name);
    for (QQuickItem *up = item; up; up = up->parentItem())
        if (!up->isVisible())
            return false;
    return item != nullptr;
}

void settle(QmlTestHelper &helper)
{
    helper.window()->grabWindow();
    QmlTestHelper::waitFor([] { return false; }, 400ms);
}

browser::BrowserScreenModel *screenModel(QmlTestHelper &helper)
{
    QQuickItem *screen = helper.find(QStringLiteral("browserScreen"));
    return screen ? qobject_cast<browser::BrowserScreenModel *>(screen->property("model").value<QObject *>()) : nullptr;
}

} // namespace

TEST(BrowserRoute, TheDrawerAndAnExplorerLinkOpenTheBrowserWhoseTabsLastBeyondTheScreen)
{
    auto *server = tesths::HomeserverEnv::instance().local();
    if (!server)
        GTEST_SKIP() << "the blockchain extension is only on the test homeserver";
    LoopbackEverExtension extension;
    extension.mountOn(*server);
    struct Unmount {
        tesths::TestHomeserver *server;
        ~Unmount() { server->setExtension({}); }
    } unmount{server};

    // The wallet layer runs on the process's own locator, where the
    // browser's tab context finds it as in the program; its services
    // outlive the window whose browser holds them, and go after it.
    DiContainer &walletLocator = kestrom::walletLocator();
    struct ClearWallet {
        DiContainer &locator;
        ~ClearWallet() { locator.clear(); }
    } clearWallet{walletLocator};
    LoopbackNetwork network{Clock::system()};
    auto http = std::make_shared<matrix::QtHttpTransport>();
    SignedInWindow window;
    window.configure = [&](InitializationRepository::Options &options, Matrix &matrix) {
        kestrom::KestromHelperOptions o;
        o.locator = &walletLocator;
        o.storageFolder = window.dir.filePath(QStringLiteral("wallet"));
        o.secureStorage = std::make_shared<InMemorySecureStorage>();
        o.encryptedStore = std::make_shared<kestrom::MemoryKeyValueStore>();
        o.lifecycle = std::make_shared<kestrom::ManualAppLifecycleService>();
        o.ntpClient = std::make_shared<FixedNtp>();
        o.localAuthentication = std::make_shared<FakeLocalAuthentication>();
        o.keyStoreOptions.cost = crypto::PasswordKdf::minimum();
        o.stepOverrides[QStringLiteral("fetchConnectionsList")] = [] { return WalletLayerOnHomeserver::useNothing(); };
        o.stepOverrides[QStringLiteral("configureConnectionService")] = [locator = &walletLocator, net = &network] {
            return useLoopbackNetwork(locator, net, std::nullopt);
        };
        options.web3Start = walletLayerStart(std::move(o), matrix, http);
    };
    ASSERT_TRUE(window.open(QStringLiteral("browser")));
    QmlTestHelper &helper = window.helper;
    auto auth = window.container.resolve<AuthManager>();
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return auth->isEver() && auth->web3Ready(); }, 30s));
    ASSERT_TRUE(await(window.container.resolve<IAppSettingsRepository>()->setExperimentalBrowserIntegration(true)));

    // The drawer's browser entry.
    ASSERT_TRUE(helper.click(QStringLiteral("chatMainMenu")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return visibleNow(helper, QStringLiteral("drawerBrowser")); }));
    settle(helper);
    ASSERT_TRUE(helper.click(QStringLiteral("drawerBrowser")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return visibleNow(helper, QStringLiteral("browserScreen")); }, 10s));
    auto *main = helper.findAs<nav::Navigator>(QStringLiteral("signedInNavigator"));
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->currentRoute()->name(), QStringLiteral("browser_screen"));
    settle(helper);
    browser::BrowserScreenModel *model = screenModel(helper);
    ASSERT_NE(model, nullptr);
    EXPECT_FALSE(model->transient()) << "the wallet layer's stores keep the tabs";
    EXPECT_TRUE(visibleNow(helper, QStringLiteral("browserStartPage")));

    // A site typed into the address bar.
    QQuickItem *input = below(helper, QStringLiteral("browserAddressField"), QStringLiteral("fieldInput"));
    ASSERT_TRUE(helper.click(input));
    helper.typeText(QStringLiteral("dex.ever"));
    helper.pressKey(Qt::Key_Return);
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return model->address() == QLatin1String("http://dex.ever"); }));
    settle(helper);
    EXPECT_FALSE(visibleNow(helper, QStringLiteral("browserStartPage")));
    helper.saveScreenshot(QStringLiteral("browser-route-tab"));

    // Closing the browser keeps the tab for the next time.
    ASSERT_TRUE(helper.click(QStringLiteral("browserClose")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return main->depth() == 1; }));
    settle(helper);

    // What the message information screen does with an explorer link.
    auto browser = window.startup->resolver().resolveOrNull<IInAppBrowser>();
    ASSERT_NE(browser, nullptr) << "the signed-in scope offers the in-app browser while the wallet runs";
    browser->open(QUrl(QStringLiteral("https://explorer.ever/transactions/ab12")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return visibleNow(helper, QStringLiteral("browserScreen")); }, 10s));
    settle(helper);
    model = screenModel(helper);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->tabCount(), 2) << "the stored tab and the link's new one";
    EXPECT_EQ(model->address(), QStringLiteral("https://explorer.ever/transactions/ab12"));
}
