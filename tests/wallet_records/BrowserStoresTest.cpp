// The browser's stores on real containers in a temporary folder: tabs and
// the active tab, the capped history, per-origin permissions, and entries
// that cannot be read.
#include <BrowserStores.h>

#include "Await.h"

#include <JsonContainer.h>

#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace quelt::kestrom {
namespace {

using quelt::test::await;

QString rawAddress(int n) { return QStringLiteral("0:%1").arg(n, 64, 16, QLatin1Char('0')); }

BrowserTab tab(const char *id)
{
    return BrowserTab{QString::fromLatin1(id), QStringLiteral("https://%1.example.invalid/").arg(QLatin1String(id)),
                      QStringLiteral("Tab %1").arg(QLatin1String(id)), 1};
}

BrowserHistoryItem visit(int n)
{
    // A fixed start in UTC keeps visits equal between calls and machines. Visit n lies n minutes
    // after it, so a higher number is a newer visit.
    const QDateTime base(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    return BrowserHistoryItem{QString::number(n), QStringLiteral("Page %1").arg(n),
                              QStringLiteral("https://example.invalid/%1").arg(n), base.addSecs(n * 60)};
}

// Permissions bound to one account, with the key text following its number. Pass nullopt to leave
// the basic permission unset, which is not the same as false.
Permissions bound(int account, std::optional<bool> basic = true)
{
    return Permissions{basic, AccountInteraction{walletcore::Address(rawAddress(account)),
                                                 walletcore::PublicKey(QStringLiteral("ab%1").arg(account)),
                                                 WalletContractType::walletV5R1}};
}

class BrowserStoresTest : public ::testing::Test {
protected:
    // Declared before the containers, so the folder is removed only after they are gone.
    QTemporaryDir folder;
    std::unique_ptr<json::JsonContainerStore> containers = std::make_unique<json::JsonContainerStore>(folder.path());

    // Stands for closing and reopening the program. Services built on the old containers refer to
    // a destroyed object afterwards, so build new ones.
    void restart()
    {
        // The new store is created before the assignment destroys the old one. Without this flush
        // it could open the folder before the last writes are there.
        containers->flushAll();
        containers = std::make_unique<json::JsonContainerStore>(folder.path());
    }
};

TEST_F(BrowserStoresTest, ActiveTabFollowsTheTabsThatExist)
{
    BrowserTabsStorageService tabs(*containers);
    await(tabs.init());
    // With nothing stored there is no active id at all, unlike after clearBrowserTabs, which
    // leaves "-1".
    EXPECT_EQ(tabs.activeTabId(), std::nullopt);

    await(tabs.addBrowserTab(tab("a")));
    await(tabs.addBrowserTab(tab("b")));
    // Adding a tab makes it the active one.
    EXPECT_EQ(tabs.activeTabId(), QStringLiteral("b"));
    await(tabs.saveBrowserActiveTabId(QStringLiteral("gone")));
    EXPECT_EQ(tabs.activeTabId(), QStringLiteral("a")) << "an unknown id stores the first tab's";

    // Already active: nothing is written, even once its tab is gone.
    await(tabs.removeBrowserTab(QStringLiteral("a")));
    // Only "b" is left now. If this call looked the id up, it would fall back to "b", and so it
    // would if the removal had changed the active id.
    await(tabs.saveBrowserActiveTabId(QStringLiteral("a")));
    EXPECT_EQ(tabs.activeTabId(), QStringLiteral("a"));

    BrowserTab renamed = tab("b");
    renamed.title = QStringLiteral("Renamed");
    await(tabs.addBrowserTab(tab("c")));
    // A tab with a known id is replaced where it stands, so "b" stays first. The next call has an
    // unknown id, and its tab goes to the end.
    await(tabs.setBrowserTab(renamed));
    await(tabs.setBrowserTab(tab("d")));
    EXPECT_EQ(tabs.browserTabs(), (QList<BrowserTab>{renamed, tab("c"), tab("d")}));

    restart();
    BrowserTabsStorageService reopened(*containers);
    await(reopened.init());
    EXPECT_EQ(reopened.browserTabs(), (QList<BrowserTab>{renamed, tab("c"), tab("d")}));
    // Adding "c" made it active, while setBrowserTab appended "d" without touching the active id.
    EXPECT_EQ(reopened.activeTabId(), QStringLiteral("c"));
    await(reopened.clearBrowserTabs());
    EXPECT_TRUE(reopened.browserTabs().isEmpty());
    EXPECT_EQ(reopened.activeTabId(), QStringLiteral("-1"));
}

TEST_F(BrowserStoresTest, HistoryKeepsTheFiftyNewestVisits)
{
    BrowserHistoryStorageService history(*containers);
    await(history.init());
    // Visits arrive out of order; the oldest is number 1.
    for (int n = 50; n >= 1; --n)
        history.addBrowserHistoryItem(visit(n));
    // Exactly 50 visits still fit, and the next one is the first to push another out.
    ASSERT_EQ(history.browserHistory().size(), 50);
    history.addBrowserHistoryItem(visit(51));
    const auto items = history.browserHistory();
    ASSERT_EQ(items.size(), 50);
    EXPECT_EQ(items.first(), visit(51));
    // The time of the visit decides, not the order of arrival: visit 1 came just before 51 and is
    // still the one to go, while visit 50 arrived first and stays.
    EXPECT_EQ(items.last(), visit(2)) << "the oldest visit was dropped";

    // 50 visits less this one leave the 49 found after the restart, so removals reach the disk
    // too.
    history.removeBrowserHistoryItem(QStringLiteral("30"));
    restart();
    BrowserHistoryStorageService reopened(*containers);
    await(reopened.init());
    EXPECT_EQ(reopened.browserHistory().size(), 49);
    EXPECT_EQ(reopened.browserHistory().first(), visit(51));

    // A huge title and URL are kept as they are.
    BrowserHistoryItem long_ = visit(60);
    // Number 60 is newer than all the stored visits, so it is expected at the front.
    long_.title = QString(100000, QLatin1Char('t'));
    long_.url += QString(100000, QLatin1Char('u'));
    reopened.addBrowserHistoryItem(long_);
    EXPECT_EQ(reopened.browserHistory().first(), long_);
}

TEST_F(BrowserStoresTest, PermissionsPerOriginAndPerAccount)
{
    BrowserPermissionsStorageService store(*containers);
    await(store.init());
    await(store.setPermissions(QStringLiteral("https://a.invalid"), bound(1)));
    await(store.setPermissions(QStringLiteral("https://b.invalid"), bound(1, std::nullopt)));
    await(store.setPermissions(QStringLiteral("https://c.invalid"), bound(2)));
    // With neither part set, the stored entry has no fields, as the raw container shows.
    await(store.setPermissions(QStringLiteral("https://d.invalid"), Permissions{}));
    EXPECT_TRUE(containers->open(QStringLiteral("browser_permissions"))
                    .read(QStringLiteral("https://d.invalid"))
                    .toObject()
                    .isEmpty());

    // Goes through the origins and takes away the binding to this account, but keeps the entries
    // and their basic permission. So "a" is left with true, "b" with nothing set, and "c", bound
    // to account 2, is unchanged.
    store.deletePermissionsForAccount(walletcore::Address(rawAddress(1)));
    EXPECT_EQ(store.permissions().value(QStringLiteral("https://a.invalid")), (Permissions{true, std::nullopt}));
    EXPECT_EQ(store.permissions().value(QStringLiteral("https://b.invalid")), Permissions{});
    EXPECT_EQ(store.permissions().value(QStringLiteral("https://c.invalid")), bound(2));

    // Deleting by origin removes the whole entry, so its key is gone as well.
    store.deletePermissionsForOrigin(QStringLiteral("https://c.invalid"));
    EXPECT_FALSE(store.permissions().contains(QStringLiteral("https://c.invalid")));
}

TEST_F(BrowserStoresTest, UnreadableEntriesAreSkippedAndTheRestLoads)
{
    // Starts from a valid entry and changes only the contract type, so nothing else can be the
    // reason it is skipped.
    QJsonObject unknownType = bound(3).toJson();
    QJsonObject account = unknownType[QStringLiteral("accountInteraction")].toObject();
    account[QStringLiteral("contractType")] = QStringLiteral("WalletV9");
    // toObject() gave a copy, so the changed account has to be put back into the entry.
    unknownType[QStringLiteral("accountInteraction")] = account;
    json::JsonContainer &permissions = containers->open(QStringLiteral("browser_permissions"));
    permissions.write(QStringLiteral("https://bad.invalid"), unknownType);
    permissions.write(QStringLiteral("https://junk.invalid"), QStringLiteral("junk"));
    permissions.write(QStringLiteral("https://good.invalid"), bound(4).toJson());
    // One good visit, one with nothing but an id, and one complete but for a time that is no date.
    // The bad ones must drop out of the list without taking the good one along.
    containers->open(QStringLiteral("browser_history"))
        .write(QStringLiteral("browser_history_key"),
               QJsonArray{visit(1).toJson(), QJsonObject{{QStringLiteral("id"), QStringLiteral("x")}},
                          QJsonObject{{QStringLiteral("id"), QStringLiteral("y")},
                                      {QStringLiteral("title"), QStringLiteral("t")},
                                      {QStringLiteral("url"), QStringLiteral("u")},
                                      {QStringLiteral("visitTime"), QStringLiteral("yesterday")}}});
    // A number and an empty object stand beside the good tab, so elements of the wrong kind are
    // covered as well as incomplete ones.
    containers->open(QStringLiteral("browser_tabs"))
        .write(QStringLiteral("browser_tabs_key"), QJsonArray{tab("a").toJson(), 5, QJsonObject{}});
    // Has the services load these entries from disk, as after a new start of the program.
    restart();

    BrowserPermissionsStorageService store(*containers);
    BrowserHistoryStorageService history(*containers);
    BrowserTabsStorageService tabs(*containers);
    await(store.init());
    await(history.init());
    await(tabs.init());
    EXPECT_EQ(store.permissions().keys(), QStringList{QStringLiteral("https://good.invalid")});
    EXPECT_EQ(history.browserHistory(), QList<BrowserHistoryItem>{visit(1)});
    EXPECT_EQ(tabs.browserTabs(), QList<BrowserTab>{tab("a")});

    // Each type must come back from its own name, so two types sharing a name would fail for one
    // of them. The loop covers the values 0 to 15, and a type numbered higher needs a larger
    // bound.
    for (int i = 0; i < 16; ++i) {
        const auto type = WalletContractType(i);
        EXPECT_EQ(walletContractTypeFromJsonName(jsonName(type)), type);
    }
    // The stored name starts with a capital, unlike the enumerator. The round trip alone would not
    // notice a changed spelling, which would make entries already stored unreadable.
    EXPECT_EQ(jsonName(WalletContractType::multisig2_1), QStringLiteral("Multisig2_1"));
}

} // namespace
} // namespace quelt::kestrom
