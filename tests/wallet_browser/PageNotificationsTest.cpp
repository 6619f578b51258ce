// The notifications a tab's page hears: the one call-text builder, checked
// against golden texts and evaluated by Node against a stub that records
// what each function received, and the per-tab listener on a wallet layer
// whose streams the tests drive.
#include "FakeInpageWallet.h"

#include <browser/PageNotifications.h>
#include <browser/PageRecords.h>
#include <browser/SitePermissions.h>

#include "Await.h"

#include <JsonContainer.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quelt::test {
namespace {

using walletcore::Json;
namespace n = kestrom::notifications;

// The number is padded with zeros to 64 hex digits, so 5 becomes "0:", sixty-three zeros and a 5.
// Different small numbers give different well-formed addresses.
QString rawAddress(int n) { return QStringLiteral("0:%1").arg(n, 64, 16, QLatin1Char('0')); }

// A web view that records every script and fails when told to.
struct FakeView {
    std::optional<QUrl> url = QUrl(QStringLiteral("https://a.ever/app?x=1"));
    QStringList scripts;
    bool failing = false;

    // The script is recorded before the failure is thrown, so a failed evaluation still leaves its
    // text in the list and a retry would show as a second entry. The coroutine never suspends, so
    // a call has run to its end when it returns, and tests can read the list without an event
    // loop. The view and the script are parameters because those live in the coroutine's frame.
    static QCoro::Task<void> run(FakeView *view, QString script)
    {
        view->scripts << script;
        if (view->failing)
            throw std::runtime_error("no page");
        co_return;
    }
    // Both functions keep a pointer to this view, so a view must outlive the listener that holds
    // its controller; the tests declare the view first. The url is read afresh on each call, so
    // changing or clearing it affects the next notification.
    PageController controller()
    {
        return PageController{[this] { return url; }, [this](QString script) { return run(this, std::move(script)); }};
    }
};

// Wraps JSON text the way the page gets it: the text becomes a JSON string and is dumped again, so
// {"a":1} is passed as "{\"a\":1}". The text is not parsed or reformatted, so callers must give
// compact JSON with its keys in the order the code writes them. Both placeholders are filled in
// one pass, so a percent sign in the payload is left alone.
QString call(const char *event, const QString &json)
{
    return QStringLiteral("window.__providerNotifications.%1(%2)")
        .arg(QLatin1String(event), QString::fromStdString(Json(json.toStdString()).dump()));
}

TEST(PageNotificationCallTexts, EveryTextReachesThePageUnchanged)
{
    struct Case {
        const char *name;
        QString event;
        // Without a payload the call passes a bare {} and not a string. A null golden text means
        // the row is compared by other means further down.
        std::optional<Json> payload;
        const char *golden;
    };
    // Holds what can break a script literal: both quotes, a backslash, line ends, a control
    // character and text outside ASCII. U+2028 and U+2029 matter because JSON lets them stand raw
    // in a string, while older JavaScript takes them for line ends.
    const QString awkward = QStringLiteral("it's \\ a \"net\"\nwith\r\ttabs \u2028 and \u2029 and \u0001 and \u00e9\u4e2d");
    const Case cases[] = {
        {"logged out", QStringLiteral("loggedOut"), std::nullopt, "window.__providerNotifications.loggedOut({})"},
        {"plain network", QStringLiteral("networkChanged"), n::networkChanged(QStringLiteral("Mainnet"), 42),
         R"(window.__providerNotifications.networkChanged("{\"selectedConnection\":\"Mainnet\",\"networkId\":42}"))"},
        {"awkward network name", QStringLiteral("networkChanged"), n::networkChanged(awkward, -7), nullptr},
        {"no permissions", QStringLiteral("permissionsChanged"), n::permissionsChanged(std::nullopt),
         R"(window.__providerNotifications.permissionsChanged("{\"permissions\":{\"basic\":null,\"accountInteraction\":null}}"))"},
        {"an older permission name", QStringLiteral("permissionsChanged"),
         Json{{"permissions", Json{{"tonClient", true}, {"accountInteraction", nullptr}}}},
         R"(window.__providerNotifications.permissionsChanged("{\"permissions\":{\"basic\":true,\"accountInteraction\":null}}"))"},
    };
    QJsonArray texts;
    // Runs parallel to the cases: the check of Node's answers pairs text, expectation and case by
    // index alone.
    std::vector<std::optional<std::string>> expected;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = n::callText(c.event, c.payload);
        if (c.golden) {
            EXPECT_EQ(text, QString::fromUtf8(c.golden));
        }
        // One line of script, whatever the payload holds.
        EXPECT_FALSE(text.contains(QLatin1Char('\n')) || text.contains(QChar(0x2028)) || text.contains(QChar(0x2029)));
        texts.append(text);
        std::optional<std::string> payloadText;
        if (c.payload) {
            std::string dumped = c.payload->dump();
            if (c.event == QLatin1String("permissionsChanged")) {
                // The builder tells the page "basic" where the payload says "tonClient", so the
                // expected text gets the same change. The 9 is the length of "tonClient", and the
                // loop ends because "basic" does not contain the searched word.
                for (std::size_t at = dumped.find("tonClient"); at != std::string::npos; at = dumped.find("tonClient"))
                    dumped.replace(at, 9, "basic");
            }
            payloadText = dumped;
        }
        // Pushed for a missing payload too, otherwise the later rows would be compared with the
        // wrong case.
        expected.push_back(payloadText);
    }
    // The awkward name is escaped twice: its newline is \n in the inner JSON and \\n in the
    // script. The two separators come out of both dumps raw, so the expected text swaps them for
    // their six-character escapes last, which JavaScript turns back into the one character.
    EXPECT_EQ(n::callText(QStringLiteral("networkChanged"), n::networkChanged(awkward, -7)),
              call("networkChanged", QString::fromStdString(n::networkChanged(awkward, -7).dump()))
                  .replace(QChar(0x2028), QStringLiteral("\\u2028"))
                  .replace(QChar(0x2029), QStringLiteral("\\u2029")));

