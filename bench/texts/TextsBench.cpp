#include <CatalogData.h>
#include <MessagesAll.h>

#include <QCoreApplication>
#include <QFile>

#include <benchmark/benchmark.h>

namespace {

// Start-up reads the English catalog and the catalog of the user's language
// once each: the cost of turning one language's data into its lookup table.
void BM_ReadCatalogData(benchmark::State &state, const char *locale)
{
    QFile file(QStringLiteral(":/quelt/texts/generatedCatalog/") + QLatin1String(locale));
    // The factory registers the catalogs' resources on its first call.
    benchmark::DoNotOptimize(quelt::texts::generatedCatalog(QStringLiteral("en")));
    if (!file.open(QIODevice::ReadOnly)) {
        state.SkipWithError("the catalog resource is missing");
        return;
    }
    const QByteArray data = file.readAll();
    for (auto _ : state)
        benchmark::DoNotOptimize(quelt::texts::parseCatalog(data));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * data.size());
}
BENCHMARK_CAPTURE(BM_ReadCatalogData, en, "en")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ReadCatalogData, de, "de")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ReadCatalogData, ru, "ru")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ReadCatalogData, sr, "sr")->Unit(benchmark::kMicrosecond);

// Every catalog the application ships, read one after another: the bound for
// a process that ends up visiting all eight languages (target under 50 ms).
void BM_ReadAllEightCatalogs(benchmark::State &state)
{
    benchmark::DoNotOptimize(quelt::texts::generatedCatalog(QStringLiteral("en")));
    QList<QByteArray> data;
    qint64 bytes = 0;
    for (const char *locale : {"de", "en", "es", "fr", "id", "pt", "ru", "sr"}) {
        QFile file(QStringLiteral(":/quelt/texts/generatedCatalog/") + QLatin1String(locale));
        if (!file.open(QIODevice::ReadOnly)) {
            state.SkipWithError("a catalog resource is missing");
            return;
        }
        data << file.readAll();
        bytes += data.last().size();
    }
    for (auto _ : state)
        for (const QByteArray &one : data)
            benchmark::DoNotOptimize(quelt::texts::parseCatalog(one));
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_ReadAllEightCatalogs)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
