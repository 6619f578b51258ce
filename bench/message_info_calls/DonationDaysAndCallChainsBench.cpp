// The message information screen grouping 1,000 donations into days, and
// the start checks of every group-call item of a list walking their member
// chains through the list's cache (fetches per chain link reported).

#include "ChatMessageInfoRules.h"
#include "GroupCallEventCache.h"
#include "GroupCallMessageRules.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace {

using namespace quelt;

// Drives two rules of the message screens with made-up Matrix events, all built through event()
// with one room id. The donation benchmark feeds a prepared list straight into groupByDay. The
// call benchmark builds chains of member events, puts each into CountingSource, and starts one
// check per event against a shared GroupCallEventCache. The source answers only from the event
// loop, so the checks overlap, and its counter shows how many look-ups reached it. The loop
// therefore has to run until the last check has finished.
const QString kRoom = QStringLiteral("!room:example.org");

// The parse result is dereferenced unchecked, so callers must pass JSON that fromJson accepts.
matrix::MatrixEvent event(const QJsonObject &json)
{
    return *matrix::MatrixEvent::fromJson(json, kRoom, matrix::MatrixEvent::Shape::Room);
}

QList<DonateReaction> donations(int count)
{
    QList<DonateReaction> out;
    const qint64 start = 1'700'000'000'000;
    // 7919 shares no factor with 1000, so for a count of 1000 the remainders hit each hour from 0
    // to 999 once: i = 1 lands on hour 919, i = 2 on hour 838. No two donations share a timestamp.
    for (int i = 0; i < count; ++i) {
        // Spread over about 40 days, out of order.
        const qint64 ts = start + qint64((i * 7919) % count) * 3'600'000;
        out << *DonateReaction::fromEvent(event({{"type", "m.reaction"},
                                                 {"content", QJsonObject{{"msgtype", "m.quelt.wallet.donate"},
                                                                         {"transaction", QString("tx%1").arg(i)},
                                                                         {"amount", "1.5"},
                                                                         {"symbol", "EVER"},
                                                                         {"network", "ever"}}},
                                                 {"sender", "@donor:example.org"},
                                                 {"event_id", QString("$d%1").arg(i)},
                                                 {"origin_server_ts", ts},
                                                 {"room_id", kRoom}}));
    }
    return out;
}

void BM_GroupDonationsByDay1000(benchmark::State &state)
{
    // Built once outside the loop, so only the grouping is timed.
    const auto list = donations(1000);
    for (auto _ : state) {
        auto days = ChatMessageInfoRules::groupByDay(list);
        benchmark::DoNotOptimize(days);
    }
}
BENCHMARK(BM_GroupDonationsByDay1000)->Unit(benchmark::kMicrosecond);

// An empty replaces marks the start of a chain: the replaces_state key is then left out rather
// than sent as an empty string.
matrix::MatrixEvent member(const QString &id, int who, qint64 ts, const QString &replaces)
{
    QJsonObject unsignedData;
    if (!replaces.isEmpty())
        unsignedData.insert("replaces_state", replaces);
    return event({{"type", "com.famedly.call.member"},
                  {"state_key", QString("@m%1:example.org").arg(who)},
                  {"content", QJsonObject{{"memberships", QJsonArray{QJsonObject{{"call_id", "C"}}}}}},
                  {"sender", QString("@m%1:example.org").arg(who)},
                  {"event_id", id},
                  {"origin_server_ts", ts},
                  {"unsigned", unsignedData},
                  {"room_id", kRoom}});
}

class CountingSource final : public IRoomEventSource {
public:
    QHash<QString, matrix::MatrixEvent> events;
    int fetches = 0;
    QCoro::Task<RelationsPage> relations(QString, QString, QString, int, bool) override { co_return RelationsPage{}; }
    QCoro::Task<MessagesPage> messages(QString, std::optional<QString>, QString, QString) override
    {
        co_return MessagesPage{};
    }
    QCoro::Task<std::optional<matrix::MatrixEvent>> event(QString, QString eventId) override
    {
        // Counted before the suspension, so look-ups still in flight are included, and so are
        // those for unknown ids.
        ++fetches;
        // Even a zero sleep suspends until the event loop turns. Without it each check would run
        // to its end before the next one began, and simultaneous requests for one event would
        // never occur.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        const auto it = events.constFind(eventId);
        if (it == events.cend())
            co_return std::nullopt;
        matrix::MatrixEvent found = *it;
        co_return found;
    }
};

// 20 members, each a chain of 5 events; every event is an item of the list
// and all items check at once.
void BM_GroupCallStartChecks(benchmark::State &state)
{
    constexpr int kMembers = 20;
    constexpr int kChain = 5;
    double fetchesPerLink = 0;
    for (auto _ : state) {
        state.PauseTiming();
        CountingSource server;
        QList<matrix::MatrixEvent> roomState;
        QList<matrix::MatrixEvent> items;
        for (int m = 0; m < kMembers; ++m) {
            QString previous;
            for (int c = 0; c < kChain; ++c) {
                const QString id = QString("$m%1c%2").arg(m).arg(c);
                // Member 3, link 2 gets id $m3c2, time 1000 + 30 + 2000 = 3030, and points back to
                // $m3c1.
                const auto e = member(id, m, 1000 + m * 10 + c * 1000, previous);
                server.events.insert(id, e);
                items << e;
                previous = id;
            }
            // The room state holds only the newest event of each member, here link 4, so older
            // links can be reached only through the source.
            roomState << items.last();
        }
        QObject owner;
        // Source and owner are new each round, so the fetch count starts at zero.
        const auto cache = GroupCallEventCache::of(&owner, &server);
        state.ResumeTiming();

        // QCoro tasks start at once, so each check runs up to its first suspension while it is
        // being pushed. The items, room state and cache stay in scope until the loop below has
        // ended.
        std::vector<QCoro::Task<bool>> checks;
        for (const auto &item : items)
            checks.push_back(GroupCallMessageRules::startsCall(item, roomState, cache.get()));
        int done = 0;
        QEventLoop loop;
        // Captures nothing and takes all it needs as parameters, which are kept in the coroutine's
        // own frame and so remain valid after a suspension.
        auto finish = [](QCoro::Task<bool> task, int *count, QEventLoop *l, int total) -> QCoro::Task<> {
            co_await std::move(task);
            if (++*count == total)
                l->quit();
        };
        std::vector<QCoro::Task<>> runners;
        for (auto &check : checks)
            runners.push_back(finish(std::move(check), &done, &loop, int(items.size())));
        // If all checks ended without suspending, quit() was called before the loop ran and had no
        // effect; exec() would then wait forever.
        if (done < int(items.size()))
            loop.exec();
        // There are 20 * 4 = 80 links, so 80 fetches give 1.0. If every item fetched its whole
        // chain for itself, a member would cost 0+1+2+3+4 = 10 fetches, 200 in all, giving 2.5.
        fetchesPerLink = double(server.fetches) / (kMembers * (kChain - 1));
    }
    // Reports the last round's figure, not an average.
    state.counters["fetches_per_link"] = fetchesPerLink;
}
BENCHMARK(BM_GroupCallStartChecks)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Timers and QEventLoop need the application object, so it comes before the benchmarks.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
