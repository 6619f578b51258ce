// Costs of the chain-client steps a user waits for when sending: deriving the
// Ethereum and Tron keys from the phrase, and building and signing a transfer.
#include "ChainKeys.h"
#include "LegacyTransaction.h"
#include "TronAddress.h"
#include "TronTransaction.h"

#include <benchmark/benchmark.h>

using namespace quelt::chains;

namespace {

const QStringList kTwelveWords = QStringLiteral(
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about").split(' ');

// Target: under 60 ms for both keys.
void BM_EthereumAndTronKeysFromTwelveWords(benchmark::State &state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(ChainKeys::ethereumPrivateKey(kTwelveWords));
        benchmark::DoNotOptimize(ChainKeys::tronPrivateKey(kTwelveWords));
    }
}
BENCHMARK(BM_EthereumAndTronKeysFromTwelveWords)->Unit(benchmark::kMillisecond);

// Target: under 1 ms.
void BM_SignLegacyEthereumTransfer(benchmark::State &state)
{
    const auto key = ChainKeys::ethereumPrivateKey(kTwelveWords);
    LegacyTransaction tx;
    tx.nonce = 12;
    tx.gasPrice = UInt256(20'000'000'000ULL);
    tx.gasLimit = 60000;
    tx.to = QByteArray::fromHex("dac17f958d2ee523a2206206994597c13d831ec7");
    tx.data = QByteArray::fromHex("a9059cbb000000000000000000000000b6716976a3ebe8d39aceb04372f22ff8e6802d7a"
                                  "00000000000000000000000000000000000000000000000000000000000f4240");
    for (auto _ : state)
        benchmark::DoNotOptimize(tx.sign(key.view(), 1));
}
BENCHMARK(BM_SignLegacyEthereumTransfer)->Unit(benchmark::kMicrosecond);

// Target: under 1 ms.
void BM_BuildAndSignTronTransfer(benchmark::State &state)
{
    const auto key = ChainKeys::tronPrivateKey(kTwelveWords);
    const QByteArray owner = TronAddress::fromPublicKey(ChainKeys::publicPoint(key.view()));
    const QByteArray to = *TronAddress::parse(u"TR7NHqjeKQxGTCi8q8ZY4pL8otSzgjLj6t");
    const TronBlockReference block{58'123'456, QByteArray(32, '\x11'), 1'700'000'000'000};
    for (auto _ : state) {
        TronTransaction tx = TronTransaction::transfer(owner, to, 1'500'000, block);
        tx.sign(key.view());
        benchmark::DoNotOptimize(tx.serialized());
    }
}
BENCHMARK(BM_BuildAndSignTronTransfer)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
