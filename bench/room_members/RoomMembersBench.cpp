// The members screen over a large group. Targets: loading and sorting 10,000
// members under 20 ms; one search keystroke (all three tab lists) over
// 10,000 members under 5 ms.

#include "RoomGroupMembersProvider.h"

#include <benchmark/benchmark.h>

using namespace quelt;
using namespace quelt::room;

namespace {

QList<matrix::RoomMember> joinedMembers(int count)
{
    QList<matrix::RoomMember> members;
    members.reserve(count);
    for (int i = 0; i < count; ++i) {
        // Scrambled order, mixed case, some without a display name.
        const int k = int((i * 7919LL) % count);
        matrix::RoomMember m;
        m.userId = QStringLiteral("@member%1:bench.example").arg(k);
        m.membership = QStringLiteral("join");
        if (k % 5 != 0)
            m.displayName = (k % 2 ? QStringLiteral("Alice %1") : QStringLiteral("bob %1")).arg(k);
        members.append(m);
    }
    return members;
}

QHash<QString, PermissionRole> rolesOf(const QList<GroupMember> &members)
{
    QHash<QString, PermissionRole> roles;
    for (int i = 0; i < members.size(); ++i)
        roles.insert(members[i].id(), i % 50 == 0   ? PermissionRole::administration
                                      : i % 10 == 0 ? PermissionRole::moderation
                                                    : PermissionRole::user);
    return roles;
}

void BM_LoadAndSort10000Members(benchmark::State &bench)
{
    const auto joined = joinedMembers(10000);
    for (auto _ : bench) {
        const auto sorted = sortedGroupMembers(joined);
        benchmark::DoNotOptimize(sorted.size());
    }
}
BENCHMARK(BM_LoadAndSort10000Members)->Unit(benchmark::kMillisecond);

void BM_SearchKeystrokeOver10000Members(benchmark::State &bench)
{
    const auto members = sortedGroupMembers(joinedMembers(10000));
    const auto roles = rolesOf(members);
    const QStringList keystrokes{QStringLiteral("a"), QStringLiteral("al"), QStringLiteral("ali"),
                                 QStringLiteral("alic"), QStringLiteral("alice 1")};
    int i = 0;
    for (auto _ : bench) {
        const auto lists = filterGroupMembers(members, roles, keystrokes[i++ % keystrokes.size()]);
        benchmark::DoNotOptimize(lists.members.size() + lists.moderators.size() + lists.admins.size());
    }
}
BENCHMARK(BM_SearchKeystrokeOver10000Members)->Unit(benchmark::kMillisecond);

} // namespace
BENCHMARK_MAIN();
