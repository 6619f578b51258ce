// The browser screen offscreen, driven as a person drives it: the address
// bar and the start page, links given to the screen, the back rules, and
// the history popup with its rows, deletion and "Clear all". The tabs and
// the history live in the wallet layer's stores on real containers.
#include "BrowserScreenModel.h"
#include "BrowserStoreAccess.h"
#include "BrowserTabHost.h"
#include "BrowserTabsBloc.h"

#include "AppSettingsRepository.h"

#include "AnimationClock.h"
#include "AppThemeProvider.h"
#include "DiContainer.h"
#include "FakeClock.h"
#include "Navigator.h"
#include "QmlTestHelper.h"
#include "ResolverScope.h"
#include "ThemeController.h"

#include <DateFormatter.h>
#include <JsonContainer.h>

#include <QQmlContext>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::browser;
using quelt::test::QmlTestHelper;
using namespace std::chrono_literals;

namespace {

// Stands in for the web engine's stored data. It counts the calls instead of setting a flag, so a
// test can tell one clearing from two.
struct FakeSiteData final : IBrowserSiteData {
    int cacheCleared = 0;
    int cookiesCleared = 0;
    void clearCache() override { ++cacheCleared; }
    void clearCookies() override { ++cookiesCleared; }
};

// Puts real tab and history stores, written to a temporary folder, behind a browser screen loaded
// in QML. SetUp fills the container and hands it to the engine; a test then calls load(), open()
// and the input helpers, and checks both what the screen shows and what the stores hold. Visits or
// tabs that should exist from the beginning are added before open().
class BrowserScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        containers = std::make_unique<json::JsonContainerStore>(folder.path());
        tabsStore = std::make_shared<kestrom::BrowserTabsStorageService>(*containers);
        historyStore = std::make_shared<kestrom::BrowserHistoryStorageService>(*containers);
        auto a = tabsStore->init();
        auto b = historyStore->init();
        // The third member is the clock handed over with the stores. It reads the fixture's "now"
        // at each call, so the time stays at 15:30 instead of following the real clock.
        auto stores = std::make_shared<BrowserWalletStores>(
            BrowserWalletStores{walletTabStore(tabsStore), walletHistoryStore(historyStore), [this] { return now; }});
        container.registerSingleton<BrowserWalletStores>(stores);
        container.registerSingleton<IBrowserSiteData>(siteData);
        preferences = std::make_unique<QSettings>(folder.filePath("theme.ini"), QSettings::IniFormat);
        theme = std::make_unique<AppThemeProvider>(preferences.get());
        // Theme, animation clock and resolver are tied to the engine before load() makes any QML,
        // so the items find them when they are created.
        ThemeController::useProvider(helper.engine(), theme.get());
        AnimationClock::use(helper.engine(), &clock);
        ResolverScope::provide(helper.engine().rootContext(), container);
    }

    // Loads a navigator with an empty home page beneath the browser, so depth 1 means the browser
    // was left and depth 2 that it is open. The size matters: at 1000 wide the history popup's
    // menu button is found as browserHistoryMenuButtonInk, at 740 as
    // browserHistoryMenuButtonFullInk.
    void load(QSize size = QSize(1000, 700))
    {
        const QString source = QStringLiteral(R"(
import QtQuick
import Quelt.Navigation
import Quelt.Features.Browser.Screen
Item {
    Navigator {
        objectName: "testNavigator"
        anchors.fill: parent
        initialRoute: "home"
        routeFactory: name => name === "home" ? homeRoute.createObject(null)
                            : name === "browser_screen" ? browserRoute.createObject(null) : null
    }
    Component { id: homeRoute; Route { page: Component { Item { objectName: "homePage" } } } }
    Component { id: browserRoute; Route { page: Component { BrowserScreen {} } } }
}
)");
        ASSERT_NE(helper.load(source, {}, size), nullptr);
        // Shortcuts (Escape) answer in the active window only.
        helper.window()->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(helper.window(), 2000));
        navigator = helper.findAs<nav::Navigator>(QStringLiteral("testNavigator"));
        ASSERT_NE(navigator, nullptr);
    }
    // Opens the browser as a route with the given arguments.
    void open(const QVariant &args = {})
    {
        // The arguments go to the route; a map with "link" makes the screen open that address at
        // once. A failed ASSERT here returns from open() but not from the test, which goes on
        // unless it wraps the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_NE(navigator->pushNamed(QStringLiteral("browser_screen"), args), nullptr);
        settle();
        ASSERT_NE(screen(), nullptr);
    }
    // Brings the screen to rest after an action. The fake clock moves a second on so that
    // animations driven by it can finish, and pending events are then handled. Objects given to
    // deleteLater() need the explicit send, since processEvents() alone need not delete them and
    // find() could still meet a closed popup. Grabbing the window renders a frame, which brings
    // the layout up to date before items are clicked or measured.
    void settle()
    {
        clock.advance(1s);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        helper.window()->grabWindow();
    }
    QQuickItem *screen() const { return helper.find(QStringLiteral("browserScreen")); }
    // Looked up anew on each call because every opening makes another screen. Null while no
    // browser screen exists, so a pointer kept from before a pop must not be used afterwards.
    BrowserScreenModel *model() const
    {
        return screen() ? qobject_cast<BrowserScreenModel *>(screen()->property("model").value<QObject *>()) : nullptr;
    }
    // False both for an item that does not exist and for one that is hidden. Where a test needs
    // the item to be gone, it compares find() with nullptr instead.
    bool shown(const QString &name) const
    {
        QQuickItem *item = helper.find(name);
        for (QQuickItem *up = item; up; up = up->parentItem()) {
            if (!up->isVisible())
                return false;
        }
        return item != nullptr;
    }
    QString text(const QString &name) const
    {
        QQuickItem *item = helper.find(name);
        return item ? item->property("text").toString() : QString();
    }
    // Gives the start page's state as its icon: the tests expect 0xE901 with the opening notice
    // and 0xE900 after a refused address. The -1 for a missing icon equals neither.
    int startIcon() const
    {
        QQuickItem *icon = helper.find(QStringLiteral("browserStartPageIcon"));
        return icon ? icon->property("codePoint").toInt() : -1;
    }
    QQuickItem *addressInput() const
    {
        QQuickItem *field = helper.find(QStringLiteral("browserAddressField"));
        return field ? test::QmlTestHelper::findBelow(field, QStringLiteral("fieldInput")) : nullptr;
    }
    // The click gives the bar the focus, upon which it fills with the whole current address.
    // Emptying it first makes the typed text the entire input, and Return submits it.
    void typeAddress(const QString &address)
    {
        ASSERT_TRUE(helper.click(addressInput()));
        addressInput()->setProperty("text", QString());
        helper.typeText(address);
        helper.pressKey(Qt::Key_Return);
        settle();
    }
    // Reads the store and not the model, so a test sees what would still be there at the next
    // opening.
    QStringList tabUrls() const
    {
        QStringList out;
        for (const BrowserTab &tab : tabsStore->browserTabs())
            out << tab.url;
        return out;
    }
    // The returned item carries the id under which its row is found later, as
    // browser_history_item_ followed by the id.
    BrowserHistoryItem visit(const char *url, const QDateTime &at)
    {
        BrowserHistoryItem item = makeHistoryItem(QUrl(QString::fromUtf8(url)), at);
        historyStore->addBrowserHistoryItem(item);
        return item;
    }

    // The order of these members matters, as they are destroyed from the last to the first: the
    // helper with its engine goes before the clock, theme, container and stores its QML uses, and
    // the folder goes after everything that writes into it.
    QTemporaryDir folder;
    std::unique_ptr<json::JsonContainerStore> containers;
    std::shared_ptr<kestrom::BrowserTabsStorageService> tabsStore;
    std::shared_ptr<kestrom::BrowserHistoryStorageService> historyStore;
    std::shared_ptr<FakeSiteData> siteData = std::make_shared<FakeSiteData>();
    // A fixed hour on the current date: a visit a minute before it falls on the same day whenever
    // the test runs.
    QDateTime now = QDateTime(QDate::currentDate(), QTime(15, 30));
    DiContainer container;
    std::unique_ptr<QSettings> preferences;
    std::unique_ptr<AppThemeProvider> theme;
    FakeClock clock;
    test::QmlTestHelper helper;
    nav::Navigator *navigator = nullptr;
};

