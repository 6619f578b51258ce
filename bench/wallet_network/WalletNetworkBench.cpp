/*
 * Measures two costs of choosing a network: mapping the text of a large presets file, and
 * switching between two connections served on loopback. The mapping benchmark generates its file
 * once and repeats only parsing and mapping. The switching benchmark wires the presets reader, the
 * stores, the transport repository and the connection service together in order of dependency,
 * waits for their set-up, and then alternates the saved connection id, waiting each time until the
 * service has settled. Both give the presets code the same built-in connection to work with.
 */
#include <ConnectionService.h>
#include <ConnectionsStorageService.h>
#include <KestromStorageService.h>
#include <PresetsConfigReader.h>
#include <PresetsConnectionService.h>
#include <PresetsRecords.h>

#include "LoopbackNetwork.h"

#include <HttpTransport.h>
#include <WalletHttpClients.h>
#include <IEncryptedKeyValueStore.h>
#include <JsonContainer.h>
#include <KestromCore.h>
#include <TransportRepositoryImpl.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace quelt;
using namespace quelt::kestrom;

// Passed as the fallback when mapping directly, and to both the reader and the presets service in
// the switch benchmark. The hosts use a reserved example domain, so they name no real server.
ConnectionData builtIn()
{
    return ConnectionData::defaultPresetNetwork(
        {QStringLiteral("https://b.example/proto"), QStringLiteral("https://b.example"), QString()});
}

// A presets file of `count` networks over a quarter as many groups, each
// group with full settings.
QByteArray presetsFile(int count)
{
    QJsonArray networks;
    QJsonArray transports;
    const char *types[] = {"proto", "gql", "jrpc"};
    // Types repeat every three networks and groups every four, so a group mixes types: networks 0
    // to 3 are proto, gql, jrpc and proto, all in group0. With a count of 200 this makes 50
    // groups, numbered 0 to 49.
    for (int i = 0; i < count; ++i) {
        const QString group = QStringLiteral("group%1").arg(i / 4);
        // The sorting order is a number for odd networks and a string for even ones, so network 3
        // has 3 and network 4 has "4". The latency is a string throughout. Mapping thus meets both
        // spellings of a numeric field.
        networks.append(QJsonObject{
            {QStringLiteral("type"), QLatin1String(types[i % 3])},
            {QStringLiteral("id"), QStringLiteral("preset_%1").arg(i)},
            {QStringLiteral("name"), QStringLiteral("Network %1").arg(i)},
            {QStringLiteral("group"), group},
            {QStringLiteral("networkType"), QStringLiteral("ever")},
            {QStringLiteral("blockExplorerUrl"), QStringLiteral("https://explorer%1.example").arg(i)},
            {QStringLiteral("manifestUrl"), QStringLiteral("https://assets%1.example/manifest.json").arg(i)},
            {QStringLiteral("sortingOrder"), i % 2 ? QJsonValue(i) : QJsonValue(QString::number(i))},
            {QStringLiteral("endpoints"), QJsonArray{QStringLiteral("https://node%1-a.example/rpc").arg(i),
                                                     QStringLiteral("https://node%1-b.example/rpc").arg(i)}},
            {QStringLiteral("maxLatency"), QStringLiteral("500")},
        });
        // Only the first network of a group (0, 4, 8 and so on) adds the group's settings, which
        // gives 50 transports for 200 networks. The single arg call fills both %1 markers with the
        // group. A syntax slip in this literal would raise no error: fromJson returns a null
        // document, whose object is empty, and the benchmark would map empty settings.
        if (i % 4 == 0) {
            transports.append(QJsonDocument::fromJson(QStringLiteral(R"({
                "networkGroup": "%1", "networkType": "ever", "networkName": "Group %1",
                "defaultWalletType": {"type": "everWallet"}, "genericTokenType": "tip3",
                "accountExplorerLinkType": "accounts", "transactionExplorerLinkType": "transactions",
                "availableWalletTypes": [{"type": "everWallet"}, {"type": "multisig", "value": "multisig2_1"},
                                         {"type": "walletV3"}, {"type": "walletV5R1"}],
                "walletDefaultAccountNames": {"multisig": {"multisig2_1": "Multisig"}, "everWallet": "Ever"},
                "nativeTokenTickerOption": {"type": "byName", "name": "EVER"},
                "manifestOption": {"type": "fromConnection"},
                "defaultActiveAssets": [{"address": "0:1111111111111111111111111111111111111111111111111111111111111111"}],
                "seedPhraseWordsCount": [12, 24], "defaultNativeCurrencyDecimal": 9,
                "pollingConfig": {"tonWalletRefreshInterval": 10, "tokenWalletRefreshInterval": "10"},
                "icons": {"nativeToken": "https://icons.example/ever.svg"},
                "tokenApiBaseUrl": "https://tokens.example", "currencyApiBaseUrl": "https://prices.example"})")
                                                          .arg(group)
                                                          .toUtf8())
                                  .object());
        }
    }
    // The default id names the first generated network, so it resolves for any count of at least
    // one.
    return QJsonDocument(QJsonObject{{QStringLiteral("defaultConnectionId"), QStringLiteral("preset_0")},
                                     {QStringLiteral("networks"), networks},
                                     {QStringLiteral("transports"), transports}})
        .toJson();
}

