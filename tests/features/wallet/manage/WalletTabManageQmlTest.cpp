// The wallet tab as the application shows it, with the home's menu and add
// tab wired to the manage actions: a user disconnects the selected Tron
// account from the menu and is back on Everscale with Ethereum kept, and the
// add tab then offers Tron again. The Ethereum and Tron accounts are the real
// providers over stand-in nodes and a stand-in homeserver registry.

#include "HomeAccounts.h"
#include "HomeViewParts.h"
#include "ManageFakes.h"
#include "WalletHomeModel.h"
#include "WalletManageModel.h"
#include "WalletScreenModel.h"
#include "WalletSettingsProvider.h"

#include <DiContainer.h>
#include <ResolverScope.h>
#include <ViewModelFactories.h>

#include <UiQmlFixture.h>
#include <SinglePageQml.h>
#include <VisibleItems.h>

#include <QTest>

using namespace quelt;
using namespace quelt::wallet;
using B = UserWalletBlockchain;

namespace quelt::test {
namespace {

const QString kWalletTab = test::singlePageQml({
    .imports = "import Quelt.Features.Wallet.Entry",
    .page = R"(WalletScreen { objectName: "walletTab" })",
});

class WalletTabWithActions : public UiQmlFixture {
protected:
    void SetUp() override
    {
        UiQmlFixture::SetUp();
        walletSettings = std::make_shared<WalletSettingsProvider>(*settings);
        auto factories = std::make_shared<ViewModelFactories>();
        factories->add(WalletScreenModel::factoryName, [](Resolver &) -> std::unique_ptr<QObject> {
            WalletScreenModel::Sources sources;
            sources.hasAccount = [] { return true; };
            sources.isVenom = [] { return false; };
            return std::make_unique<WalletScreenModel>(std::move(sources));
        });
        factories->add(WalletHomeModel::factoryName, [this](Resolver &) -> std::unique_ptr<QObject> {
            return std::make_unique<WalletHomeModel>(homeSources(accounts, walletSettings));
        });
        factories->add(WalletManageModel::factoryName, [this](Resolver &) -> std::unique_ptr<QObject> {
            WalletManageModel::Sources sources = manage.sources();
            sources.ethereum = WalletManageModel::linkTo(accounts.ethereum);
            sources.tron = WalletManageModel::linkTo(accounts.tron);
            return std::make_unique<WalletManageModel>(std::move(sources));
        });
        container.registerSingleton<ViewModelFactories>(factories);
        ResolverScope::provide(helper->engine().rootContext(), container);
    }

    QStringList tabTitles() const { return test::tabTitles(*helper); }
    bool shown(const QString &name)
    {
        return QmlTestHelper::waitFor([&] {
            QQuickItem *found = helper->find(name);
            return found && found->isVisible();
        });
    }
    // Opens the home's header menu and taps the item with that title.
    bool chooseFromMenu(const QString &title)
    {
        if (!helper->click(QStringLiteral("walletHomeMore")))
            return false;
        if (!QmlTestHelper::waitFor([&] { return helper->find(QStringLiteral("walletHomeMenu")) != nullptr; }))
            return false;
        settle();
        const QList<QQuickItem *> items =
            visibleItemsBelow(helper->find(QStringLiteral("walletHomeMenu")), QStringLiteral("contextMenuItem"));
        for (QQuickItem *item : items)
            if (item->property("data_").toMap().value("title").toString() == title)
                return helper->click(item);
        return false;
    }

    HomeAccounts accounts;
    ManageSetup manage;
    std::shared_ptr<WalletSettingsProvider> walletSettings;
    DiContainer container;
};

TEST_F(WalletTabWithActions, DisconnectingTheSelectedTronAccountSelectsEverscaleAndKeepsEthereum)
{
    accounts.registry->serverChains = {B::everscale, B::ethereum, B::tron};
    accounts.linkEthereum();
    accounts.linkTron();
    ASSERT_NE(helper->load(kWalletTab, {}, QSize(900, 700)), nullptr);
    theme();
    ASSERT_TRUE(shown(QStringLiteral("walletHome")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return tabTitles() == QStringList({"Everscale", "Ethereum", "Tron"}); }))
        << tabTitles().join(u',').toStdString();

    ASSERT_TRUE(helper->click(QStringLiteral("walletHomeTab_tron")));
    ASSERT_TRUE(QmlTestHelper::waitFor(
        [&] { return helper->find(QStringLiteral("walletHomeTab_tron"))->property("selected").toBool(); }));
    ASSERT_TRUE(chooseFromMenu(QStringLiteral("Disconnect")));
    ASSERT_TRUE(shown(QStringLiteral("walletRemoveTron")));
    EXPECT_EQ(helper->find(QStringLiteral("walletRemoveExport")), nullptr);
    ASSERT_TRUE(helper->click(QStringLiteral("walletRemoveConfirm")));

    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return tabTitles() == QStringList({"Everscale", "Ethereum", "+"}); }))
        << tabTitles().join(u',').toStdString();
    EXPECT_TRUE(helper->find(QStringLiteral("walletHomeTab_ever"))->property("selected").toBool());
    EXPECT_FALSE(accounts.tron->hasAddress());
    EXPECT_TRUE(accounts.ethereum->hasAddress());
    EXPECT_EQ(accounts.registry->unbound, QList<B>{B::tron});
    EXPECT_TRUE(manage.wallet->hasAccount);

    // The add tab offers Tron again, alone.
    ASSERT_TRUE(helper->click(QStringLiteral("walletHomeTabAdd")));
    ASSERT_TRUE(shown(QStringLiteral("walletAddMenu")));
    EXPECT_EQ(helper->find(QStringLiteral("walletAddHeading"))->property("text").toString(),
              QStringLiteral("Connect Tron"));
    // The popup fades in on Qt's own timer: the picture waits for it.
    QTest::qWait(400);
    helper->saveScreenshot(QStringLiteral("wallet_tab_add_tron"));
}

} // namespace
} // namespace quelt::test
