// Two figures of the provider's second half:
//  - building the call text of a transactionsFound notification whose
//    payload is about 100 KB, from the wallet's event to the script; the
//    budget is a median under 1 ms;
//  - a page's runLocal on a cached deployed state against the bare core's
//    runLocal on the same account in the same run; the budget is a median
//    within 1.5 times the bare call's.
#include "FakeInpageWallet.h"
#include "TestAccounts.h"

#include <browser/InpageProvider.h>
#include <browser/PageNotifications.h>
#include <browser/PageRecords.h>

#include <AbiHelpers.h>
#include <JsonContainer.h>
#include <KestromCore.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace quelt;
using namespace quelt::kestrom;

namespace {

QString rawAddress(int n) { return QStringLiteral("0:%1").arg(n, 64, 16, QLatin1Char('0')); }

walletcore::ContractFoundTransactionEvent largeBatch(std::size_t &payloadBytes)
{
    walletcore::ContractFoundTransactionEvent event;
    event.address = walletcore::Address(rawAddress(5));
    event.info = {{}, QStringLiteral("1000"), QStringLiteral("2000"), walletcore::TransactionsBatchType::newTransactions};
    for (int i = 0; i < 90; ++i) {
        walletcore::Transaction tx;
        tx.id = {{}, QString::number(2000 - i), QStringLiteral("%1").arg(i, 64, 16, QLatin1Char('a'))};
        tx.createdAt.value = QDateTime::fromSecsSinceEpoch(1700000000 + i);
        tx.origStatus = tx.endStatus = walletcore::AccountStatus::active;
        tx.totalFees = walletcore::BigInt(1234567);
        tx.exitCode = 0;
        tx.inMessage.hash = QStringLiteral("%1").arg(i, 64, 16, QLatin1Char('b'));
        tx.inMessage.src = walletcore::Address(rawAddress(i + 10));
        tx.inMessage.dst = event.address;
        tx.inMessage.value = walletcore::BigInt(1000000000);
        tx.inMessage.body = QString(56, QLatin1Char('A'));
        tx.inMessage.bodyHash = QStringLiteral("%1").arg(i, 64, 16, QLatin1Char('c'));
        walletcore::Message out = tx.inMessage;
        out.src = event.address;
        out.dst = walletcore::Address(rawAddress(i + 10));
        tx.outMessages = {out};
        event.transactions.push_back(tx);
    }
    payloadBytes = notifications::transactionsFound(event).dump().size();
    return event;
}

void BM_TransactionsFoundCallText(benchmark::State &state)
{
    std::size_t bytes = 0;
    const auto event = largeBatch(bytes);
    for (auto _ : state) {
        QString text = notifications::callText(QStringLiteral("transactionsFound"), notifications::transactionsFound(event));
        benchmark::DoNotOptimize(text);
    }
    state.counters["payload_kb"] = double(bytes) / 1000.0;
    state.counters["budget_ms"] = 1;
}
BENCHMARK(BM_TransactionsFoundCallText)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

// The two halves of the figure above: the page records, and the text.
void BM_TransactionsFoundPayload(benchmark::State &state)
{
    std::size_t bytes = 0;
    const auto event = largeBatch(bytes);
    for (auto _ : state) {
        auto json = notifications::transactionsFound(event);
        benchmark::DoNotOptimize(json);
    }
}
BENCHMARK(BM_TransactionsFoundPayload)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_TransactionsFoundTextOnly(benchmark::State &state)
{
    std::size_t bytes = 0;
    const auto json = notifications::transactionsFound(largeBatch(bytes));
    for (auto _ : state) {
        QString text = notifications::callText(QStringLiteral("transactionsFound"), json);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_TransactionsFoundTextOnly)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

const char *kAbi = R"({"ABI version": 2, "version": "2.2", "header": ["time", "expire"],
  "functions": [{"name": "double", "inputs": [{"name": "answerId", "type": "uint32"}, {"name": "x", "type": "uint32"}],
                 "outputs": [{"name": "value", "type": "uint32"}]}], "data": [], "events": [], "fields": []})";

std::string doublerAccount()
{
    const auto contracts = kestrom::test::loadJson(QUELT_TVM_VECTORS_DIR "/contracts.json");
    return kestrom::test::activeAccountBoc(walletcore::Boc::fromBase64(contracts.at("doubler").get<std::string>()),
                                           walletcore::Cell::empty());
}

struct LocalRuns {
    QTemporaryDir folder;
    json::JsonContainerStore containers{folder.path()};
    BrowserPermissionsStorageService store{containers};
    ValueStream<SeedListDiffChange> seedChanges{SeedListDiffChange{}};
    PermissionsService permissions{store, seedChanges};
    BrowserApprovalsService approvals;
    KestromCore core;
    quelt::test::FakeInpageWallet wallet;
    InpageProvider provider{{approvals, permissions, wallet}, QStringLiteral("tab")};
    std::string account = doublerAccount();
    QJsonObject params;

    LocalRuns()
    {
        wallet.coreInUse = &core;
        QCoro::waitFor(store.init());
        QCoro::waitFor(store.setPermissions(QStringLiteral("https://a.ever"), Permissions{true, std::nullopt}));
        const auto state = helpers::parseFullAccountBoc(core, account);
        params = QJsonObject{{"address", rawAddress(5)},
                             {"cachedState", page::toPage(page::fullContractState(*state))},
                             {"responsible", true},
                             {"functionCall", QJsonObject{{"abi", QString::fromLatin1(kAbi)},
                                                          {"method", "double"},
                                                          {"params", QJsonObject{{"x", 21}}}}}};
    }
};

LocalRuns &runs()
{
    static LocalRuns world;
    return world;
}

void BM_RunLocalBareCore(benchmark::State &state)
{
    LocalRuns &world = runs();
    std::string output;
    for (auto _ : state) {
        output = QCoro::waitFor(world.core.runLocal(world.account, kAbi, "double", R"({"x":21})", true, std::nullopt));
        benchmark::DoNotOptimize(output);
    }
    if (output.find("42") == std::string::npos)
        state.SkipWithError("the run did not double");
}
BENCHMARK(BM_RunLocalBareCore)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_RunLocalThroughProvider(benchmark::State &state)
{
    LocalRuns &world = runs();
    const QUrl page(QStringLiteral("https://a.ever/app"));
    QJsonValue output;
    for (auto _ : state) {
        output = QCoro::waitFor(world.provider.call(QStringLiteral("runLocal"), world.params, page));
        benchmark::DoNotOptimize(output);
    }
    if (output.toObject().value("code").toInt(-1) != 0)
        state.SkipWithError("the run failed");
    state.counters["budget_x_bare"] = 1.5;
}
BENCHMARK(BM_RunLocalThroughProvider)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
