// The emoji tab's work per search keystroke over the whole catalogue (the
// provider's search and the sections the list reads), recomputing the
// section offsets for another width, and the masonry layout of 500 GIF
// results, with and without the grid model's role data.
#include "EmojisPickerModel.h"
#include "GifMasonryLayout.h"

#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace quelt;
using namespace quelt::chat;

namespace {

std::shared_ptr<QSettings> preferences(QTemporaryDir &dir)
{
    auto settings = std::make_shared<QSettings>(dir.filePath("prefs.ini"), QSettings::IniFormat);
    settings->setValue(EmojisProvider::recentKey, QStringList{"thumbs up", "red heart", "OK hand", "grinning face"});
    settings->setValue(EmojisProvider::favoritesKey, QStringList{"red heart", "fire"});
    return settings;
}

// Typing "smile" one letter at a time, then clearing it: each step is one
// keystroke (a new query, the search, new offsets and sections).
void BM_EmojiSearchKeystroke(benchmark::State &state)
{
    QTemporaryDir dir;
    auto provider = std::make_shared<EmojisProvider>(preferences(dir));
    EmojisPickerModel model(provider);
    model.setWidth(344);
    const QStringList steps{"s", "sm", "smi", "smil", "smile", "smil", "smi", "sm", "s", ""};
    qsizetype step = 0;
    for (auto _ : state) {
        model.setQuery(steps[step]);
        benchmark::DoNotOptimize(model.sections().size());
        step = (step + 1) % steps.size();
    }
}
BENCHMARK(BM_EmojiSearchKeystroke)->Unit(benchmark::kMicrosecond);

// The costliest keystroke: the last letter deleted, so the whole catalogue
// shows again (and a first letter typed).
void BM_EmojiSearchClearedAndTyped(benchmark::State &state)
{
    QTemporaryDir dir;
    auto provider = std::make_shared<EmojisProvider>(preferences(dir));
    EmojisPickerModel model(provider);
    model.setWidth(344);
    bool empty = false;
    for (auto _ : state) {
        model.setQuery(empty ? QString() : QStringLiteral("a"));
        benchmark::DoNotOptimize(model.sections().size());
        empty = !empty;
    }
}
BENCHMARK(BM_EmojiSearchClearedAndTyped)->Unit(benchmark::kMicrosecond);

// A new width over the full catalogue (nine categories, favourites, recent).
void BM_EmojiSectionOffsets(benchmark::State &state)
{
    QTemporaryDir dir;
    auto provider = std::make_shared<EmojisProvider>(preferences(dir));
    const EmojisData data = provider->emojis();
    const auto &metrics = EmojiGridLayout::kComposer;
    double width = 300;
    for (auto _ : state) {
        width = width > 400 ? 300 : width + 1;
        const int columns = EmojiGridLayout::columns(width, metrics);
        double running = EmojiGridLayout::sectionHeight(data.favorites.size(), columns, metrics) +
                         EmojiGridLayout::sectionHeight(data.recent.size(), columns, metrics);
        QList<double> offsets;
        offsets.reserve(data.categories.size());
        for (const EmojiSection &section : data.categories) {
            offsets << running;
            running += EmojiGridLayout::sectionHeight(section.emojis.size(), columns, metrics);
        }
        benchmark::DoNotOptimize(offsets.data());
    }
}
BENCHMARK(BM_EmojiSectionOffsets)->Unit(benchmark::kMicrosecond);

// The same through the model, which also rebuilds the sections the list reads.
void BM_EmojiWidthChangeInModel(benchmark::State &state)
{
    QTemporaryDir dir;
    auto provider = std::make_shared<EmojisProvider>(preferences(dir));
    EmojisPickerModel model(provider);
    double width = 300;
    for (auto _ : state) {
        width = width > 400 ? 300 : width + 1;
        model.setWidth(width);
        benchmark::DoNotOptimize(model.categoryOffsets().size());
    }
}
BENCHMARK(BM_EmojiWidthChangeInModel)->Unit(benchmark::kMicrosecond);

void BM_GifMasonry500(benchmark::State &state)
{
    QList<double> ratios;
    for (int i = 0; i < 500; ++i)
        ratios << 0.5 + (i * 37 % 100) / 50.0;
    double width = 344;
    for (auto _ : state) {
        width = width > 450 ? 344 : width + 1;
        const auto layout = GifMasonryLayout::layout(ratios, width);
        benchmark::DoNotOptimize(layout.height);
    }
}
BENCHMARK(BM_GifMasonry500)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
