// The first page of a room's thread list (50 roots, each with its edit and
// thread page) over a 20 ms link, from the request to the last thread shown.
// One root after the other this would take about 50 × 2 × 20 ms + 20 ms.

#include "ClientTimelineTypes.h"
#include "MatrixEvent.h"
#include "ThreadListModel.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QEventLoop>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace quelt;
using namespace quelt::chat;
using namespace std::chrono_literals;

class SlowThreads final : public IThreadListSource {
public:
    QString ownUserId() const override { return QStringLiteral("@me:hs"); }
    QCoro::Task<matrix::ThreadRoots> threads(QString roomId, int limit, QString) override
    {
        co_await QCoro::sleepFor(20ms);
        matrix::ThreadRoots page;
        for (int i = 0; i < limit; ++i) {
            matrix::MatrixEvent root;
            root.eventId = QStringLiteral("$root%1").arg(i);
            root.roomId = roomId;
            root.sender = QStringLiteral("@someone:hs");
            root.type = QStringLiteral("m.room.message");
            root.content = QJsonObject{{"msgtype", "m.text"}, {"body", QStringLiteral("thread %1").arg(i)}};
            page.chunk << root;
        }
        page.nextBatch = QStringLiteral("next");
        co_return page;
    }
    QCoro::Task<matrix::RelationsChunk> relations(QString, QString, matrix::RelationsQuery) override
    {
        co_await QCoro::sleepFor(20ms);
        co_return matrix::RelationsChunk{};
    }
};

void BM_FirstThreadPageAt20ms(benchmark::State &st)
{
    int shown = 0;
    for (auto _ : st) {
        ThreadListModel model;
        QElapsedTimer clock;
        clock.start();
        model.start(std::make_shared<SlowThreads>(), nullptr, QStringLiteral("!room:hs"));
        while (model.isLoading())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        st.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        shown = int(model.items().size());
    }
    st.counters["threads"] = double(shown);
}
BENCHMARK(BM_FirstThreadPageAt20ms)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
