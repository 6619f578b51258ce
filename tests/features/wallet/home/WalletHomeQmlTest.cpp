// The wallet home offscreen, driven as a user would: the chain tabs for the
// homeserver's chains and the linked accounts, switching chains, and the
// header menu's hide-balance item. Screenshots go to the build folder.

#include "EverAccountModels.h"
#include "HomeAccounts.h"
#include "HomeViewParts.h"
#include "HomeFakes.h"
#include "WalletHomeModel.h"
#include "WalletScreenModel.h"
#include "WalletSettingsProvider.h"

#include <DiContainer.h>
#include <ResolverScope.h>
#include <ViewModelFactories.h>

#include <UiQmlFixture.h>
#include <SinglePageQml.h>
#include <VisibleItems.h>

using namespace quelt;
using test::await;
using B = UserWalletBlockchain;

namespace quelt::test {
namespace {

// The page that most tests here load. The model is handed in from C++ as a root property, while
// the manage actions are replaced by functions that append to root.calls, so a test can read back
// which action ran, in which order and for which chain, for example "disconnect tron".
const QString kScreen = test::singlePageQml({
    .imports = "import Quelt.Features.Wallet.Home",
    .rootBody = R"(
    property QtObject homeModel: null
    property var calls: []
    // The manage actions as the home calls them.
    QtObject {
        id: fakeManage
        function addAccount() { root.calls = root.calls.concat(["add"]) }
        function exportSeed() { root.calls = root.calls.concat(["export"]) }
        function disconnect(chain) { root.calls = root.calls.concat(["disconnect " + chain]) }
    }
)",
    .page = R"(
                Rectangle {
                    color: "#d0d0d0"
                    WalletHome {
                        x: 40; y: 24; width: 420; height: 640
                        model: root.homeModel
                        manage: fakeManage
                    }
                }
)",
});

// A failed lookup gives "<missing>", so the comparison fails with a readable message instead of
// crashing on a null item.
QString textOf(QQuickItem *item) { return item ? item->property("text").toString() : QStringLiteral("<missing>"); }

class HomeView : public UiQmlFixture {
protected:
    // Loads the page over the accounts as they stand now. It can be called again within a test
    // once the helper has been replaced; the accounts and the hide-balance choices carry over.
    void open(QList<B> serverChains, QSize window = QSize(900, 700))
    {
        // Has to precede the model, which takes the server's chains as it starts.
        accounts.registry->serverChains = std::move(serverChains);
        // Created on first use, since the fixture's preferences do not exist before SetUp. A
        // provider from an earlier open() is kept, and with it the choices made so far.
        if (!walletSettings)
            walletSettings = std::make_shared<WalletSettingsProvider>(*settings);
        WalletHomeModel::Sources sources = homeSources(accounts, walletSettings);
        sources.everAccount = [this] {
            WalletEverAccountModel::Sources ever;
            ever.holdings = holdings;
            ever.switches = switches;
            ever.domains = {QStringLiteral("alice.ever"), QStringLiteral("alice.crypto")};
            ever.nfts = nfts;
            ever.nftCount = [] { return 0; };
            return std::make_unique<WalletEverAccountModel>(ever);
        };
        model = std::make_unique<WalletHomeModel>(std::move(sources));
        // The scene gets a plain pointer; the fixture keeps ownership of the model.
        root = helper->load(kScreen, {{"homeModel", QVariant::fromValue<QObject *>(model.get())}},
                            window);
        theme();
        QmlTestHelper::waitFor([&] { return helper->find(QStringLiteral("walletHome")) != nullptr; });
        settle();
    }

    QStringList tabTitles() const { return test::tabTitles(*helper); }

    // The view of a chain once its cross-fade has ended.
    QQuickItem *shownView(const QString &chain)
    {
        // The item is looked up once and then polled until it is fully opaque. A null result means
        // that the view is missing or that its fade did not finish within the wait, so callers
        // assert on it.
        QQuickItem *view = helper->find(QStringLiteral("walletHomeView_") + chain);
        const bool done = QmlTestHelper::waitFor([&] { return view && view->opacity() >= 1.0; });
        return done ? view : nullptr;
    }

    bool fadedOut(const QString &chain)
    {
        QQuickItem *view = helper->find(QStringLiteral("walletHomeView_") + chain);
        // A view that does not exist counts as faded out, so the check holds whether the page
        // hides old views or removes them.
        return QmlTestHelper::waitFor([&] { return !view || !view->isVisible(); });
    }

