// Heap held by room events once they are in memory: per event as the store
// hands them back, and per room for a whole opened account. The figures are
// counters (bytes); the times are secondary.

#include "FakeTransport.h"
#include "MatrixClient.h"
#include "SyncFixture.h"
#include "SyncResponse.h"
#include "TaskRunner.h"

#include "Clock.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <malloc.h>

using namespace quelt::matrix;
using namespace quelt::matrix::test;

namespace {

// Bytes the allocator has handed out and not taken back, large blocks (each
// in its own mapping) included.
qint64 heapInUse()
{
    malloc_trim(0);
    const auto info = mallinfo2();
    return static_cast<qint64>(info.uordblks + info.hblkhd);
}

// Identifiers shaped as a homeserver makes them (room version 4+ event ids
// are 43 characters of URL-safe base64).
QString eventId(int room, int index)
{
    return QStringLiteral("$%1").arg(QString::number(room * 1000 + index).rightJustified(43, QLatin1Char('A')));
}

QJsonObject roomEvent(const QString &type, const QJsonObject &content, const QString &sender, int room, int index,
                      std::optional<QString> stateKey = std::nullopt)
{
    QJsonObject event{{"type", type},
                      {"content", content},
                      {"sender", sender},
                      {"event_id", eventId(room, index)},
                      {"origin_server_ts", 1734490000000.0 + index},
                      {"room_id", QStringLiteral("!%1:bench.example.org").arg(room)},
                      {"unsigned", QJsonObject{{"age", 1200 + index}}}};
    if (stateKey)
        event.insert("state_key", *stateKey);
    return event;
}

// One room's stored events: its state as a small group has it, and messages.
QByteArray storedRoom(int room, int messages)
{
    const QString me = QStringLiteral("@me:bench.example.org");
    const QString peer = QStringLiteral("@peer:bench.example.org");
    QJsonArray events;
    int n = 0;
    events.append(roomEvent("m.room.create", {{"creator", peer}, {"room_version", "10"}}, peer, room, n++, QString()));
    events.append(roomEvent("m.room.member", {{"membership", "join"}, {"displayname", "peer"}}, peer, room, n++, peer));
    events.append(roomEvent("m.room.power_levels",
                            {{"users", QJsonObject{{peer, 100}}},
                             {"users_default", 0},
                             {"events", QJsonObject{{"m.room.name", 50}, {"m.room.power_levels", 100}}},
                             {"events_default", 0},
                             {"state_default", 50},
                             {"ban", 50},
                             {"kick", 50},
                             {"redact", 50},
                             {"invite", 0}},
                            peer, room, n++, QString()));
    events.append(roomEvent("m.room.join_rules", {{"join_rule", "invite"}}, peer, room, n++, QString()));
    events.append(roomEvent("m.room.history_visibility", {{"history_visibility", "shared"}}, peer, room, n++, QString()));
    events.append(roomEvent("m.room.name", {{"name", QStringLiteral("Bench room %1").arg(room)}}, peer, room, n++, QString()));
    events.append(roomEvent("m.room.member", {{"membership", "join"}, {"displayname", "me"}}, me, room, n++, me));
    for (int i = 0; i < messages; ++i)
        events.append(roomEvent("m.room.message",
                                {{"msgtype", "m.text"}, {"body", QStringLiteral("Message %1 of room %2, a short line of chat").arg(i).arg(room)}},
                                i % 2 ? me : peer, room, n++));
    return QJsonDocument(events).toJson(QJsonDocument::Compact);
}

// Events kept in memory, read as the store reads them (from their stored
// text), from each event's own parsed text, or as a sync brings them: the
// whole answer parsed at once and the events taken out of it.
enum class ReadFrom { EachParsed = 0, StoredText = 1, WholeAnswer = 2 };

void BM_EventBytes(benchmark::State &state)
{
    const auto from = static_cast<ReadFrom>(state.range(0));
    constexpr int kRooms = 50;
    QList<QList<QByteArray>> stored;
    int count = 0;
    qint64 textBytes = 0;
    for (int r = 0; r < kRooms; ++r) {
        QList<QByteArray> events;
        for (const auto &value : QJsonDocument::fromJson(storedRoom(r, 13)).array()) {
            events.append(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
            textBytes += events.last().size();
            ++count;
        }
        stored.append(events);
    }
    QJsonObject joined;
    for (int r = 0; r < kRooms; ++r) {
        QJsonArray timeline;
        for (const auto &text : stored[r])
            timeline.append(QJsonDocument::fromJson(text).object());
        joined.insert(QStringLiteral("!%1:bench.example.org").arg(r),
                      QJsonObject{{"timeline", QJsonObject{{"events", timeline}, {"limited", false}}}});
    }
    const QByteArray answer =
        QJsonDocument(QJsonObject{{"next_batch", "s1"}, {"rooms", QJsonObject{{"join", joined}}}}).toJson(QJsonDocument::Compact);
    qint64 held = 0;
    for (auto _ : state) {
        const qint64 before = heapInUse();
        QList<QList<MatrixEvent>> kept;
        if (from == ReadFrom::WholeAnswer) {
            auto sync = std::make_unique<SyncResponse>(SyncResponse::parse(answer));
            for (auto &room : sync->joined)
                kept.append(std::move(room.timeline));
            sync.reset();
            if (kept.size() != kRooms)
                state.SkipWithError("rooms missing");
        }
        for (int r = 0; from != ReadFrom::WholeAnswer && r < kRooms; ++r) {
            const QString roomId = QStringLiteral("!%1:bench.example.org").arg(r);
            QList<MatrixEvent> events;
            for (const auto &text : stored[r]) {
                events.append(from == ReadFrom::StoredText ? *MatrixEvent::fromJsonText(text, roomId)
                                       : *MatrixEvent::fromJson(QJsonDocument::fromJson(text).object(), roomId,
                                                                MatrixEvent::Shape::Room));
            }
            kept.append(std::move(events));
        }
        held = heapInUse() - before;
        benchmark::DoNotOptimize(kept);
    }
    state.SetLabel(from == ReadFrom::StoredText ? "from stored text"
                   : from == ReadFrom::EachParsed ? "from each event parsed"
                                                  : "from a whole sync answer");
    state.counters["bytes_per_event"] = double(held) / count;
    state.counters["json_bytes_per_event"] = double(textBytes) / count;
}
BENCHMARK(BM_EventBytes)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);

// An opened account of 300 rooms: what the client holds per room once its
// stored rooms are loaded.
void BM_OpenedAccountBytes(benchmark::State &state)
{
    constexpr int kRooms = 300;
    QTemporaryDir dir;
    FakeTransport transport([answer = SyncFixture().initialSync(kRooms, 10, 2)](const HttpRequest &request) -> std::optional<Canned> {
        if (request.url.path().endsWith("/sync"))
            return Canned{200, answer, {}, false};
        return Canned::json(200, {});
    });
    auto open = [&] {
        std::shared_ptr<MatrixStore> store = MatrixStore::open(dir.filePath("bench.db"), "bench-key");
        if (store->loadSession() == std::nullopt)
            store->saveSession({"http://127.0.0.1:1", "@me:example.org", "token", "DEV"});
        MatrixClientConfig config;
        config.startSyncAfterLogin = false;
        auto client = std::make_unique<MatrixClient>(config, transport, quelt::Clock::system(), store);
        client->setHomeserver(QUrl("http://127.0.0.1:1"));
        return client;
    };
    {
        auto client = open();
        runTask(client->init(false));
        runTask(client->oneShotSync());
    }
    qint64 held = 0;
    for (auto _ : state) {
        const qint64 before = heapInUse();
        auto client = open();
        runTask(client->init(false));
        held = heapInUse() - before;
        if (client->rooms().size() != kRooms)
            state.SkipWithError("rooms missing");
    }
    state.counters["bytes_per_room"] = double(held) / kRooms;
}
BENCHMARK(BM_OpenedAccountBytes)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same account on its first start after sign-in: what the client holds
// per room once the first sync's answer is applied (and the answer gone).
void BM_FirstSyncAccountBytes(benchmark::State &state)
{
    constexpr int kRooms = 300;
    FakeTransport transport([answer = SyncFixture().initialSync(kRooms, 10, 2)](const HttpRequest &request) -> std::optional<Canned> {
        if (request.url.path().endsWith("/sync"))
            return Canned{200, answer, {}, false};
        return Canned::json(200, {});
    });
    qint64 held = 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        const qint64 before = heapInUse();
        std::shared_ptr<MatrixStore> store = MatrixStore::open(dir.filePath("bench.db"), "bench-key");
        store->saveSession({"http://127.0.0.1:1", "@me:example.org", "token", "DEV"});
        MatrixClientConfig config;
        config.startSyncAfterLogin = false;
        auto client = std::make_unique<MatrixClient>(config, transport, quelt::Clock::system(), store);
        client->setHomeserver(QUrl("http://127.0.0.1:1"));
        runTask(client->init(false));
        runTask(client->oneShotSync());
        held = heapInUse() - before;
        if (client->rooms().size() != kRooms)
            state.SkipWithError("rooms missing");
    }
    state.counters["bytes_per_room"] = double(held) / kRooms;
}
BENCHMARK(BM_FirstSyncAccountBytes)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    // One allocator arena, so that what the store's worker threads allocate
    // is counted too.
    mallopt(M_ARENA_MAX, 1);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
