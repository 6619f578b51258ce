// The quest list: a 10,000-record answer, mostly of types the program does
// not know, read into the five tasks (target under 5 ms); and an hour of the
// screen's five-second reloads on the fake clock (720 loads) over a
// transport that answers on the next turn of the event loop, with the live
// objects and the heap in use before and after (target: no growth).

#include "FakeClock.h"
#include "OrvaneQuest.h"
#include "OrvaneService.h"
#include "OrvaneTasksModel.h"

#include <HttpTransport.h>

#include <QCoreApplication>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <malloc.h>

namespace {

using namespace quelt;
using namespace quelt::orvane;

// Times the reading of a large quest answer and watches a long-running quest screen for leaks. The
// first benchmark passes a generated body through readQuestsAnswer and buildTasks. The second
// joins service, model and FakeClock to NextTurnTransport, whose replies finish only when events
// are processed. Each simulated step must therefore advance the clock, process events and then
// carry out deferred deletions, in that order. Children, heap and requests sent are sampled before
// and after the measured steps, and the differences become counters.
QByteArray tenThousandRecords()
{
    QByteArray body = "{\"quests\":[";
    for (int i = 0; i < 10'000; ++i) {
        if (i)
            body += ',';
        // Known types fall on records 0, 2000, 4000, 6000 and 8000, alternating wallet, room1,
        // wallet, room1, wallet. The other 9,995 are social_epoch_task.
        const bool known = i % 2000 == 0;
        const char *type = known ? (i / 2000 % 2 ? "room1" : "wallet") : "social_epoch_task";
        body += "{\"type\":\"";
        body += type;
        body += "\",\"passed\":";
        body += i % 3 ? "true" : "false";
        body += ",\"started_at\":" + QByteArray::number(1700000000 + i) + ",\"address\":null,\"title\":\"Task " +
                QByteArray::number(i) + "\"}";
    }
    return body + "]}";
}

void BM_TenThousandRecordsIntoFiveTasks(benchmark::State &st)
{
    const QByteArray body = tenThousandRecords();
    for (auto _ : st) {
        const QuestsAnswer answer = readQuestsAnswer(body);
        const QList<OrvaneTask> tasks = buildTasks(answer.quests);
        benchmark::DoNotOptimize(tasks.size());
    }
    st.counters["bytes"] = double(body.size());
}
BENCHMARK(BM_TenThousandRecordsIntoFiveTasks)->Unit(benchmark::kMillisecond);

// Holds a pointer to the transport's body without owning it, so the transport must outlive its
// replies.
class NextTurnReply final : public matrix::HttpReply {
public:
    explicit NextTurnReply(const QByteArray *body) : m_body(body)
    {
        // Finishing from the event loop gives the caller time to connect to finished() after
        // send() returns. With this as the context object, the timer is dropped if the reply is
        // destroyed first.
        QTimer::singleShot(0, this, [this] {
            m_done = true;
            emit finished();
        });
    }
    bool isFinished() const override { return m_done; }
    int status() const override { return m_done ? 200 : 0; }
    QByteArray body() const override { return *m_body; }
    QString transportError() const override { return {}; }
    bool tooLarge() const override { return false; }
    // Does nothing: an aborted reply that stays alive still finishes with status 200.
    void abort() override {}

private:
    const QByteArray *m_body;
    bool m_done = false;
};

class NextTurnTransport final : public matrix::IHttpTransport {
public:
    explicit NextTurnTransport(QByteArray body) : m_body(std::move(body)) {}
    std::unique_ptr<matrix::HttpReply> send(const matrix::HttpRequest &) override
    {
        ++sent;
        return std::make_unique<NextTurnReply>(&m_body);
    }
    int sent = 0;

private:
    QByteArray m_body;
};

// Counts bytes currently allocated; memory that was freed but is kept by the allocator is not
// included, so a larger pool alone does not look like growth.
size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks;
}

void BM_AnHourOfFiveSecondReloads(benchmark::State &st)
{
    const QByteArray body = "{\"quests\":[{\"type\":\"wallet\",\"passed\":true,\"started_at\":1700000000},"
                            "{\"type\":\"participant\",\"passed\":false,\"started_at\":1700000001,"
                            "\"address\":\"0:1234567890abcdef\"}]}";
    for (auto _ : st) {
        st.PauseTiming();
        // Declared before the model, which keeps a pointer to it, and so destroyed after it.
        FakeClock clock;
        auto transport = std::make_shared<NextTurnTransport>(body);
        OrvaneService::Options options;
        // Swallows the service's printed lines, which would otherwise add output to the
        // measurement.
        options.print = [](const QString &) {};
        auto service = std::make_shared<OrvaneService>(
            matrix::SessionAuthorizer::forCredentials(QUrl("https://hs.example.org"), "token"), transport, clock,
            options);
        OrvaneTasksModel::Services services;
        services.service = service;
        services.clock = &clock;
        OrvaneTasksModel screen(services);
        QCoreApplication::processEvents();
        // A first few minutes settle the allocator's pools.
        for (int i = 0; i < 60; ++i) {
            clock.advance(std::chrono::seconds(5));
            QCoreApplication::processEvents();
            // No exec() is running, so processEvents() alone can leave deleteLater() objects
            // waiting. Without this call they would pile up and be counted as growth.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        // children() lists direct children only, so deeper objects show up just in the heap
        // figure.
        const int childrenBefore = int(service->children().size() + screen.children().size());
        const size_t heapBefore = heapInUse();
        const int sentBefore = transport->sent;
        st.ResumeTiming();
        // 720 steps of 5 seconds make 3,600 seconds.
        for (int i = 0; i < 720; ++i) {
            clock.advance(std::chrono::seconds(5));
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        st.PauseTiming();
        st.counters["loads"] = double(transport->sent - sentBefore);
        st.counters["live_children_growth"] =
            double(int(service->children().size() + screen.children().size()) - childrenBefore);
        // Converted to signed first, because a heap that shrank would wrap around to a huge value
        // in size_t arithmetic.
        st.counters["heap_growth_bytes"] = double(int64_t(heapInUse()) - int64_t(heapBefore));
        // The timer must be running again when the next round pauses it. The destructors at the
        // end of this round therefore fall into the measured time.
        st.ResumeTiming();
    }
}
// The number of rounds is fixed because each one simulates a full hour; the counters keep the
// values of the last.
BENCHMARK(BM_AnHourOfFiveSecondReloads)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
