// The dApp browser and TON Connect from the program's start. The browser is
// switched on as a user does it (Profile, Early access); a ".ever" site is
// served on this machine and reached through the loopback name proxy the
// program's setting names (E2eMain starts it for every scenario process);
// the site's pages use their own provider client, npm's
// everscale-inpage-provider, and check each of the wallet's answers
// themselves, reporting in their title. TON Connect's other side is a dApp
// made with npm's @tonconnect/sdk over a loopback bridge of the protocol.

#include "AppStartup.h"
#include "IAppSettingsRepository.h"
#include "LinkInbox.h"
#include "LoopbackTonConnectBridge.h"
#include "PageServer.h"
#include "Scenario.h"
#include "TvmNetwork.h"

#include <Clock.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QDateTime>
#include <QCoroTask>
#include <QGuiApplication>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonDocument>
#include <QProcess>
#include <QSettings>

namespace quelt::test {
namespace {

using namespace std::chrono_literals;

// A page of the site: the provider client loaded, `ever` made and `report`
// writing the page's verdict into its title.
QByteArray peerPage(const QByteArray &script)
{
    return "<html><head><title>loading</title><script src=\"/provider.js\"></script></head><body>"
           "<a id=\"next\" href=\"/second.html\">next</a><script>\n"
           "const { ProviderRpcClient } = requireModule('everscale-inpage-provider/index');\n"
           "const ever = new ProviderRpcClient();\n"
           "const report = text => { document.title = text; };\n"
           + script + "\n</script></body></html>";
}

class Browser : public Scenario {
public:
    // Before the fixture: its program reads the presets address when it is
    // made. The wallet's network is the scenario's loopback TVM network.
    static void SetUpTestSuite()
    {
        if (!E2eServer::isTestHomeserver())
            return;
        s_network = new TvmNetwork;
        s_unavailable = s_network->start();
        AppSession::setPreference(QStringLiteral("wallet/presets_base_url"), s_network->presetsBaseUrl());
        AppSession::setPreference(QStringLiteral("wallet/ntp_host"), QStringLiteral("127.0.0.1"));
        // Links go to this process's program only: the default inbox is
        // shared by every program of the user on this computer.
        AppSession::setPreference(AppComposition::inboxNameKey, inbox());
        // TON Connect's bridge, on this machine.
        s_bridge = new LoopbackTonConnectBridge;
        AppSession::setPreference(QStringLiteral("wallet/tonconnect_bridge_url"), s_bridge->endpoint());
    }
    static void TearDownTestSuite()
    {
        delete s_bridge;
        s_bridge = nullptr;
        delete s_network;
        s_network = nullptr;
    }

protected:
    void SetUp() override
    {
        if (!E2eServer::isTestHomeserver())
            GTEST_SKIP() << kWalletNeedsTheExtension;
        ASSERT_TRUE(s_unavailable.isEmpty()) << s_unavailable.toStdString();
        Scenario::SetUp();
        ASSERT_GT(pages.port(), 0);
    }
    TvmNetwork &network() { return *s_network; }
    LoopbackTonConnectBridge &bridge() { return *s_bridge; }

    // The phrase's wallet imported from the wallet tab (drawer, profile,
    // wallet), until its home shows `amount`.
    ::testing::AssertionResult importWallet(const QString &phrase, const QString &amount)
    {
        if (!app.click(app.waitShown(QStringLiteral("chatMainMenu"))))
            return app.failure(QStringLiteral("no menu button"));
        if (!app.click(app.waitShown(QStringLiteral("drawerProfile"))))
            return app.failure(QStringLiteral("no profile entry in the drawer"));
        if (!app.click(app.waitShown(QStringLiteral("profileWallet"))))
            return app.failure(QStringLiteral("no wallet entry on the profile"));
        if (const auto imported = app.importWalletPhrase(phrase, me.password); !imported)
            return imported;
        return app.waitUntil([&] {
            return app.shownItems(QStringLiteral("walletAddPage")).isEmpty()
                   && app.shownTexts(app.find(QStringLiteral("walletEverCoins"))).join(u' ').contains(amount);
        }, QStringLiteral("the home to show ") + amount, 60s);
    }