TEST_F(BrowserScreenTest, TheAddressBarOpensEverSitesAndTheStartPageTellsWhyOthersDoNot)
{
    load();
    open();
    EXPECT_TRUE(shown(QStringLiteral("browserStartPage")));
    EXPECT_EQ(startIcon(), 0xE901);
    EXPECT_EQ(text(QStringLiteral("browserStartPageText")),
              "This browser is for Everscale websites, hosted on .ever domains. Other URLs are not supported.");
    EXPECT_FALSE(shown(QStringLiteral("browserHome"))) << "one back button without a page";
    helper.saveScreenshot(QStringLiteral("browser-start-notice-light"));

    typeAddress(QStringLiteral("x.ever"));
    EXPECT_EQ(tabUrls(), QStringList{"http://x.ever"});
    EXPECT_FALSE(shown(QStringLiteral("browserStartPage")));
    EXPECT_EQ(text(QStringLiteral("browserTabStandInAddress")), "http://x.ever");
    EXPECT_TRUE(shown(QStringLiteral("browserHome")));
    EXPECT_TRUE(shown(QStringLiteral("browserRefresh")));
    // Without the focus the bar shows the host; with it, the whole address, selected.
    EXPECT_FALSE(addressInput()->hasActiveFocus());
    EXPECT_EQ(addressInput()->property("text").toString(), "x.ever");
    ASSERT_TRUE(helper.click(addressInput()));
    settle();
    EXPECT_EQ(addressInput()->property("text").toString(), "http://x.ever");
    EXPECT_EQ(addressInput()->property("selectedText").toString(), "http://x.ever");
    // Tab moves the focus out of the bar, so the next typeAddress() begins from the unfocused
    // state again.
    helper.pressKey(Qt::Key_Tab);
    settle();

    typeAddress(QStringLiteral("https://x.ever/p"));
    EXPECT_EQ(tabUrls(), QStringList{"https://x.ever/p"}) << "the active tab loads it";
    helper.saveScreenshot(QStringLiteral("browser-tab-light"));

    typeAddress(QStringLiteral("example.com"));
    EXPECT_EQ(tabUrls(), QStringList{"https://x.ever/p"}) << "a refusal keeps the tabs";
    EXPECT_TRUE(shown(QStringLiteral("browserStartPage")));
    EXPECT_EQ(startIcon(), 0xE900);
    EXPECT_EQ(text(QStringLiteral("browserStartPageText")),
              "Only .ever domains are supported. Check the address and try again.");
    helper.saveScreenshot(QStringLiteral("browser-start-error-light"));
    theme->setThemeMode(ThemeMode::Dark);
    settle();
    QTest::qWait(400); // the theme cross-fades in real time
    helper.saveScreenshot(QStringLiteral("browser-start-error-dark"));

    typeAddress(QStringLiteral("word"));
    // A lone word is ignored and not refused: the page of the earlier refusal stays as it was, and
    // no tab changes.
    EXPECT_EQ(startIcon(), 0xE900) << "a word changes nothing";
    typeAddress(QStringLiteral("y.ever"));
    EXPECT_FALSE(shown(QStringLiteral("browserStartPage")));
    EXPECT_EQ(tabUrls(), QStringList{"http://y.ever"});
    helper.saveScreenshot(QStringLiteral("browser-tab-dark"));

    // Home closes every tab: the notice again.
    ASSERT_TRUE(helper.click(QStringLiteral("browserHome")));
    settle();
    EXPECT_TRUE(tabUrls().isEmpty());
    EXPECT_EQ(startIcon(), 0xE901);
    helper.saveScreenshot(QStringLiteral("browser-start-notice-dark"));
    ASSERT_EQ(historyStore->browserHistory().size(), 2) << "x.ever and y.ever were left";
}

