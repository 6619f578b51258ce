// The browser's tabs logic and address bar rule over the wallet layer's
// stores (real containers in a temporary folder) and over the in-memory
// stores used while the wallet layer is not running: both must keep the
// same rules.
#include "BrowserAddressRule.h"
#include "BrowserHistoryBloc.h"
#include "BrowserTabsBloc.h"

#include <JsonContainer.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>

namespace quelt::browser {
namespace {

struct Stores {
    QTemporaryDir folder;
    std::unique_ptr<json::JsonContainerStore> containers;
    std::shared_ptr<kestrom::BrowserTabsStorageService> walletTabs;
    std::shared_ptr<kestrom::BrowserHistoryStorageService> walletHistory;
    std::shared_ptr<IBrowserTabStore> tabs;
    std::shared_ptr<IBrowserHistoryStore> history;

    explicit Stores(bool wallet)
    {
        if (!wallet) {
            tabs = memoryTabStore();
            history = memoryHistoryStore();
            return;
        }
        containers = std::make_unique<json::JsonContainerStore>(folder.path());
        walletTabs = std::make_shared<kestrom::BrowserTabsStorageService>(*containers);
        walletHistory = std::make_shared<kestrom::BrowserHistoryStorageService>(*containers);
        // The stores' first values are published synchronously.
        auto a = walletTabs->init();
        auto b = walletHistory->init();
        tabs = walletTabStore(walletTabs);
        history = walletHistoryStore(walletHistory);
    }
};

// A screen's two logic components wired as the page wires them, on a clock
// that moves a minute per reading so that visits order by time.
class BrowserTabsTest : public ::testing::TestWithParam<bool> {
protected:
    Stores stores{GetParam()};
    QDateTime clock = QDateTime(QDate(2026, 3, 1), QTime(9, 0));
    BrowserNow now = [this] {
        clock = clock.addSecs(60);
        return clock;
    };
    BrowserHistoryBloc history{stores.history};
    BrowserTabsBloc tabs{stores.tabs, [this](const BrowserHistoryItem &item) { history.add(history::Add{item}); }, now};

    const BrowserTabsState &state() const { return tabs.state(); }
    QStringList urls() const
    {
        QStringList out;
        for (const BrowserTab &tab : state().tabs)
            out << tab.url;
        return out;
    }
    QStringList visited() const
    {
        QStringList out;
        for (const BrowserHistoryItem &item : history.state().items)
            out << item.url;
        return out;
    }
    QString activeUrl() const { return state().activeTab() ? state().activeTab()->url : QStringLiteral("<none>"); }
    void open(const char *url) { tabs.add(tabs::Add{QUrl(QString::fromUtf8(url))}); }
};

INSTANTIATE_TEST_SUITE_P(Stores, BrowserTabsTest, ::testing::Values(true, false),
                         [](const auto &info) { return info.param ? "wallet" : "memory"; });

TEST_P(BrowserTabsTest, NavigationRecordsADepartureOnlyWhenTheHostChanges)
{
    open("https://a.ever/one");
    ASSERT_EQ(urls(), QStringList{"https://a.ever/one"});
    const BrowserTab first = state().tabs.first();
    EXPECT_EQ(first.title, std::nullopt) << "a new tab has no title";
    EXPECT_EQ(QUuid::fromString(first.id).version(), QUuid::Random);
    EXPECT_EQ(state().currentTabId, first.id) << "the added tab is active";

    tabs.setTabUrl(first.id, QUrl("https://a.ever/two"));
    EXPECT_EQ(urls(), QStringList{"https://a.ever/two"});
    EXPECT_TRUE(visited().isEmpty()) << "same host: no history";

    tabs.setTabUrl(first.id, QUrl("https://b.ever/"));
    EXPECT_EQ(urls(), QStringList{"https://b.ever/"});
    EXPECT_EQ(state().tabs.first().id, first.id);
    EXPECT_EQ(state().tabs.first().sortingOrder, first.sortingOrder);
    ASSERT_EQ(visited(), QStringList{"https://a.ever/two"});
    EXPECT_EQ(history.state().items.first().title, "a.ever");

    // A report for a tab that does not exist changes nothing.
    tabs.setTabUrl(QStringLiteral("gone"), QUrl("https://c.ever/"));
    EXPECT_EQ(urls(), QStringList{"https://b.ever/"});
    EXPECT_EQ(visited().size(), 1);
}

TEST_P(BrowserTabsTest, ClosingTabsRecordsEachAndChoosesTheNextActiveTab)
{
    open("https://a.ever/");
    open("https://b.ever/");
    open("https://c.ever/");
    // The first tab active, then closed: the next one becomes active.
    tabs.add(tabs::SetActiveTabId{state().tabs.first().id});
    EXPECT_EQ(activeUrl(), "https://a.ever/");
    tabs.add(tabs::Remove{state().tabs.first().id});
    EXPECT_EQ(urls(), (QStringList{"https://b.ever/", "https://c.ever/"}));
    EXPECT_EQ(activeUrl(), "https://b.ever/");
    EXPECT_EQ(visited(), QStringList{"https://a.ever/"});

    // Closing a tab that is not active keeps the active one.
    tabs.add(tabs::Remove{state().tabs.last().id});
    EXPECT_EQ(activeUrl(), "https://b.ever/");

    open("https://d.ever/");
    tabs.add(tabs::CloseAll{});
    EXPECT_TRUE(state().tabs.isEmpty());
    EXPECT_EQ(state().currentTabId, QStringLiteral("-1"));
    EXPECT_EQ(state().activeTab(), nullptr);
    // Newest first: one item per closed tab, in tab order.
    EXPECT_EQ(visited(), (QStringList{"https://d.ever/", "https://b.ever/", "https://c.ever/", "https://a.ever/"}));
}

TEST_P(BrowserTabsTest, ViewStatesMergeReportsAndGoWithTheirTab)
{
    open("https://a.ever/");
    const QString id = state().tabs.first().id;
    int backs = 0;
    tabs.setTabNavigation(id, TabNavigation{[&backs] { ++backs; }, {}, {}});
    TabStateUpdate loading;
    loading.state = TabLoadState::loading;
    loading.title = QStringLiteral("A site");
    loading.canGoBack = true;
    tabs.setTabState(id, loading);
    TabStateUpdate progress;
    progress.progress = 40;
    tabs.setTabState(id, progress);

    const BrowserTabViewState *view = state().activeTabState();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->state, TabLoadState::loading);
    EXPECT_EQ(view->progress, 40);
    EXPECT_EQ(view->title, QStringLiteral("A site"));
    EXPECT_TRUE(view->canGoBack);
    ASSERT_TRUE(view->navigation.goBack);
    view->navigation.goBack();
    EXPECT_EQ(backs, 1) << "a report without navigation keeps the lent callbacks";