    // Node runs each text against a notification object that records the
    // argument it was given.
    QTemporaryDir dir;
    const QString input = dir.filePath(QStringLiteral("calls.json"));
    QFile file(input);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(QJsonObject{{"calls", texts}}).toJson());
    // Closing flushes the buffered text to disk; Node is started only afterwards and so reads the
    // whole file.
    file.close();
    QProcess node;
    node.start(QStringLiteral("node"), {QStringLiteral(QUELT_PROVIDER_PEER "/eval-notifications.js"), input});
    // Waits up to a minute. The result is also false when Node could not be started, and then
    // there is no output worth reading.
    ASSERT_TRUE(node.waitForFinished(60000));
    ASSERT_EQ(node.exitCode(), 0) << node.readAllStandardError().toStdString();
    const Json results = Json::parse(node.readAllStandardOutput().toStdString()).at("results");
    // The loop below indexes the expectations and the cases by the position of a result, so the
    // counts must agree first.
    ASSERT_EQ(results.size(), expected.size());
    for (std::size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(results[i].at("name").get<std::string>(), cases[i].event.toStdString());
        // A payload must arrive as a string holding exactly the dumped JSON, not as an object;
        // only a call without payload receives an object, the empty one.
        if (expected[i]) {
            ASSERT_TRUE(results[i].at("arg").is_string()) << results[i].dump();
            EXPECT_EQ(results[i].at("arg").get<std::string>(), *expected[i]);
        } else {
            EXPECT_EQ(results[i].at("arg"), Json::object());
        }
    }
}

// Whole dumps are compared, so the order of the keys counts as well as the values. Balance and
// logical times are strings, genUtime is a number, and an unset hash or code hash is written as
// null, not left out.
TEST(PageNotificationCallTexts, ContractPayloadsCarryThePageRecordsInOrder)
{
    walletcore::ContractStateChangedEvent changed;
    changed.address = walletcore::Address(rawAddress(5));
    changed.state.balance = walletcore::BigInt(77);
    changed.state.genTimings = {{}, QStringLiteral("100"), 1700000000};
    changed.state.lastTransactionId = walletcore::LastTransactionId{{}, true, QStringLiteral("99"), std::nullopt};
    changed.state.isDeployed = true;
    EXPECT_EQ(n::contractStateChanged(changed).dump(),
              R"({"address":")" + rawAddress(5).toStdString() +
                  R"(","state":{"balance":"77","genTimings":{"genLt":"100","genUtime":1700000000},)"
                  R"("lastTransactionId":{"isExact":true,"lt":"99","hash":null},"isDeployed":true,"codeHash":null}})");
    walletcore::ContractFoundTransactionEvent found;
    found.address = changed.address;
    found.info = {{}, QStringLiteral("1"), QStringLiteral("2"), walletcore::TransactionsBatchType::newTransactions};
    EXPECT_EQ(n::transactionsFound(found).dump(), R"({"address":")" + rawAddress(5).toStdString() +
                                                      R"(","transactions":[],"info":{"minLt":"1","maxLt":"2","batchType":"new"}})");
}