    // Opens the header menu and taps the item with that title.
    bool chooseFromMenu(const QString &title)
    {
        // This button belongs to the wide layout; a narrow window has walletHomeMoreFull instead,
        // so this helper fits tests with the default window size.
        if (!helper->click(QStringLiteral("walletHomeMore")))
            return false;
        // The menu exists only after the click has been handled, hence the wait before searching
        // its items.
        if (!QmlTestHelper::waitFor([&] { return helper->find(QStringLiteral("walletHomeMenu")) != nullptr; }))
            return false;
        settle();
        // Compares the exact title, so asking for "Show balance" fails while the item still reads
        // "Hide balance". False covers a missing button, menu or item alike.
        for (QQuickItem *item : visibleItemsBelow(helper->find(QStringLiteral("walletHomeMenu")), QStringLiteral("contextMenuItem")))
            if (item->property("data_").toMap().value("title").toString() == title)
                return helper->click(item);
        return false;
    }

    HomeAccounts accounts;
    std::shared_ptr<FakeEverHoldings> holdings = std::make_shared<FakeEverHoldings>();
    std::shared_ptr<FakeTokenSwitches> switches = std::make_shared<FakeTokenSwitches>();
    std::shared_ptr<FakeNfts> nfts = std::make_shared<FakeNfts>();
    // Over the fixture's preferences, made in SetUp.
    std::shared_ptr<WalletSettingsProvider> walletSettings;
    std::unique_ptr<WalletHomeModel> model;
    // Not owned: it belongs to the loaded scene and is replaced by each open().
    QQuickItem *root = nullptr;
};

TEST_F(HomeView, TabsFollowTheServersChainsAndTheLinkedAccounts)
{
    open({});
    EXPECT_EQ(tabTitles(), QStringList{"Everscale"}) << "no chains: no add tab, even without Ethereum and Tron";
    EXPECT_TRUE(shownView("ever"));
    helper->saveScreenshot(QStringLiteral("wallet-home-one-tab"));
    // The old scene has to go before the next open(), which replaces the model that the scene
    // still points to.
    helper.reset();
    helper = std::make_unique<QmlTestHelper>();
    // A new helper brings a new QML engine, so the theme provider must be attached again before a
    // page is loaded.
    ThemeController::useProvider(helper->engine(), provider.get());

    // bsc alone is enough for the add tab, since it stands for Ethereum among the account types.
    open({B::bsc});
    EXPECT_EQ(tabTitles(), QStringList({"Everscale", "+"}));
    helper.reset();
    helper = std::make_unique<QmlTestHelper>();
    ThemeController::useProvider(helper->engine(), provider.get());

    accounts.linkEthereum();
    accounts.linkTron();
    open({B::everscale, B::ethereum, B::tron});
    EXPECT_EQ(tabTitles(), QStringList({"Everscale", "Ethereum", "Tron"}));
    ASSERT_TRUE(helper->click(QStringLiteral("walletHomeTab_ethereum")));
    QQuickItem *eth = shownView("ethereum");
    ASSERT_TRUE(eth);
    // Both views are there during the cross-fade, so a fully shown Ethereum view does not yet
    // prove that the Everscale one is gone.
    EXPECT_TRUE(fadedOut("ever"));
    EXPECT_TRUE(QmlTestHelper::findBelow(helper->find("walletHomeTab_ethereum"), "walletAccountTabPill"));
    EXPECT_TRUE(helper->find("walletHomeTab_ethereum")->property("selected").toBool());
    EXPECT_EQ(textOf(QmlTestHelper::findBelow(eth, "walletCoinAmount")), QStringLiteral("0.25"));
    helper->saveScreenshot(QStringLiteral("wallet-home-three-tabs"));

    // The selected Tron account is disconnected: back to Everscale, Ethereum stays.
    ASSERT_TRUE(helper->click(QStringLiteral("walletHomeTab_tron")));
    ASSERT_TRUE(shownView("tron"));
    // Removed through the provider and not through the menu, so the page has to learn of it from
    // the provider's change.
    await(accounts.tron->remove());
    settle();
    // The add tab returns because the server still supports Tron and no account is linked for it
    // any more.
    EXPECT_EQ(tabTitles(), QStringList({"Everscale", "Ethereum", "+"}));
    EXPECT_TRUE(helper->find("walletHomeTab_ever")->property("selected").toBool());
    EXPECT_TRUE(shownView("ever"));
}

