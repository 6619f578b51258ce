// The wallet layer's record reading and address sorting at the sizes the
// wallets meet. Targets: a 500-transaction batch with additional info read
// from JSON text in under 5 ms; 10,000 user-friendly addresses made and
// sorted in under 20 ms (each repacked once, when it is made).
#include "Address.h"
#include "ChainRecords.h"
#include "ContractRecords.h"
#include "JsonText.h"
#include "PayloadRecords.h"
#include "StdAddress.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

using namespace quelt::walletcore;

namespace {

std::string rawAddress(std::mt19937_64 &random)
{
    static const char *hex = "0123456789abcdef";
    std::string raw = (random() % 4 == 0) ? "-1:" : "0:";
    for (int i = 0; i < 64; ++i)
        raw += hex[random() % 16];
    return raw;
}

Json message(std::mt19937_64 &random, bool withSource)
{
    return Json{{"hash", std::string(64, 'a')},
                {"src", withSource ? Json(rawAddress(random)) : Json(nullptr)},
                {"dst", rawAddress(random)},
                {"value", std::to_string(random() % 100000000000ULL)},
                {"bounce", true},
                {"bounced", false},
                {"body", "te6ccgEBAQEAAgAAAA=="},
                {"bodyHash", std::string(64, 'b')}};
}

// What the core hands a wallet's found-transactions callback.
std::string foundTransactionsBatch(int count)
{
    std::mt19937_64 random(7);
    Json list = Json::array();
    for (int i = 0; i < count; ++i) {
        Json tx{{"id", {{"lt", std::to_string(1000000 + i)}, {"hash", std::string(64, 'c')}}},
                {"prevTransactionId", {{"lt", std::to_string(999999 + i)}, {"hash", std::string(64, 'd')}}},
                {"createdAt", 1700000000 + i},
                {"aborted", false},
                {"exitCode", 0},
                {"resultCode", 0},
                {"origStatus", "active"},
                {"endStatus", "active"},
                {"totalFees", "12345678"},
                {"inMessage", message(random, i % 2 == 0)},
                {"outMessages", Json::array({message(random, true), message(random, true)})},
                {"boc", "te6ccgEBAQEAAgAAAA=="}};
        Json data = i % 3 == 0   ? Json{{"type", "comment"}, {"data", "thanks for lunch"}}
                    : i % 3 == 1 ? Json{{"type", "wallet_interaction"},
                                        {"data",
                                         {{"recipient", rawAddress(random)},
                                          {"knownPayload", {{"type", "comment"}, {"data", "x"}}},
                                          {"method", {{"type", "ton_wallet_transfer"}}}}}}
                                 : Json(nullptr);
        list.push_back({{"transaction", tx}, {"data", data}});
    }
    return Json::array({list, {{"minLt", "1000000"}, {"maxLt", std::to_string(1000000 + count)}, {"batchType", "new"}}})
        .dump();
}

using FoundBatch = std::pair<std::vector<TransactionWithData<TransactionAdditionalInfo>>, TransactionsBatchInfo>;

// How a wallet reads its found-transactions callback.
template <typename View>
FoundBatch readFoundBatch(const View &pair)
{
    FoundBatch batch;
    const auto list = pair.item(0);
    batch.first.reserve(list->size());
    list->forEachItem([&](const auto &item) {
        batch.first.push_back(TransactionWithData<TransactionAdditionalInfo>::fromView(item));
    });
    batch.second = TransactionsBatchInfo::fromView(*pair.item(1));
    return batch;
}

void BM_ReadFoundTransactionsBatch500(benchmark::State &state)
{
    const std::string text = foundTransactionsBatch(500);
    for (auto _ : state) {
        const FoundBatch batch = withJsonText(text, [](const auto &root) { return readFoundBatch(root); });
        benchmark::DoNotOptimize(batch.first.data());
    }
    state.counters["bytes"] = double(text.size());
}
BENCHMARK(BM_ReadFoundTransactionsBatch500)->Unit(benchmark::kMillisecond);

// The same batch through the tree parser: the text parsed into a tree, then
// the records read from the tree.
void BM_ParseFoundTransactionsTree500(benchmark::State &state)
{
    const std::string text = foundTransactionsBatch(500);
    for (auto _ : state) {
        const Json pair = parseJsonText(text);
        benchmark::DoNotOptimize(&pair);
    }
}
BENCHMARK(BM_ParseFoundTransactionsTree500)->Unit(benchmark::kMillisecond);

void BM_ReadFoundTransactionsFromTree500(benchmark::State &state)
{
    const Json pair = parseJsonText(foundTransactionsBatch(500));
    for (auto _ : state) {
        const FoundBatch batch = readFoundBatch(json::JsonView(pair));
        benchmark::DoNotOptimize(batch.first.data());
    }
}
BENCHMARK(BM_ReadFoundTransactionsFromTree500)->Unit(benchmark::kMillisecond);

void BM_SortFriendlyAddresses10000(benchmark::State &state)
{
    std::mt19937_64 random(11);
    std::vector<QString> texts;
    for (int i = 0; i < 10000; ++i)
        texts.push_back(QString::fromStdString(
            StdAddress::parseRaw(rawAddress(random))->toFriendly(random() % 2 == 0, false, random() % 2 == 0)));
    for (auto _ : state) {
        std::vector<Address> addresses;
        addresses.reserve(texts.size());
        for (const auto &text : texts)
            addresses.emplace_back(text);
        std::sort(addresses.begin(), addresses.end());
        benchmark::DoNotOptimize(addresses.data());
    }
}
BENCHMARK(BM_SortFriendlyAddresses10000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
