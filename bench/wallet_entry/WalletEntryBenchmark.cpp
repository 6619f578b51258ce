// Costs of the seed fields' checks a user waits for while typing: the
// suggestions for a one-letter prefix (the longest lists) and checking the
// twelve words of a phrase on Continue.
// Targets: suggestions under 50 µs, twelve words under 100 µs.
#include "SeedWords.h"

#include <benchmark/benchmark.h>

using namespace quelt::wallet;

namespace {

const QStringList kPhrase = QStringLiteral(
    "draw motion powder someone shoot fantasy sunny recycle steel name unveil opinion").split(u' ');

void BM_SuggestionsForOneLetter(benchmark::State &state)
{
    // "s" has the most words of any first letter.
    const QString prefix = QStringLiteral("s");
    for (auto _ : state)
        benchmark::DoNotOptimize(SeedWords::suggestions(prefix));
}
BENCHMARK(BM_SuggestionsForOneLetter)->Unit(benchmark::kMicrosecond);

void BM_ValidateTwelveWords(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(SeedWords::invalidIndexes(kPhrase));
}
BENCHMARK(BM_ValidateTwelveWords)->Unit(benchmark::kMicrosecond);

void BM_PasteTwelveWords(benchmark::State &state)
{
    const QString text = kPhrase.join(QStringLiteral(" \n"));
    for (auto _ : state)
        benchmark::DoNotOptimize(SeedWords::parsePasted(text));
}
BENCHMARK(BM_PasteTwelveWords)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
