// One keystroke of the chats column's search over 5,000 chats: the local
// part (matching, sorting, the rows the view shows), without the servers.

#include "ChatsSearchProvider.h"
#include "FakeClock.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

using namespace quelt;
using namespace std::chrono_literals;

// Makes a fixed set of chats and feeds a search provider one query per iteration, reading the row
// count after each. Every third chat is a garden club and every fourth is direct, so chat 12 is
// "Garden club 12" with partner @user12:example.org.
QList<ChatItemRoomModel> makeRows(int count)
{
    QList<ChatItemRoomModel> rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i) {
        ChatItemRoomModel row;
        row.roomId = QStringLiteral("!room%1:example.org").arg(i);
        row.name = i % 3 == 0 ? QStringLiteral("Garden club %1").arg(i) : QStringLiteral("Book readers %1").arg(i);
        row.isDirect = i % 4 == 0;
        if (row.isDirect)
            row.directPartnerId = QStringLiteral("@user%1:example.org").arg(i);
        rows << row;
    }
    return rows;
}

void BM_LocalSearchKeystroke(benchmark::State &state)
{
    const QList<ChatItemRoomModel> rows = makeRows(5000);
    FakeClock clock;
    chat::ChatsSearchSources sources;
    // Captures the rows by reference, so they must outlive the provider.
    sources.chats = [&rows] { return rows; };
    chat::ChatsSearchProvider provider(std::move(sources), clock);
    // Neighbouring queries differ, also on wrapping round. "user1" occurs only in partner ids, and
    // "BOOK" differs in case from the names.
    const QStringList queries{"g", "ga", "gar", "garden", "garden 1", "user1", "BOOK"};
    int i = 0;
    for (auto _ : state) {
        provider.search(queries[i++ % queries.size()]);
        // Moves the fake clock by hand, so no real waiting is timed.
        clock.advance(300ms);
        benchmark::DoNotOptimize(provider.rowCount());
    }
}
BENCHMARK(BM_LocalSearchKeystroke)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