TEST_F(HomeView, HideBalanceOnTheEthereumTabHidesOnlyEthereumAmounts)
{
    accounts.linkEthereum();
    open({B::everscale, B::ethereum});
    ASSERT_TRUE(helper->click(QStringLiteral("walletHomeTab_ethereum")));
    QQuickItem *eth = shownView("ethereum");
    ASSERT_TRUE(eth);

    ASSERT_TRUE(chooseFromMenu(QStringLiteral("Hide balance")));
    settle();
    EXPECT_EQ(helper->find(QStringLiteral("walletHomeMenu")), nullptr) << "the item closes the menu";
    EXPECT_TRUE(walletSettings->etherHideBalance());
    EXPECT_FALSE(walletSettings->everHideBalance());
    EXPECT_FALSE(walletSettings->tronHideBalance());
    const auto amounts = visibleItemsBelow(eth, "walletCoinAmount") + visibleItemsBelow(eth, "walletTokenAmount");
    // Expects at least the coin and one token, so that the loop below really compares something.
    ASSERT_GE(amounts.size(), 2);
    for (QQuickItem *amount : amounts)
        EXPECT_EQ(textOf(amount), QStringLiteral("*****"));
    helper->saveScreenshot(QStringLiteral("wallet-home-ethereum-hidden"));

    // The item now reads "Show balance" and brings the amounts back.
    ASSERT_TRUE(chooseFromMenu(QStringLiteral("Show balance")));
    settle();
    EXPECT_FALSE(walletSettings->etherHideBalance());
    EXPECT_EQ(textOf(QmlTestHelper::findBelow(eth, "walletCoinAmount")), QStringLiteral("0.25"));
}

TEST_F(HomeView, TheMenuOpensAtTheHeightOfTheTapUnderTheButton)
{
    open({});
    ASSERT_TRUE(helper->click(QStringLiteral("walletHomeMore")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper->find(QStringLiteral("contextMenu")) != nullptr; }));
    settle();
    QQuickItem *more = helper->find(QStringLiteral("walletHomeMore"));
    QQuickItem *menu = helper->find(QStringLiteral("contextMenu"));
    // The button and the menu have different parents, so their corners are compared in scene
    // coordinates.
    const QPointF moreAt = more->mapToScene(QPointF(0, 0));
    const QPointF menuAt = menu->mapToScene(QPointF(0, 0));
    // The menu's top lines up with the button's own top, and below their right edges line up as
    // well, with one pixel allowed for rounding.
    EXPECT_EQ(menuAt.y(), moreAt.y());
    EXPECT_NEAR(menuAt.x() + menu->width(), moreAt.x() + more->width(), 1);
    // The menu shows itself once it has been drawn and measured.
    helper->window()->grabWindow();
    QmlTestHelper::waitFor([&] { return menu->property("shown").toBool(); });
    helper->saveScreenshot(QStringLiteral("wallet-home-menu"));
    helper.reset();
    helper = std::make_unique<QmlTestHelper>();
    ThemeController::useProvider(helper->engine(), provider.get());

    // Covering a narrow window, the menu opens 52 px down.
    open({}, QSize(500, 700));
    // A 500 px window uses the narrow layout, which has its own menu button.
    ASSERT_TRUE(helper->click(QStringLiteral("walletHomeMoreFull")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper->find(QStringLiteral("contextMenu")) != nullptr; }));
    settle();
    QQuickItem *narrow = helper->find(QStringLiteral("contextMenu"));
    EXPECT_EQ(narrow->mapToScene(QPointF(0, 0)).y(), 52);
    // The right edge keeps 16 px from the window's border: 500 - 16 = 484.
    EXPECT_NEAR(narrow->mapToScene(QPointF(0, 0)).x() + narrow->width(), 500 - 16, 1);
}

