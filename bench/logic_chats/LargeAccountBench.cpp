// The first start of an account with very many rooms: the first sync parsed,
// stored and applied, then the chat list built over it, with the user
// interface thread watched the whole time. Prints peak memory, where the
// memory went, the longest stall of the interface thread and the requests
// sent besides the sync.
//
//   quelt-large-account-bench [rooms (10000)] [events per room (5)] [members per room (5)]

#include "AllChatsProvider.h"
#include "ClientChatListSource.h"
#include "FakeTransport.h"
#include "FreedMemory.h"
#include "MatrixClient.h"
#include "S.h"
#include "SyncFixture.h"
#include "TaskRunner.h"

#include "Clock.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <cstdio>
#include <cstdlib> // defines __GLIBC__ with the GNU C library
#include <map>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

using namespace quelt;
using namespace quelt::matrix;
using namespace quelt::matrix::test;

namespace {

// Resident and peak resident memory of this process, in MiB.
std::pair<double, double> memory()
{
    QFile status(QStringLiteral("/proc/self/status"));
    double rss = 0, peak = 0;
    if (!status.open(QIODevice::ReadOnly))
        return {rss, peak};
    for (const QByteArray &line : status.readAll().split('\n')) {
        const auto value = [&line] { return line.mid(line.indexOf(':') + 1).trimmed().split(' ').first().toDouble() / 1024; };
        if (line.startsWith("VmRSS:"))
            rss = value();
        else if (line.startsWith("VmHWM:"))
            peak = value();
    }
    return {rss, peak};
}

// What the allocator holds in use, in MiB (the rest of the resident memory
// is free memory it has not given back, and the libraries' own).
double heapInUse()
{
#if defined(__GLIBC__)
    const auto info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024 * 1024);
#else
    return 0;
#endif
}

// Lets the peak count again from the present size: the generated answer
// is the server's memory, not the program's.
void resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// The longest time the interface thread's event loop went without serving
// a 5 ms timer, as a window's frames would wait.
class StallWatch {
public:
    StallWatch()
    {
        m_timer.setInterval(5);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, m_since.restart());
        });
    }
    void start()
    {
        m_longest = 0;
        m_since.start();
        m_timer.start();
    }
    // Includes the wait since the last tick.
    qint64 stop()
    {
        m_longest = std::max(m_longest, m_since.elapsed());
        m_timer.stop();
        return m_longest;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
};

} // namespace

int main(int argc, char **argv)
{
    // As the program starts: the allocator gives freed memory back.
    returnFreedMemoryPromptly();
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    S::load(QStringLiteral("en"));
    const QStringList args = app.arguments();
    const bool making = args.size() > 1 && args.at(1) == QLatin1String("--make");
    const int rooms = !making && args.size() > 1 ? args.at(1).toInt() : 10'000;
    const int events = !making && args.size() > 2 ? args.at(2).toInt() : 5;
    const int members = !making && args.size() > 3 ? args.at(3).toInt() : 5;

    // The answer is made by a child process and read back, as a transport
    // reads a body: making it is the server's work, and its memory is not
    // this program's.
    if (args.size() > 5 && args.at(1) == QLatin1String("--make")) {
        QFile out(args.at(2));
        if (!out.open(QIODevice::WriteOnly))
            return 1;
        out.write(SyncFixture().initialSync(args.at(3).toInt(), args.at(4).toInt(), args.at(5).toInt()));
        return 0;
    }
    QTemporaryDir dir;
    const QString answerPath = dir.filePath("answer.json");
    QProcess maker;
    maker.start(QCoreApplication::applicationFilePath(),
                {"--make", answerPath, QString::number(rooms), QString::number(events), QString::number(members)});
    if (!maker.waitForFinished(-1) || maker.exitCode() != 0) {
        std::fprintf(stderr, "the answer could not be made\n");
        return 1;
    }
    const auto [startRss, startPeak] = memory();
    QByteArray answer;
    {
        QFile in(answerPath);
        if (!in.open(QIODevice::ReadOnly))
            return 1;
        answer = in.readAll();
    }
    QFile::remove(answerPath);
    const auto [answerRss, answerPeak] = memory();
    std::printf("first sync of %d rooms x %d events x %d members: %.1f MB of JSON\n", rooms, events, members,
                answer.size() / 1e6);
    std::printf("  before the answer: RSS %.1f MiB; with the answer read %.1f MiB\n", startRss, answerRss);

    std::map<QString, int> requests;
    bool synced = false;
    FakeTransport transport([&](const HttpRequest &request) -> std::optional<Canned> {
        const QString path = request.url.path();
        const QString kind = path.endsWith(QLatin1String("/sync"))          ? QStringLiteral("sync")
                             : path.contains(QLatin1String("/messages"))    ? QStringLiteral("messages")
                             : path.contains(QLatin1String("/relations/")) ? QStringLiteral("relations")
                                                                            : QStringLiteral("other");
        ++requests[kind];
        if (kind == QLatin1String("sync")) {
            if (synced)
                return Canned::json(200, {{"next_batch", "s_later"}});
            synced = true;
            // Handed over once, as a transport hands over the body it read.
            return Canned{200, std::exchange(answer, {}), {}, false};
        }
        if (kind == QLatin1String("messages"))
            return Canned::json(200, {{"chunk", QJsonArray()}, {"start", "t"}});
        return Canned::json(200, {});
    });
    std::shared_ptr<MatrixStore> store = MatrixStore::open(dir.filePath("bench.db"), "bench-key");
    store->saveSession({"http://127.0.0.1:1", "@me:example.org", "token", "DEV"});
    MatrixClientConfig config;
    config.startSyncAfterLogin = false;
    MatrixClient client(config, transport, Clock::system(), store);
    client.setHomeserver(QUrl("http://127.0.0.1:1"));
    runTask(client.init(false), 600'000);

    StallWatch watch;
    resetPeak();
    QElapsedTimer clock;
    clock.start();
    watch.start();
    runTask(client.oneShotSync(), 600'000);
    const qint64 syncStall = watch.stop();
    const qint64 syncMs = clock.elapsed();
    // The client lets the applied answer go on a worker: the memory after
    // the sync is counted once it is gone.
    QThreadPool::globalInstance()->waitForDone();
    const auto [syncRss, syncPeak] = memory();
    std::printf("  sync parsed, stored and applied: %lld ms, longest stall %lld ms; RSS %.1f MiB (heap in use "
                "%.1f MiB), peak %.1f MiB, %lld rooms\n",
                syncMs, syncStall, syncRss, heapInUse(), syncPeak, qlonglong(client.rooms().size()));

    clock.restart();
    watch.start();
    auto source = std::make_shared<ClientChatListSource>(client);
    auto provider = std::make_unique<AllChatsProvider>(source, nullptr);
    QDeadlineTimer deadline(600'000);
    while (provider->isBackgroundWorkRunning() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();
    const qint64 listStall = watch.stop();
    const auto [listRss, listPeak] = memory();
    std::printf("  chat list built and settled: %lld ms, longest stall %lld ms; %d rows, %lld mentions; RSS %.1f MiB, "
                "peak %.1f MiB\n",
                clock.elapsed(), listStall, provider->rowCount(), qlonglong(provider->mentions().size()), listRss,
                listPeak);
    std::printf("  requests:");
    for (const auto &[kind, count] : requests)
        std::printf(" %s %d", qPrintable(kind), count);
    std::printf("\n");
    provider->dispose();
    return 0;
}
