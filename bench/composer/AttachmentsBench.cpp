// The composer's attachments: building large files must leave the UI
// thread free, and a long recent-files list must load quickly when a
// composer opens.
#include <AttachmentsProvider.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

namespace {

using namespace quelt;
using namespace quelt::chat;

constexpr qint64 kTenMebibytes = 10ll * 1024 * 1024;

// Five files of exactly 10 MiB: three PNG pictures of noise (so each is
// decoded and scaled for its thumbnail) padded to the size, and two other
// files.
struct BigFiles {
    BigFiles()
    {
        QImage image(1800, 1800, QImage::Format_RGB32);
        QRandomGenerator random(7);
        for (int y = 0; y < image.height(); ++y) {
            auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = random.generate() | 0xff000000u;
        }
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG", 100);
        png.truncate(std::min<qint64>(png.size(), kTenMebibytes));
        for (int i = 0; i < 5; ++i) {
            const QString path = dir.filePath(i < 3 ? QStringLiteral("picture%1.png").arg(i)
                                                    : QStringLiteral("archive%1.bin").arg(i));
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            if (i < 3)
                file.write(png);
            file.resize(kTenMebibytes);
            uris << QUrl::fromLocalFile(path);
        }
    }
    QTemporaryDir dir;
    QList<QUrl> uris;
};

// Drops five files of 10 MiB and waits for the build, with a 1 ms timer on
// the UI thread: the longest gap between its ticks is the longest stall.
void BM_BuildFiveTenMebibyteFiles(benchmark::State &state)
{
    static BigFiles files;
    double worstStallMs = 0;
    for (auto _ : state) {
        AttachmentsProvider provider;
        QEventLoop loop;
        QElapsedTimer sinceTick;
        qint64 longestGap = 0;
        QTimer ticker;
        ticker.setInterval(1);
        ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longestGap = std::max(longestGap, sinceTick.nsecsElapsed());
            sinceTick.restart();
        });
        QObject::connect(&provider, &AttachmentsProvider::changed, &loop, [&] {
            if (!provider.isBuilding() && provider.count() == 5)
                loop.quit();
        });
        sinceTick.start();
        ticker.start();
        provider.attachDroppedFiles(files.uris);
        loop.exec();
        ticker.stop();
        longestGap = std::max(longestGap, sinceTick.nsecsElapsed());
        worstStallMs = std::max(worstStallMs, double(longestGap) / 1e6);
        benchmark::DoNotOptimize(provider.attachments().size());
    }
    state.counters["longest_ui_stall_ms"] = worstStallMs;
}
BENCHMARK(BM_BuildFiveTenMebibyteFiles)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

QStringList tenThousandRecords()
{
    QList<AttachmentsRecentFile> records;
    for (int i = 0; i < 10000; ++i) {
        AttachmentsRecentFile record;
        record.path = QStringLiteral("/home/user/Documents/projects/reports/quarterly report %1.pdf").arg(i);
        record.name = QStringLiteral("quarterly report %1.pdf").arg(i);
        record.size = QStringLiteral("%1.50 Kb").arg(i % 900);
        record.added = QDateTime(QDate(2026, 1, 1), QTime(0, 0)).addSecs(i * 37);
        record.extension = QStringLiteral("pdf");
        record.mimeType = QStringLiteral("application/pdf");
        if (i % 10 == 0)
            record.assetEntityId = QStringLiteral("asset-%1").arg(i);
        records << record;
    }
    return AttachmentsRecentStore::encode(records);
}

// A composer opening over a recent list of 10,000 records in the
// preferences store (already loaded, as the app's store is).
void BM_OpenWithTenThousandRecentFiles(benchmark::State &state)
{
    QTemporaryDir dir;
    auto prefs = std::make_shared<QSettings>(dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat);
    prefs->setValue(AttachmentsRecentStore::key, tenThousandRecords());
    prefs->sync();
    for (auto _ : state) {
        AttachmentsProvider provider(AttachmentsProvider::Services{{}, prefs, {}, {}});
        benchmark::DoNotOptimize(provider.recentFiles().size());
    }
}
BENCHMARK(BM_OpenWithTenThousandRecentFiles)->Unit(benchmark::kMillisecond);

// A send with one file over a recent list of 10,000 records: the list is
// read again, changed and written (on the UI thread, as the preferences
// store is not shared with workers).
void BM_SendOneFileOverTenThousandRecentFiles(benchmark::State &state)
{
    QTemporaryDir dir;
    auto prefs = std::make_shared<QSettings>(dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat);
    prefs->setValue(AttachmentsRecentStore::key, tenThousandRecords());
    prefs->sync();
    AttachmentsProvider provider(AttachmentsProvider::Services{{}, prefs, {}, {}});
    MediaFile file;
    file.path = dir.filePath(QStringLiteral("sent.txt"));
    file.id = file.path;
    file.name = QStringLiteral("sent.txt");
    file.mimeType = QStringLiteral("text/plain");
    file.size = 5;
    for (auto _ : state) {
        provider.add(file);
        QEventLoop loop;
        auto sending = [](AttachmentsProvider *p, QEventLoop *l) -> QCoro::Task<> {
            co_await p->onAttach();
            l->quit();
        }(&provider, &loop);
        benchmark::DoNotOptimize(provider.recentFiles().size());
    }
}
BENCHMARK(BM_SendOneFileOverTenThousandRecentFiles)->Unit(benchmark::kMillisecond);

// Only the decoding of the stored texts.
void BM_DecodeTenThousandRecentFiles(benchmark::State &state)
{
    const QStringList stored = tenThousandRecords();
    for (auto _ : state)
        benchmark::DoNotOptimize(AttachmentsRecentStore::decode(stored).size());
}
BENCHMARK(BM_DecodeTenThousandRecentFiles)->Unit(benchmark::kMillisecond);

// The same list read from the file by a fresh store, for reference.
void BM_ReadTenThousandRecentFilesFromDisk(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.ini"));
    {
        QSettings prefs(path, QSettings::IniFormat);
        prefs.setValue(AttachmentsRecentStore::key, tenThousandRecords());
    }
    for (auto _ : state) {
        QSettings prefs(path, QSettings::IniFormat);
        benchmark::DoNotOptimize(AttachmentsRecentStore::read(prefs).size());
    }
}
BENCHMARK(BM_ReadTenThousandRecentFilesFromDisk)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