// Tron is linked and Ethereum is not, which gives the test both a chain to disconnect and an add
// tab to click.
TEST_F(HomeView, TheMenuAndTheAddTabStartTheManageActions)
{
    accounts.linkTron();
    open({B::everscale, B::ethereum, B::tron});
    ASSERT_TRUE(helper->click(QStringLiteral("walletHomeTabAdd")));
    ASSERT_TRUE(chooseFromMenu(QStringLiteral("Export seed phrase")));
    // Selecting Tron comes first because Disconnect acts on the selected chain; the recorded call
    // has to name it.
    ASSERT_TRUE(helper->click(QStringLiteral("walletHomeTab_tron")));
    ASSERT_TRUE(shownView("tron"));
    ASSERT_TRUE(chooseFromMenu(QStringLiteral("Disconnect")));
    settle();
    EXPECT_EQ(root->property("calls").toStringList(), QStringList({"add", "export", "disconnect tron"}));
}

// The page shortens this address to "0:1111...1111", while requests to the wallet carry it in
// full.
const QString Owner = QStringLiteral("0:1111111111111111111111111111111111111111111111111111111111111111");
const QString QubeRoot = QStringLiteral("0:9f20666ce123602fd7a995508aeaa0ece4f92133503c0dfbd609b3239f3901e2");
const QString UsdtRoot = QStringLiteral("0:a519f99bb5d6d51ef958ed24d337ad75a1c770885dcd42d51d6663f9fcdacfb2");

TEST_F(HomeView, TheEverscaleAccountShowsAddressDomainsCoinsAndTheirValues)
{
    EverHoldings account;
    account.address = Owner;
    // The third argument is the exact amount, 1.5 at 9 decimals, and the last one the dollar value
    // without its sign; the page adds the "$".
    account.native = nativeHolding(QStringLiteral("EVER"), QStringLiteral("1.5"), QStringLiteral("1500000000"),
                                   QStringLiteral("0.12"));
    const auto qube = tokenContract(QubeRoot, "QUBE", "QUBE", 9);
    const auto usdt = tokenContract(UsdtRoot, "Tether", "USDT", 6);
    account.tokens = {tokenHolding(qube, QStringLiteral("3"), QStringLiteral("3000000000"), QStringLiteral("4.2")),
                      tokenHolding(usdt, std::nullopt)};
    holdings->set(account);
    // The two lists sort the known tokens by their switch: USDT, in the first, can be switched on,
    // as the click at the end shows. Assigned without a signal, since no page is open yet.
    switches->value = EverTokenChoices{{usdt}, {qube}};
    open({});
    QQuickItem *ever = shownView("ever");
    ASSERT_TRUE(ever);
    EXPECT_EQ(textOf(QmlTestHelper::findBelow(QmlTestHelper::findBelow(ever, "walletEverAddress"), "walletAccountPropertyValue")), "0:1111...1111");
    // The label depends on the domain's ending: alice.ever and alice.crypto belong to different
    // name services and get different labels.
    EXPECT_EQ(textOf(QmlTestHelper::findBelow(QmlTestHelper::findBelow(ever, "walletEverDomain_alice.ever"), "walletAccountPropertyLabel")), "Derararu");
    EXPECT_EQ(textOf(QmlTestHelper::findBelow(QmlTestHelper::findBelow(ever, "walletEverDomain_alice.crypto"), "walletAccountPropertyLabel")),
              "Unstoppable Domain");
    // The coin counts too: EVER, QUBE and USDT make 3.
    EXPECT_EQ(textOf(QmlTestHelper::findBelow(ever, "walletInfoTabCount")), "3");
    // Token rows are named after the contract's root address and the coin's row is plainly
    // "native", so rows are found without relying on their order.
    QQuickItem *qubeRow = QmlTestHelper::findBelow(ever, "asset_" + QubeRoot);
    ASSERT_TRUE(qubeRow);
    EXPECT_EQ(textOf(QmlTestHelper::findBelow(qubeRow, "walletCoinAmount")), "3");
    EXPECT_EQ(textOf(QmlTestHelper::findBelow(qubeRow, "walletCoinFiat")), "$4.2");
    // A wallet not subscribed yet: "0" and "$0"; no logo: its letter.
    QQuickItem *usdtRow = QmlTestHelper::findBelow(ever, "asset_" + UsdtRoot);
    EXPECT_EQ(textOf(QmlTestHelper::findBelow(usdtRow, "walletCoinAmount")), "0");
    EXPECT_EQ(textOf(QmlTestHelper::findBelow(usdtRow, "walletCoinFiat")), "$0");
    EXPECT_EQ(textOf(QmlTestHelper::findBelow(usdtRow, "walletCoinIconLetter")), "U");
    EXPECT_EQ(textOf(QmlTestHelper::findBelow(QmlTestHelper::findBelow(ever, "native"), "walletCoinFiat")), "$0.12");
    helper->saveScreenshot(QStringLiteral("wallet-home-everscale"));

    // A new dollar value reaches its row.
    account.tokens[0].fiatText = QStringLiteral("5");
    holdings->setAmounts(account);
    settle();
    // The row is looked up again instead of reusing qubeRow, so the check holds even if the update
    // rebuilt the row.
    EXPECT_EQ(textOf(QmlTestHelper::findBelow(QmlTestHelper::findBelow(ever, "asset_" + QubeRoot), "walletCoinFiat")), "$5");

    // Hiding the Everscale balance hides these amounts.
    ASSERT_TRUE(chooseFromMenu(QStringLiteral("Hide balance")));
    settle();
    EXPECT_TRUE(walletSettings->everHideBalance());
    // The token's amount and the coin's dollar value are both checked, since hiding must cover
    // fiat values as well as balances.
    EXPECT_EQ(textOf(QmlTestHelper::findBelow(QmlTestHelper::findBelow(ever, "asset_" + QubeRoot), "walletCoinAmount")), "*****");
    EXPECT_EQ(textOf(QmlTestHelper::findBelow(QmlTestHelper::findBelow(ever, "native"), "walletCoinFiat")), "*****");

    // The token list: switching USDT on asks the wallet.
    ASSERT_TRUE(helper->click(QmlTestHelper::findBelow(ever, "walletEverTokenListButton")));
    // Searched from the whole scene and not below the Everscale view, as the token list opens
    // separately from it.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper->find("everTokenRow_USDT") != nullptr; }));
    settle();
    ASSERT_TRUE(helper->click(QmlTestHelper::findBelow(helper->find("everTokenRow_USDT"), "addAssetSwitch")));
    EXPECT_EQ(switches->calls, QStringList{"on " + Owner + " " + UsdtRoot});
    helper->saveScreenshot(QStringLiteral("wallet-home-everscale-token-list"));
}

