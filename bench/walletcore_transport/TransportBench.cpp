// The transports' hot paths. Targets: 10,000 reads queued behind a disposal
// that waits for a running read, all granted and finished in under 10 ms; a
// 50-transaction JSON-RPC page decoded in under 2 ms; a 1 MB key block read
// for its configuration in under 20 ms.
#include "ChainFixture.h"
#include "FakeAnswers.h"

#include <transport/AsyncReadWriteLock.h>
#include <transport/JrpcChainReader.h>
#include <transport/OneShot.h>

#include <benchmark/benchmark.h>

using namespace quelt::walletcore;
using namespace quelt::walletcore::transport;

namespace {

QCoro::Task<void> holdUntil(AsyncReadWriteLock *lock, bool write, std::shared_ptr<OneShot<bool>> gate, int *done)
{
    AsyncReadWriteLock::Hold hold;
    if (write)
        hold = co_await lock->write();
    else
        hold = co_await lock->read();
    if (gate)
        co_await OneShot<bool>::wait(gate);
    ++*done;
}

void BM_QueuedReadsBehindADisposal(benchmark::State &state)
{
    for (auto _ : state) {
        AsyncReadWriteLock lock;
        int done = 0;
        auto running = OneShot<bool>::make();
        holdUntil(&lock, false, running, &done);
        holdUntil(&lock, true, nullptr, &done);
        for (int i = 0; i < 10000; ++i)
            holdUntil(&lock, false, nullptr, &done);
        running->complete(true);
        if (done != 10002)
            state.SkipWithError("not every read ran");
    }
}
BENCHMARK(BM_QueuedReadsBehindADisposal)->Unit(benchmark::kMillisecond);

void BM_DecodeFiftyTransactionPage(benchmark::State &state)
{
    const auto &chain = quelt::test::ChainFixture::get();
    std::vector<CellRef> all;
    for (const auto &[address, list] : chain.transactions)
        all.insert(all.end(), list.begin(), list.end());
    std::sort(all.begin(), all.end(), [](const auto &a, const auto &b) {
        return quelt::test::ChainFixture::lt(a) > quelt::test::ChainFixture::lt(b);
    });
    all.erase(std::unique(all.begin(), all.end(),
                          [](const auto &a, const auto &b) {
                              return quelt::test::ChainFixture::lt(a) == quelt::test::ChainFixture::lt(b);
                          }),
              all.end());
    all.resize(std::min<std::size_t>(all.size(), 50));
    Json result = Json::array();
    for (const auto &cell : all)
        result.push_back(Boc::toBase64(cell));
    const QString answer = QString::fromStdString(Json{{"jsonrpc", "2.0"}, {"id", 1}, {"result", result}}.dump());
    for (auto _ : state) {
        const auto cells = JrpcChainReader::transactionsFromResult(JrpcChainReader::resultOf(answer));
        benchmark::DoNotOptimize(transactionsListOf(cells, false));
    }
    state.counters["transactions"] = double(all.size());
}
BENCHMARK(BM_DecodeFiftyTransactionPage)->Unit(benchmark::kMillisecond);

void BM_KeyBlockOfOneMegabyte(benchmark::State &state)
{
    const auto &chain = quelt::test::ChainFixture::get();
    // The configuration plus about 1 MB of other cells in the block's
    // account blocks.
    std::vector<CellRef> leaves;
    for (int i = 0; i < 8600; ++i) {
        CellBuilder b;
        b.storeUint(std::uint64_t(i), 64);
        for (int j = 0; j < 14; ++j)
            b.storeUint(0x5a5a5a5a5a5a5a5aULL ^ std::uint64_t(i * 31 + j), 64);
        leaves.push_back(b.build());
    }
    while (leaves.size() > 1) {
        std::vector<CellRef> up;
        for (std::size_t i = 0; i < leaves.size(); i += 4) {
            CellBuilder b;
            b.storeUint(i, 32);
            for (std::size_t j = i; j < std::min(leaves.size(), i + 4); ++j)
                b.storeRef(leaves[j]);
            up.push_back(b.build());
        }
        leaves = std::move(up);
    }
    const CellRef plain = quelt::test::keyBlock(chain.config, chain.globalId);
    // Put the big tree where the block's state update goes.
    CellSlice s(plain);
    CellBuilder block;
    block.storeUint(s.loadUint(32), 32).storeInt(s.loadInt(32), 32);
    block.storeRef(s.loadRef()).storeRef(s.loadRef()).storeRef(leaves.front());
    s.loadRef();
    block.storeRef(s.loadRef());
    const std::string base64 = Boc::toBase64(block.build());
    for (auto _ : state) {
        const CellRef parsed = cellFromBase64(base64, BocLimits{16u << 20, 1u << 18, 1});
        benchmark::DoNotOptimize(blockchainConfigOf(configFromKeyBlock(parsed)));
    }
    state.counters["bytes"] = double(base64.size() * 3 / 4);
}
BENCHMARK(BM_KeyBlockOfOneMegabyte)->Unit(benchmark::kMillisecond);

} // namespace
BENCHMARK_MAIN();
