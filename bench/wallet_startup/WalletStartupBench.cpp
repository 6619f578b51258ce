// The wallet layer's start-up: the whole facade (the application allows it
// 15 s; the aim is under 2 s) and the loading of the fifteen stores with a
// realistic amount of data (aim: under 200 ms).

#include "SntpFake.h"

#include <Await.h>
#include <IEncryptedKeyValueStore.h>
#include <InMemorySecureStorage.h>
#include <JsonContainer.h>
#include <KestromHelper.h>
#include <PasswordKdf.h>
#include <network/ConnectionsStorageService.h>
#include <nft/NftStorageService.h>
#include <storage/KestromStorageService.h>
#include <storage/TonConnectStorageService.h>
#include <stores/BalanceStorageService.h>
#include <stores/BrowserStores.h>
#include <stores/GeneralStorageService.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace quelt::kestrom {
namespace {

using quelt::test::await;

// Answers at once with an offset of zero, so no time server is asked and its delay cannot enter
// the figures.
class FixedNtpClient final : public INtpClient {
public:
    QCoro::Task<qint64> getNtpOffset() override { co_return 0; }
};

// A step that does nothing; it takes the place of the start-up steps a benchmark leaves out.
QCoro::Task<void> nothing() { co_return; }

// Gathers the settings both benchmarks share. The locator is passed as a plain pointer, so the
// caller keeps owning it and must keep it alive as long as the helper uses it.
KestromHelperOptions optionsFor(DiContainer &locator, const QString &folder, std::shared_ptr<IEncryptedKeyValueStore> encrypted)
{
    KestromHelperOptions o;
    o.locator = &locator;
    o.storageFolder = folder;
    o.secureStorage = std::make_shared<InMemorySecureStorage>();
    o.encryptedStore = std::move(encrypted);
    o.lifecycle = std::make_shared<ManualAppLifecycleService>();
    o.ntpClient = std::make_shared<FixedNtpClient>();
    // The lowest password cost, so that deliberately slow key derivation does not weigh on the
    // start-up time.
    o.keyStoreOptions.cost = crypto::PasswordKdf::minimum();
    // No network here: the presets come from the bundle's file only and no
    // transport is built.
    o.resourcesRoot = test::bundle(folder);
    o.stepOverrides[QStringLiteral("fetchConnectionsList")] = [] { return nothing(); };
    o.stepOverrides[QStringLiteral("configureConnectionService")] = [] { return nothing(); };
    return o;
}

// Sixty fill characters and a four-digit number make the 64 digits of an address: 7 with the fill
// 'a' ends in "1007". This holds for indexes from 0 to 8999; above that the number has five
// digits.
QString hex(int i, QChar fill) { return QStringLiteral("0:") + QString(60, fill) + QString::number(1000 + i); }

// A wallet used for a while: 150 tokens on each of two networks with their
// prices, 30 tabs, 500 history entries, 100 site permissions and 200
// bookmarks.
void fillFolder(const QString &folder)
{
    json::JsonContainerStore containers(folder);
    QJsonObject system;
    QJsonArray tokens;
    QJsonArray prices;
    for (int i = 0; i < 150; ++i) {
        tokens.append(QJsonObject{{"name", QStringLiteral("Token %1").arg(i)},
                                  {"symbol", QStringLiteral("TK%1").arg(i)},
                                  {"decimals", 9},
                                  {"address", hex(i, QLatin1Char('a'))},
                                  {"networkType", "ever"},
                                  {"networkGroup", "mainnet"},
                                  {"isCustom", false},
                                  {"version", "Tip3"}});
        // The price has the same address as the token of the same index, which is what ties the
        // two records together.
        prices.append(QJsonObject{{"address", hex(i, QLatin1Char('a'))},
                                  {"price", QStringLiteral("1.%1").arg(i)},
                                  {"networkType", "ever"},
                                  {"networkGroup", "mainnet"}});
    }
    containers.open(QStringLiteral("system_contract_assets_key")).write(QStringLiteral("mainnet"), tokens);
    containers.open(QStringLiteral("system_contract_assets_key")).write(QStringLiteral("venom_mainnet"), tokens);
    containers.open(QStringLiteral("currencies_key")).write(QStringLiteral("mainnet"), prices);
    QJsonArray tabs;
    for (int i = 0; i < 30; ++i)
        tabs.append(QJsonObject{{"id", QString::number(i)},
                                {"url", QStringLiteral("https://dapp%1.example/").arg(i)},
                                {"title", QStringLiteral("dApp %1").arg(i)},
                                {"sortingOrder", double(i)}});
    // Tabs and history are each one array under a single key, so they are written in one go. The
    // container and key names must be those the stores read, or the data would sit in the folder
    // without being loaded.
    containers.open(QStringLiteral("browser_tabs")).write(QStringLiteral("browser_tabs_key"), tabs);
    QJsonArray history;
    for (int i = 0; i < 500; ++i)
        history.append(QJsonObject{{"id", QString::number(i)},
                                   {"title", QStringLiteral("Page %1").arg(i)},
                                   {"url", QStringLiteral("https://site%1.example/path").arg(i)},
                                   {"visitTime", "2026-12-01T10:00:00.000Z"}});
    containers.open(QStringLiteral("browser_history")).write(QStringLiteral("browser_history_key"), history);
    // Unlike the tabs, permissions have an entry of their own for each site, with the site's
    // origin as the key; the bookmarks below are likewise stored one by one under their id.
    for (int i = 0; i < 100; ++i)
        containers.open(QStringLiteral("browser_permissions"))
            .write(QStringLiteral("https://dapp%1.example").arg(i), QJsonObject{{"basic", true}});
    for (int i = 0; i < 200; ++i)
        containers.open(QStringLiteral("browser_bookmarks"))
            .write(QString::number(i), QJsonObject{{"url", QStringLiteral("https://b%1.example").arg(i)}});
    // The connections entry exists but is empty, so its store finds a valid list with nothing in
    // it.
    containers.open(QStringLiteral("ton_connect_storage_service")).write(QStringLiteral("connections"), QJsonArray{});
    // The benchmarks open the folder through containers of their own, so everything has to be in
    // the files before this function returns.
    containers.flushAll();
}

// The folder is filled once and serves all iterations, while the locator and the encrypted store
// are new in each, so that no service registered by an earlier start is found again.
void BM_KestromHelperInit(benchmark::State &state)
{
    QTemporaryDir folder;
    fillFolder(folder.path());
    for (auto _ : state) {
        state.PauseTiming();
        auto locator = std::make_unique<DiContainer>();
        auto encrypted = std::make_shared<MemoryKeyValueStore>();
        state.ResumeTiming();
        // Building the helper and its options is timed together with init(), as both belong to the
        // start-up.
        KestromHelper helper(optionsFor(*locator, folder.path(), encrypted));
        await(helper.init());
        state.PauseTiming();
        // An empty log would pass the loop below without complaint, so at least one completed step
        // is required first.
        if (!helper.stepLog().filter(QStringLiteral("complete")).size())
            state.SkipWithError("the start-up did not complete");
        // Each logged line has to end in "complete"; one that does not becomes the error text,
        // which names the step that went wrong.
        for (const QString &line : helper.stepLog())
            if (!line.endsWith(QStringLiteral("complete")))
                state.SkipWithError(line.toStdString().c_str());
        // The helper is disposed of before the locator it points to is destroyed. Events still
        // queued are then handled while the timer stands, so they do not spill into the next
        // iteration.
        helper.dispose();
        locator.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_KestromHelperInit)->Unit(benchmark::kMillisecond)->Iterations(10);

// Only the stores' loading. Each round starts from a new container table;
// the files themselves are read when the containers are registered (as in
// the program), so this is the stores reading and publishing their data.
void BM_StorageManagerInitFifteenStores(benchmark::State &state)
{
    QTemporaryDir folder;
    fillFolder(folder.path());
    for (auto _ : state) {
        state.PauseTiming();
        auto locator = std::make_unique<DiContainer>();
        auto o = optionsFor(*locator, folder.path(), std::make_shared<MemoryKeyValueStore>());
        // Everything up to the stores' loading, without it.
        for (const QString &step : {QStringLiteral("configureStorageServices"), QStringLiteral("configureNtpService"),
                                    QStringLiteral("configureBiometry"), QStringLiteral("configureFeatureServices"),
                                    QStringLiteral("migrateStorage")})
            o.stepOverrides[step] = [] { return nothing(); };
        // The options are moved into the helper here, so all the overrides must have been set
        // before this line.
        KestromHelper helper(std::move(o));
        // Runs the remaining steps untimed. The storage manager is looked up only afterwards,
        // because the locator starts out empty and is filled by the helper.
        await(helper.init());
        auto manager = locator->resolve<StorageManagerService>();
        state.ResumeTiming();
        // The one timed call of the iteration; preparation, checks and clean-up lie outside it.
        await(manager->init());
        state.PauseTiming();
        // The numbers are those written by fillFolder: 500 history entries, 30 tabs and 150 tokens
        // on mainnet. Whoever changes the amounts there must change them here too, or every
        // iteration is reported as an error.
        if (locator->resolve<BrowserHistoryStorageService>()->browserHistory().size() != 500
            || locator->resolve<BrowserTabsStorageService>()->browserTabs().size() != 30
            || locator->resolve<GeneralStorageService>()->getSystemTokenContractAssets(QStringLiteral("mainnet")).size() != 150)
            state.SkipWithError("the stored data was not loaded");
        // Drops the services of this iteration, and the queued events after them, before the timer
        // starts again.
        locator.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StorageManagerInitFifteenStores)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
} // namespace quelt::kestrom

// The application object comes first, because the benchmarks process Qt events between their
// iterations.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