    // Until the approval sheet titled `title` is open.
    ::testing::AssertionResult sheetOpens(const QString &title)
    {
        return app.waitUntil([&] {
            QQuickItem *sheet = app.find(QStringLiteral("approvalSheet"));
            QQuickItem *shown = app.find(QStringLiteral("sheetTitle"));
            return sheet && app.isOnScreen(sheet) && shown && shown->property("text").toString() == title;
        }, QStringLiteral("the sheet \"%1\"").arg(title));
    }
    // Until no approval sheet is open.
    ::testing::AssertionResult sheetCloses()
    {
        return app.waitUntil([&] { return app.shownItems(QStringLiteral("approvalSheet")).isEmpty(); },
                             QStringLiteral("the sheet to close"));
    }
    // Submit on the open sheet, then the wallet password.
    ::testing::AssertionResult submitWithPassword()
    {
        if (!app.click(app.waitShown(QStringLiteral("submitButton"))))
            return app.failure(QStringLiteral("no Submit on the sheet"));
        QQuickItem *field = app.waitShown(QStringLiteral("walletAuthPasswordField"));
        QQuickItem *ok = app.waitShown(QStringLiteral("walletAuthConfirm"));
        if (!field || !ok || !app.waitUntil([&] { return app.isOnScreen(ok) && ok->isEnabled(); }, "the password sheet in place")
            || !app.click(field))
            return app.failure(QStringLiteral("Submit asked for no password"));
        app.type(me.password);
        if (!app.click(ok))
            return app.failure(QStringLiteral("the password sheet has no Confirm"));
        return sheetCloses();
    }

    QString site(const QString &path) const { return pages.everUrl(QStringLiteral("dapp"), path); }

    // As a user who switched the browser on in Profile, Early access, at an
    // earlier start: the switch's setting.
    static void switchBrowserOn(bool on = true)
    {
        QSettings().setValue(QStringLiteral("experimental_browser_integration"), on);
    }

    // The drawer's browser entry.
    ::testing::AssertionResult openBrowser()
    {
        app.press(Qt::Key_Escape);
        app.press(Qt::Key_Escape);
        if (!app.click(app.waitShown(QStringLiteral("chatMainMenu"))))
            return app.failure(QStringLiteral("no main menu"));
        app.window()->grabWindow();
        if (!app.click(app.waitShown(QStringLiteral("drawerBrowser"))))
            return app.failure(QStringLiteral("no browser entry in the drawer"));
        if (!app.waitShown(QStringLiteral("browserScreen")))
            return app.failure(QStringLiteral("no browser screen"));
        return ::testing::AssertionSuccess();
    }

    // Types the address into the address bar and presses Enter.
    ::testing::AssertionResult go(const QString &address)
    {
        QQuickItem *field = app.waitShown(QStringLiteral("browserAddressField"));
        if (!app.click(field))
            return app.failure(QStringLiteral("no address bar"));
        app.press(Qt::Key_A, Qt::ControlModifier);
        app.type(address);
        app.press(Qt::Key_Return);
        return ::testing::AssertionSuccess();
    }

    // As a second start of the program hands its link to the running one:
    // whether it was taken.
    static QString inbox() { return QStringLiteral("quelt-e2e-inbox-%1").arg(QCoreApplication::applicationPid()); }
    static ::testing::AssertionResult handOverLink(const QString &link)
    {
        const std::optional<QByteArray> answer = QCoro::waitFor(background::LinkInbox::handOver(
            inbox(), background::LinkInbox::linkChannel, link.toUtf8(), Clock::system()));
        if (answer && *answer == QByteArray("taken"))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the running program answered "
                                             << (answer ? answer->toStdString() : std::string("nothing")) << " to "
                                             << link.toStdString();
    }

    QQuickItem *web() const { return app.find(QStringLiteral("browserTabWeb")); }
    QString title() const
    {
        QQuickItem *view = web();
        return view ? view->property("title").toString() : QString();
    }
    QString shownAddress() const
    {
        QQuickItem *view = web();
        return view ? view->property("url").toUrl().toString() : QString();
    }
    ::testing::AssertionResult titleStarts(const QString &prefix, AppSession::Deadline deadline = 60s)
    {
        auto done = app.waitUntil([&] { return title().startsWith(prefix); },
                                        QStringLiteral("the page's title starting with ") + prefix, deadline);
        if (!done)
            return done << " (the title reads \"" << title().toStdString() << "\")";
        return done;
    }

