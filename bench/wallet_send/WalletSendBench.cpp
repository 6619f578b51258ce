// Preparing a coin transfer of the send popup on the program's own core,
// against a network in memory (so the network costs nothing): the fee and
// transfer messages, the external call with the state init of a sender not
// yet deployed, and then the whole preparation with the executor's fee
// estimate and the balance check.
#include "LoopbackNetwork.h"
#include "EverSenderWorld.h"
#include "OnFakeClock.h"

#include <WalletSendEverRepository.h>
#include <WalletSendExternalRepository.h>

#include <KestromCore.h>
#include <network/CommonTransportStrategy.h>
#include <storage/TransactionStores.h>

#include <CurrencyRegistry.h>
#include <Ed25519.h>
#include <FakeClock.h>
#include <abi/EverWallet.h>

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

using namespace std::chrono_literals;
using namespace quelt;
using namespace quelt::kestrom;
using quelt::test::LoopbackNetwork;

template <typename T>
T finish(QCoro::Task<T> task, FakeClock &clock)
{
    return quelt::test::runToEnd(clock, std::move(task));
}

class NoTokens final : public ITransferTokens {
public:
    std::vector<TransferToken> systemTokens(const QString &) const override { return {}; }
    QCoro::Task<std::optional<TransferToken>> tokenContract(walletcore::Address) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> usdPrice(walletcore::Address) override { co_return std::nullopt; }
};

// An EverWallet sender that holds coins but has no code yet.
struct World : bench::EverSenderWorld {
    World() : EverSenderWorld(0x62) {}

    std::shared_ptr<walletsend::WalletSendEverRepository> repository()
    {
        walletsend::WalletSendEverRepository::Dependencies deps{
            hub, external, {}, {}, {}, ntp, clock};
        return std::make_shared<walletsend::WalletSendEverRepository>(std::move(deps), account, recipient);
    }

    NoTokens tokens;
    TransferHub hub{core, transports, tonWallets, tokenWallets, {}};
    WalletFeeService fees{hub, [this] { return std::optional(account); }, tokens,
                          FeeRecipients::read({QStringLiteral("0:") + QString(64, QLatin1Char('a')),
                                               QStringLiteral("0:") + QString(64, QLatin1Char('b'))})};
    std::shared_ptr<walletsend::WalletSendExternalRepository> external =
        std::make_shared<walletsend::WalletSendExternalRepository>(fees);
    QString recipient = QStringLiteral("0:") + QString(64, QLatin1Char('e'));
};

// The fee message, the transfer and the external call with the state init.
// Target: under 5 ms.
void BM_PrepareCoinMessage(benchmark::State &state)
{
    World world;
    const walletcore::Address destination(world.recipient);
    for (auto _ : state) {
        UnsignedMessage message = finish(world.external->prepareTon(walletcore::BigInt(1'500'000'000),
                                                                    QStringLiteral("thanks"), destination,
                                                                    world.account.address(), world.account.publicKey),
                                         world.clock);
        benchmark::DoNotOptimize(message.hash());
    }
}
BENCHMARK(BM_PrepareCoinMessage)->Unit(benchmark::kMicrosecond);

// The same with the executor's fee estimate, the balance and the service
// fee: what the popup waits for after Send.
void BM_PrepareCoinTransfer(benchmark::State &state)
{
    World world;
    const auto repository = world.repository();
    for (auto _ : state) {
        walletsend::WalletSendPrepareResult result =
            finish(repository->prepareTon(QStringLiteral("1.5"), QStringLiteral("thanks")), world.clock);
        benchmark::DoNotOptimize(result.fees);
    }
}
BENCHMARK(BM_PrepareCoinTransfer)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
