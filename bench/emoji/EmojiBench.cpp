// Building the emoji catalogue from its built-in data, the providers over it,
// and splitting a 10 KB message into emoji runs.
#include "EmojiCatalogue.h"
#include "EmojiTextSpans.h"
#include "EmojisProvider.h"
#include "ReactionsProvider.h"

#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

void BM_CatalogueBuild(benchmark::State &state)
{
    for (auto _ : state) {
        auto catalogue = quelt::emoji::EmojiCatalogue::loadBuiltIn();
        benchmark::DoNotOptimize(catalogue);
    }
}
BENCHMARK(BM_CatalogueBuild)->Unit(benchmark::kMillisecond);

void BM_ProvidersBuild(benchmark::State &state)
{
    QTemporaryDir dir;
    auto preferences = std::make_shared<QSettings>(dir.filePath("prefs.ini"), QSettings::IniFormat);
    preferences->setValue(quelt::ReactionsProvider::recentKey, QStringList{"thumbs up", "red heart", "OK hand"});
    quelt::emoji::EmojiCatalogue::shared();
    for (auto _ : state) {
        quelt::EmojisProvider emojis(preferences);
        quelt::ReactionsProvider reactions(preferences);
        benchmark::DoNotOptimize(reactions.reactionsList().size());
    }
}
BENCHMARK(BM_ProvidersBuild)->Unit(benchmark::kMillisecond);

// A chat message of about 10 KB: words, numbers and, in the mixed text, an
// emoji every few words, with flags, keycaps and joined sequences.
QString message(bool withEmojis)
{
    const QStringList emojis{QString::fromUtf8("\xF0\x9F\x98\x80"), QString::fromUtf16(u"\U0001F468\u200D\U0001F469\u200D\U0001F467"),
                             QString::fromUtf16(u"\U0001F1E9\U0001F1EA"), QString::fromUtf16(u"1\uFE0F\u20E3"),
                             QString::fromUtf16(u"\u2764\uFE0F")};
    QString text;
    int i = 0;
    while (text.size() < 10 * 1024) {
        text += QStringLiteral("word ") + QString::number(i % 100) + QLatin1Char(' ');
        if (withEmojis && i % 3 == 0)
            text += emojis[i % emojis.size()] + QLatin1Char(' ');
        ++i;
    }
    return text;
}

void BM_EmojiRuns(benchmark::State &state)
{
    const QString text = message(state.range(0) != 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(quelt::getFormattedEmojisTextSpans(text));
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(BM_EmojiRuns)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_EmojiSearch(benchmark::State &state)
{
    QTemporaryDir dir;
    quelt::EmojisProvider provider(std::make_shared<QSettings>(dir.filePath("prefs.ini"), QSettings::IniFormat));
    for (auto _ : state)
        benchmark::DoNotOptimize(provider.search(QStringLiteral("face")));
}
BENCHMARK(BM_EmojiSearch)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
