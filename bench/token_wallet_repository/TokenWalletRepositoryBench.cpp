// The token-wallet repository at scale: a thousand token wallets (50
// accounts with 20 tokens each) subscribed in groups of 15 on the
// scriptable core, one map publication per subscribed wallet; the figure to
// keep under 200 ms.
#include "FakeKestromCore.h"
#include "LoopbackNetwork.h"
#include "Running.h"
#include "WalletBench.h"

#include <TokenWalletRepositoryImpl.h>
#include <TransportRepositoryImpl.h>

#include <FakeClock.h>

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

using namespace std::chrono_literals;
using namespace quelt;
using namespace quelt::kestrom;
using quelt::test::LoopbackNetwork;
using quelt::test::Running;
using quelt::bench::runUntilDone;
using walletcore::Json;

class NoStore final : public ITokenWalletTransactionStore {
public:
    QCoro::Task<void> addFoundTransactions(QString, int, Address, Address, std::vector<FoundTokenTransaction>) override
    {
        co_return;
    }
};

class NoSystemTokens final : public ISystemTokenList {
public:
    std::vector<SystemTokenContract> currentSystemTokenContractAssets() const override { return {}; }
};

std::vector<AssetsList> accounts()
{
    std::vector<AssetsList> list;
    for (int a = 0; a < 50; ++a) {
        AssetsList account;
        account.name = QStringLiteral("Account %1").arg(a);
        account.tonWallet.address = Address(QStringLiteral("0:%1").arg(a, 64, 16, QLatin1Char('0')));
        account.tonWallet.publicKey = PublicKey(QString(64, QLatin1Char('a')));
        account.tonWallet.contract = walletcore::walletTypeOf(walletcore::WalletTypeMember::everWallet);
        walletcore::AdditionalAssets assets;
        for (int t = 0; t < 20; ++t) {
            walletcore::TokenWalletAsset token;
            token.rootTokenContract = Address(QStringLiteral("0:%1").arg(t, 64, 16, QLatin1Char('f')));
            assets.tokenWallets.push_back(token);
        }
        account.additionalAssets.emplace_back(QStringLiteral("mainnet"), assets);
        list.push_back(account);
    }
    return list;
}

// `keepLatest`: the listener keeps the latest map, as a screen's model
// would, so every change copies the map before it changes it.
void BM_ThousandTokenWalletsInGroupsOfFifteen(benchmark::State &state)
{
    const bool keepLatest = state.range(0) != 0;
    FakeClock clock{QDateTime::fromSecsSinceEpoch(1765000137, Qt::UTC)};
    LoopbackNetwork network{clock};
    const auto transport = bench::loopbackJrpcTransport(network);
    const std::vector<AssetsList> wanted = accounts();
    NoStore store;
    NoSystemTokens systemTokens;
    double publications = 0;
    for (auto _ : state) {
        state.PauseTiming();
        quelt::kestrom::test::FakeKestromCore core;
        core.answer("tokenWallet.address", "0:" + std::string(64, '3'));
        core.answer("tokenWallet.symbol", {{"name", "TOK"}, {"fullName", "Token"}, {"decimals", 9},
                                           {"rootTokenContract", "0:" + std::string(64, '9')}});
        core.answer("tokenWallet.version", "Tip3");
        core.answer("tokenWallet.contractState",
                    {{"balance", "1"}, {"genTimings", {{"genLt", "1"}, {"genUtime", 1765000137}}}, {"isDeployed", true}});
        core.answerText("tokenWallet.balance", "1000");
        TransportRepositoryImpl transports(core, [&core](auto) { return core.makeTransport(); }, {});
        const TransportStrategy strategy = bench::everStrategy(transport);
        Running<void> published(transports.updateTransport(strategy));
        TokenWalletRepositoryImpl repository(
            transports,
            [&core, &systemTokens](walletcore::GenericTokenType) -> std::shared_ptr<GenericTokenSubscriber> {
                return std::make_shared<Tip3TokenWalletSubscriber>(core, systemTokens);
            },
            store, clock);
        repository.tokenWalletsBatchSize = 15;
        int heard = 0;
        SharedTokenWalletsMap kept;
        repository.tokenWalletsStream().listen([&heard, &kept, keepLatest](const SharedTokenWalletsMap &map) {
            ++heard;
            if (keepLatest)
                kept = map;
        });
        heard = 0;
        state.ResumeTiming();

        Running<void> update(repository.updateTokenSubscriptions(wanted));
        runUntilDone(update, clock);

        state.PauseTiming();
        if (repository.tokenWalletsMap().size() != 1000)
            state.SkipWithError("not every token wallet subscribed");
        publications = heard;
        kept.reset();
        repository.closeAllTokenSubscriptions();
        state.ResumeTiming();
    }
    state.counters["mapPublications"] = publications;
}
BENCHMARK(BM_ThousandTokenWalletsInGroupsOfFifteen)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
