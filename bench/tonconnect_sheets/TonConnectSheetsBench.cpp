// A connect link to its sheet (link read, manifest fetched from a loopback
// server, account looked up, sheet shown) and Allow to the connect event
// posted at a loopback bridge (connection stored, event boxed and posted).
// The bridge's back-off runs on a fake clock.
#include "IEncryptedKeyValueStore.h"
#include "JsonContainer.h"
#include "LoopbackTonConnectBridge.h"
#include "TonConnectConnect.h"
#include "TonConnectHttpBridge.h"
#include "TonConnectSheets.h"
#include "storage/TonConnectStorageService.h"

#include <FakeClock.h>
#include <HttpTransport.h>
#include <WalletHttpClients.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace quelt;
using namespace quelt::kestrom::tonconnect;

class NoWallet final : public ITonConnectWallet {
public:
    std::optional<Network> currentNetwork() const override { return Network{true, -239}; }
    QCoro::Task<std::optional<PublicKey>> walletPublicKey(Address) override { co_return std::nullopt; }
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
};

struct Setup {
    QTemporaryDir folder;
    kestrom::MemoryKeyValueStore encrypted;
    json::JsonContainerStore containers{folder.path()};
    kestrom::TonConnectStorageService store{containers, encrypted};
    NoWallet wallet;
    TonConnectService service{store, wallet};
    kestrom::ManualAppLifecycleService lifecycle;
    test::LoopbackTonConnectBridge bridgeServer;
    QHttpServer manifests;
    quint16 port = 0;
    matrix::QtHttpTransport http;
    FakeClock clock;
    kestrom::WalletHttpClient client{http, clock};
    TonConnectHttpBridge bridge{{service, lifecycle, store, client, clock, TonConnectBridgeSettings{bridgeServer.endpoint()}}};
    TonConnectConnector connector{{store, bridge, client, QStringLiteral("Quelt"), QStringLiteral("1")}};
    ConnectAccount account = *connectAccountOf(
        Address(QStringLiteral("0:") + QString(64, QLatin1Char('a'))), TonNetwork::mainnet,
        QStringLiteral("7ef364d02bdf489a56714553dd66260666d52d4b03c5abd6ce62ec7ffbc0a2ca"), QStringLiteral("walletV4R2"), 0);
    ValueStream<AppLinksData> links{EmptyAppLinksData{}};

    Setup()
    {
        manifests.route(QStringLiteral("/manifest.json"), [] {
            return QHttpServerResponse(QJsonObject{{QStringLiteral("url"), QStringLiteral("https://dapp.example")},
                                                   {QStringLiteral("name"), QStringLiteral("Bench dApp")},
                                                   {QStringLiteral("iconUrl"), QStringLiteral("https://dapp.example/i.png")}});
        });
        port = manifests.listen(QHostAddress::LocalHost, 0);
    }
    browser::TonConnectWalletPorts ports()
    {
        browser::TonConnectWalletPorts p;
        p.links = &links;
        p.prepare = [this](ConnectQuery q) { return connector.prepare(std::move(q)); };
        p.allow = [this](ConnectPrompt prompt, ConnectAccount a) {
            return [](TonConnectConnector *c, ConnectPrompt pr, ConnectAccount ac) -> QCoro::Task<void> {
                co_await c->approve(std::move(pr), std::move(ac));
            }(&connector, std::move(prompt), std::move(a));
        };
        p.reject = [this](ConnectPrompt prompt) { return connector.reject(std::move(prompt)); };
        p.refuse = [this](ConnectPrompt prompt, ConnectUnavailable why) {
            return connector.refuse(std::move(prompt), why);
        };
        p.account = [this]() -> QCoro::Task<ConnectAccountLookup> {
            // A copy: co_return of a member would move it away.
            ConnectAccountLookup copy = account;
            co_return copy;
        };
        return p;
    }
    QUrl link() const
    {
        const QString r = QStringLiteral(R"({"manifestUrl":"http://127.0.0.1:%1/manifest.json","items":[{"name":"ton_addr"}]})")
                              .arg(port);
        return QUrl(QStringLiteral("tc://?v=2&id=%1&r=%2")
                        .arg(SessionCrypto::generate().sessionId(),
                             QString::fromLatin1(QUrl::toPercentEncoding(r))));
    }
};

bool spin(const std::function<bool()> &done)
{
    QElapsedTimer limit;
    limit.start();
    while (!done()) {
        if (limit.elapsed() > 10000)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

void BM_LinkToConnectSheet(benchmark::State &state)
{
    Setup s;
    browser::TonConnectSheets sheets(s.ports());
    for (auto _ : state) {
        const QUrl link = s.link();
        QElapsedTimer timer;
        timer.start();
        for (AppLinksData &item : readAppLink(link, AppLinksSettings{}))
            s.links.add(std::move(item));
        if (!spin([&] { return sheets.sheet() == QLatin1String("connect"); })) {
            state.SkipWithError("no sheet");
            break;
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        sheets.reject();
        spin([&] { return sheets.sheet().isEmpty(); });
    }
}
BENCHMARK(BM_LinkToConnectSheet)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30)->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_AllowToConnectEventPosted(benchmark::State &state)
{
    Setup s;
    browser::TonConnectSheets sheets(s.ports());
    for (auto _ : state) {
        for (AppLinksData &item : readAppLink(s.link(), AppLinksSettings{}))
            s.links.add(std::move(item));
        if (!spin([&] { return sheets.sheet() == QLatin1String("connect"); })) {
            state.SkipWithError("no sheet");
            break;
        }
        const int before = int(s.bridgeServer.posted().size());
        QElapsedTimer timer;
        timer.start();
        sheets.allow();
        if (!spin([&] { return int(s.bridgeServer.posted().size()) > before; })) {
            state.SkipWithError("no connect event");
            break;
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        spin([&] { return sheets.sheet().isEmpty(); });
    }
}
BENCHMARK(BM_AllowToConnectEventPosted)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30)->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