    PageServer pages;
    static inline TvmNetwork *s_network = nullptr;
    static inline QString s_unavailable;
    static inline LoopbackTonConnectBridge *s_bridge = nullptr;
};

// The provider found, its state read (or, with no network to read it from,
// the provider's own refusal), and what the site keeps in the browser.
const QByteArray kStatePage = R"(
(async () => {
  const out = [];
  try {
    await ever.ensureInitialized();
    out.push('provider=' + await ever.hasProvider());
    try {
      const state = await ever.getProviderState();
      out.push('state=' + (typeof state.version === 'string' && typeof state.numericVersion === 'number'
                           && typeof state.networkId === 'number' && typeof state.permissions === 'object'));
    } catch (e) {
      out.push('state=' + (e.message === 'No network is selected yet' ? 'no network' : e.message));
    }
    out.push('visit=' + (Number(localStorage.getItem('visits') || 0) + 1));
    localStorage.setItem('visits', String(Number(localStorage.getItem('visits') || 0) + 1));
  } catch (e) {
    out.push('error=' + e.message);
  }
  report('done;' + out.join(';'));
})();
)";

// What the page reports on its n-th visit.
QString stateVerdict(const QString &title, int visit)
{
    for (const char *state : {"true", "no network"})
        if (title == QStringLiteral("done;provider=true;state=%1;visit=%2").arg(QLatin1String(state)).arg(visit))
            return {};
    return title;
}

TEST_F(Browser, APageFromTheAddressBarTalksToTheWalletAndBackRefreshAndHistoryWork)
{
    pages.page(QStringLiteral("page.html"), peerPage(kStatePage));
    pages.page(QStringLiteral("second.html"), peerPage("report('second');"));
    switchBrowserOn();
    ASSERT_NO_FATAL_FAILURE(startSignedIn());
    ASSERT_TRUE(openBrowser());
    app.screenshot(QStringLiteral("e2e-browser-start-page"));

    // An address of another domain is refused on the start page.
    ASSERT_TRUE(go(QStringLiteral("https://example.com/")));
    ASSERT_TRUE(app.waitText(QStringLiteral("Only .ever domains are supported")));

    ASSERT_TRUE(go(site(QStringLiteral("page.html"))));
    ASSERT_TRUE(titleStarts(QStringLiteral("done;")));
    EXPECT_EQ(stateVerdict(title(), 1), QString());
    app.screenshot(QStringLiteral("e2e-browser-page-loaded"));
    EXPECT_TRUE(pages.paths.contains(QStringLiteral("page.html"))) << "the page came through the name proxy";

    // A link of the page, then back to the first page: its script runs again
    // and finds what it stored.
    ASSERT_TRUE(go(site(QStringLiteral("second.html"))));
    ASSERT_TRUE(titleStarts(QStringLiteral("second")));
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("browserBack"))));
    ASSERT_TRUE(titleStarts(QStringLiteral("done;")));
    EXPECT_EQ(stateVerdict(title(), 2), QString());
    EXPECT_EQ(shownAddress(), site(QStringLiteral("page.html")));

    // Refresh loads the page from the site again.
    const qsizetype asked = pages.paths.count(QStringLiteral("page.html"));
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("browserRefresh"))));
    ASSERT_TRUE(app.waitUntil([&] { return pages.paths.count(QStringLiteral("page.html")) > asked; },
                              QStringLiteral("the page asked for again")));
    ASSERT_TRUE(app.waitUntil([&] { return stateVerdict(title(), 3).isEmpty(); }, QStringLiteral("the third visit")))
        << title().toStdString();

    // The history lists the site once it was left (the tabs closed).
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("browserHome"))));
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("browserHistoryButton"))));
    ASSERT_TRUE(app.waitText(QStringLiteral("dapp.ever")));
    app.screenshot(QStringLiteral("e2e-browser-history"));
}


const QString kPhrase = QStringLiteral("draw motion powder someone shoot fantasy sunny recycle steel name unveil opinion");

