// A conversation's per-sync work on its app bar (permissions, typing line,
// members), the online count of a large room from synced presence, and
// reading fifty pinned events over a 20 ms link.

#include "ConversationRules.h"
#include "OnlineMembers.h"
#include "PinnedEventsReader.h"
#include "Room.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace quelt;
using namespace quelt::chat;
using namespace std::chrono_literals;
using matrix::MatrixEvent;

const QString kRoom = QStringLiteral("!big:example.org");

MatrixEvent state(const QString &type, const QString &key, const QString &sender, const QJsonObject &content)
{
    const QJsonObject json{{"type", type},       {"state_key", key},    {"sender", sender},
                           {"content", content}, {"event_id", "$" + type + key}, {"origin_server_ts", 1}};
    return *MatrixEvent::fromJson(json, kRoom, MatrixEvent::Shape::Room);
}

QString member(int i) { return QStringLiteral("@member%1:example.org").arg(i); }

matrix::Room bigRoom(int members)
{
    matrix::Room room(kRoom);
    room.setState(state("m.room.create", {}, member(0), {{"room_version", "10"}}));
    QJsonObject users;
    for (int i = 0; i < 20; ++i)
        users.insert(member(i), 50);
    room.setState(state("m.room.power_levels", {}, member(0), {{"users", users}, {"events_default", 0}}));
    room.setState(state("m.room.name", {}, member(0), {{"name", "Big Room"}}));
    for (int i = 0; i < members; ++i)
        room.setState(state("m.room.member", member(i), member(i),
                            {{"membership", "join"}, {"displayname", QStringLiteral("Member %1").arg(i)}}));
    return room;
}

// What the screen reads from the room on every sync that names it.
void BM_RoomUpdate(benchmark::State &st)
{
    const matrix::Room room = bigRoom(int(st.range(0)));
    const QStringList typing{member(3), member(7), member(11)};
    const QString me = member(5);
    for (auto _ : st) {
        const auto permissions = conversationPermissions(&room, me, true);
        const auto line = typingLine(typing, me, [&room](const QString &id) { return room.memberDisplayName(id); });
        const auto count = room.members(QStringLiteral("join")).size();
        const auto pinned = room.pinnedEventIds();
        const auto title = room.displayName(me);
        benchmark::DoNotOptimize(permissions);
        benchmark::DoNotOptimize(line);
        benchmark::DoNotOptimize(count);
        benchmark::DoNotOptimize(pinned);
        benchmark::DoNotOptimize(title);
    }
}
BENCHMARK(BM_RoomUpdate)->Arg(50)->Arg(500)->Unit(benchmark::kMicrosecond);

class CachedPresence final : public IPresenceSource {
public:
    std::optional<matrix::PresenceInfo> cached(const QString &userId) const override
    {
        matrix::PresenceInfo info;
        info.userId = userId;
        info.presence = online.contains(userId) ? QStringLiteral("online") : QStringLiteral("offline");
        return info;
    }
    QCoro::Task<matrix::PresenceInfo> fetch(QString userId) override
    {
        ++fetches;
        co_return *cached(userId);
    }
    QSet<QString> online;
    int fetches = 0;
};

void BM_OnlineCountFromSyncedPresence(benchmark::State &st)
{
    auto presence = std::make_shared<CachedPresence>();
    QStringList members;
    for (int i = 0; i < st.range(0); ++i) {
        members << member(i);
        if (i % 3 == 0)
            presence->online.insert(member(i));
    }
    auto alive = std::make_shared<bool>(true);
    std::optional<int> count;
    for (auto _ : st) {
        auto task = countOnlineMembers(presence, members, alive);
        // Everything is synced: the count ends without waiting.
        count = QCoro::waitFor(task);
    }
    st.counters["online"] = count.value_or(-1);
    st.counters["requests"] = presence->fetches;
}
BENCHMARK(BM_OnlineCountFromSyncedPresence)->Arg(500)->Unit(benchmark::kMicrosecond);

// Each event answers after the link's latency.
class SlowRoom final : public IPinnedRoom {
public:
    QCoro::Task<std::optional<MatrixEvent>> event(QString, QString eventId) override
    {
        co_await QCoro::sleepFor(20ms);
        const QJsonObject json{{"type", "m.room.message"}, {"event_id", eventId}, {"sender", "@bob:example.org"},
                               {"origin_server_ts", 1}, {"content", QJsonObject{{"msgtype", "m.text"}, {"body", "pinned"}}}};
        co_return MatrixEvent::fromJson(json, kRoom, MatrixEvent::Shape::Room);
    }
    QCoro::Task<QStringList> currentPinned(QString) override { co_return QStringList(); }
    QCoro::Task<> writePinned(QString, QStringList) override { co_return; }
};

void BM_ReadFiftyPinsAt20ms(benchmark::State &st)
{
    auto room = std::make_shared<SlowRoom>();
    QStringList ids;
    for (int i = 0; i < 50; ++i)
        ids << QStringLiteral("$pin%1").arg(i);
    qsizetype read = 0;
    for (auto _ : st) {
        PinnedEventsReader reader(room, kRoom);
        QElapsedTimer clock;
        clock.start();
        reader.setPinned(ids);
        while (reader.isReading())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        st.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        read = reader.events().size();
    }
    st.counters["events"] = double(read);
}
BENCHMARK(BM_ReadFiftyPinsAt20ms)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