TEST_F(BrowserScreenTest, LinksOpenNewTabsAndBackGoesBackInThePageThenLeaves)
{
    // Stored before the screen exists, so the browser finds this tab as one left from an earlier
    // time. Its known id lets the test tell it from a later tab with the same address.
    auto first = tabsStore->addBrowserTab(BrowserTab{QStringLiteral("stored"), QStringLiteral("https://a.ever/"),
                                                     std::nullopt, 1});
    load();
    // A link the screen is given opens in a new tab, even when a tab shows it.
    open(QVariantMap{{QStringLiteral("link"), QStringLiteral("https://a.ever/")}});
    EXPECT_EQ(tabUrls(), (QStringList{"https://a.ever/", "https://a.ever/"}));
    // Both addresses are equal, so the id alone shows that the link's new tab is the active one
    // and not the stored one.
    EXPECT_NE(model()->activeTabId(), QStringLiteral("stored"));
    navigator->pop();
    settle();

    // Links that are no web address never load.
    open(QVariantMap{{QStringLiteral("link"), QStringLiteral("javascript:alert(1)")}});
    // The two tabs survived the pop, and the refused link added none; the icon shows that it was
    // treated like a refused address.
    EXPECT_EQ(tabUrls().size(), 2);
    EXPECT_EQ(startIcon(), 0xE900);

    // The page lends its navigation; the system back goes back while it can.
    BrowserTabsBloc *tabs = model()->tabs();
    const QString id = model()->activeTabId();
    int backs = 0;
    // The test takes the page's part here: it hands over its own "back", which counts calls, and
    // then reports that the page has somewhere to go back to.
    tabs->setTabNavigation(id, TabNavigation{[&backs] { ++backs; }, {}, {}});
    TabStateUpdate canGoBack;
    canGoBack.canGoBack = true;
    tabs->setTabState(id, canGoBack);
    int tabRecords = 0;
    QObject::connect(model(), &BrowserScreenModel::activeTabChanged, [&tabRecords] { ++tabRecords; });
    // This update says nothing of canGoBack, and the Escape below still reaches the page: a field
    // left unset keeps the value reported before.
    TabStateUpdate loading;
    loading.state = TabLoadState::loading;
    loading.progress = 60;
    tabs->setTabState(id, loading);
    settle();
    EXPECT_EQ(tabRecords, 0) << "load reports leave the tab view's tab record alone";
    EXPECT_TRUE(shown(QStringLiteral("browserProgressBar")));
    // Escape is the system back. While the page can go back it must be used up there, so the
    // counter rises to 1 and the depth stays at 2, home and browser.
    helper.pressKey(Qt::Key_Escape);
    settle();
    EXPECT_EQ(backs, 1);
    EXPECT_EQ(navigator->depth(), 2) << "the page went back, the screen stays";
    // The bar's back goes back too; on a first page it closes the tab.
    ASSERT_TRUE(helper.click(QStringLiteral("browserBack")));
    EXPECT_EQ(backs, 2);
    // With nothing to go back to, the bar's button closes the link's tab, and the stored tab left
    // behind becomes active. Escape in the same state leaves the screen and closes no tab.
    canGoBack.canGoBack = false;
    tabs->setTabState(id, canGoBack);
    ASSERT_TRUE(helper.click(QStringLiteral("browserBack")));
    settle();
    EXPECT_EQ(tabUrls(), QStringList{"https://a.ever/"});
    EXPECT_EQ(model()->activeTabId(), QStringLiteral("stored"));
    // No back in the page: the system back leaves the screen.
    helper.pressKey(Qt::Key_Escape);
    settle();
    EXPECT_EQ(navigator->depth(), 1);

    // Without an active tab the bar's back leaves too.
    open();
    // home() closes the stored tab as well, which leaves the browser without an active one.
    model()->home();
    settle();
    ASSERT_TRUE(helper.click(QStringLiteral("browserBack")));
    settle();
    EXPECT_EQ(navigator->depth(), 1);
}