// The wallet's part, step by step: each step's name in the title while it
// waits on the wallet, then every step's verdict, "ok" when the page's own
// check holds. `me` (the wallet's address and key), `recipient` and
// `balance` (what the network holds for the wallet) are set before it.
const QByteArray kWalletPage = R"(
const { Address } = requireModule('everscale-inpage-provider/index');
const fromHex = hex => new Uint8Array(hex.match(/../g).map(b => parseInt(b, 16)));
const fromBase64 = text => Uint8Array.from(atob(text), c => c.charCodeAt(0));
const both = ['basic', 'accountInteraction'];
const steps = [
  ['refused', async () => {
    try { await ever.requestPermissions({ permissions: both }); return 'granted'; }
    catch (e) { return e.message === 'Not granted' ? 'ok' : e.message; }
  }],
  ['granted', async () => {
    const p = await ever.requestPermissions({ permissions: both });
    const a = p.accountInteraction;
    return p.basic === true && a && a.address.toString() === me.address && a.publicKey === me.publicKey
      ? 'ok' : JSON.stringify(p);
  }],
  ['state', async () => {
    const s = await ever.getProviderState();
    const a = s.permissions.accountInteraction;
    return a && a.address.toString() === me.address && typeof s.networkId === 'number'
      && typeof s.selectedConnection === 'string' ? 'ok' : JSON.stringify(s);
  }],
  ['read', async () => {
    const { state } = await ever.getFullContractState({ address: new Address(me.address) });
    return state && state.balance === balance ? 'ok' : JSON.stringify(state);
  }],
  ['signed', async () => {
    const signed = await ever.signData({ publicKey: me.publicKey, data: btoa('sign me') });
    return nacl.sign.detached.verify(fromHex(signed.dataHash), fromBase64(signed.signature), fromHex(me.publicKey))
      ? 'ok' : JSON.stringify(signed);
  }],
  ['encrypted', async () => {
    const data = btoa('a secret for the page');
    const sealed = await ever.encryptData({ publicKey: me.publicKey, recipientPublicKeys: [me.publicKey],
                                            algorithm: 'ChaCha20Poly1305', data });
    if (sealed.length !== 1 || sealed[0].data === data || sealed[0].sourcePublicKey !== me.publicKey)
      return JSON.stringify(sealed);
    report('at;decrypted');
    const opened = await ever.decryptData(sealed[0]);
    return opened === data ? 'ok' : opened;
  }],
  ['sent', async () => {
    const { transaction } = await ever.sendMessage({ sender: new Address(me.address), recipient: new Address(recipient),
                                                     amount: '1500000000', bounce: false });
    return transaction && transaction.id && transaction.id.hash ? 'ok' : JSON.stringify(transaction);
  }],
];
(async () => {
  const out = [];
  await ever.ensureInitialized();
  localStorage.setItem('mark', 'first');
  document.cookie = 'mark=first; max-age=3600';
  for (const [name, step] of steps) {
    report('at;' + name);
    try { out.push(name + '=' + await step()); } catch (e) { out.push(name + '=error:' + e.message); }
    console.log('step ' + out[out.length - 1]);
  }
  report('done;' + out.join(';'));
})();
)";

// What a site keeps in the browser, and what it may do with the wallet.
const QByteArray kSiteDataPage = R"(
(async () => {
  await ever.ensureInitialized();
  let granted = 'none';
  try {
    const s = await ever.getProviderState();
    granted = s.permissions.accountInteraction ? 'account' : s.permissions.basic ? 'basic' : 'none';
  } catch (e) {}
  report('kept;storage=' + (localStorage.getItem('mark') || 'none') + ';cookie=' + (document.cookie || 'none')
         + ';granted=' + granted);
})();
)";

