// From the program's own start to the wallet home through the profile: a
// signed-in user whose device holds a wallet opens the profile from the
// drawer, taps "Blockchain ID", and reaches the wallet home, where the seed
// export and the disconnect run. The wallet layer runs as the application
// starts it (a loopback network in memory), on the test homeserver with its
// loopback blockchain extension.

#include "LoopbackEverExtension.h"
#include "LoopbackNetwork.h"
#include "Navigator.h"
#include "SignedInRoute.h"
#include "VisibleItems.h"
#include "WalletLayerOnHomeserver.h"

#include <AuthManager.h>
#include <DiContainer.h>
#include <KestromRepository.h>
#include <WalletLayerStart.h>
#include <current/AccountProvider.h>
#include <current/CurrentServices.h>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::test;
using namespace quelt::test::route;
using namespace std::chrono_literals;

namespace {

const QStringList Phrase = QStringLiteral(
    "draw motion powder someone shoot fantasy sunny recycle steel name unveil opinion").split(u' ');
const QString WalletPassword = QStringLiteral("wallet-pw-1");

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

bool chooseFromMenu(QmlTestHelper &helper, const QString &title)
{
    if (!helper.click(QStringLiteral("walletHomeMore")))
        return false;
    if (!QmlTestHelper::waitFor([&] { return helper.find(QStringLiteral("walletHomeMenu")) != nullptr; }))
        return false;
    settle(helper);
    for (QQuickItem *item : visibleItemsBelow(helper.find(QStringLiteral("walletHomeMenu")), QStringLiteral("contextMenuItem")))
        if (item->property("data_").toMap().value("title").toString() == title)
            return helper.click(item);
    return false;
}

void enterWalletPassword(QmlTestHelper &helper, const QString &password)
{
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return visibleNow(helper, QStringLiteral("walletAuthPasswordField")); }));
    settle(helper);
    ASSERT_TRUE(helper.click(QStringLiteral("walletAuthPasswordField")));
    helper.typeText(password);
    helper.pressKey(Qt::Key_Return);
}

} // namespace

TEST(ProfileWalletRoute, BlockchainIdLeadsAUserWithAWalletToTheHomeItsSeedExportAndDisconnect)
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

    SignedInWindow window;
    DiContainer walletLocator;
    LoopbackNetwork network{Clock::system()};
    auto http = std::make_shared<matrix::QtHttpTransport>();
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
    ASSERT_TRUE(window.open(QStringLiteral("p3wallet")));
    QmlTestHelper &helper = window.helper;
    auto auth = window.container.resolve<AuthManager>();
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return auth->isEver() && auth->web3Ready(); }, 30s));

    // The device's wallet: its key and account, the current one.
    auto hub = walletLocator.resolve<kestrom::KestromRepository>();
    const walletcore::PublicKey key = await(hub->seedKeys().addSeed(QStringLiteral("Main"), WalletPassword, Phrase));
    walletLocator.resolve<kestrom::CurrentKeyService>()->changeCurrentKey(key);
    ASSERT_TRUE(QmlTestHelper::waitFor([&] {
        const auto &list = hub->accountsStorage().accounts();
        return list && !list->empty();
    }, 20s));
    auto provider = window.container.resolve<kestrom::AccountProvider>();
    await(provider->setCurrentActiveAccount(hub->accountsStorage().accounts()->front().address()));

    // The drawer's profile entry, then "Blockchain ID".
    ASSERT_TRUE(helper.click(QStringLiteral("chatMainMenu")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("drawerProfile")); }));
    helper.window()->grabWindow();
    ASSERT_TRUE(helper.click(QStringLiteral("drawerProfile")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return visibleNow(helper, QStringLiteral("profileWallet")); }, 20s));
    settle(helper);
    ASSERT_TRUE(helper.click(below(helper, QStringLiteral("profileWallet"), QStringLiteral("propertyActionArea"))));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return visibleNow(helper, QStringLiteral("walletHome")); }, 30s));
    auto *main = helper.findAs<nav::Navigator>(QStringLiteral("signedInNavigator"));
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->currentRoute()->name(), QStringLiteral("wallet_screen"));
    EXPECT_EQ(main->depth(), 2) << "the wallet took the profile's place";
    settle(helper);
    helper.saveScreenshot(QStringLiteral("profile-wallet-home"));

    // The seed export after the wallet password.
    ASSERT_TRUE(chooseFromMenu(helper, QStringLiteral("Export seed phrase")));
    ASSERT_NO_FATAL_FAILURE(enterWalletPassword(helper, WalletPassword));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return visibleNow(helper, QStringLiteral("walletHomeExportSeed")); }, 30s));
    EXPECT_EQ(text(helper, QStringLiteral("seedWord1")), Phrase.first());
    EXPECT_EQ(text(helper, QStringLiteral("seedWord12")), Phrase.last());
    ASSERT_TRUE(main->pop());
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return !visibleNow(helper, QStringLiteral("walletHomeExportSeed")); }));
    settle(helper);

    // The disconnect: the wallet leaves the device, the tab shows onboarding.
    ASSERT_TRUE(chooseFromMenu(helper, QStringLiteral("Disconnect")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return visibleNow(helper, QStringLiteral("walletRemoveConfirm")); }));
    settle(helper);
    ASSERT_TRUE(helper.click(QStringLiteral("walletRemoveConfirm")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] {
        const auto &list = hub->accountsStorage().accounts();
        return !list || list->empty();
    }, 30s));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return !visibleNow(helper, QStringLiteral("walletHome")); }, 20s));
}