// A link opens only what the address bar would open, and nothing while the
// browser is switched off: whoever wrote the link never chooses a page the
// wallet is injected into.
TEST_F(BrowserScreenTest, ALinkOpensOnlyWhatTheAddressBarWouldAndNothingWhileTheBrowserIsOff)
{
    auto preferences = std::make_shared<QSettings>(folder.filePath("links.ini"), QSettings::IniFormat);
    preferences->setValue(AppSettingsRepository::experimentalBrowserIntegrationKey, true);
    // The other tests register no settings repository, and links open there; this one needs it for
    // the switch. It is registered before open(), so it is in place when the screen is made.
    container.registerSingleton<IAppSettingsRepository>(std::make_shared<AppSettingsRepository>(preferences));
    load();
    open();
    const struct {
        const char *link;
        const char *opened; // the new tab's address, or none
    } cases[] = {
        {"https://a.ever/", "https://a.ever/"},
        {"b.ever", "http://b.ever"},
        {"https://example.com/", nullptr},
        {"http://example.com/wallet", nullptr},
        {"file:///etc/passwd", nullptr},
        {"data:text/html,<script>alert(1)</script>", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.link);
        // Tabs pile up over the cases, so each case is compared with the list just before it.
        // "b.ever", for example, starts with one tab and must end with two, the new one last.
        const QStringList before = tabUrls();
        model()->openLink(QString::fromUtf8(c.link));
        settle();
        QStringList expected = before;
        if (c.opened)
            expected << QString::fromUtf8(c.opened);
        EXPECT_EQ(tabUrls(), expected);
    }

    // Written while the screen is open, so openLink() has to notice the change without being
    // opened again. The c.ever link is one the address bar would open, so the switch alone can be
    // what stops it.
    preferences->setValue(AppSettingsRepository::experimentalBrowserIntegrationKey, false);
    const QStringList before = tabUrls();
    model()->openLink(QStringLiteral("https://c.ever/"));
    settle();
    EXPECT_EQ(tabUrls(), before) << "a link opens nothing while the browser is switched off";
}