// The wallet's user on a ".ever" site: permissions refused, then granted on
// the sheet; the provider's state, a contract read, a signature, encryption
// and decryption with the password; a transfer through the send sheet that
// the network runs. Another account on the same program then finds none of
// the site's data.
TEST_F(Browser, APageTalksToTheWalletThroughItsSheetsAndAnotherAccountSeesNoneOfItsData)
{
    const QJsonObject mine = network().walletOf(kPhrase);
    const QString address = network().seedWallet(kPhrase, QStringLiteral("20000000000"));
    ASSERT_FALSE(address.isEmpty()) << network().diagnostics().toStdString();
    const QString recipient = QStringLiteral("0:%1").arg(QString(64, QLatin1Char('7')));
    pages.page(QStringLiteral("wallet.html"),
               QString::fromUtf8(peerPage(kWalletPage))
                   .replace(QStringLiteral("<script src=\"/provider.js\"></script>"),
                            QStringLiteral("<script src=\"/provider.js\"></script><script src=\"/nacl.js\"></script>"
                                           "<script>const me = { address: '%1', publicKey: '%2' };"
                                           "const recipient = '%3'; const balance = '20000000000';</script>")
                                .arg(address, mine.value(QStringLiteral("publicKey")).toString(), recipient))
                   .toUtf8());
    pages.page(QStringLiteral("kept.html"), peerPage(kSiteDataPage));
    switchBrowserOn();
    ASSERT_NO_FATAL_FAILURE(startSignedIn());
    ASSERT_TRUE(importWallet(kPhrase, QStringLiteral("20")));
    ASSERT_TRUE(openBrowser());
    ASSERT_TRUE(go(site(QStringLiteral("wallet.html"))));

    ASSERT_TRUE(sheetOpens(QStringLiteral("Grant permissions")));
    QQuickItem *account = app.find(QStringLiteral("row_Account address"));
    ASSERT_TRUE(account);
    EXPECT_EQ(account->property("value").toString(), address) << "the sheet names the account";
    app.screenshot(QStringLiteral("e2e-browser-permissions-sheet"));
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("rejectButton"))));
    ASSERT_TRUE(titleStarts(QStringLiteral("at;granted")));
    ASSERT_TRUE(sheetOpens(QStringLiteral("Grant permissions")));
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("submitButton"))));

    ASSERT_TRUE(titleStarts(QStringLiteral("at;signed")));
    ASSERT_TRUE(sheetOpens(QStringLiteral("Sign data")));
    ASSERT_TRUE(submitWithPassword());
    ASSERT_TRUE(titleStarts(QStringLiteral("at;encrypted")));
    ASSERT_TRUE(sheetOpens(QStringLiteral("Encrypt data")));
    ASSERT_TRUE(submitWithPassword());
    ASSERT_TRUE(titleStarts(QStringLiteral("at;decrypted")));
    ASSERT_TRUE(sheetOpens(QStringLiteral("Decrypt data")));
    ASSERT_TRUE(submitWithPassword());

    ASSERT_TRUE(titleStarts(QStringLiteral("at;sent")));
    ASSERT_TRUE(sheetOpens(QStringLiteral("Send message")));
    ASSERT_TRUE(app.waitText(QStringLiteral("1.5"))) << "the sheet shows the amount";
    // The fee rows are made anew as the fee comes in: looked up each time.
    ASSERT_TRUE(app.waitUntil([&] {
        QQuickItem *fee = app.find(QStringLiteral("fee_Fees"));
        return fee && !fee->property("shown").toString().isEmpty();
    }, QStringLiteral("the fee")));
    app.screenshot(QStringLiteral("e2e-browser-send-sheet"));
    ASSERT_TRUE(submitWithPassword());
    EXPECT_EQ(network().waitBalance(recipient, QStringLiteral("1500000000"), 60'000), QStringLiteral("1500000000"))
        << network().diagnostics().toStdString();
    ASSERT_TRUE(titleStarts(QStringLiteral("done;"), 90s));
    EXPECT_EQ(title(), QStringLiteral("done;refused=ok;granted=ok;state=ok;read=ok;signed=ok;encrypted=ok;sent=ok"));

    // The same program, signed in as someone else.
    ASSERT_TRUE(go(site(QStringLiteral("kept.html"))));
    ASSERT_TRUE(titleStarts(QStringLiteral("kept;")));
    EXPECT_EQ(title(), QStringLiteral("kept;storage=first;cookie=mark=first;granted=account"));
    const tesths::TestUser other = tesths::HomeserverEnv::instance().registerUser(QStringLiteral("e2e"));
    ASSERT_FALSE(other.userId.isEmpty());
    ASSERT_TRUE(app.click(QStringLiteral("browserClose")));
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("chatMainMenu"))));
    ASSERT_TRUE(app.waitShown(QStringLiteral("drawerLogout")));
    app.window()->grabWindow();
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("drawerLogout"))));
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("logoutSubmit"))));
    ASSERT_TRUE(app.signIn(server(), other.userId, other.password));
    ASSERT_TRUE(openBrowser());
    ASSERT_TRUE(go(site(QStringLiteral("kept.html"))));
    ASSERT_TRUE(titleStarts(QStringLiteral("kept;")));
    EXPECT_EQ(title(), QStringLiteral("kept;storage=none;cookie=none;granted=none"));
}


