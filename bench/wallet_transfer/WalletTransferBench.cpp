// The service fee on time: a native transfer prepared on the program's own
// core (the transfer and fee messages, the external call and the state
// init of a sender not yet deployed), and the token fee at a price in and
// out of its dollar bounds, on its own and through the fee service.
#include "LoopbackNetwork.h"
#include "EverSenderWorld.h"
#include "Running.h"
#include "WalletBench.h"

#include <KestromCore.h>
#include <ServiceFee.h>
#include <WalletFeeService.h>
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
using quelt::test::Running;
using quelt::bench::runUntilDone;

class PricedTokens final : public ITransferTokens {
public:
    std::vector<TransferToken> systemTokens(const QString &) const override { return {}; }
    QCoro::Task<std::optional<TransferToken>> tokenContract(walletcore::Address) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> usdPrice(walletcore::Address) override
    {
        std::optional<QString> price = QStringLiteral("2");
        co_return price;
    }
};

// The fee service on the program's own core against a network in memory,
// with an EverWallet sender that holds coins but is not deployed.
struct World : bench::EverSenderWorld {
    World() : EverSenderWorld(0x61)
    {
        active = account;
        CurrencyRegistry::instance().registerCurrency(CurrencyKey::ofToken(token.root.toRaw()),
                                                      Currency::withDecimals(QStringLiteral("QLT"), 9));
    }

    PricedTokens prices;
    std::optional<walletcore::keystore::KeyAccount> active;
    WalletFeeService fees{TransferHub{core, transports, tonWallets, tokenWallets, {}}, [this] { return active; },
                          prices, FeeRecipients::read({QStringLiteral("0:") + QString(64, QLatin1Char('a')),
                                               QStringLiteral("0:") + QString(64, QLatin1Char('b'))})};
    TransferToken token{walletcore::Address(QStringLiteral("0:") + QString(64, QLatin1Char('5'))),
                        QStringLiteral("QLT"), QStringLiteral("Quelt Token"), 9, std::nullopt, std::nullopt};
};

// Target: under 2 ms per prepared transfer.
void BM_PrepareTon(benchmark::State &state)
{
    World world;
    const walletcore::Address destination(QStringLiteral("0:") + QString(64, QLatin1Char('e')));
    for (auto _ : state) {
        UnsignedMessage message = runUntilDone(
            world.fees.prepareTon(walletcore::BigInt(5000000000), QStringLiteral("thanks"), destination), world.clock);
        benchmark::DoNotOptimize(message.hash());
    }
}
BENCHMARK(BM_PrepareTon)->Unit(benchmark::kMicrosecond);

// Target: under 50 µs per token fee.
void BM_TokenFeeArithmetic(benchmark::State &state)
{
    const MinorUnits amounts[] = {MinorUnits("10000000000"), MinorUnits("1000000000"), MinorUnits("1000000000000"),
                                  MinorUnits("123456789012345678901234567890")};
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(service_fee::tokenFee(amounts[i++ % 4], 9, 2.0));
    }
}
BENCHMARK(BM_TokenFeeArithmetic)->Unit(benchmark::kMicrosecond);

void BM_TokenFeeThroughTheService(benchmark::State &state)
{
    World world;
    const walletcore::BigInt amount = walletcore::BigInt::fromDecimal("1000000000");
    for (auto _ : state) {
        benchmark::DoNotOptimize(runUntilDone(world.fees.queltFeeToken(world.token, amount), world.clock));
    }
}
BENCHMARK(BM_TokenFeeThroughTheService)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