TEST_F(BrowserScreenTest, TheHistoryPopupGroupsByDayDeletesRowsAndClearsEverything)
{
    const QDateTime today(QDate::currentDate(), QTime(14, 5));
    const QDateTime yesterday = today.addDays(-1);
    // The visits are stored neither newest first nor oldest first, so the order checked below must
    // come from their times: 14:05 today, 13:05 today, then yesterday.
    const BrowserHistoryItem older = visit("https://old.ever/one", today.addSecs(-3600));
    const BrowserHistoryItem newer = visit("https://new.ever/two", today);
    const BrowserHistoryItem past = visit("https://past.ever/", yesterday);
    load();
    open();
    // A filter that hides everything is set beforehand; if opening the popup did not reset it, the
    // rows below would be missing.
    model()->setHistorySearch(QStringLiteral("nothing matches"));
    ASSERT_TRUE(helper.click(QStringLiteral("browserHistoryButton")));
    settle();
    ASSERT_TRUE(shown(QStringLiteral("browserHistoryPopup")));
    EXPECT_EQ(model()->historySearch(), QString()) << "the history opens unfiltered";

    auto *rows = qobject_cast<BrowserHistoryListModel *>(model()->history());
    ASSERT_NE(rows, nullptr);
    // The expected date rows are formatted with a skeleton and not written out, since the dates
    // depend on the day the test runs.
    const DateFormatter day(DateFormatter::Kind::Skeleton, QStringLiteral("yMMMMEEEEd"), QString());
    auto row = [&](int i, int role) { return rows->data(rows->index(i), role).toString(); };
    // Date rows count as rows of the list: today's date, newer, older, yesterday's date, past.
    // Indexes 0 and 3 are therefore dates and the others visits.
    ASSERT_EQ(rows->rowCount(), 5);
    EXPECT_EQ(row(0, BrowserHistoryListModel::DateTextRole), day.format(today));
    EXPECT_EQ(row(1, BrowserHistoryListModel::ItemIdRole), newer.id);
    EXPECT_EQ(row(1, BrowserHistoryListModel::SubtitleRole), QString::fromUtf8("14:05 · https://new.ever/two"));
    EXPECT_EQ(rows->data(rows->index(1), BrowserHistoryListModel::LastInGroupRole).toBool(), false);
    EXPECT_EQ(row(2, BrowserHistoryListModel::ItemIdRole), older.id);
    // Each day's group ends with a marked row: of today's two visits the older one, at index 2,
    // carries the mark and the newer one does not.
    EXPECT_EQ(rows->data(rows->index(2), BrowserHistoryListModel::LastInGroupRole).toBool(), true);
    EXPECT_EQ(row(3, BrowserHistoryListModel::DateTextRole), day.format(yesterday));
    EXPECT_EQ(row(4, BrowserHistoryListModel::ItemIdRole), past.id);
    EXPECT_TRUE(shown(QStringLiteral("browser_history_item_") + newer.id));
    EXPECT_EQ(QmlTestHelper::findBelow(helper.find(QStringLiteral("browser_history_item_") + newer.id),
                                       QStringLiteral("browserHistoryItemTitle"))
                  ->property("text")
                  .toString(),
              "new.ever");
    helper.saveScreenshot(QStringLiteral("browser-history-popup-light"));
    theme->setThemeMode(ThemeMode::Dark);
    settle();
    QTest::qWait(400); // the theme cross-fades in real time
    helper.saveScreenshot(QStringLiteral("browser-history-popup-dark"));
    theme->setThemeMode(ThemeMode::Light);
    settle();

    // The delete button shows while the pointer is over a row; deleting the
    // day's only visit takes its date row too.
    QQuickItem *pastRow = helper.find(QStringLiteral("browser_history_item_") + past.id);
    ASSERT_TRUE(helper.hover(pastRow));
    settle();
    QQuickItem *remove = QmlTestHelper::findBelow(pastRow, QStringLiteral("browserHistoryItemDelete"));
    ASSERT_TRUE(remove && remove->isVisible());
    ASSERT_TRUE(helper.click(remove));
    settle();
    // Two of the five rows go, the visit and yesterday's date, while the store loses a single
    // visit and keeps 2.
    ASSERT_EQ(rows->rowCount(), 3);
    EXPECT_EQ(historyStore->browserHistory().size(), 2);

    // "Clear all" from the header menu: the engine's data and the visits go,
    // the popup stays and says so.
    ASSERT_TRUE(helper.click(QStringLiteral("browserHistoryMenuButtonInk")));
    settle();
    QQuickItem *menu = helper.find(QStringLiteral("browserHistoryMenu"));
    ASSERT_NE(menu, nullptr);
    // The menu's entries share one object name, so the title is checked before the click to be
    // sure this is "Clear all".
    QQuickItem *clear = QmlTestHelper::findBelow(menu, QStringLiteral("contextMenuItem"));
    ASSERT_NE(clear, nullptr);
    EXPECT_EQ(clear->property("data_").toMap().value("title").toString(), "Clear all");
    ASSERT_TRUE(helper.click(clear));
    settle();
    EXPECT_EQ(helper.find(QStringLiteral("browserHistoryMenu")), nullptr);
    EXPECT_EQ(siteData->cookiesCleared, 1);
    EXPECT_EQ(siteData->cacheCleared, 1);
    // Besides clearing the engine's data at once, the tabs are left with a mark to clear the cache
    // again when the next tab comes.
    EXPECT_TRUE(model()->tabs()->clearCacheOnNextTab());
    EXPECT_TRUE(historyStore->browserHistory().isEmpty());
    EXPECT_TRUE(shown(QStringLiteral("browserHistoryPopup")));
    EXPECT_TRUE(shown(QStringLiteral("browserHistoryEmpty")));
    EXPECT_EQ(text(QStringLiteral("browserHistoryEmpty")), "History empty");
}

