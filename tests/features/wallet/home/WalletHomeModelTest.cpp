// The wallet home's tab rules and its model over the real Ethereum and Tron
// account providers: which tabs and add choices show for the homeserver's
// chains, what a disconnect does to the selection, and which hide-balance
// choice the menu toggles.

#include "HomeAccounts.h"
#include "WalletHomeModel.h"
#include "WalletHomeTabs.h"
#include "WalletSettingsProvider.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace quelt;
using test::await;
using T = WalletAccountType;
using B = UserWalletBlockchain;

namespace {

// Checks the rules as plain functions, without a model: a tab depends on the account being linked,
// an offer on the server supporting a chain that is not linked yet.
TEST(WalletHomeTabRules, TabsAndAddChoicesFollowTheServersChains)
{
    struct Case {
        const char *what;
        QList<B> server;
        bool ethereum;
        bool tron;
        QList<T> tabs;
        QList<T> offered;
    } cases[] = {
        {"no chains or no answer: Everscale/Venom alone", {}, false, false, {T::ever}, {}},
        {"only bsc: the add tab offers Ethereum", {B::bsc}, false, false, {T::ever}, {T::ethereum}},
        {"arbitrum also stands for Ethereum", {B::everscale, B::arbitrum}, false, false, {T::ever}, {T::ethereum}},
        {"both supported, none linked", {B::venom, B::ethereum, B::tron}, false, false, {T::ever}, {T::ethereum, T::tron}},
        {"Ethereum linked, Tron supported: Tron alone is offered",
         {B::everscale, B::ethereum, B::tron}, true, false, {T::ever, T::ethereum}, {T::tron}},
        {"both linked: no add tab", {B::everscale, B::ethereum, B::tron}, true, true, {T::ever, T::ethereum, T::tron}, {}},
        {"a linked chain the server dropped keeps its tab", {B::everscale}, true, false, {T::ever, T::ethereum}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The server's chains are first reduced to account types, which is why bsc or arbitrum
        // leads to an offer of Ethereum. The linked flags go in separately, so a linked chain
        // keeps its tab even when the server no longer lists it.
        const WalletHomeTabs tabs = walletHomeTabs(c.ethereum, c.tron, availableAccountTypes(c.server));
        EXPECT_EQ(tabs.tabs, c.tabs);
        EXPECT_EQ(tabs.offered, c.offered);
        // The add tab is expected exactly when something is left to offer.
        EXPECT_EQ(tabs.canAdd, !c.offered.isEmpty());
    }
}

class HomeModel : public ::testing::Test {
protected:
    // Builds a model over the fixture's current accounts. Several callbacks capture the fixture,
    // so the model must not outlive it, and replacing accounts afterwards does not reach a model
    // already made.
    std::unique_ptr<WalletHomeModel> make()
    {
        WalletHomeModel::Sources sources;
        sources.hasAccount = [] { return true; };
        sources.isVenom = [this] { return venom; };
        sources.server = accounts.registry;
        sources.ethereum = accounts.ethereum;
        sources.tron = accounts.tron;
        sources.settings = settingsProvider;
        // Counts the calls instead of reading any accounts, so a test can tell how often the model
        // asked.
        sources.reloadAccounts = [this]() -> QCoro::Task<> {
            ++reloads;
            co_return;
        };
        return std::make_unique<WalletHomeModel>(std::move(sources));
    }

    static QStringList titles(const WalletHomeModel &model)
    {
        QStringList out;
        for (const QVariant &tab : model.tabs())
            out << tab.toMap().value("title").toString();
        return out;
    }

    test::HomeAccounts accounts;
    QTemporaryDir dir;
    // The order of these members matters: the file path comes from dir, and the settings provider
    // below is built over these preferences. Destruction runs the other way round.
    QSettings preferences{dir.filePath("prefs.ini"), QSettings::IniFormat};
    std::shared_ptr<WalletSettingsProvider> settingsProvider = std::make_shared<WalletSettingsProvider>(preferences);
    bool venom = false;
    int reloads = 0;
};

TEST_F(HomeModel, DisconnectingTheSelectedChainSelectsEverscaleAndKeepsTheOther)
{
    struct Case {
        const char *selected;
        bool removeTron;
        QStringList left;
    } cases[] = {
        {"tron", true, {"Everscale", "Ethereum"}},
        {"ethereum", false, {"Everscale", "Tron"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.selected);
        // Starts each case from fresh accounts, as the previous case removed one. This has to come
        // before make(), which takes its providers from here.
        accounts = test::HomeAccounts();
        accounts.registry->serverChains = {B::everscale, B::ethereum, B::tron};
        accounts.linkEthereum();
        accounts.linkTron();
        auto model = make();
        EXPECT_EQ(titles(*model), QStringList({"Everscale", "Ethereum", "Tron"}));
        EXPECT_FALSE(model->canAdd());
        model->selectChain(c.selected);
        EXPECT_EQ(model->selectedChain(), c.selected);
        // The highlight is an index into the tabs: Everscale 0, Ethereum 1, Tron 2. After the
        // removal it has to fall back to 0, because index 2 would lie past the two tabs that are
        // left.
        EXPECT_EQ(model->highlighted(), c.removeTron ? 2 : 1);

        if (c.removeTron)
            await(accounts.tron->remove());
        else
            await(accounts.ethereum->remove());
        EXPECT_EQ(titles(*model), c.left);
        EXPECT_EQ(model->selectedChain(), "ever");
        EXPECT_EQ(model->highlighted(), 0);
        // The disconnected chain is offered again.
        EXPECT_TRUE(model->canAdd());
    }
}

// balanceHidden() answers for the selected chain, while the three per-chain getters answer
// regardless of the selection; the test reads both to show that one toggle touches one chain.
TEST_F(HomeModel, TheMenusHideBalanceTogglesOnlyTheSelectedChain)
{
    accounts.registry->serverChains = {B::everscale, B::ethereum};
    accounts.linkEthereum();
    auto model = make();
    QSignalSpy changed(model.get(), &WalletHomeModel::changed);
    model->selectChain("ethereum");
    EXPECT_FALSE(model->balanceHidden());
    EXPECT_TRUE(model->toggleBalanceVisible());
    EXPECT_TRUE(model->balanceHidden());
    EXPECT_TRUE(model->etherHidden());
    EXPECT_FALSE(model->everHidden());
    EXPECT_FALSE(model->tronHidden());
    // A single key in the file shows that the other chains' choices were not written, not even
    // with their default.
    EXPECT_EQ(preferences.allKeys(), QStringList{"ether_hide_balance"});
    // One notification is due for the selection and one for the toggle; further ones are allowed.
    EXPECT_GE(changed.count(), 2);
    model->selectChain("ever");
    EXPECT_FALSE(model->balanceHidden());
    model->selectChain("ethereum");
    // The toggle reports success here too, although the flag goes back to false: the result says
    // that the choice was stored, not what it now is.
    EXPECT_TRUE(model->toggleBalanceVisible());
    EXPECT_FALSE(model->etherHidden());
}

TEST_F(HomeModel, TheEverscaleTabIsNamedAfterTheNetworkAndSelectingWithoutATabDoesNothing)
{
    venom = true;
    auto model = make();
    EXPECT_EQ(titles(*model), QStringList{"Venom"});
    EXPECT_EQ(reloads, 1) << "opening the home reads the accounts again once";
    EXPECT_EQ(model->availableChains(), QStringList{"ever"}) << "the server lists no chains";
    // Neither request has a tab to land on: Tron is not linked, and index 3 is out of range for a
    // single tab. The selection has to stay where it was.
    model->selectChain("tron");
    model->selectTab(3);
    EXPECT_EQ(model->selectedChain(), "ever");
}

} // namespace
