/*
 * Opens real tabs in the web engine on pages from a loopback server and checks what the page, the
 * host and the user each get to see. A page calls the provider, the call goes through the tab's
 * view model and channel to the services the fixture holds, and the page writes the outcome into
 * its title. The title reaches the fake host, where the tests wait for it, so it serves as the
 * pages' way to report. The ".ever" names work only because the test program started the name
 * proxy and prepared the engine before any test ran.
 */
#include "BrowserTabTestMain.h"
#include "FakeTabHost.h"
#include "PageServer.h"
#include "SystemHandlers.h"

#include "BrowserTabContext.h"
#include "BrowserTabViewModel.h"
#include "DiContainer.h"
#include "ResolverScope.h"
#include "FakeInpageWallet.h"
#include "RecordingUrlOpener.h"

#include "AppThemeProvider.h"
#include "QmlTestHelper.h"
#include "QtGTestPrinters.h"
#include "ThemeController.h"

#include <JsonContainer.h>
#include <browser/BrowserApprovalsService.h>
#include <browser/SitePermissions.h>
#include <Ed25519.h>
#include <startup/WalletServices.h>

#include <QCryptographicHash>
#include <QPointer>
#include <QProcess>
#include <QQmlContext>
#include <QDesktopServices>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::browser;
using namespace quelt::kestrom;
using namespace std::chrono_literals;

namespace {

// The tab as most tests load it; open() fills in the root's properties. The handler assigns a new
// array through concat, because pushing onto the old one would change it without a change signal.
const char *kTab = R"(
import QtQuick
import Quelt.Features.Browser.Tab
Item {
    id: root
    property QtObject tabHost
    property QtObject tabContext
    property string startUrl
    property var opened: []
    BrowserTabView {
        objectName: "tab"
        anchors.fill: parent
        tabId: "tab-1"
        url: root.startUrl
        host: root.tabHost
        context: root.tabContext
        appLinkHandler: link => root.opened = root.opened.concat([link.toString()])
    }
}
)";

// The peer's own provider client in the page; each page reports in its
// title.
QByteArray peerPage(const QByteArray &script)
{
    // The given script runs after "ever" and "report" exist and may use both. It is a classic
    // script, not a module, so an await has to sit inside an async function.
    return "<html><head><title>loading</title><script src=\"/provider.js\"></script></head><body><script>\n"
           "const { ProviderRpcClient } = requireModule('everscale-inpage-provider/index');\n"
           "const ever = new ProviderRpcClient();\n"
           "const report = text => { document.title = text; };\n"
           + script + "\n</script></body></html>";
}