TEST_F(BrowserScreenTest, AChosenVisitOpensInANewTabOnceAndANarrowWindowPlacesTheMenuAtTheCorner)
{
    const BrowserHistoryItem item = visit("https://docs.ever/guide", now.addSecs(-60));
    load(QSize(740, 700));
    open();
    // The first round opens the tab. In the second the active tab already shows that address, so
    // the list must stay at one entry, unlike a link, which opens a second tab even for an address
    // already open.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(helper.click(QStringLiteral("browserHistoryButton")));
        settle();
        ASSERT_TRUE(helper.click(QStringLiteral("browser_history_item_") + item.id));
        settle();
        EXPECT_EQ(helper.find(QStringLiteral("browserHistoryPopup")), nullptr) << "the popup closed";
        EXPECT_EQ(tabUrls(), QStringList{"https://docs.ever/guide"}) << "the same choice again opens nothing";
    }

    ASSERT_TRUE(helper.click(QStringLiteral("browserHistoryButton")));
    settle();
    QQuickItem *popup = helper.find(QStringLiteral("browserHistoryPopup"));
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(helper.click(QStringLiteral("browserHistoryMenuButtonFullInk")));
    settle();
    QQuickItem *menu = helper.find(QStringLiteral("browserHistoryMenu"));
    ASSERT_NE(menu, nullptr);
    QQuickItem *card = QmlTestHelper::findBelow(menu, QStringLiteral("contextMenuItem"))->parentItem();
    // Climbs from the menu entry to the item directly below the menu, which is the card whose
    // position is measured. Should the climb miss the menu, card ends as null and the ASSERT stops
    // the test.
    while (card && card->parentItem() != menu)
        card = card->parentItem();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->y(), 52);
    // The distance from the card's right edge to the menu's: in a menu 740 wide, the card must end
    // at 732.
    EXPECT_EQ(menu->width() - card->x() - card->width(), 8);
    helper.saveScreenshot(QStringLiteral("browser-history-menu-narrow-light"));
    // A tap outside closes the menu only.
    helper.click(popup);
    settle();
    EXPECT_EQ(helper.find(QStringLiteral("browserHistoryMenu")), nullptr);
    EXPECT_NE(helper.find(QStringLiteral("browserHistoryPopup")), nullptr);
}