// Start-up reads and maps the presets file once; from its text.
void BM_MapPresetsOf200Networks(benchmark::State &state)
{
    // Generating the text stays outside the loop, while parsing it is inside, because start-up
    // pays for both parsing and mapping.
    const QByteArray text = presetsFile(200);
    const ConnectionData fallback = builtIn();
    for (auto _ : state) {
        const ConnectionNetwork network =
            mapConnectionNetwork(ConnectionNetworkDto::fromJson(QJsonDocument::fromJson(text).object()), fallback);
        benchmark::DoNotOptimize(network.networks.size());
    }
}
BENCHMARK(BM_MapPresetsOf200Networks)->Unit(benchmark::kMillisecond);

// Wraps text that is already at hand in a task, which is the form the reader's loader has to
// return. The parameter is taken by value so that the coroutine owns its copy.
QCoro::Task<std::optional<QString>> give(std::optional<QString> text) { co_return text; }

// A network switch on loopback: the JSON-RPC transport is built (its
// network id read over HTTP), published, and the one it replaces disposed.
void BM_SwitchOnLoopback(benchmark::State &state)
{
    // Port 0 coming back means nothing is listening, so the run is reported as skipped before any
    // service is built on the server's address.
    test::LoopbackNetwork network(Clock::system());
    const quint16 port = network.serve(0);
    if (port == 0) {
        state.SkipWithError("no loopback port");
        return;
    }
    // The two connections share type, group and endpoint and differ only in id and name. One
    // server therefore answers for both, and each switch in either direction does like work.
    const QString presets = QStringLiteral(R"({"defaultConnectionId": "a", "networks": [
        {"type": "jrpc", "id": "a", "name": "A", "group": "mainnet", "networkType": "ever", "blockExplorerUrl": "",
         "endpoints": ["%1"]},
        {"type": "jrpc", "id": "b", "name": "B", "group": "mainnet", "networkType": "ever", "blockExplorerUrl": "",
         "endpoints": ["%1"]}], "transports": []})")
                                .arg(network.url());
    MemoryKeyValueStore keyValues;
    SecureStorageService secure(keyValues);
    // The loader ignores its argument and returns the text above, captured by value, so no presets
    // are fetched from outside.
    PresetsConfigReader reader(nullptr, secure, builtIn(), [presets](QString) { return give(presets); });
    PresetsConnectionService presetsService(reader, builtIn());
    // The presets are fetched before the connections store is initialised, as that store is built
    // on the presets service.
    QCoro::waitFor(presetsService.fetchConnectionsList());
    QTemporaryDir folder;
    json::JsonContainerStore containers(folder.path());
    ConnectionsStorageService store(containers, presetsService);
    QCoro::waitFor(store.init());
    KestromCore core;
    TransportRepositoryImpl transports(core, TransportRepositoryImpl::bindingTo(core), {});
    matrix::QtHttpTransport http;
    WalletHttpClient shared(http);
    // Declared after everything it is given, the service is destroyed first, while the store, the
    // transports and the HTTP client still exist.
    ConnectionService service(store, transports, presetsService, shared);
    QCoro::waitFor(service.setUp());
    // The presets name "a" as default, so the first pass saves "b", the second "a", and so on.
    // Each pass then asks for a different connection from the one before.
    bool toB = true;
    for (auto _ : state) {
        store.saveCurrentConnectionId(toB ? QStringLiteral("b") : QStringLiteral("a"));
        toB = !toB;
        // Saving the id is not awaited itself, so this wait is what brings the whole switch into
        // the measured pass and keeps its work from running into the next one.
        QCoro::waitFor(service.settled());
    }
}
BENCHMARK(BM_SwitchOnLoopback)->Unit(benchmark::kMillisecond);

} // namespace

// The application object comes first because the loopback sockets and the HTTP client depend on
// Qt's event handling.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
