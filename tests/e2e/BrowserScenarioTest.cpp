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
#include "PageServer.h"
#include "Scenario.h"

#include <Clock.h>

#include <QCoroTask>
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
protected:
    void SetUp() override
    {
        Scenario::SetUp();
        ASSERT_GT(pages.port(), 0);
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
    static bool handOverLink(const QString &link)
    {
        const QString inbox = AppComposition::inboxName(QSettings());
        const std::optional<QByteArray> answer = QCoro::waitFor(background::LinkInbox::handOver(
            inbox, background::LinkInbox::linkChannel, link.toUtf8(), Clock::system()));
        return answer && *answer == QByteArray("taken");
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

} // namespace
} // namespace quelt::test
