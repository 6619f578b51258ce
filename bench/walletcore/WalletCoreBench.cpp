// Throughput of the wallet core's hot paths: reading and writing a large bag
// of cells, hashing many cells (hashes are computed when a cell is made), and
// comparing and hashing addresses, which sorted lists and maps of accounts
// do constantly. Targets: a 1 MB bag parsed and hashed in under 20 ms;
// address equality and hash in under 50 ns.
#include "Address.h"
#include "Boc.h"
#include "StdAddress.h"
#include "Cell.h"
#include "CellBuilder.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <random>

using namespace quelt::walletcore;

namespace {

// A DAG of distinct cells of mixed sizes, about `targetBytes` when serialised.
CellRef makeLargeTree(std::size_t targetBytes, std::uint64_t seed = 42)
{
    std::mt19937_64 random(seed);
    std::vector<CellRef> pool;
    std::size_t bytes = 0;
    while (bytes < targetBytes) {
        CellBuilder builder;
        const unsigned words = 1 + unsigned(random() % 15);
        for (unsigned i = 0; i < words; ++i)
            builder.storeUint(random(), 64);
        const unsigned refs = pool.empty() ? 0 : unsigned(random() % 4);
        for (unsigned i = 0; i < refs; ++i)
            builder.storeRef(pool[pool.size() - 1 - random() % std::min<std::size_t>(pool.size(), 64)]);
        pool.push_back(builder.build());
        bytes += 2 + words * 8 + refs * 3;
    }
    // Tie every cell to one root through a balanced tree of ordinary cells.
    while (pool.size() > 1) {
        std::vector<CellRef> next;
        for (std::size_t i = 0; i < pool.size(); i += 4) {
            CellBuilder builder;
            for (std::size_t k = i; k < std::min(i + 4, pool.size()); ++k)
                builder.storeRef(pool[k]);
            next.push_back(builder.build());
        }
        pool.swap(next);
    }
    return pool.front();
}

void BM_BocParseAndSerialize1MB(benchmark::State &state)
{
    const auto boc = Boc::serialize(makeLargeTree(1 << 20));
    for (auto _ : state) {
        const CellRef root = Boc::deserializeOne(boc);
        auto out = Boc::serialize(root);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bocBytes"] = double(boc.size());
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(boc.size()));
}
BENCHMARK(BM_BocParseAndSerialize1MB)->Unit(benchmark::kMillisecond);

void BM_BocParse1MB(benchmark::State &state)
{
    const auto boc = Boc::serialize(makeLargeTree(1 << 20));
    // The same bag for another reader to time (tests/peers/tvm/bench-boc.js).
    if (const char *path = std::getenv("QUELT_BENCH_BOC_OUT")) {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(boc.data()), std::streamsize(boc.size()));
    }
    state.counters["bocBytes"] = double(boc.size());
    for (auto _ : state) {
        const CellRef root = Boc::deserializeOne(boc);
        benchmark::DoNotOptimize(root.get());
    }
}
BENCHMARK(BM_BocParse1MB)->Unit(benchmark::kMillisecond);

// A bag of about 2.2 MB read and its root's hash taken (every cell is hashed
// as it is made).
void BM_BocParse2MB(benchmark::State &state)
{
    // Two trees of a megabyte each: one alone would be deeper than a cell
    // tree may be.
    CellBuilder root;
    root.storeRef(makeLargeTree(1 << 20, 42));
    root.storeRef(makeLargeTree(1 << 20, 43));
    const auto boc = Boc::serialize(root.build());
    if (const char *path = std::getenv("QUELT_BENCH_BOC2_OUT")) {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(boc.data()), std::streamsize(boc.size()));
    }
    state.counters["bocBytes"] = double(boc.size());
    for (auto _ : state) {
        // As large as an account's whole state may be.
        const CellRef root = Boc::deserializeOne(boc, BocLimits::accountState());
        benchmark::DoNotOptimize(root->hash().data());
    }
}
BENCHMARK(BM_BocParse2MB)->Unit(benchmark::kMillisecond);

void BM_BocSerialize1MB(benchmark::State &state)
{
    const CellRef root = makeLargeTree(1 << 20);
    for (auto _ : state) {
        auto out = Boc::serialize(root);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_BocSerialize1MB)->Unit(benchmark::kMillisecond);

void BM_Hash100kCells(benchmark::State &state)
{
    std::mt19937_64 random(7);
    std::vector<std::array<std::uint8_t, 64>> payloads(100000);
    for (auto &p : payloads)
        for (auto &b : p)
            b = std::uint8_t(random());
    for (auto _ : state) {
        CellRef previous = Cell::empty();
        for (const auto &payload : payloads) {
            const CellRef refs[] = {previous};
            previous = Cell::create(payload, 500, refs);
            // Keep the chain shallow: start a new one every 1000 cells.
            if (previous->depth() >= 1000)
                previous = Cell::empty();
        }
        benchmark::DoNotOptimize(previous->hash());
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * 100000);
}
BENCHMARK(BM_Hash100kCells)->Unit(benchmark::kMillisecond);

} // namespace

// Two addresses of one account, one raw and one user-friendly: the
// comparison that costs the most.
void BM_AddressEquality(benchmark::State &state)
{
    StdAddress account;
    account.id.fill(0x5a);
    const Address raw(QString::fromStdString(account.toRaw()));
    const Address friendly(QString::fromStdString(account.toFriendly()));
    for (auto _ : state) {
        benchmark::DoNotOptimize(raw);
        benchmark::DoNotOptimize(friendly);
        bool equal = raw == friendly;
        benchmark::DoNotOptimize(equal);
    }
}
BENCHMARK(BM_AddressEquality);

void BM_AddressHash(benchmark::State &state)
{
    StdAddress account;
    account.id.fill(0xa5);
    const Address friendly(QString::fromStdString(account.toFriendly()));
    for (auto _ : state) {
        benchmark::DoNotOptimize(friendly);
        std::size_t hash = std::hash<Address>()(friendly);
        benchmark::DoNotOptimize(hash);
    }
}
BENCHMARK(BM_AddressHash);

BENCHMARK_MAIN();
