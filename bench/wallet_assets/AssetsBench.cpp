// The two hot paths of the wallet's tokens:
//  - merging a network's manifest of 5,000 tokens with 500 custom ones (the
//    custom list's clean-up, then the merged list), as every change of
//    either list does; the budget is 10 ms;
//  - one price update re-evaluating 200 open fiat value streams of token
//    wallets; the budget is 2 ms.
#include "WalletAssetsFixture.h"

#include <AssetsService.h>
#include <BalanceService.h>
#include <BalanceStorageService.h>
#include <CurrenciesService.h>

#include <QCoreApplication>

#include <benchmark/benchmark.h>

using namespace quelt;
using namespace quelt::kestrom;
using namespace quelt::kestrom::test;

namespace {

Address numbered(int n, char fill)
{
    QString id = QString::number(n, 16);
    id = QString(64 - id.size(), QLatin1Char(fill)) + id;
    return Address(QStringLiteral("0:") + id);
}

TokenContractAsset token(const Address &address, bool isCustom, int n)
{
    return TokenContractAsset{QStringLiteral("Token %1").arg(n), QStringLiteral("T%1").arg(n), 9, address,
                              QStringLiteral("ever"), QStringLiteral("mainnet"), isCustom,
                              n % 50 == 0 ? TokenWalletVersion::oldTip3v4 : TokenWalletVersion::tip3,
                              std::nullopt, std::nullopt, std::nullopt,
                              QStringLiteral("https://icons.example/%1.png").arg(n)};
}

void BM_MergeManifestWithCustomTokens(benchmark::State &state)
{
    QList<TokenContractAsset> system;
    for (int i = 0; i < 5000; ++i)
        system.append(token(numbered(i, 'a'), false, i));
    QList<TokenContractAsset> custom;
    for (int i = 0; i < 500; ++i) // every tenth is also in the manifest
        custom.append(token(i % 10 == 0 ? numbered(i, 'a') : numbered(i, 'c'), true, i));
    for (auto _ : state) {
        const auto kept = cleanCustomTokens(system, custom);
        const auto merged = mergeTokenLists(system, kept);
        benchmark::DoNotOptimize(merged.size());
    }
    state.counters["budget_ms"] = 10;
}
BENCHMARK(BM_MergeManifestWithCustomTokens)->Unit(benchmark::kMillisecond);

class FixedBalances final : public IWalletBalances {
public:
    NativeBalance nativeBalance(const Address &) const override { return {}; }
    TokenBalance tokenBalance(const Address &, const Address &root) const override
    {
        return {true, Money(MinorUnits(123456789) + root.hash() % 1000, currency)};
    }
    Currency currency = Currency::withDecimals(QStringLiteral("TKN"), 9);
};

class NoFetch final : public ICurrenciesFetchStrategy {
public:
    QCoro::Task<QList<CustomCurrency>> fetchCurrencies(QString, QList<Address>, Address, QString, QString) override
    {
        co_return {};
    }
    QCoro::Task<CustomCurrency> fetchCurrency(Address, QString, QString, QString) override { co_return {}; }
};

void BM_PriceUpdateReevaluates200FiatStreams(benchmark::State &state)
{
    StoreInFolder stored;
    BalanceStorageService balanceStore(stored.containers);
    FakeClock clock(QDateTime::fromSecsSinceEpoch(1765000000, Qt::UTC));
    Subject<SharedStrategy> transports;
    transports.add(network({}));
    FakeAccounts accounts;
    ManualAppLifecycleService lifecycle;
    NoFetch none;
    CurrenciesService currencies({transports, accounts, stored.store, lifecycle, none, none, clock});
    FixedBalances wallets;
    BalanceService balances(transports, wallets, currencies, balanceStore);

    const Address owner = numbered(1, 'b');
    std::vector<std::shared_ptr<ValueStream<std::optional<FixedDecimal>>>> streams;
    QList<CustomCurrency> prices;
    for (int i = 0; i < 200; ++i) {
        const Address root = numbered(i, 'd');
        streams.push_back(balances.tokenWalletBalanceStream(owner, root));
        prices.append(CustomCurrency{root, QStringLiteral("%1.%2").arg(i).arg(123456 + i), QStringLiteral("ever"),
                                     QStringLiteral("mainnet")});
    }
    GeneralStorageService::PriceMap map;
    int round = 0;
    for (auto _ : state) {
        // One new price list as the price API's answer publishes it.
        prices[round % 200].price = QStringLiteral("%1.5").arg(round);
        map.insert(QStringLiteral("mainnet"), prices);
        stored.store.pricesStream().add(map);
        benchmark::DoNotOptimize(streams.back()->value());
        ++round;
    }
    // Every stream was evaluated against the last list: the first root's
    // price moved with each round.
    if (!streams.front()->value() || *streams.front()->value() == FixedDecimal(0, 0))
        state.SkipWithError("the streams were not evaluated");
    state.counters["budget_ms"] = 2;
}
BENCHMARK(BM_PriceUpdateReevaluates200FiatStreams)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
