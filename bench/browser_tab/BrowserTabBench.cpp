// A browser tab's page-to-wallet path, timed in the web view as a page sees
// it (run under xvfb-run, sandbox off): a provider call against a bare
// round trip on the same channel, and a 100 KB notification into the page.
// Prints the medians of three runs of each.
#include "FakeInpageWallet.h"
#include "FakeTabHost.h"
#include "PageServer.h"

#include "AppThemeProvider.h"
#include "BrowserTabContext.h"
#include "BrowserTabViewModel.h"
#include "QmlTestHelper.h"
#include "RecordingUrlOpener.h"
#include "ThemeController.h"
#include "WebViewSetup.h"

#include <JsonContainer.h>
#include <browser/BrowserApprovalsService.h>
#include <browser/PageNotifications.h>
#include <browser/SitePermissions.h>
#include <startup/WalletServices.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QGuiApplication>
#include <QJSEngine>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <iostream>

namespace quelt {
void importQmlPlugins();
}

using namespace quelt;
using namespace quelt::browser;
using namespace quelt::kestrom;
using namespace std::chrono_literals;

namespace {

const char *kTab = R"(
import QtQuick
import Quelt.Features.Browser.Tab
BrowserTabView {
    objectName: "tab"
    width: 800; height: 600
    tabId: "bench"
    property QtObject tabHost
    property QtObject tabContext
    property string startUrl
    url: startUrl
    host: tabHost
    context: tabContext
}
)";

// Sequential round trips; the page reports p50 of each in microseconds.
const char *kPage = R"(<html><head><title>loading</title></head><body><script>
const transport = window.qt.webChannelTransport;
const ours = transport.onmessage;
let postIndex = null, waiting = null;
transport.onmessage = event => {
  const message = JSON.parse(event.data);
  if (message.type === 10 && message.id >= 100000) {
    if (message.id === 100000) {
      const entry = message.data.kestromWebviewHandler.methods.find(m => m[0] === 'post');
      postIndex = entry[1];
    }
    const resolve = waiting;
    waiting = null;
    if (resolve) resolve();
    return;
  }
  ours(event);
};
let serial = 100001;
const echo = () => new Promise(resolve => {
  waiting = resolve;
  transport.send(JSON.stringify({ type: 6, object: 'kestromWebviewHandler', method: postIndex, args: ['e'], id: serial++ }));
});
const init = () => new Promise(resolve => {
  waiting = resolve;
  transport.send(JSON.stringify({ type: 3, id: 100000 }));
});
const median = values => { values.sort((a, b) => a - b); return values[Math.floor(values.length / 2)]; };
async function timed(run, count) {
  const times = [];
  for (let i = 0; i < count; ++i) {
    const start = performance.now();
    await run();
    times.push(performance.now() - start);
  }
  return median(times);
}
window.__received = 0;
window.__ever.addListener('networkChanged', data => { window.__received += data.selectedConnection.length; });
(async () => {
  await init();
  const state = () => window.__ever.request({ method: 'getProviderState' });
  await timed(echo, 50);
  await timed(state, 50);
  const echoes = [], states = [];
  for (let block = 0; block < 6; ++block) {
    echoes.push(await timed(echo, 50));
    states.push(await timed(state, 50));
  }
  document.title = 'bench;' + Math.round(median(echoes) * 1000) + ';' + Math.round(median(states) * 1000);
})().catch(e => { document.title = 'error;' + e.message; });
</script></body></html>)";

struct Run {
    double echoMs = 0;
    double stateMs = 0;
    double notificationMs = 0;
};

