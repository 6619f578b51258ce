// Sealing and opening a 1 KiB text with the shared text cipher (key from
// the key text every call, as the callers do). Budget: under 50 µs each.

#include "CryptoUtil.h"

#include <benchmark/benchmark.h>

namespace {

using namespace quelt;

const QString kilobyte(1024, QLatin1Char('q'));
const crypto::SecureBytes keyText = crypto::SecureBytes::fromUtf8(QStringLiteral("0123456789abcdef0123456789abcdef"));

void BM_SealOneKiB(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(CryptoUtil::encrypt(kilobyte, keyText));
}
BENCHMARK(BM_SealOneKiB)->Unit(benchmark::kMicrosecond);

void BM_OpenOneKiB(benchmark::State &state)
{
    const QByteArray box = CryptoUtil::encrypt(kilobyte, keyText);
    for (auto _ : state)
        benchmark::DoNotOptimize(CryptoUtil::decrypt(box, keyText));
}
BENCHMARK(BM_OpenOneKiB)->Unit(benchmark::kMicrosecond);

} // namespace
BENCHMARK_MAIN();
