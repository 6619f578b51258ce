// The wait between Send and the details of an Ethereum transfer: the gas
// estimate, the gas price and the ether balance, read from a loopback ganache
// chain one after another, as the flow does.
#include "Await.h"
#include "ChainHttp.h"
#include "EthereumRepository.h"
#include "NodePeer.h"
#include "WalletSendEthereumBLoC.h"
#include "WalletSendEthereumRepository.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

using namespace quelt;
using namespace quelt::sendeth;

namespace {

// The well-known BIP-39 test phrase. The chain script receives it at its start, and kOwn is the
// first Ethereum account derived from it, so the sender belongs to the phrase.
const QString kPhrase = QStringLiteral(
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about");
const QString kOwn = QStringLiteral("0x9858EfFD232B4033E47d90003D41EC34EcaEda94");
const QString kRecipient = QStringLiteral("0xb6716976a3ebe8d39aceb04372f22ff8e6802d7a");

// Target: under 200 ms for ether and for the test token.
void BM_PrepareEthereumTransferOnGanache(benchmark::State &state)
{
    // The chain is started once for each argument, ahead of the timed loop, so its start-up does
    // not count; the object keeps it for the whole run.
    test::NodeService chain(QStringLiteral(QUELT_ETHEREUM_PEER_DIR "/chain.js"),
                            {QStringLiteral("0"), kPhrase, QStringLiteral("1337")});
    // An empty answer means that the chain did not come up. The run is then marked as skipped with
    // the script's error, and it returns before the url is read.
    if (chain.ready().isEmpty()) {
        state.SkipWithError(chain.error().toStdString().c_str());
        return;
    }
    auto transport = std::make_shared<chains::HttpJsonRpcTransport>(std::make_shared<chains::ChainHttp>(),
                                                                    QUrl(chain.ready().value("url").toString()));
    auto repository = std::make_shared<WalletSendEthereumRepository>(
        std::make_shared<EthereumRepository>(transport), std::make_shared<EthereumSendNode>(transport), nullptr,
        nullptr, nullptr);
    // Argument 0 leaves the token empty and prepares an ether transfer. Argument 1 uses the token
    // address the chain script reported; at 6 decimals, an amount of 0.5 is 500000 of its smallest
    // units.
    std::optional<EthereumSendToken> token;
    if (state.range(0) == 1)
        token = EthereumSendToken{chain.ready().value("token").toString(), QStringLiteral("QTT"),
                                  QStringLiteral("Quelt Test Token"), 6, std::nullopt};
    for (auto _ : state) {
        // A new flow for each iteration starts from its initial state, while the repository and
        // its transport are reused.
        WalletSendEthereumBLoC flow(repository);
        test::await(flow.dispatch(Send{QStringLiteral("0.5"), kRecipient, kOwn, token, std::nullopt}));
        // Details is the one state that counts as prepared; in any other, the flow's own text
        // becomes the error and the run stops.
        if (!std::holds_alternative<Details>(flow.state())) {
            state.SkipWithError(flow.stateText().toStdString().c_str());
            return;
        }
    }
}
BENCHMARK(BM_PrepareEthereumTransferOnGanache)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
