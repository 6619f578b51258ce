// Speed of ordinary transactions: one signed wallet transfer (v4r2, three
// outgoing messages at most), and a batch of 50 transactions of the
// recorded scenarios (deliveries, bounces, action lists) each on its own
// in-memory state, with the network configuration parsed once.
#include <Boc.h>
#include <Executor.h>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <fstream>

using namespace quelt::executor;
namespace walletcore = quelt::walletcore;

namespace {

struct Case {
    Account account;
    walletcore::CellRef message;
    ExecutionParams params;
};

struct Fixture {
    NetworkConfig config;
    std::vector<Case> cases;
    std::vector<Case> walletTransfers;
};

const Fixture &fixture()
{
    static const Fixture f = [] {
        std::ifstream in(std::string(QUELT_EXECUTOR_VECTORS_DIR) + "/transactions.json");
        const nlohmann::json doc = nlohmann::json::parse(in);
        Fixture out{NetworkConfig::parse(walletcore::Boc::fromBase64(doc.at("config").get<std::string>())), {}, {}};
        for (const auto &v : doc.at("vectors")) {
            if (v.contains("error")) {
                continue;
            }
            Case c{Account::fromShardAccount(walletcore::Boc::fromBase64(v.at("shardAccount").get<std::string>())),
                   walletcore::Boc::fromBase64(v.at("message").get<std::string>()), {}};
            c.params.now = v.at("now").get<std::uint32_t>();
            c.params.lt = std::stoull(v.at("lt").get<std::string>());
            const std::string name = v.at("name");
            if (name.rfind("v4r2 step", 0) == 0) {
                out.walletTransfers.push_back(c);
            }
            out.cases.push_back(std::move(c));
        }
        return out;
    }();
    return f;
}

void BM_WalletTransfer(benchmark::State &state)
{
    const Fixture &f = fixture();
    const Case &c = f.walletTransfers.at(1); // an active wallet, not its deployment
    for (auto _ : state) {
        TransactionResult r = executeOrdinary(c.account, c.message, f.config, c.params);
        benchmark::DoNotOptimize(r.transaction);
    }
}
BENCHMARK(BM_WalletTransfer)->Unit(benchmark::kMicrosecond);

void BM_FiftyTransactions(benchmark::State &state)
{
    const Fixture &f = fixture();
    for (auto _ : state) {
        for (std::size_t i = 0; i < 50; ++i) {
            const Case &c = f.cases[i % f.cases.size()];
            TransactionResult r = executeOrdinary(c.account, c.message, f.config, c.params);
            benchmark::DoNotOptimize(r.transaction);
        }
    }
    state.counters["transactions"] = 50;
}
BENCHMARK(BM_FiftyTransactions)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
