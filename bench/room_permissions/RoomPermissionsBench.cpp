// The member picker rebuilds its contacts at every search, and the members
// screen asks canChange for every row: both must stay well under a frame.
// Targets: contacts of 2,000 rooms with 500 partners under 5 ms; canChange
// over 10,000 members under 5 ms.

#include "MemberCandidates.h"
#include "RoomPowerRules.h"

#include <QJsonObject>

#include <benchmark/benchmark.h>

#include <memory>

using namespace quelt;
using namespace quelt::room;

namespace {

const QString kMe = QStringLiteral("@me:bench");

matrix::MatrixEvent state(const QString &type, const QString &key, const QString &sender, const QJsonObject &content)
{
    const QJsonObject json{{"type", type},     {"state_key", key},      {"sender", sender},
                           {"content", content}, {"event_id", "$" + type + key}, {"origin_server_ts", 1}};
    return *matrix::MatrixEvent::fromJson(json, QStringLiteral("!r:bench"), matrix::MatrixEvent::Shape::Room, nullptr);
}

void BM_ContactsOf2000RoomsWith500Partners(benchmark::State &bench)
{
    std::vector<std::unique_ptr<matrix::Room>> rooms;
    for (int i = 0; i < 2000; ++i) {
        auto room = std::make_unique<matrix::Room>(QStringLiteral("!room%1:bench").arg(i));
        const QString partner = QStringLiteral("@user%1:bench").arg(i % 500);
        room->setState(state("m.room.name", {}, kMe, {{"name", QStringLiteral("Chat %1").arg(i * 7919 % 2000)}}));
        room->setState(state("m.room.member", kMe, kMe, {{"membership", "join"}}));
        room->setState(state("m.room.member", partner, partner,
                             {{"membership", "join"}, {"displayname", QStringLiteral("User %1").arg(i % 500)}}));
        rooms.push_back(std::move(room));
    }
    ContactsSource source;
    for (const auto &room : rooms)
        source.rooms << room.get();
    source.directPartner = [](const QString &roomId) { return roomId; };
    source.ownUserId = kMe;
    for (auto _ : bench) {
        const auto contacts = matchingCandidates(directContacts(source), QStringLiteral("user 4"));
        benchmark::DoNotOptimize(contacts.size());
    }
}
BENCHMARK(BM_ContactsOf2000RoomsWith500Partners)->Unit(benchmark::kMillisecond);

void BM_CanChangeOver10000Members(benchmark::State &bench)
{
    matrix::Room room(QStringLiteral("!big:bench"));
    QJsonObject users{{kMe, 100}};
    RoleRules rules;
    QList<MemberRef> members;
    for (int i = 0; i < 10000; ++i) {
        const QString id = QStringLiteral("@member%1:bench").arg(i);
        const int level = i % 10 == 0 ? 100 : (i % 3 == 0 ? 50 : 0);
        if (level)
            users.insert(id, level);
        rules.permissions.insert(id, roleOfLevel(level));
        members.append({id, QStringLiteral("join")});
    }
    room.setState(state("m.room.create", {}, kMe, {{"room_version", "10"}}));
    room.setState(state("m.room.power_levels", {}, kMe, {{"users", users}}));
    rules.ownPermission = PermissionRole::administration;
    for (auto _ : bench) {
        const RoomPowerReading reading(room, kMe);
        int selectable = 0;
        for (const auto &member : members)
            selectable += rules.canChange(reading, member) ? 1 : 0;
        benchmark::DoNotOptimize(selectable);
    }
}
BENCHMARK(BM_CanChangeOver10000Members)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
