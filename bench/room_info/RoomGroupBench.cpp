// The group info screen of a 1,000-member group. Targets: the header and the
// first member rows are published within 100 ms of the room's members being
// at hand; a load asks for at most 20 presences, none once they are cached.
// The counters report the presence requests of a first load and of a quiet
// reload (as a sync naming the room starts).

#include "CannedTransport.h"
#include "Clock.h"
#include "MatrixClient.h"
#include "RoomGroupWidgetModel.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QJsonArray>
#include <QLoggingCategory>

#include <algorithm>

#include <benchmark/benchmark.h>

using namespace quelt;
using namespace quelt::room;

namespace {

const QString kRoom = QStringLiteral("!big:bench");
const QString kMe = QStringLiteral("@me:bench");
constexpr int kMembers = 1000;

QJsonObject stateEvent(const QString &type, const QString &key, const QJsonObject &content, int n)
{
    return {{"type", type},
            {"state_key", key},
            {"sender", kMe},
            {"content", content},
            {"event_id", QStringLiteral("$e%1").arg(n)},
            {"origin_server_ts", 1'700'000'000'000LL + n}};
}

// One sync that brings the whole group: its creation, power levels, name and
// every member, ourselves first.
QJsonObject bigRoomSync()
{
    QJsonArray state;
    int n = 0;
    state.append(stateEvent("m.room.create", "", {{"creator", kMe}, {"room_version", "10"}}, n++));
    state.append(stateEvent("m.room.power_levels", "", {{"users", QJsonObject{{kMe, 100}}}, {"invite", 0}}, n++));
    state.append(stateEvent("m.room.name", "", {{"name", "Thousand"}}, n++));
    state.append(stateEvent("m.room.join_rules", "", {{"join_rule", "invite"}}, n++));
    state.append(stateEvent("m.room.member", kMe, {{"membership", "join"}, {"displayname", "Me"}}, n++));
    for (int i = 1; i < kMembers; ++i) {
        const QString user = QStringLiteral("@member%1:bench").arg(i);
        state.append(stateEvent("m.room.member", user,
                                {{"membership", "join"}, {"displayname", QStringLiteral("Member %1").arg(i)}}, n++));
    }
    const QJsonObject room{{"state", QJsonObject{{"events", state}}},
                           {"timeline", QJsonObject{{"events", QJsonArray()}, {"limited", false}}},
                           {"summary", QJsonObject{{"m.joined_member_count", kMembers}}}};
    return {{"next_batch", "s1"}, {"rooms", QJsonObject{{"join", QJsonObject{{kRoom, room}}}}}};
}

struct Fixture {
    bench::CannedTransport transport;
    std::unique_ptr<matrix::MatrixClient> client;

    Fixture()
    {
        transport.on(QStringLiteral("/login"), 200, {{"user_id", kMe}, {"access_token", "tok"}, {"device_id", "DEV"}});
        transport.on(QStringLiteral("/sync"), 200, bigRoomSync());
        transport.on(QStringLiteral("/status"), 200, {{"presence", "online"}, {"last_active_ago", 1000}});
        matrix::MatrixClientConfig config;
        config.clientName = QStringLiteral("bench");
        config.startSyncAfterLogin = false;
        client = std::make_unique<matrix::MatrixClient>(config, transport, Clock::system());
        client->setHomeserver(QUrl(QStringLiteral("http://127.0.0.1:9")));
        QCoro::waitFor(client->loginWithPassword(QStringLiteral("me"), QStringLiteral("pw"), QStringLiteral("bench")));
        QCoro::waitFor(client->oneShotSync());
    }

    std::unique_ptr<RoomGroupWidgetModel> screen()
    {
        RoomGroupModel::Services services;
        services.client = client.get();
        services.roomId = kRoom;
        return std::make_unique<RoomGroupWidgetModel>(std::make_shared<RoomGroupModel>(std::move(services)),
                                                      RoomGroupWidgetModel::Services{});
    }

    // Lets the presence answers in flight arrive.
    void drain()
    {
        for (int i = 0; i < 50; ++i)
            QCoreApplication::processEvents();
    }
};

void BM_OpenThousandMemberGroup(benchmark::State &bench)
{
    Fixture fixture;
    if (!fixture.client->room(kRoom) || fixture.client->room(kRoom)->members().size() != kMembers) {
        bench.SkipWithError("the group did not load");
        return;
    }
    int firstLoadPresence = 0;
    int reloadPresence = 0;
    for (auto _ : bench) {
        bench.PauseTiming();
        auto screen = fixture.screen();
        const int before = fixture.transport.countTo(QStringLiteral("/presence/"));
        bench.ResumeTiming();
        screen->init();
        const bool shown = screen->infoLoaded() && screen->memberRows().size() == 20;
        bench.PauseTiming();
        if (!shown) {
            bench.SkipWithError("the header and first rows were not shown");
            return;
        }
        fixture.drain();
        // The first open asks for the shown rows; later opens find them cached.
        firstLoadPresence = std::max(firstLoadPresence, fixture.transport.countTo(QStringLiteral("/presence/")) - before);
        // A sync naming the room reloads quietly; the presences are cached now.
        const int beforeReload = fixture.transport.countTo(QStringLiteral("/presence/"));
        auto reload = screen->loadRoomInfo(false);
        Q_UNUSED(reload);
        fixture.drain();
        reloadPresence = std::max(reloadPresence,
                                  fixture.transport.countTo(QStringLiteral("/presence/")) - beforeReload);
        screen.reset();
        bench.ResumeTiming();
    }
    bench.counters["presence_first_open_max"] = firstLoadPresence;
    bench.counters["presence_reload_max"] = reloadPresence;
}
BENCHMARK(BM_OpenThousandMemberGroup)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("quelt.*=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