TEST_F(BrowserScreenTest, TheScreensMenuOpensTheHistoryAsAPageWithoutClearAll)
{
    const BrowserHistoryItem item = visit("https://docs.ever/guide", now.addSecs(-60));
    load();
    open();
    // Nothing on the screen opens its menu by itself; the screen offers it.
    EXPECT_FALSE(shown(QStringLiteral("browserMenu")));
    // The function is called by its name in QML, which the compiler cannot check; after a rename
    // the call does nothing and the ASSERT below fails.
    QMetaObject::invokeMethod(screen(), "openMenu");
    settle();
    ASSERT_TRUE(shown(QStringLiteral("browserMenu")));
    ASSERT_TRUE(helper.click(QStringLiteral("browserMenuHistory")));
    settle();
    EXPECT_FALSE(shown(QStringLiteral("browserMenu"))) << "the menu closed";
    ASSERT_TRUE(shown(QStringLiteral("browserHistoryPage")));
    // Home, browser and history page: here the history is a route of its own and not a popup over
    // the browser, so choosing a visit has to pop it, back to depth 2.
    EXPECT_EQ(navigator->depth(), 3);
    EXPECT_EQ(helper.find(QStringLiteral("browserHistoryMenuButtonInk")), nullptr);
    ASSERT_TRUE(helper.click(QStringLiteral("browser_history_item_") + item.id));
    settle();
    EXPECT_EQ(navigator->depth(), 2) << "the page closed";
    EXPECT_EQ(tabUrls(), QStringList{"https://docs.ever/guide"});

    // The menu's Close leaves the browser.
    QMetaObject::invokeMethod(screen(), "openMenu");
    settle();
    ASSERT_TRUE(helper.click(QStringLiteral("browserMenuClose")));
    settle();
    EXPECT_EQ(navigator->depth(), 1);
}

} // namespace