// Runs the event loop itself (no sleeping between passes) until the
// condition holds: the timings must not include a waiter's naps.
bool spin(const std::function<bool()> &condition, std::chrono::milliseconds timeout)
{
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    check.start(0);
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    loop.exec();
    return condition();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::optional<Run> runOnce(int proxyPort)
{
    Q_UNUSED(proxyPort)
    QTemporaryDir folder;
    json::JsonContainerStore containers{folder.path()};
    BrowserPermissionsStorageService store{containers};
    ValueStream<SeedListDiffChange> seedChanges{SeedListDiffChange{}};
    PermissionsService permissions{store, seedChanges};
    BrowserApprovalsService approvals;
    test::FakeInpageWallet wallet;
    JsService scripts;
    test::RecordingUrlOpener opener;
    test::FakeTabHost host;
    test::PageServer server;
    QCoro::waitFor(store.init());
    BrowserTabContext context({approvals, permissions, wallet, scripts, opener}, BrowserTabContext::Settings{});
    QSettings preferences(folder.filePath(QStringLiteral("p.ini")), QSettings::IniFormat);
    AppThemeProvider theme(&preferences);
    test::QmlTestHelper helper;
    ThemeController::useProvider(helper.engine(), &theme);
    server.page(QStringLiteral("bench.html"), kPage);
    if (!helper.load(QString::fromUtf8(kTab),
                     {{QStringLiteral("tabHost"), QVariant::fromValue<QObject *>(&host)},
                      {QStringLiteral("tabContext"), QVariant::fromValue<QObject *>(&context)},
                      {QStringLiteral("startUrl"), server.everUrl(QStringLiteral("bench"), QStringLiteral("bench.html"))}},
                     QSize(800, 600))) {
        std::cerr << "the tab did not load\n";
        return std::nullopt;
    }
    if (!spin([&] { return host.title.startsWith(QLatin1String("bench;")) || host.title.startsWith(QLatin1String("error;")); }, 120s)) {
        std::cerr << "no result, title: " << host.title.toStdString() << "\n";
        return std::nullopt;
    }
    const QStringList parts = host.title.split(QLatin1Char(';'));
    if (parts.size() != 3 || parts[0] != QLatin1String("bench")) {
        std::cerr << host.title.toStdString() << "\n";
        return std::nullopt;
    }
    Run run;
    run.echoMs = parts[1].toDouble() / 1000.0;
    run.stateMs = parts[2].toDouble() / 1000.0;

    // A 100 KB notification, evaluated in the page through its notification
    // function; timed from the call until the engine reports it done.
    QQuickItem *web = helper.find(QStringLiteral("browserTabWeb"));
    const QString name(100 * 1024, QLatin1Char('n'));
    const QString script = notifications::callText(QStringLiteral("networkChanged"),
                                                   notifications::networkChanged(name, 42));
    // The engine calls back when the evaluation has ended; the callback
    // marks a plain object by its name.
    QObject flag;
    QQmlEngine::setObjectOwnership(&flag, QQmlEngine::CppOwnership);
    QJSValue done = helper.engine()
                        .evaluate(QStringLiteral("(function (mark) { return function (r) { mark.objectName = 'done'; }; })"))
                        .call({helper.engine().newQObject(&flag)});
    std::vector<double> times;
    for (int i = 0; i < 31; ++i) {
        flag.setObjectName(QString());
        QElapsedTimer timer;
        timer.start();
        QMetaObject::invokeMethod(web, "runJavaScript", Q_ARG(QString, script), Q_ARG(QJSValue, done));
        if (!spin(
                [&] { return flag.objectName() == QLatin1String("done"); }, 10s)) {
            std::cerr << "the notification did not end (view " << web << ")\n";
            return std::nullopt;
        }
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    run.notificationMs = median(times);
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    int proxyPort = 0;
    const std::string command = std::string("exec /usr/bin/python3 ") + QUELT_BROWSER_TAB_PEER + "/ever_proxy.py";
    if (FILE *proxy = popen(command.c_str(), "r")) {
        char line[32] = {};
        if (std::fgets(line, sizeof line, proxy))
            proxyPort = std::atoi(line);
    }
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("QueltBench"));
    QCoreApplication::setApplicationName(QStringLiteral("quelt-browser-tab-bench"));
    prepareForWebViews(QStringLiteral("127.0.0.1:%1").arg(proxyPort));
    QGuiApplication app(argc, argv);
    importQmlPlugins();
    std::vector<double> echo, state, notification;
    for (int i = 0; i < 3; ++i) {
        const std::optional<Run> run = runOnce(proxyPort);
        if (!run) {
            std::cerr << "run " << i << " failed\n";
            return 1;
        }
        std::printf("run %d: echo p50 %.3f ms, getProviderState p50 %.3f ms, 100 KB notification p50 %.3f ms\n", i,
                    run->echoMs, run->stateMs, run->notificationMs);
        echo.push_back(run->echoMs);
        state.push_back(run->stateMs);
        notification.push_back(run->notificationMs);
    }
    std::printf("median of 3: echo %.3f ms, getProviderState %.3f ms (%.2fx), 100 KB notification %.3f ms\n",
                median(echo), median(state), median(state) / median(echo), median(notification));
    return 0;
}