template <typename T>
T await(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

// Gives each test its own folder, permission store, services, host and page server, so nothing
// granted or recorded in one test is seen by the next.
class BrowserTabWebTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip here leaves SetUp at once and the test body does not run, so the members made
        // below stay null without harm.
        if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            GTEST_SKIP() << "the web view needs a display (run under xvfb-run)";
        // Without the proxy the ".ever" addresses lead nowhere, and failing here is clearer than a
        // title that never comes.
        ASSERT_NE(test::nameProxyPort(), 0) << "the loopback name proxy did not start";
        QCoro::waitFor(store.init());
        // The theme's settings live in the temporary folder and leave the user's own alone.
        preferences = std::make_shared<QSettings>(folder.filePath(QStringLiteral("p.ini")), QSettings::IniFormat);
        theme = std::make_unique<AppThemeProvider>(preferences.get());
        helper = std::make_unique<test::QmlTestHelper>();
        // The provider is set for one QML engine. A test that replaces the helper gets a new
        // engine and has to repeat this call before it loads a view.
        ThemeController::useProvider(helper->engine(), theme.get());
        settings.userAgentHosts = {QStringLiteral("dapp.ever")};
        // The lambda reads the member when it is called, so a test can switch the network after
        // the context has been made.
        settings.isVenom = [this] { return venom; };
    }
    BrowserTabContext &context()
    {
        // Made on first use and kept for the rest of the test, so views opened one after another
        // share one context.
        if (!tabContext)
            tabContext = std::make_unique<BrowserTabContext>(
                BrowserTabContext::Services{approvals, permissions, wallet, scripts, opener}, settings);
        return *tabContext;
    }
    // Loads the wrapper above with the address as its start page and returns its root item;
    // callers assert on it before they go on.
    QQuickItem *open(const QString &url)
    {
        return helper->load(QString::fromUtf8(kTab),
                            {{QStringLiteral("tabHost"), QVariant::fromValue<QObject *>(&host)},
                             {QStringLiteral("tabContext"), QVariant::fromValue<QObject *>(&context())},
                             {QStringLiteral("startUrl"), url}},
                            QSize(800, 600));
    }
    // Looks at the last title the host was given and does not clear it first. A title left by an
    // earlier page would satisfy the wait at once, so tests that open several views clear
    // host.title before each.
    bool titleIs(const QString &title, std::chrono::milliseconds timeout = 20s)
    {
        return test::QmlTestHelper::waitFor([&] { return host.title == title; }, timeout);
    }
    // For reports whose tail can vary: waiting for the prefix alone ends the wait on an error
    // report too, and the test can then print what went wrong instead of timing out.
    bool titleStarts(const QString &prefix, std::chrono::milliseconds timeout = 20s)
    {
        return test::QmlTestHelper::waitFor([&] { return host.title.startsWith(prefix); }, timeout);
    }
    // Looked up anew on each call, since a test may have replaced the helper and with it the view.
    QQuickItem *tab() { return helper->find(QStringLiteral("tab")); }
    BrowserTabViewModel *viewModel() { return qobject_cast<BrowserTabViewModel *>(tab()->property("viewModel").value<QObject *>()); }
    // Navigates the view that is already open; its view model stays, which is what lets a test
    // compare generations before and after.
    void go(const QString &url) { tab()->setProperty("url", url); }

    // Members are destroyed in reverse order, so the order here matters: the helper, declared
    // last, takes the view and its engine down first, while the theme, host, context and services
    // that the view uses still exist. The folder goes last, after the store kept in it.
    QTemporaryDir folder;
    json::JsonContainerStore containers{folder.path()};
    kestrom::BrowserPermissionsStorageService store{containers};
    ValueStream<SeedListDiffChange> seedChanges{SeedListDiffChange{}};
    kestrom::PermissionsService permissions{store, seedChanges};
    kestrom::BrowserApprovalsService approvals;
    test::FakeInpageWallet wallet;
    kestrom::JsService scripts;
    test::RecordingUrlOpener opener;
    BrowserTabContext::Settings settings;
    bool venom = false;
    std::unique_ptr<BrowserTabContext> tabContext;
    test::FakeTabHost host;
    test::PageServer server;
    std::shared_ptr<QSettings> preferences;
    std::unique_ptr<AppThemeProvider> theme;
    std::unique_ptr<test::QmlTestHelper> helper;
};


// As the program's window makes it: the view finds the signed-in scope's
// context itself. The scope keeps it: neither the engine's garbage
// collection nor the engine's end deletes it under the scope.
TEST_F(BrowserTabWebTest, TheContextAViewFindsInItsScopeOutlivesTheViewAndTheEngine)
{
    DiContainer container;
    // Made apart from the fixture's context(), because the container needs shared ownership of it.
    auto shared = std::make_shared<BrowserTabContext>(
        BrowserTabContext::Services{approvals, permissions, wallet, scripts, opener}, settings);
    container.registerSingleton<BrowserTabContext>(shared);
    // Has to come before the load: the view below is given no context and looks for it in the
    // scope while it is being made.
    ResolverScope::provide(helper->engine().rootContext(), container);
    // A QPointer turns null when its object is deleted, so a deletion by the engine can be seen
    // without touching freed memory.
    QPointer<BrowserTabContext> watched = shared.get();
    QQuickItem *root = helper->load(QStringLiteral(R"(
import QtQuick
import Quelt.Features.Browser.Tab
Item {
    property QtObject tabHost
    BrowserTabView { objectName: "tab"; anchors.fill: parent; tabId: "tab-3"; host: parent.tabHost }
}
)"),
                                    {{QStringLiteral("tabHost"), QVariant::fromValue<QObject *>(&host)}}, QSize(800, 600));
    ASSERT_TRUE(root);
    ASSERT_EQ(tab()->property("context").value<QObject *>(), shared.get());
    // A QML engine may take ownership of an object without a parent that reaches its scripts. Its
    // collector then deletes with deleteLater, so the deferred deletes have to be sent before the
    // check means anything.
    helper->engine().collectGarbage();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(watched.isNull()) << "the engine's garbage collection deleted the scope's context";
    // Ends the engine, the other moment at which it deletes objects it owns.
    helper.reset();
    EXPECT_FALSE(watched.isNull()) << "the engine deleted the scope's context at its end";
}

} // namespace