    // An unchanged report publishes nothing.
    int published = 0;
    QObject::connect(&tabs, &BrowserTabsBloc::stateChanged, [&published] { ++published; });
    tabs.setTabState(id, progress);
    EXPECT_EQ(published, 0);

    tabs.add(tabs::Remove{id});
    EXPECT_EQ(state().tabStateById(id), nullptr) << "the state goes with the tab";
}

TEST_P(BrowserTabsTest, TheClearCacheRequestWaitsForTheNextTabView)
{
    EXPECT_FALSE(tabs.clearCacheOnNextTab());
    tabs.add(tabs::ClearCache{});
    EXPECT_TRUE(tabs.clearCacheOnNextTab());
    BrowserTabHost &host = tabs;
    host.cacheCleared();
    EXPECT_FALSE(tabs.clearCacheOnNextTab());
}

TEST_P(BrowserTabsTest, TheAddressBarOpensEverSitesAndRefusesOthersWithoutClosingTabs)
{
    // No tab: a new one.
    EXPECT_TRUE(submitAddress(tabs, QStringLiteral("x.ever")));
    EXPECT_EQ(urls(), QStringList{"http://x.ever"});
    EXPECT_FALSE(showsStartPage(state()));

    // An active tab: loaded there, path and scheme kept.
    EXPECT_TRUE(submitAddress(tabs, QStringLiteral("https://x.ever/p")));
    EXPECT_EQ(urls(), QStringList{"https://x.ever/p"});

    // Refused: the tabs stay, the start page shows the refusal over them.
    for (const char *refused : {"x.ever/p", "example.com", "https://example.com/#.ever", "javascript:alert(1)//x.ever"}) {
        SCOPED_TRACE(refused);
        EXPECT_TRUE(submitAddress(tabs, QString::fromUtf8(refused)));
        EXPECT_EQ(urls(), QStringList{"https://x.ever/p"});
        EXPECT_EQ(state().searchText, QString::fromUtf8(refused));
        EXPECT_TRUE(showsStartPage(state()));
    }
    EXPECT_TRUE(visited().isEmpty()) << "a refusal floods no history";

    // A word changes nothing, the refusal stays.
    EXPECT_FALSE(submitAddress(tabs, QStringLiteral("word")));
    EXPECT_FALSE(state().searchText.isEmpty());

    // An accepted address ends the refusal; so does an address opened from
    // elsewhere.
    EXPECT_TRUE(submitAddress(tabs, QStringLiteral("y.ever")));
    EXPECT_TRUE(state().searchText.isEmpty());
    EXPECT_EQ(urls(), QStringList{"http://y.ever"});
    submitAddress(tabs, QStringLiteral("example.com"));
    open("https://z.ever/");
    EXPECT_TRUE(state().searchText.isEmpty());
    EXPECT_FALSE(showsStartPage(state()));
}

TEST_P(BrowserTabsTest, BackStepsFollowTheActiveTab)
{
    EXPECT_EQ(appBarBackStep(state()), BackStep::leave);
    EXPECT_EQ(systemBackStep(state()), BackStep::leave);

    open("https://a.ever/");
    const QString id = state().tabs.first().id;
    EXPECT_EQ(appBarBackStep(state()), BackStep::closeTab) << "first page, no view state yet";
    EXPECT_EQ(systemBackStep(state()), BackStep::leave);

    TabStateUpdate back;
    back.canGoBack = true;
    tabs.setTabState(id, back);
    EXPECT_EQ(appBarBackStep(state()), BackStep::goBack);
    EXPECT_EQ(systemBackStep(state()), BackStep::goBack);

    // A tab without an address that cannot go back: the bar closes all.
    tabs.add(tabs::CloseAll{});
    tabs.add(tabs::Add{QUrl()});
    ASSERT_NE(state().activeTab(), nullptr);
    EXPECT_TRUE(showsStartPage(state()));
    EXPECT_EQ(appBarBackStep(state()), BackStep::closeAll);
}

TEST_P(BrowserTabsTest, HistoryKeepsTheNewestFiftySitesWithoutCredentialsAndFilters)
{
    for (int i = 0; i < 51; ++i)
        history.add(history::Add{makeHistoryItem(QUrl(QStringLiteral("https://s%1.ever/").arg(i)), now())});
    ASSERT_EQ(history.state().items.size(), 50);
    EXPECT_EQ(history.state().items.first().url, "https://s50.ever/");
    EXPECT_EQ(history.state().items.last().url, "https://s1.ever/") << "the oldest went";

    // No host: not recorded. Credentials never reach the history.
    history.add(history::Clear{});
    history.add(history::Add{makeHistoryItem(QUrl("about:blank"), now())});
    history.add(history::Add{makeHistoryItem(QUrl("https://ann:secret@Mail.EVER/inbox"), now())});
    history.add(history::Add{makeHistoryItem(QUrl("https://news.ever/mail"), now())});
    history.add(history::Add{makeHistoryItem(QUrl("https://docs.ever/"), now())});
    ASSERT_EQ(visited(), (QStringList{"https://docs.ever/", "https://news.ever/mail", "https://mail.ever/inbox"}));
    EXPECT_EQ(history.state().items.last().title, "mail.ever");
    EXPECT_EQ(history.state().items.last().visitTime.timeSpec(), Qt::LocalTime);

    history.add(history::SetSearchString{QStringLiteral("MAIL")});
    QStringList found;
    for (const BrowserHistoryItem &item : history.filteredItems())
        found << item.url;
    EXPECT_EQ(found, (QStringList{"https://news.ever/mail", "https://mail.ever/inbox"}));

    // Removing an unknown id publishes no new state.
    int published = 0;
    QObject::connect(&history, &BrowserHistoryBloc::stateChanged, [&published] { ++published; });
    history.add(history::Remove{QStringLiteral("unknown")});
    EXPECT_EQ(published, 0);
    history.add(history::Remove{history.state().items.first().id});
    EXPECT_EQ(visited(), (QStringList{"https://news.ever/mail", "https://mail.ever/inbox"}));
    history.add(history::Clear{});
    EXPECT_TRUE(history.state().items.isEmpty());
    EXPECT_EQ(history.state().searchString, "MAIL") << "clearing keeps the filter text";
}

TEST(BrowserTabsRestart, TabsAndTheActiveTabSurviveARestart)
{
    QTemporaryDir folder;
    QString active;
    {
        json::JsonContainerStore containers(folder.path());
        auto store = std::make_shared<kestrom::BrowserTabsStorageService>(containers);
        auto init = store->init();
        BrowserTabsBloc tabs(walletTabStore(store), {}, [] { return QDateTime::currentDateTime(); });
        tabs.add(tabs::Add{QUrl("https://a.ever/")});
        tabs.add(tabs::Add{QUrl("https://b.ever/")});
        tabs.add(tabs::SetActiveTabId{tabs.state().tabs.first().id});
        active = tabs.state().tabs.first().id;
        containers.flushAll();
    }
    json::JsonContainerStore containers(folder.path());
    auto store = std::make_shared<kestrom::BrowserTabsStorageService>(containers);
    auto init = store->init();
    BrowserTabsBloc tabs(walletTabStore(store), {}, [] { return QDateTime::currentDateTime(); });
    ASSERT_EQ(tabs.state().tabs.size(), 2);
    EXPECT_EQ(tabs.state().currentTabId, active);
    EXPECT_EQ(tabs.state().activeTab()->url, "https://a.ever/");
    const QJsonValue stored = containers.open(QStringLiteral("browser_tabs")).read(QStringLiteral("browser_tabs_key"));
    EXPECT_TRUE(stored.toArray().first().toObject().value("title").isNull());
}

} // namespace
} // namespace quelt::browser