// Each member is handed to one declared after it, the folder to the containers, those to the
// store, the store to the permissions, so the order of declaration must stay.
class BrowserViewEventsListenerTest : public ::testing::Test {
protected:
    QTemporaryDir folder;
    json::JsonContainerStore containers{folder.path()};
    BrowserPermissionsStorageService store{containers};
    ValueStream<SeedListDiffChange> seedChanges{SeedListDiffChange{}};
    PermissionsService permissions{store, seedChanges};
    FakeInpageWallet wallet;
    FakeView view;

    void SetUp() override
    {
        await(store.init());
        // Gives the wallet a current strategy before any listener starts; the tests count on a
        // networkChanged as soon as a view is attached.
        wallet.strategies.add(wallet.strategy);
    }
    GenericContractSubscriptionItem item(const char *tab, const char *origin, int address)
    {
        return {QString::fromLatin1(tab), walletcore::Address(rawAddress(address)), nullptr, QString::fromLatin1(origin),
                walletcore::ContractUpdatesSubscription{true, true}};
    }
    // The balance repeats the address number, so a recorded payload shows which contract it was
    // made for.
    walletcore::ContractStateChangedEvent stateOf(int address)
    {
        walletcore::ContractStateChangedEvent event;
        event.address = walletcore::Address(rawAddress(address));
        event.state.balance = walletcore::BigInt(address);
        return event;
    }
};

TEST_F(BrowserViewEventsListenerTest, ANewViewHearsTheNetworkAndItsPermissionsAtOnce)
{
    BrowserViewEventsListenerCubit listener(wallet, permissions, QStringLiteral("tab-1"));
    EXPECT_EQ(BrowserViewEventsListenerCubit::state(), QStringLiteral("BrowserViewEventsListenerState.empty()"));
    listener.initControllerAndListeners(view.controller());
    const QString noPermissions = call("permissionsChanged", R"({"permissions":{"basic":null,"accountInteraction":null}})");
    // The whole list is compared: network first, then permissions, and any further call at attach
    // time fails the test.
    EXPECT_EQ(view.scripts,
              (QStringList{call("networkChanged", R"({"selectedConnection":"Mainnet JRPC","networkId":42})"),
                           noPermissions}));

    // Any site's change re-tells this page its own (still absent) grant.
    view.scripts.clear();
    await(store.setPermissions(QStringLiteral("https://other.ever"), Permissions{true, std::nullopt}));
    EXPECT_EQ(view.scripts, QStringList{noPermissions});
    view.scripts.clear();
    await(store.setPermissions(QStringLiteral("https://a.ever"), Permissions{true, std::nullopt}));
    EXPECT_EQ(view.scripts,
              QStringList{call("permissionsChanged", R"({"permissions":{"basic":true,"accountInteraction":null}})")});

    // Another network: its name and id.
    view.scripts.clear();
    // Name and id are set before the strategy is added, because the listener reads them while it
    // handles that event.
    wallet.name = QStringLiteral("Testnet");
    wallet.currentNetworkId = 7;
    wallet.strategies.add(std::make_shared<TransportStrategy>());
    EXPECT_EQ(view.scripts, QStringList{call("networkChanged", R"({"selectedConnection":"Testnet","networkId":7})")});

    // A view without a page is told the empty grant; a failed evaluation
    // is not retried and the next change is sent again.
    view.scripts.clear();
    // The url stays absent to the end of this test. The permissions text depends on it, the
    // network text does not, as the next expectation shows.
    view.url.reset();
    view.failing = true;
    await(store.setPermissions(QStringLiteral("https://a.ever"), Permissions{false, std::nullopt}));
    view.failing = false;
    wallet.strategies.add(wallet.strategy);
    EXPECT_EQ(view.scripts, (QStringList{noPermissions, call("networkChanged", R"({"selectedConnection":"Testnet","networkId":7})")}));

    // A disposed transport fails that one notification only.
    view.scripts.clear();
    wallet.disposed = true;
    wallet.strategies.add(wallet.strategy);
    EXPECT_TRUE(view.scripts.isEmpty());
}