TEST_F(HomeView, AFailedNftReadShowsTheErrorStateNotAnEmptyTab)
{
    // An account with a coin and no tokens is enough here; the NFT tab takes its state from the
    // separate NFT holder.
    holdings->set(EverHoldings{Owner, nativeHolding(QStringLiteral("EVER"), QStringLiteral("1")), {}});
    // Set before open() so that the view finds the failed state when it is made.
    nfts->error = true;
    open({});
    QQuickItem *ever = shownView("ever");
    ASSERT_TRUE(ever);
    EXPECT_EQ(nfts->reloads, 1) << "a view made after a failed load reloads";
    ASSERT_TRUE(helper->click(QmlTestHelper::findBelow(ever, "walletInfoTab_nft")));
    settle();
    QQuickItem *reload = QmlTestHelper::findBelow(ever, "walletEverNftReload");
    ASSERT_TRUE(reload);
    EXPECT_EQ(reload->property("label").toString(), "Loading...");
    EXPECT_TRUE(reload->property("disabled").toBool());
    // Ends the running load with an error, which is when the button becomes usable again.
    nfts->fail();
    settle();
    EXPECT_EQ(textOf(QmlTestHelper::findBelow(ever, "walletEverNftEmptyTitle")), "That didn't work");
    EXPECT_EQ(reload->property("label").toString(), "Reload");
    EXPECT_FALSE(reload->property("disabled").toBool());
    helper->saveScreenshot(QStringLiteral("wallet-home-nft-error"));
    ASSERT_TRUE(helper->click(reload));
    // One reload from opening the view and one from this click.
    EXPECT_EQ(nfts->reloads, 2);

    // Ends the load without an error. The fields do not signal by themselves, so changed is
    // emitted by hand once both are set and the page never sees a half-made state.
    nfts->loading = false;
    nfts->error = false;
    emit nfts->changed();
    settle();
    // The same title item serves both states; with no error and no collections it must speak of an
    // empty list and not of a failure.
    EXPECT_EQ(textOf(QmlTestHelper::findBelow(ever, "walletEverNftEmptyTitle")), "Nothing here yet");
}