TEST_F(BrowserTabWebTest, ADappFindsTheProviderAndItsCallsReachTheTabsProvider)
{
    // The inner try keeps the expected refusal apart from a failure of the earlier calls. The
    // address has its full 64 digits and no permission was stored, so the refusal is about the
    // permission.
    server.page(QStringLiteral("peer.html"), peerPage(R"(
(async () => {
  const out = [];
  try {
    await ever.ensureInitialized();
    out.push('provider=' + await ever.hasProvider());
    const state = await ever.getProviderState();
    out.push('network=' + state.networkId);
    try {
      await ever.getFullContractState({ address: '0:' + '0'.repeat(64) });
      out.push('answered');
    } catch (e) {
      out.push('refused=' + e.message);
    }
  } catch (e) {
    out.push('error=' + e.message);
  }
  report('done;' + out.join(';'));
})();
)"));
    ASSERT_TRUE(open(server.everUrl(QStringLiteral("dapp"), QStringLiteral("peer.html"))));
    ASSERT_TRUE(titleStarts(QStringLiteral("done;"))) << host.title.toStdString();
    // One title covers three things: the provider was there, a call was answered, and a refused
    // call rejected in the page with its message intact.
    EXPECT_EQ(host.title, QStringLiteral("done;provider=true;network=42;refused=Permissions Not Granted"));
    // The tab's address and load state reached the tabs logic.
    ASSERT_FALSE(host.urls.isEmpty());
    EXPECT_EQ(host.urls.last(), QUrl(server.everUrl(QStringLiteral("dapp"), QStringLiteral("peer.html"))));
    EXPECT_EQ(host.navigationTab, QStringLiteral("tab-1"));
}

TEST_F(BrowserTabWebTest, APageThatLeavesTakesItsApprovalsAndAnswersWithItAndFramesNeverGetTheProvider)
{
    // The title is set before the request is made, since the request stays open and its promise
    // cannot be relied on to report anything.
    server.page(QStringLiteral("ask.html"), peerPage(R"(
ever.ensureInitialized().then(() => {
  report('asked');
  return ever.requestPermissions({ permissions: ['basic'] });
}).then(() => report('answered'), e => report('failed:' + e.message));
)"));
    server.page(QStringLiteral("other.html"), peerPage(R"(
ever.ensureInitialized().then(() => ever.getProviderState())
  .then(state => report('other;network=' + state.networkId), e => report('other;error=' + e.message));
)"));
    std::vector<ApprovalRequest> heard;
    // Keeps a copy of the request and completes nothing, so the page is still waiting when it is
    // sent away.
    approvals.listen([&heard](ApprovalRequest &request) { heard.push_back(request); });
    ASSERT_TRUE(open(server.everUrl(QStringLiteral("dapp"), QStringLiteral("ask.html"))));
    ASSERT_TRUE(titleIs(QStringLiteral("asked")));
    // The title and the request reach the test by different ways, so seeing "asked" does not mean
    // the request has been heard yet.
    ASSERT_TRUE(test::QmlTestHelper::waitFor([&] { return heard.size() == 1; }, 20s));
    // Refers into the vector; another request pushed onto it could move the elements and leave
    // this dangling. The copied completer shares its state with the original, which is how the
    // withdrawal shows further down.
    const auto &asked = std::get<ApprovalRequestPermissions>(heard.front());
    EXPECT_EQ(asked.origin, QStringLiteral("http://dapp.ever:%1").arg(server.port()));
    EXPECT_FALSE(asked.completer.isCompleted());

    // Attached before the navigation, so that a late answer to the old page's request would be
    // counted as well.
    QSignalSpy replies(viewModel()->channel(), SIGNAL(reply(QString)));
    const quint64 before = viewModel()->generation();
    go(server.everUrl(QStringLiteral("other"), QStringLiteral("other.html")));
    ASSERT_TRUE(titleStarts(QStringLiteral("other;"))) << host.title.toStdString();
    // The new page's own call is answered; the request of the page that
    // left was withdrawn and its refusal went to nobody.
    EXPECT_EQ(host.title, QStringLiteral("other;network=42"));
    EXPECT_TRUE(asked.completer.isCompleted());
    // The generation rises when the page is replaced, which tells calls of the old page from those
    // of the new one.
    EXPECT_GT(viewModel()->generation(), before);
    // The one reply is for the new page's getProviderState. A refusal sent out for the old page's
    // requestPermissions would make it two.
    EXPECT_EQ(replies.count(), 1);

    // Frames, of the page's origin or another, find neither the provider nor
    // the channel.
    server.page(QStringLiteral("frames.html"), QByteArray(R"(<html><head><title>frames</title></head><body>
<script>
const seen = [];
window.addEventListener('message', event => {
  seen.push(event.data);
  if (seen.length === 2)
    document.title = 'frames;top=' + typeof window.__ever + ';' + seen.sort().join(',');
});
</script>
<iframe src="/inner.html"></iframe>
<iframe src="http://third.ever:)") + QByteArray::number(server.port()) + R"(/inner.html"></iframe>
</body></html>)");
    // Each frame posts two types to its parent. The && keeps the second from throwing when
    // window.qt is missing; it then reads "undefined" like the first.
    server.page(QStringLiteral("inner.html"), R"(<html><body><script>
parent.postMessage(typeof window.__ever + '/' + typeof (window.qt && window.qt.webChannelTransport), '*');
</script></body></html>)");
    go(server.everUrl(QStringLiteral("dapp"), QStringLiteral("frames.html")));
    ASSERT_TRUE(titleStarts(QStringLiteral("frames;"))) << host.title.toStdString();
    // Both frames have reported by now, and their texts are sorted, so the order in which they
    // load does not matter. "top=object" shows that the provider was in this very page and only
    // the frames went without.
    EXPECT_EQ(host.title, QStringLiteral("frames;top=object;undefined/undefined,undefined/undefined"));
}

TEST_F(BrowserTabWebTest, APagesAppLinksWaitForTheUserAndOnlyMailLeavesTheProgram)
{
    // Covers the schemes the rows use, so that an address passed to the system would be noticed.
    // Its list has to stay empty even for mail, which is to go through the opener given to the
    // context.
    test::SystemHandlers system({QStringLiteral("mailto"), QStringLiteral("quelt"), QStringLiteral("foo"),
                           QStringLiteral("matrix")});
    // The page sends itself to the address by script, or the user clicks a
    // link to it that fills the page; a moment later the page says it is
    // still there.
    server.page(QStringLiteral("go.html"), R"(<html><head><title>go</title></head><body style="margin:0">
<a id="link" style="display:block;position:fixed;left:0;top:0;right:0;bottom:0">go</a>
<script>
const to = decodeURIComponent(location.hash.substring(2));
const byScript = location.hash.substring(1, 2) === 's';
document.getElementById('link').href = to;
document.getElementById('link').addEventListener('click', () => {
  setTimeout(() => { document.title = 'stayed'; }, 300);
});
window.addEventListener('load', () => {
  if (byScript) {
    location.href = to;
    setTimeout(() => { document.title = 'stayed'; }, 300);
  } else {
    document.title = 'ready';
  }
});
</script></body></html>)");
    // "offered" means that the bar asking about an app link shows up, "mailed" that the address
    // reaches the opener. A row with neither expects the navigation to end without effect.
    struct Row {
        const char *to;
        bool byScript;
        bool offered;
        bool mailed;
    };
    // The same address can end differently by script and by click: mailto leaves the program only
    // after a click, whereas the https form of a matrix.to link is offered both ways.
    const Row rows[] = {
        {"https://matrix.to/#/#room:example.org", true, true, false},
        {"https://matrix.to/#/#room:example.org", false, true, false},
        {"matrix:r/room:example.org", false, true, false},
        // The engine itself lets no script start another scheme.
        {"matrix:r/room:example.org", true, false, false},
        {"mailto:someone@example.com", false, false, true},
        {"mailto:someone@example.com", true, false, false},
        {"quelt://sso-callback?loginToken=stolen", false, false, false},
        {"quelt://sso-callback?loginToken=stolen", true, false, false},
        {"foo:bar", false, false, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.to) + (row.byScript ? " by script" : " by a click"));
        // The previous row ended with "stayed", which would satisfy this row's wait before its
        // page had loaded.
        host.title.clear();
        opener.opened.clear();
        // A new engine and view for each row, so neither the bar nor the list of opened links
        // carries over from the row before.
        helper = std::make_unique<test::QmlTestHelper>();
        ThemeController::useProvider(helper->engine(), theme.get());
        // The fragment tells the page what to do: one letter for the way, then the encoded
        // address. A clicked foo:bar gives "#cfoo%3Abar", from which the page takes "c" and
        // decodes the rest. Encoding keeps a "#" inside the address from being mixed up with the
        // fragment's own.
        const QString url = server.everUrl(QStringLiteral("dapp"), QStringLiteral("go.html")) + QLatin1Char('#')
                            + QLatin1Char(row.byScript ? 's' : 'c')
                            + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(row.to)));
        ASSERT_TRUE(open(url));
        if (!row.byScript) {
            ASSERT_TRUE(titleIs(QStringLiteral("ready")));
            // The link covers the whole page, so a click on the web view lands on it. It has to
            // wait for "ready", which the page sets once the link has its address.
            ASSERT_TRUE(helper->click(helper->find(QStringLiteral("browserTabWeb"))));
        }
        // The page says this 300 ms after the attempt, which shows that it was not left and gives
        // the navigation time to be decided before the checks for things that must not have
        // happened.
        ASSERT_TRUE(titleIs(QStringLiteral("stayed"))) << host.title.toStdString();
        QQuickItem *bar = helper->find(QStringLiteral("browserTabAppLinkBar"));
        ASSERT_TRUE(bar);
        EXPECT_EQ(bar->isVisible(), row.offered);
        EXPECT_EQ(opener.opened, row.mailed ? QList<QUrl>{QUrl(QString::fromLatin1(row.to))} : QList<QUrl>{});
        EXPECT_TRUE(system.taken.isEmpty()) << system.taken.value(0).toString().toStdString();
        // An offered link is only shown so far; the handler must not have been called before the
        // user agrees.
        EXPECT_TRUE(helper->rootObject()->property("opened").toStringList().isEmpty());
        if (!row.offered)
            continue;
        // Agreeing hands the link over once, exactly as the page wrote it, and closes the bar.
        ASSERT_TRUE(helper->click(QStringLiteral("browserTabAppLinkOpen")));
        EXPECT_EQ(helper->rootObject()->property("opened").toStringList(), QStringList{QString::fromLatin1(row.to)});
        EXPECT_FALSE(bar->isVisible());
    }
}

