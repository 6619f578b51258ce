// The in-page provider's two hot paths, run on every page call:
//  - the permission lookup of a page address among 10 and 1,000 stored
//    sites; the budget is a median under 2 µs;
//  - decoding and dispatching one getProviderState call with a wallet layer
//    that answers at once; the budget is a median under 20 µs.
#include "FakeInpageWallet.h"

#include <browser/InpageProvider.h>

#include <JsonContainer.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace quelt;
using namespace quelt::kestrom;

namespace {

QString rawAddress(int n) { return QStringLiteral("0:%1").arg(n, 64, 16, QLatin1Char('0')); }

struct World {
    QTemporaryDir folder;
    json::JsonContainerStore containers{folder.path()};
    BrowserPermissionsStorageService store{containers};
    ValueStream<SeedListDiffChange> seedChanges{SeedListDiffChange{}};
    PermissionsService permissions{store, seedChanges};
    BrowserApprovalsService approvals;
    quelt::test::FakeInpageWallet wallet;
    InpageProvider provider{{approvals, permissions, wallet}, QStringLiteral("tab")};

    explicit World(int sites)
    {
        for (int i = 0; i < sites; ++i) {
            Permissions granted{true, AccountInteraction{walletcore::Address(rawAddress(i)),
                                                         walletcore::PublicKey(QStringLiteral("ab")),
                                                         WalletContractType::everWallet}};
            [](BrowserPermissionsStorageService &into, QString origin, Permissions p) -> QCoro::Task<> {
                co_await into.setPermissions(std::move(origin), std::move(p));
            }(store, QStringLiteral("https://site%1.ever").arg(i), granted);
        }
        for (int i = 0; i < 5; ++i)
            wallet.subscriptions[walletcore::Address(rawAddress(100 + i))] = {true, false};
    }
};

void BM_PermissionLookup(benchmark::State &state)
{
    const int sites = int(state.range(0));
    World world(sites);
    const QUrl page(QStringLiteral("https://Site%1.ever:443/app/index.html?x=1").arg(sites / 2));
    for (auto _ : state) {
        auto found = world.permissions.getPermissions(page);
        benchmark::DoNotOptimize(found);
    }
    state.counters["budget_us"] = 2;
}
BENCHMARK(BM_PermissionLookup)->Arg(10)->Arg(1000)->Unit(benchmark::kNanosecond)->Repetitions(9)->ReportAggregatesOnly(true);

QCoro::Task<> runOnce(InpageProvider &provider, QUrl page, QJsonValue &into)
{
    into = co_await provider.call(QStringLiteral("getProviderState"), QJsonObject{}, std::move(page));
}

void BM_GetProviderStateCall(benchmark::State &state)
{
    World world(10);
    const QUrl page(QStringLiteral("https://site3.ever/app"));
    QJsonValue result;
    for (auto _ : state) {
        runOnce(world.provider, page, result);
        benchmark::DoNotOptimize(result);
    }
    if (!result.isObject())
        state.SkipWithError("the call did not finish at once");
    state.counters["budget_us"] = 20;
}
BENCHMARK(BM_GetProviderStateCall)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