// No model is passed in here: the screen obtains its view models by itself, through the factories
// that the test registers.
const QString kWalletTab = test::singlePageQml({
    .imports = "import Quelt.Features.Wallet.Entry",
    .page = R"(WalletScreen { objectName: "walletTab" })",
});

// The wallet tab over its view models: the onboarding without an account,
// the home with one, the onboarding again when the account goes; the manage
// actions stay with the tab all along and the home is handed them.
TEST_F(HomeView, TheTabShowsTheHomeWhileThereIsAnAccount)
{
    bool hasAccount = false;
    // Serves as a ready-made change signal: objectNameChanged stands for a change of the account,
    // which spares the test a signal class of its own.
    QObject accountNotifier;
    walletSettings = std::make_shared<WalletSettingsProvider>(*settings);
    auto factories = std::make_shared<ViewModelFactories>();
    factories->add(wallet::WalletScreenModel::factoryName, [&](Resolver &) -> std::unique_ptr<QObject> {
        wallet::WalletScreenModel::Sources sources;
        sources.hasAccount = [&hasAccount] { return hasAccount; };
        sources.isVenom = [] { return false; };
        sources.onAccountChange = [&accountNotifier](QObject *context, std::function<void()> listener) {
            // Tied to the context object, so the listener is dropped when that object is
            // destroyed.
            return QObject::connect(&accountNotifier, &QObject::objectNameChanged, context, std::move(listener));
        };
        return std::make_unique<wallet::WalletScreenModel>(std::move(sources));
    });
    factories->add(WalletHomeModel::factoryName, [&](Resolver &) -> std::unique_ptr<QObject> {
        // No Ethereum or Tron provider and no Everscale account factory are given; the home has to
        // open with the remaining sources alone.
        WalletHomeModel::Sources sources;
        sources.hasAccount = [&hasAccount] { return hasAccount; };
        sources.isVenom = [] { return false; };
        sources.server = accounts.registry;
        sources.settings = walletSettings;
        return std::make_unique<WalletHomeModel>(std::move(sources));
    });
    DiContainer container;
    container.registerSingleton<ViewModelFactories>(factories);
    // Must come before the page loads, because the screen's view models are resolved from this
    // context while it is created.
    ResolverScope::provide(helper->engine().rootContext(), container);
    const auto accountChanged = [&](bool has) {
        hasAccount = has;
        // Qt emits objectNameChanged only when the name differs, so each call appends a dot: "",
        // ".", "..". The flag is set first, so a listener reading it from the signal gets the new
        // state.
        accountNotifier.setObjectName(accountNotifier.objectName() + u'.');
        settle();
    };

    ASSERT_NE(helper->load(kWalletTab, {}, QSize(900, 700)), nullptr);
    theme();
    settle();
    QQuickItem *onboarding = helper->find(QStringLiteral("walletOnboarding"));
    ASSERT_TRUE(onboarding);
    EXPECT_TRUE(onboarding->isVisible());
    // Without an account the home is not created at all, as opposed to being hidden.
    EXPECT_EQ(helper->find(QStringLiteral("walletHome")), nullptr);
    // Kept for the comparisons below, which check that this same object survives both account
    // changes.
    QQuickItem *manage = helper->find(QStringLiteral("walletManageActions"));
    ASSERT_TRUE(manage) << "the tab holds the manage actions";

    accountChanged(true);
    QQuickItem *home = helper->find(QStringLiteral("walletHome"));
    ASSERT_TRUE(home);
    // The onboarding is hidden and not destroyed, so this pointer can be used again after the
    // disconnect.
    EXPECT_FALSE(onboarding->isVisible());
    EXPECT_EQ(home->property("manage").value<QObject *>(), manage);
    // The server lists no chains, which leaves Everscale alone.
    EXPECT_EQ(manage->property("availableChains").toStringList(), QStringList{"ever"});

    // The wallet is disconnected: the onboarding comes back, the actions stay.
    accountChanged(false);
    EXPECT_TRUE(onboarding->isVisible());
    // Polled because the home may need a moment to leave the scene after the account has gone.
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return helper->find(QStringLiteral("walletHome")) == nullptr; }));
    // An equal pointer means the very same actions object, so it was not made anew along with the
    // home.
    EXPECT_EQ(helper->find(QStringLiteral("walletManageActions")), manage);
}

} // namespace
} // namespace quelt::test