// A dApp made with @tonconnect/sdk (in node) over a loopback bridge of the
// protocol, its connect link handed to the running program as a second
// start of it would: every line the dApp prints, read as it comes.
class TonConnectDapp {
public:
    TonConnectDapp(const QString &bridge, const QString &manifest)
    {
        m_process.setWorkingDirectory(QStringLiteral(QUELT_TONCONNECT_PEER));
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process, [this] {
            while (m_process.canReadLine())
                m_lines.push_back(QJsonDocument::fromJson(m_process.readLine()).object());
        });
        m_process.start(QStringLiteral("node"), {QStringLiteral(QUELT_TONCONNECT_PEER "/sdk_dapp.mjs"), bridge, manifest});
    }
    ~TonConnectDapp()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10'000))
            m_process.kill();
        m_process.waitForFinished(5'000);
    }
    // The value of the first line that has `key`, if one came.
    std::optional<QJsonValue> line(const QString &key) const
    {
        for (const QJsonObject &line : m_lines)
            if (line.contains(key))
                return line.value(key);
        return std::nullopt;
    }
    bool ended() const { return m_process.state() == QProcess::NotRunning; }
    QString errors() { return QString::fromUtf8(m_process.readAllStandardError()); }
    // One command ({"op": "send"|"parse", …}) on the dApp's input.
    void command(const QJsonObject &command)
    {
        m_process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
    }

private:
    QProcess m_process;
    QList<QJsonObject> m_lines;
};

// The dApp's manifest, served on this machine.
class DappManifest {
public:
    DappManifest()
    {
        m_server.route(QStringLiteral("/manifest.json"), [] {
            return QHttpServerResponse(QJsonObject{{QStringLiteral("url"), QStringLiteral("https://dapp.example")},
                                                   {QStringLiteral("name"), QStringLiteral("Loopback dApp")},
                                                   {QStringLiteral("iconUrl"), QStringLiteral("https://dapp.example/i.png")}});
        });
        m_port = m_server.listen(QHostAddress::LocalHost, 0);
    }
    bool listening() const { return m_port > 0; }
    QString address() const { return QStringLiteral("http://127.0.0.1:%1/manifest.json").arg(m_port); }

private:
    QHttpServer m_server;
    quint16 m_port = 0;
};

// TON Connect with the wallet on the homeserver's Everscale network: the
// dApp's connect link reaches the running program, which fetches its
// manifest and tells the user in words why it cannot connect; the dApp
// reads the protocol's wallet-side error, not a refusal by the user.
TEST_F(Browser, ATonConnectDappAskingAWalletNotOnTonGetsTheProtocolsErrorAndTheUserReadsWhy)
{
    ASSERT_FALSE(network().seedWallet(kPhrase, QStringLiteral("3000000000")).isEmpty());
    DappManifest manifest;
    ASSERT_TRUE(manifest.listening());
    ASSERT_NO_FATAL_FAILURE(startSignedIn());
    ASSERT_TRUE(importWallet(kPhrase, QStringLiteral("3")));

    TonConnectDapp dapp(bridge().endpoint(), manifest.address());
    ASSERT_TRUE(app.waitUntil([&] { return dapp.line(QStringLiteral("link")) || dapp.ended(); },
                              QStringLiteral("the dApp's connect link")))
        << dapp.errors().toStdString();
    const QString link = dapp.line(QStringLiteral("link")).value_or(QJsonValue()).toString();
    ASSERT_TRUE(link.startsWith(QStringLiteral("tc://"))) << link.toStdString() << dapp.errors().toStdString();
    ASSERT_TRUE(handOverLink(link));

    QQuickItem *reason = app.waitShown(QStringLiteral("tonConnectReason"), 60s);
    ASSERT_TRUE(reason);
    EXPECT_EQ(reason->property("text").toString(),
              QStringLiteral("Loopback dApp was not connected: TON apps connect only to a wallet on a TON network, "
                             "and your wallet is on another network."));
    app.screenshot(QStringLiteral("e2e-tonconnect-not-on-ton"));
    ASSERT_TRUE(app.waitUntil([&] { return dapp.line(QStringLiteral("statusError")) || dapp.ended(); },
                              QStringLiteral("the dApp's connect error")))
        << dapp.errors().toStdString();
    const QJsonObject error = dapp.line(QStringLiteral("statusError")).value_or(QJsonValue()).toObject();
    EXPECT_EQ(error.value(QStringLiteral("name")).toString(), QStringLiteral("UnknownError"))
        << error.value(QStringLiteral("message")).toString().toStdString();
    EXPECT_FALSE(dapp.line(QStringLiteral("status"))) << "the dApp was never connected";
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("tonConnectReject"))));
    EXPECT_TRUE(app.waitUntil([&] { return !app.isOnScreen(reason); }, QStringLiteral("the sheet to close")));
}

