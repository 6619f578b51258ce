// Reading an assistant's quota among the loaded events of its chat, as the
// bar does after every change of the timeline: 10,000 events with the quota
// event newest, oldest, or missing (the whole list is walked).

#include "RoomQuota.h"

#include <QJsonObject>

#include <benchmark/benchmark.h>

namespace {

using namespace quelt;

matrix::TimelineEvent item(const QString &type, const QJsonObject &content, int i)
{
    const QJsonObject json{{"type", type},
                           {"content", content},
                           {"sender", i % 2 ? "@bot:example.org" : "@me:example.org"},
                           {"event_id", QStringLiteral("$e%1").arg(i)},
                           {"origin_server_ts", i}};
    matrix::TimelineEvent out;
    out.event = std::make_shared<const matrix::MatrixEvent>(
        *matrix::MatrixEvent::fromJson(json, "!bot:example.org", matrix::MatrixEvent::Shape::Room));
    return out;
}

// Newest first; `quotaAt` is the quota event's place, -1 for none.
QList<matrix::TimelineEvent> loaded(int count, int quotaAt)
{
    QList<matrix::TimelineEvent> events;
    events.reserve(count);
    for (int i = 0; i < count; ++i) {
        if (i == quotaAt)
            events.append(item(RoomQuota::kEventType, {{"limit", 100}, {"usage", 42}}, i));
        else
            events.append(item("m.room.message", {{"msgtype", "m.text"}, {"body", QStringLiteral("message %1").arg(i)}}, i));
    }
    return events;
}

void readQuota(benchmark::State &state)
{
    const int count = 10'000;
    const int where = int(state.range(0));
    const QList<matrix::TimelineEvent> events = loaded(count, where < 0 ? -1 : (where == 0 ? 0 : count - 1));
    for (auto _ : state) {
        const RoomQuota quota = RoomQuota::newest(events);
        benchmark::DoNotOptimize(quota);
    }
}

} // namespace

// 0: the quota is the newest event; 1: the oldest; -1: there is none.
BENCHMARK(readQuota)->Arg(0)->Arg(1)->Arg(-1)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