// A service the screen looks up whose making fails (a part of the wallet
// layer it is made of is missing) leaves the screen without that service
// instead of breaking off the screen's making inside the engine: the screen
// opens the link it was given, is left, and the window closes cleanly.
TEST_F(BrowserScreenTest, AServiceThatFailsToBeMadeLeavesTheScreenWithoutIt)
{
    // Never made; its type merely gives the error something to name as not registered.
    struct MissingPart {};
    // Always throws, so the null-typed return and the casts at the registrations serve just to
    // satisfy the signatures.
    const auto failing = [](Resolver &) -> std::shared_ptr<void> {
        throw NotRegisteredError(std::type_index(typeid(MissingPart)));
    };
    // Taken out before the loop clears the container, so the rounds with working stores can
    // register the very ones that tabUrls() reads.
    const auto stores = container.resolve<BrowserWalletStores>();
    const struct {
        const char *what;
        bool storesFail, siteDataFails;
    } cases[] = {{"the site data", false, true}, {"the stores", true, false}, {"both", true, true}};
    load();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // By now the previous round's screen has been popped, so nothing on show still depends on
        // the old registrations, and the next screen looks its services up among the new ones.
        container.clear();
        // A lazy registration runs its factory at the first lookup, so the error arises while the
        // screen is being made and not here.
        if (c.storesFail)
            container.registerLazySingleton<BrowserWalletStores>(
                [failing](Resolver &r) { return std::static_pointer_cast<BrowserWalletStores>(failing(r)); });
        else
            container.registerSingleton<BrowserWalletStores>(stores);
        if (c.siteDataFails)
            container.registerLazySingleton<IBrowserSiteData>(
                [failing](Resolver &r) { return std::static_pointer_cast<IBrowserSiteData>(failing(r)); });
        else
            container.registerSingleton<IBrowserSiteData>(siteData);
        // The tab of the "kept" round stays in the store for the later rounds. Those use another
        // host, so contains() cannot mistake the old tab for a new one.
        const QString link = QStringLiteral("https://%1.ever/").arg(c.storesFail ? "memory" : "kept");
        ASSERT_NO_FATAL_FAILURE(open(QVariantMap{{QStringLiteral("link"), link}}));
        ASSERT_NE(model(), nullptr);
        EXPECT_EQ(model()->address(), link);
        EXPECT_EQ(model()->transient(), c.storesFail) << "the tabs are kept only where the stores could be made";
        // Without its stores the screen still opens the link, but in tabs of its own that never
        // reach the fixture's store. So for "the stores" and "both" the link is missing here
        // although address() shows it.
        EXPECT_EQ(tabUrls().contains(link), !c.storesFail);
        navigator->pop();
        settle();
        EXPECT_EQ(navigator->depth(), 1);
    }
}