// The browser's scenarios with the loopback network named as TON's, the
// only network of the presets: the wallet, finding no network of its
// homeserver's kind, is on it.
class BrowserOnTon : public Browser {
public:
    static void SetUpTestSuite()
    {
        Browser::SetUpTestSuite();
        if (s_network && s_unavailable.isEmpty())
            AppSession::setPreference(QStringLiteral("wallet/presets_base_url"), s_network->tonPresetsBaseUrl());
    }
};

// TON Connect with the wallet on TON: the dApp's link opens the connect
// sheet and nothing reaches the dApp until the user allows it; then the
// dApp holds the wallet's account, whose state init @ton/core reads as the
// same address and key. A transaction the dApp asks for shows its amount in
// TON, goes out with the password, and the network runs it; the signed
// message the dApp gets back is the wallet's transfer as @ton/core reads it.
TEST_F(BrowserOnTon, ATonConnectDappIsConnectedWhenTheUserAllowsItAndItsTransactionReachesTheNetwork)
{
    DappManifest manifest;
    ASSERT_TRUE(manifest.listening());
    ASSERT_NO_FATAL_FAILURE(startSignedIn());
    ASSERT_TRUE(importWallet(kPhrase, QStringLiteral("0")));

    TonConnectDapp dapp(bridge().endpoint(), manifest.address());
    ASSERT_TRUE(app.waitUntil([&] { return dapp.line(QStringLiteral("link")) || dapp.ended(); },
                              QStringLiteral("the dApp's connect link")))
        << dapp.errors().toStdString();
    ASSERT_TRUE(handOverLink(dapp.line(QStringLiteral("link")).value_or(QJsonValue()).toString()));

    QQuickItem *allow = app.waitShown(QStringLiteral("tonConnectAllow"), 60s);
    ASSERT_TRUE(allow);
    ASSERT_TRUE(app.waitUntil([&] { return app.isOnScreen(allow) && allow->isEnabled(); }, "the connect sheet"));
    EXPECT_TRUE(app.shownTexts(app.find(QStringLiteral("tonConnectTitle"))).join(u' ').contains(QStringLiteral("Loopback dApp")));
    EXPECT_TRUE(app.shownTexts(app.find(QStringLiteral("tonConnectHost"))).join(u' ').contains(QStringLiteral("127.0.0.1")));
    app.screenshot(QStringLiteral("e2e-tonconnect-connect-sheet"));
    EXPECT_FALSE(dapp.line(QStringLiteral("status")) || dapp.line(QStringLiteral("statusError")))
        << "the dApp heard nothing before the user chose";
    ASSERT_TRUE(app.click(allow));

    ASSERT_TRUE(app.waitUntil([&] { return dapp.line(QStringLiteral("status")) || dapp.line(QStringLiteral("statusError")) || dapp.ended(); },
                              QStringLiteral("the dApp's connect event")))
        << dapp.errors().toStdString();
    ASSERT_FALSE(dapp.line(QStringLiteral("statusError")))
        << QJsonDocument(dapp.line(QStringLiteral("statusError"))->toObject()).toJson().toStdString();
    const QJsonObject status = dapp.line(QStringLiteral("status"))->toObject();
    const QJsonObject account = status.value(QStringLiteral("account")).toObject();
    const QString address = account.value(QStringLiteral("address")).toString();
    EXPECT_EQ(account.value(QStringLiteral("chain")).toString(), QStringLiteral("-239"));
    ASSERT_TRUE(address.startsWith(QStringLiteral("0:"))) << address.toStdString();
    const QJsonObject init = status.value(QStringLiteral("stateInit")).toObject();
    EXPECT_EQ(init.value(QStringLiteral("address")).toString(), address) << "the state init deploys to the account";
    EXPECT_EQ(init.value(QStringLiteral("publicKey")).toString(), account.value(QStringLiteral("publicKey")).toString())
        << init.value(QStringLiteral("error")).toString().toStdString();
    EXPECT_TRUE(app.waitUntil([&] { return !app.isOnScreen(allow); }, QStringLiteral("the sheet to close")));

    // A transaction from the connected dApp.
    ASSERT_TRUE(network().setBalance(address, QStringLiteral("5000000000")));
    const QString recipient = QStringLiteral("0:%1").arg(QString(64, QLatin1Char('5')));
    const qint64 validUntil = QDateTime::currentSecsSinceEpoch() + 600;
    dapp.command(QJsonObject{
        {QStringLiteral("op"), QStringLiteral("send")},
        {QStringLiteral("tx"),
         QJsonObject{{QStringLiteral("validUntil"), double(validUntil)},
                     {QStringLiteral("network"), QStringLiteral("-239")},
                     {QStringLiteral("messages"),
                      QJsonArray{QJsonObject{{QStringLiteral("address"), recipient},
                                             {QStringLiteral("amount"), QStringLiteral("1250000000")}}}}}}});
    QQuickItem *message = nullptr;
    ASSERT_TRUE(app.waitUntil([&] {
        message = app.find(QStringLiteral("tonConnectMessage0"));
        return (message && app.isOnScreen(message)) || dapp.line(QStringLiteral("sendError"));
    }, QStringLiteral("the transaction sheet"), 60s))
        << dapp.errors().toStdString() << bridge().posted().size() << " posted";
    ASSERT_FALSE(dapp.line(QStringLiteral("sendError")))
        << QJsonDocument(dapp.line(QStringLiteral("sendError"))->toObject()).toJson().toStdString();
    EXPECT_TRUE(app.shownTexts(message).join(u' ').contains(QStringLiteral("1.25 TON")))
        << app.shownTexts(message).join(u'|').toStdString();
    EXPECT_FALSE(app.isOnScreen(app.find(QStringLiteral("tonConnectHost"))))
        << "the stored manifest's own address is not shown as where it came from";
    app.screenshot(QStringLiteral("e2e-tonconnect-transaction-sheet"));
    QQuickItem *password = app.waitShown(QStringLiteral("tonConnectPassword"));
    ASSERT_TRUE(password && app.click(password));
    app.type(me.password);
    ASSERT_TRUE(app.click(QStringLiteral("tonConnectAllow")));
    ASSERT_TRUE(app.waitUntil([&] { return dapp.line(QStringLiteral("sent")) || dapp.line(QStringLiteral("sendError")) || dapp.ended(); },
                              QStringLiteral("the dApp's answer"), 90s))
        << dapp.errors().toStdString();
    ASSERT_TRUE(dapp.line(QStringLiteral("sent")))
        << QJsonDocument(dapp.line(QStringLiteral("sendError")).value_or(QJsonValue()).toObject()).toJson().toStdString();
    EXPECT_EQ(network().waitBalance(recipient, QStringLiteral("1250000000"), 60'000), QStringLiteral("1250000000"))
        << network().diagnostics().toStdString();

    dapp.command(QJsonObject{{QStringLiteral("op"), QStringLiteral("parse")},
                             {QStringLiteral("boc"), dapp.line(QStringLiteral("sent"))->toString()}});
    ASSERT_TRUE(app.waitUntil([&] { return dapp.line(QStringLiteral("parsed")) || dapp.line(QStringLiteral("parseError")); },
                              QStringLiteral("the transfer read")));
    ASSERT_TRUE(dapp.line(QStringLiteral("parsed")))
        << dapp.line(QStringLiteral("parseError"))->toObject().value(QStringLiteral("message")).toString().toStdString();
    const QJsonObject parsed = dapp.line(QStringLiteral("parsed"))->toObject();
    EXPECT_EQ(parsed.value(QStringLiteral("destination")).toString(), address);
    EXPECT_TRUE(parsed.value(QStringLiteral("deploys")).toBool()) << "the wallet's first transfer deploys it";
    const QJsonArray messages = parsed.value(QStringLiteral("messages")).toArray();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].toObject().value(QStringLiteral("destination")).toString(), recipient);
    EXPECT_EQ(messages[0].toObject().value(QStringLiteral("amount")).toString(), QStringLiteral("1250000000"));
    EXPECT_GE(parsed.value(QStringLiteral("validUntil")).toDouble(), double(QDateTime::currentSecsSinceEpoch()));
}

} // namespace
} // namespace quelt::test
