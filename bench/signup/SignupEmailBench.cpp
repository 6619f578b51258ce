// The registration form's e-mail check on 10 KB texts crafted to make a
// backtracking matcher retry at every position; each must stay well under
// 5 ms, since it runs on the UI thread at every keystroke.
#include "SignupFormRules.h"

#include <QString>

#include <benchmark/benchmark.h>

namespace {

QString crafted(int kind)
{
    switch (kind) {
    case 0: return QString(10'000, 'a') + '@';                           // one long local part, no domain
    case 1: return QString(5'000, 'a') + '@' + QString(5'000, 'a');     // a domain without a dot
    case 2: return QString("a@").repeated(5'000);                        // an at sign every other character
    case 3: return '"' + QString("a\\").repeated(5'000);                 // an unclosed quoted local part
    case 4: return "a@" + QString("a-").repeated(5'000);                 // hyphens that end no label
    case 5: return "a@[" + QString("1.").repeated(5'000);                // an address literal that never closes
    default: return QString("a.").repeated(5'000) + '@';                 // dot atoms up to a bare at sign
    }
}

void BM_EmailCheckCrafted(benchmark::State &state)
{
    const QString text = crafted(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(quelt::SignupFormRules::checkEmail(text));
    state.SetLabel(QStringLiteral("%1 chars").arg(text.size()).toStdString());
}
BENCHMARK(BM_EmailCheckCrafted)->DenseRange(0, 6)->Unit(benchmark::kMicrosecond);

void BM_EmailCheckTypical(benchmark::State &state)
{
    const QString text = QStringLiteral("dora.k+tag@mail.example.org");
    for (auto _ : state)
        benchmark::DoNotOptimize(quelt::SignupFormRules::checkEmail(text));
}
BENCHMARK(BM_EmailCheckTypical)->Unit(benchmark::kMicrosecond);

} // namespace
BENCHMARK_MAIN();
