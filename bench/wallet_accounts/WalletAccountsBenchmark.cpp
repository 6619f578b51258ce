// Costs of the Ethereum and Tron account steps a user waits for: refreshing
// the balances of twenty followed ERC-20 tokens on a loopback ganache chain,
// and rebuilding the rows of a token list page.
#include "Await.h"
#include "ChainHttp.h"
#include "EthereumAccountProvider.h"
#include "EthereumAddress.h"
#include "EthereumRepository.h"
#include "EthereumStorage.h"
#include "InMemorySecureStorage.h"
#include "NodePeer.h"
#include "TokenListModel.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QJsonArray>

using namespace quelt;

namespace {

const QString kPhrase = QStringLiteral(
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about");
const QString kUser = QStringLiteral("@alice:example.org");

// Target: under 1 s for twenty tokens, read one after another.
void BM_TwentyErc20BalancesFromGanache(benchmark::State &state)
{
    test::NodeService chain(QStringLiteral(QUELT_ETHEREUM_PEER_DIR "/chain.js"),
                            {QStringLiteral("0"), kPhrase, QStringLiteral("1337"), QStringLiteral("19")});
    if (chain.ready().isEmpty()) {
        state.SkipWithError(chain.error().toStdString().c_str());
        return;
    }
    auto transport = std::make_shared<chains::HttpJsonRpcTransport>(std::make_shared<chains::ChainHttp>(),
                                                                    QUrl(chain.ready().value("url").toString()));
    auto secure = std::make_shared<InMemorySecureStorage>();
    auto storage = std::make_shared<EthereumStorage>(secure);
    QStringList tokens{chain.ready().value("token").toString()};
    for (const QJsonValue &token : chain.ready().value("tokens").toArray())
        tokens.append(token.toString());
    test::await(storage->setAddress(kUser, chains::EthereumAddress::parse(chain.ready().value("holder").toString())));
    test::await(storage->addTokens(kUser, tokens));
    EthereumAccountProvider provider(kUser, std::make_shared<EthereumRepository>(transport), storage, nullptr,
                                     QStringLiteral("https://logos.invalid/"));
    test::await(provider.init());
    if (provider.tokens().size() != 20) {
        state.SkipWithError("the twenty tokens were not followed");
        return;
    }
    for (auto _ : state)
        test::await(provider.fetchTokensBalance());
    state.counters["tokens"] = static_cast<double>(provider.tokensBalance().size());
}
BENCHMARK(BM_TwentyErc20BalancesFromGanache)->Unit(benchmark::kMillisecond)->Iterations(10);

// Target: under 2 ms for the 69 rows of the Ethereum list.
void BM_RebuildEthereumTokenListPage(benchmark::State &state)
{
    EthereumAccountProvider provider(kUser, nullptr, nullptr, nullptr, QStringLiteral("https://logos.invalid/"));
    TokenListModel model;
    model.setProvider(&provider);
    for (auto _ : state) {
        model.rebuild();
        benchmark::DoNotOptimize(model.count());
    }
    state.counters["rows"] = model.count();
}
BENCHMARK(BM_RebuildEthereumTokenListPage)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
