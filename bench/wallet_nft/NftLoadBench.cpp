// Loading an account's 100 NFTs on the program's own core against the
// loopback network: the index-hash getter, the index page, then per item the
// index's getInfo and the item's getJson (and the collection's once), all
// run locally on the virtual machine. The figure to keep under 2 s.
#include "LoopbackNetwork.h"
#include "NftNetwork.h"
#include "Running.h"
#include "WalletBench.h"

#include <nft/NftProvider.h>

#include <KestromCore.h>
#include <TransportRepositoryImpl.h>

#include <CurrencyRegistry.h>
#include <FakeClock.h>

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

using namespace std::chrono_literals;
using namespace quelt;
using namespace quelt::kestrom;
using quelt::test::LoopbackNetwork;
using quelt::test::Running;

void BM_HundredNftItems(benchmark::State &state)
{
    const walletcore::Json fixture = quelt::test::nfts::vectors(QUELT_NFT_VECTORS);
    // One hand-moved clock serves the message clock and the network alike, so the time they see
    // does not depend on how long the run takes.
    FakeClock clock{QDateTime::fromSecsSinceEpoch(1765000137, Qt::UTC)};
    walletcore::abi::MessageClock messageClock{clock};
    KestromCore core{messageClock};
    LoopbackNetwork network{clock};
    quelt::test::nfts::serveFixture(network, fixture);
    quelt::test::nfts::serveManyItems(network, fixture, 100);
    TransportRepositoryImpl transports{core, TransportRepositoryImpl::bindingTo(core),
                                       &CurrencyRegistry::registerNativeCoin};
    const TransportStrategy strategy = bench::everStrategy(bench::loopbackJrpcTransport(network, messageClock));
    // The task finishes only as events are processed, so the loop pumps them until it is done. The
    // limit of 1,000 rounds keeps a stalled update from hanging the program.
    Running<void> published(transports.updateTransport(strategy));
    for (int i = 0; i < 1000 && !published.done(); ++i)
        QCoreApplication::processEvents();
    const auto repository = std::make_shared<NftRepository>(core, transports);
    const Address owner(QString::fromStdString(fixture["expected"]["benchOwner"].get<std::string>()));

    std::size_t shown = 0;
    for (auto _ : state) {
        // Each pass loads through a new provider, while the repository, core and transport are set
        // up once and shared. The delay is set to zero before the account is given, so it already
        // applies to that change.
        NftProvider provider(repository);
        provider.setAccountChangeDelay(0ms);
        provider.setAccount(owner);
        while (provider.isLoading()) {
            // With a zero delay, an advance of 0 ms is enough to reach the due time. The event
            // call is capped at 1 ms so that the loading state is checked often.
            clock.advance(0ms);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        // Tests for an empty result before indexing, and counts the items of the first collection
        // only.
        shown = provider.nftCollections().empty() ? 0 : provider.nftCollections()[0].items.size();
    }
    // Looks at the last pass's count, so a quick run that loaded too little is not reported as a
    // good figure.
    if (shown != 100)
        state.SkipWithError("not every item was shown");
    state.counters["items"] = double(shown);
}
// The count is fixed at three because one pass is a whole load of 100 items.
BENCHMARK(BM_HundredNftItems)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
