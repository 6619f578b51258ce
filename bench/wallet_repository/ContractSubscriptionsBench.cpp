// The browser's contract subscriptions at the scale of a busy page: a
// hundred contracts subscribed in one tab on the scriptable core, and one
// state change handed to each of the tab's three listeners exactly once
// (the figure "eventsPerListenerPerChange" must read 1).
#include "FakeKestromCore.h"
#include "LoopbackNetwork.h"
#include "Running.h"
#include "WalletBench.h"

#include <GenericContractRepositoryImpl.h>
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
using walletcore::Json;

// Serves both as the fake clock's start and as genUtime in the contract states, so the states are
// exactly as recent as the clock says it is.
constexpr std::int64_t kNow = 1765000137;
constexpr int kContracts = 100;
constexpr int kListeners = 3;
const QString kTab = QStringLiteral("tab");
const QString kOrigin = QStringLiteral("https://dapp.example");

// Pads the index to 64 hexadecimal digits, so each index gives its own well-formed address: 26
// becomes "0:", 62 zeros and "1a".
Address contractAddress(int index) { return Address(QStringLiteral("0:%1").arg(index, 64, 16, QLatin1Char('0'))); }

// The order of the members matters: each is built from those above it, and they are destroyed in
// reverse, so the repository goes before the transports, core and clock it was given by reference.
struct Page {
    FakeClock clock{QDateTime::fromSecsSinceEpoch(kNow, Qt::UTC)};
    LoopbackNetwork network{clock};
    quelt::kestrom::test::FakeKestromCore core;
    // The lambda keeps the address of this Page, so a Page must stay where it was built and not be
    // copied or moved.
    TransportRepositoryImpl transports{core, [this](auto) { return core.makeTransport(); }, {}};
    NtpTime ntp{clock};
    std::unique_ptr<GenericContractRepositoryImpl> repository;
    std::vector<CoreHandle> handles;

    // The answers are scripted first and the transport is published next; the repository is
    // created last, when a current transport is already there for it.
    Page()
    {
        const Json state = {{"balance", "1"}, {"genTimings", {{"genLt", "1"}, {"genUtime", kNow}}}, {"isDeployed", true}};
        core.answer("contract.contractState", state);
        core.answer("contract.pendingTransactions", Json::array());
        core.answer("contract.pollingMethod", 0);
        const TransportStrategy strategy = bench::everStrategy(bench::loopbackJrpcTransport(network));
        Running<void> published(transports.updateTransport(strategy));
        settle();
        repository = std::make_unique<GenericContractRepositoryImpl>(core, transports, ntp, clock);
    }
    // Gives work that is already due five chances to run without moving the time, which stays at
    // kNow. Work that waits for a later moment is not released by this.
    void settle()
    {
        for (int i = 0; i < 5; ++i)
            clock.advance(0ms);
    }
    // Subscribes one contract after another, each finished before the next begins, and then fills
    // the handles the state changes are fired on. Call it once per Page: the core's call log is
    // read from its start, so a second call would append the earlier handles again.
    void subscribeAll()
    {
        for (int i = 0; i < kContracts; ++i) {
            Running<std::shared_ptr<GenericContract>> subscribed(
                repository->subscribeContract(contractAddress(i), {true, true}, kOrigin, kTab));
            settle();
            // A subscription still pending after the five rounds of settle() is treated like a
            // failed one, so no contract can go missing unnoticed.
            if (!subscribed.done() || subscribed.failed())
                throw std::runtime_error("not subscribed: " + subscribed.errorText());
        }
        // The handles are not returned by the repository; they are rebuilt from the contract ids
        // in the recorded "contract.address" calls, in the order of the calls.
        for (const auto &call : core.calls())
            if (call.method == "contract.address")
                handles.push_back({HandleKind::genericContract, call.args["contract"]["id"].get<std::uint64_t>()});
    }
};

// Every iteration needs a new Page, because the subscriptions of the last one would still be in
// its repository. Building the Page is left out of the time.
void BM_HundredContractSubscriptionsInOneTab(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        Page page;
        state.ResumeTiming();
        page.subscribeAll();
        state.PauseTiming();
        if (page.repository->allContracts().size() != std::size_t(kContracts))
            state.SkipWithError("not every contract subscribed");
        // The repository with its hundred subscriptions is torn down while the timer stands, so
        // that closing them does not count as subscribing.
        page.repository.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HundredContractSubscriptionsInOneTab)->Unit(benchmark::kMillisecond);

void BM_OneStateChangeReachesEachListenerOnce(benchmark::State &state)
{
    Page page;
    page.subscribeAll();
    std::vector<int> heard(kListeners, 0);
    // Each listener takes its own index by value and the shared counters by reference, so a change
    // delivered twice to one listener cannot hide one that another listener missed.
    for (int l = 0; l < kListeners; ++l)
        page.repository->tabStateChangesStream(kTab).listen([&heard, l](const ContractStateChangedEvent &) { ++heard[l]; });
    // Balance and genLt are 2 here and 1 in the scripted state, so the change differs from what
    // the subscription began with. It is serialized once, outside the timed loop.
    const std::string change =
        Json({{"balance", "2"}, {"genTimings", {{"genLt", "2"}, {"genUtime", kNow}}}, {"isDeployed", true}}).dump();
    // Clears whatever the listeners may have heard on attaching, so that only the fired changes
    // are counted.
    std::fill(heard.begin(), heard.end(), 0);
    std::int64_t changes = 0;
    for (auto _ : state) {
        // Goes round the contracts: change 99 goes to the last of the first hundred handles,
        // change 100 to the first again, change 250 to index 50.
        page.core.fire(page.handles[std::size_t(changes % kContracts)], "onStateChanged", change);
        ++changes;
    }
    for (int l = 0; l < kListeners; ++l)
        if (heard[l] != changes)
            state.SkipWithError("a listener heard a change other than once");
    // Listener 0 can speak for all three, as the loop above has flagged any whose count differs.
    // With no iterations the figure is 0 and nothing is divided by zero.
    state.counters["eventsPerListenerPerChange"] = changes ? double(heard[0]) / double(changes) : 0;
    state.counters["contracts"] = kContracts;
    state.counters["listeners"] = kListeners;
}
BENCHMARK(BM_OneStateChangeReachesEachListenerOnce);

} // namespace

// The application object exists before any benchmark runs and outlives them all, as Qt's event
// handling needs it.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