TEST_F(BrowserTabWebTest, ASiteThatAsksForCredentialsGetsWhatTheUserTypesEachTime)
{
    ASSERT_TRUE(open(server.everUrl(QStringLiteral("dapp"), QStringLiteral("auth.html"))));
    QQuickItem *sheet = helper->find(QStringLiteral("browserBasicAuthSheet"));
    ASSERT_TRUE(sheet);
    // The page cannot finish loading until the question is answered, so the test waits for the
    // sheet and not for a title.
    ASSERT_TRUE(test::QmlTestHelper::waitFor([&] { return sheet->isVisible(); }, 20s));
    EXPECT_EQ(helper->find(QStringLiteral("browserBasicAuthTitle"))->property("text").toString(),
              QStringLiteral("dapp.ever requires a username and password"));
    // Wrong ones first: the site asks again and the sheet comes back empty.
    ASSERT_TRUE(helper->click(QStringLiteral("browserBasicAuthUsername")));
    helper->typeText(QStringLiteral("alice"));
    // Sent with the password left empty, which the server turns down.
    ASSERT_TRUE(helper->click(QStringLiteral("browserBasicAuthSubmit")));
    // Both conditions are needed: the sheet may still be visible from the first question, so only
    // the second challenge shows that it has been asked again.
    ASSERT_TRUE(test::QmlTestHelper::waitFor([&] { return server.challenges >= 2 && sheet->isVisible(); }, 20s));
    EXPECT_EQ(helper->find(QStringLiteral("browserBasicAuthUsername"))->property("text").toString(), QString());
    ASSERT_TRUE(helper->click(QStringLiteral("browserBasicAuthUsername")));
    helper->typeText(QStringLiteral("alice"));
    ASSERT_TRUE(helper->click(QStringLiteral("browserBasicAuthPassword")));
    helper->typeText(QStringLiteral("s3cret"));
    ASSERT_TRUE(helper->click(QStringLiteral("browserBasicAuthSubmit")));
    // The title comes from the page behind the question, so it appears only when the typed name
    // and password reached the server.
    ASSERT_TRUE(titleIs(QStringLiteral("authorized"))) << host.title.toStdString();
    EXPECT_FALSE(sheet->isVisible());
}

