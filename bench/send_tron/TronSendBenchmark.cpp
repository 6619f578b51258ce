// Costs of the Tron send steps a user waits for: the fee preview of a TRX
// transfer once the chain parameters, the head block and the accounts are in
// the repository's caches (the node is a loopback fake; nothing reaches it
// while the caches hold).
#include "Await.h"
#include "ChainSettings.h"
#include "FakeTronNode.h"
#include "TronRepository.h"
#include "TronSendTestSupport.h"
#include "WalletSendTronRepository.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

using namespace quelt;

namespace {

// Target: under 10 ms per preview (raw transaction and fee).
void BM_WarmTrxFeePreview(benchmark::State &state)
{
    FakeClock nodeStart;
    test::FakeTronNode node(nodeStart);
    node.accounts[test::TronOwn] = {50'000'000, QJsonObject{{"freeNetLimit", 600}}};
    node.accounts[test::TronRecipient] = {1, QJsonObject{{"freeNetLimit", 600}}};
    ChainSettings settings;
    settings.tronHost = node.url();
    auto tron = std::make_shared<TronRepository>(settings);
    WalletSendTronRepository repository(tron, nullptr, nullptr);
    const auto preview = [&] {
        const TronTransactionRaw raw = test::await(
            repository.transactionRaw(chains::UInt256(1'500'000), test::TronRecipient, test::TronOwn, std::nullopt));
        return test::await(repository.transactionFee(test::TronRecipient, test::TronOwn, raw, std::nullopt));
    };
    preview(); // fills the caches (30 s; 120 s for the parameters)
    const qsizetype requests = node.server.requests().size();
    for (auto _ : state)
        benchmark::DoNotOptimize(preview());
    if (node.server.requests().size() != requests)
        state.SkipWithError("a preview went to the node");
}
BENCHMARK(BM_WarmTrxFeePreview)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