TEST_F(BrowserViewEventsListenerTest, RemovingTheLastSeedLogsEveryTabOut)
{
    FakeView second;
    BrowserViewEventsListenerCubit one(wallet, permissions, QStringLiteral("tab-1"));
    BrowserViewEventsListenerCubit two(wallet, permissions, QStringLiteral("tab-2"));
    one.initControllerAndListeners(view.controller());
    two.initControllerAndListeners(second.controller());
    // Drops the calls made on attaching, so the lists below hold only what the seed stream causes.
    view.scripts.clear();
    second.scripts.clear();
    wallet.seeds.add(true);
    EXPECT_TRUE(view.scripts.isEmpty());
    wallet.seeds.add(false);
    const QStringList loggedOut{QStringLiteral("window.__providerNotifications.loggedOut({})")};
    EXPECT_EQ(view.scripts, loggedOut);
    EXPECT_EQ(second.scripts, loggedOut);
    // Not known yet is not "no seeds".
    view.scripts.clear();
    wallet.seeds.add(std::nullopt);
    EXPECT_TRUE(view.scripts.isEmpty());

    // A view made while the wallet has no seeds hears it at once.
    FakeView third;
    BrowserViewEventsListenerCubit three(wallet, permissions, QStringLiteral("tab-3"));
    // Added after the listener is built but before it has a view, so the logout can only reach the
    // third view through the attaching below.
    wallet.seeds.add(false);
    three.initControllerAndListeners(third.controller());
    // Looks for the one text and not for the whole list, since attaching also tells the network
    // and the permissions.
    EXPECT_TRUE(third.scripts.contains(loggedOut.front()));
}

TEST_F(BrowserViewEventsListenerTest, ContractEventsReachOnlyThePageThatSubscribedInThisTab)
{
    // The view is at a.ever in tab-1. Contract 5 matches both, 6 has the right tab but another
    // origin, and 7 the right origin but another tab.
    wallet.items = {item("tab-1", "https://a.ever", 5), item("tab-1", "https://b.ever", 6),
                    item("tab-2", "https://a.ever", 7)};
    BrowserViewEventsListenerCubit listener(wallet, permissions, QStringLiteral("tab-1"));
    listener.initControllerAndListeners(view.controller());
    view.scripts.clear();

    // This tab's earlier origin, and another tab's contract: nothing.
    wallet.publishState(QStringLiteral("tab-1"), stateOf(6));
    // Here the event carries this tab's id although only tab-2 follows contract 7, so the tab id
    // of an event is not enough to let it through.
    wallet.publishState(QStringLiteral("tab-1"), stateOf(7));
    walletcore::ContractFoundTransactionEvent elsewhere;
    elsewhere.address = walletcore::Address(rawAddress(7));
    wallet.publishTransactions(QStringLiteral("tab-2"), elsewhere);
    EXPECT_TRUE(view.scripts.isEmpty());

    wallet.publishState(QStringLiteral("tab-1"), stateOf(5));
    walletcore::ContractFoundTransactionEvent found;
    found.address = walletcore::Address(rawAddress(5));
    found.info = {{}, QStringLiteral("1"), QStringLiteral("2"), walletcore::TransactionsBatchType::oldTransactions};
    wallet.publishTransactions(QStringLiteral("tab-1"), found);
    // Stops the test when a call is missing, because the next lines index the list.
    ASSERT_EQ(view.scripts.size(), 2);
    EXPECT_EQ(view.scripts[0], call("contractStateChanged", QString::fromStdString(n::contractStateChanged(stateOf(5)).dump())));
    EXPECT_EQ(view.scripts[1], call("transactionsFound", QString::fromStdString(n::transactionsFound(found).dump())));

    // Once closed, nothing more; every listener is gone.
    listener.close();
    view.scripts.clear();
    wallet.publishState(QStringLiteral("tab-1"), stateOf(5));
    wallet.seeds.add(false);
    wallet.strategies.add(wallet.strategy);
    await(store.setPermissions(QStringLiteral("https://a.ever"), Permissions{true, std::nullopt}));
    EXPECT_TRUE(view.scripts.isEmpty());
    // Silence alone could come from ignored events; the empty lists show that closing took the
    // callbacks out of the wallet layer, so none is left to call a destroyed listener.
    EXPECT_TRUE(wallet.stateListeners.empty());
    EXPECT_TRUE(wallet.transactionListeners.empty());
}

} // namespace
} // namespace quelt::test