TEST_F(BrowserTabWebTest, TheUserAgentIsChosenByTheTabsHostWhenTheViewIsMade)
{
    server.page(QStringLiteral("ua.html"), "<html><head><title>ua</title></head></html>");
    server.page(QStringLiteral("next.html"), "<html><head><title>next</title></head></html>");
    // dapp.ever is in the fixture's userAgentHosts and gets its text whatever the network;
    // plain.ever is not, so for it the venom flag picks between the other two.
    const struct {
        const char *name;
        bool venom;
        const char *agent;
    } rows[] = {
        {"dapp", false, "PellarWalletBrowser"},
        {"plain", true, "VerizIzivodAzazeza"},
        {"plain", false, "ReruDeridiReroder"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Set before the view is made, because that is when the text is chosen.
        venom = row.venom;
        host.title.clear();
        // The server notes the user agent of its requests; the notes of the previous row would
        // fail this one.
        server.userAgents.clear();
        helper = std::make_unique<test::QmlTestHelper>();
        ThemeController::useProvider(helper->engine(), theme.get());
        ASSERT_TRUE(open(server.everUrl(QString::fromLatin1(row.name), QStringLiteral("ua.html"))));
        ASSERT_TRUE(titleIs(QStringLiteral("ua")));
        // Another host later keeps the text the view was made with.
        go(server.everUrl(QStringLiteral("elsewhere"), QStringLiteral("next.html")));
        ASSERT_TRUE(titleIs(QStringLiteral("next")));
        ASSERT_FALSE(server.userAgents.isEmpty());
        // Covers the requests for both pages. In the first row elsewhere.ever is not a listed
        // host, so choosing again on navigation would show up as "ReruDeridiReroder".
        for (const QString &agent : server.userAgents)
            EXPECT_EQ(agent, QString::fromLatin1(row.agent));
    }
}

TEST_F(BrowserTabWebTest, ASignatureFromTheWalletChecksOutInThePageAndPermissionChangesArrive)
{
    // A fixed seed gives the same keys in each run. The page verifies with the public half.
    const crypto::Ed25519::KeyPair keys = crypto::Ed25519::fromSeed(QByteArray(32, '\x07'));
    const QString publicKey = QString::fromLatin1(keys.publicKey.toHex());
    // Workchain 0 and the number 1 padded to 64 hex digits: "0:000…001".
    const QString address = QStringLiteral("0:%1").arg(1, 64, 16, QLatin1Char('0'));
    const QByteArray data = "sign me";
    const QByteArray hash = QCryptographicHash::hash(data, QCryptographicHash::Sha256);
    // The signature is over the SHA-256 hash, not over the text itself, so the page has to verify
    // against dataHash.
    const QByteArray signature = crypto::Ed25519::sign(keys.seed.view(), hash);
    // The fake wallet hands back this real signature, so the check in the page fails if a digit or
    // an encoding is lost on the way.
    wallet.signedData.dataHash = QString::fromLatin1(hash.toHex());
    wallet.signedData.signature = QString::fromLatin1(signature.toBase64());
    wallet.signedData.signatureHex = QString::fromLatin1(signature.toHex());
    // The port is part of the origin; permissions stored without it would belong to another site.
    const QString origin = QStringLiteral("http://dapp.ever:%1").arg(server.port());
    // Stored before the page opens, with the key the page asks to sign with, so that signData
    // finds an account already granted.
    QCoro::waitFor(store.setPermissions(
        origin, Permissions{true, AccountInteraction{walletcore::Address(address), walletcore::PublicKey(publicKey),
                                                     WalletContractType::everWallet}}));
    // Stands in for the user and answers the signing request at once. Requests of another kind
    // give a null pointer and are left open.
    approvals.listen([](ApprovalRequest &request) {
        if (auto *sign = std::get_if<ApprovalRequestSignData>(&request))
            sign->completer.complete(SignInputAuth{walletcore::keystore::SignInputAuthPassword{QStringLiteral("pw")}});
    });
    // The key is put in front of the script as a constant. The page subscribes before it signs, so
    // the listener is in place when the test changes the permissions later on.
    server.page(QStringLiteral("sign.html"), peerPage(QByteArrayLiteral("const publicKey = '") + publicKey.toLatin1()
                                                      + QByteArrayLiteral("';\n") + R"(
const fromHex = hex => new Uint8Array(hex.match(/../g).map(b => parseInt(b, 16)));
const fromBase64 = text => Uint8Array.from(atob(text), c => c.charCodeAt(0));
(async () => {
  await ever.ensureInitialized();
  // Page scripts can reach the channel directly: none of this is answered
  // and none of it stops the provider.
  const transport = window.qt.webChannelTransport;
  for (const junk of ['not json', '{}', '{"type":6,"object":"kestromWebviewHandler","method":0,"args":[42],"id":900}',
                      JSON.stringify({ type: 6, object: 'kestromWebviewHandler', method: 0, id: 901,
                                       args: ['{"id":"zz","method":"getProviderState"}'] }),
                      JSON.stringify({ type: 6, object: 'kestromWebviewHandler', method: 0, id: 902,
                                       args: ['[' + '['.repeat(5000)] })])
    transport.send(junk);
  const changes = await ever.subscribe('permissionsChanged');
  changes.on('data', event => {
    if (event.permissions.accountInteraction == null)
      report('revoked');
  });
  const signed = await ever.signData({ publicKey, data: btoa('sign me') });
  const ok = nacl.sign.detached.verify(fromHex(signed.dataHash), fromBase64(signed.signature), fromHex(publicKey));
  report('signed=' + ok);
})().catch(e => report('error=' + e.message));
)"));
    // The verification needs nacl.js, which peerPage does not include, so the served text is
    // taken, extended and stored again under the same name.
    server.page(QStringLiteral("sign.html"),
                server.pageText(QStringLiteral("sign.html")).replace("<script src=\"/provider.js\"></script>",
                                                                  "<script src=\"/provider.js\"></script>"
                                                                  "<script src=\"/nacl.js\"></script>"));
    ASSERT_TRUE(open(server.everUrl(QStringLiteral("dapp"), QStringLiteral("sign.html"))));
    // The second wait starts only when the first has run out, so an error report is seen after the
    // first 20 seconds and then printed by the comparison below.
    ASSERT_TRUE(titleStarts(QStringLiteral("signed=")) || titleStarts(QStringLiteral("error="))) << host.title.toStdString();
    EXPECT_EQ(host.title, QStringLiteral("signed=true"));
    // A change of the site's permissions reaches the page as a notification.
    QCoro::waitFor(store.setPermissions(origin, Permissions{true, std::nullopt}));
    // The page reports this only for a change without accountInteraction, so the grant stored at
    // the start cannot cause it.
    EXPECT_TRUE(titleIs(QStringLiteral("revoked"))) << host.title.toStdString();
}

TEST_F(BrowserTabWebTest, ASiteWhoseCertificateDoesNotCheckOutIsNotShown)
{
    // A self-signed certificate for 127.0.0.1, made for this run, on a
    // loopback TLS server of Python's own.
    const QString key = folder.filePath(QStringLiteral("key.pem"));
    const QString certificate = folder.filePath(QStringLiteral("cert.pem"));
    QProcess openssl;
    // With -nodes the key is written without a passphrase, so the server can load it without
    // asking for one.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                   QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-keyout"), key, QStringLiteral("-out"), certificate});
    ASSERT_TRUE(openssl.waitForFinished(60000));
    ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
    QProcess tls;
    // Port 0 lets the system pick a free port. The script prints the number, flushed, once the
    // socket is bound and wrapped for TLS, so reading that line also tells the test that the
    // server is up.
    tls.start(QStringLiteral("/usr/bin/python3"),
              {QStringLiteral("-c"), QStringLiteral(R"(
import http.server, ssl, sys
class H(http.server.BaseHTTPRequestHandler):
    def log_message(self, *a): pass
    def do_GET(self):
        body = b'<html><head><title>shown</title></head></html>'
        self.send_response(200); self.send_header('Content-Type', 'text/html')
        self.send_header('Content-Length', str(len(body))); self.end_headers(); self.wfile.write(body)
server = http.server.HTTPServer(('127.0.0.1', 0), H)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[1], sys.argv[2])
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
)"),
               certificate, key});
    ASSERT_TRUE(tls.waitForReadyRead(20000));
    const int port = tls.readLine().trimmed().toInt();
    ASSERT_GT(port, 0);
    ASSERT_TRUE(open(QStringLiteral("https://127.0.0.1:%1/page.html").arg(port)));
    // The load counts as finished even though the page is refused. Waiting for that keeps the
    // title check below from passing merely because it came too early.
    ASSERT_TRUE(test::QmlTestHelper::waitFor([&] { return host.state == TabLoadState::loaded; }, 20s));
    EXPECT_NE(host.title, QStringLiteral("shown"));
    // The server runs until it is stopped. If an assertion leaves the test earlier, the QProcess
    // destructor kills it instead.
    tls.kill();
    tls.waitForFinished();
}

TEST_F(BrowserTabWebTest, AScreenThatHandsTheTabOverAfterMakingTheViewGetsItLoaded)
{
    // As the browser screen's slot does it: the view is made first, then
    // given its host and the tab record.
    server.page(QStringLiteral("slot.html"), "<html><head><title>in the slot</title></head></html>");
    // The view is made with neither an id nor an address. Both arrive in the tab record after
    // creation, and the host is set first so that it is there when the load begins.
    QQuickItem *root = helper->load(QStringLiteral(R"(
import QtQuick
import Quelt.Features.Browser.Tab
Item {
    id: root
    property QtObject tabHost
    property QtObject tabContext
    property string startUrl
    BrowserTabView { id: view; objectName: "tab"; anchors.fill: parent; context: root.tabContext }
    Component.onCompleted: {
        view.host = root.tabHost
        view.tab = { id: "tab-2", url: root.startUrl, title: "", sortingOrder: 0 }
    }
}
)"),
                                    {{QStringLiteral("tabHost"), QVariant::fromValue<QObject *>(&host)},
                                     {QStringLiteral("tabContext"), QVariant::fromValue<QObject *>(&context())},
                                     {QStringLiteral("startUrl"), server.everUrl(QStringLiteral("dapp"), QStringLiteral("slot.html"))}},
                                    QSize(800, 600));
    ASSERT_TRUE(root);
    ASSERT_TRUE(titleIs(QStringLiteral("in the slot")));
    // This id appears only in the record, so seeing it here shows that the record was taken over
    // and not just its address.
    EXPECT_EQ(host.navigationTab, QStringLiteral("tab-2"));
}
