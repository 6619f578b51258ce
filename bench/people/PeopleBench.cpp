// The people pages: the blocked list of 500 users against the loopback
// homeserver with 10 ms added to every profile answer (target under 1 s;
// one look-up after another would take at least 5 s), the contacts' partners
// of 20,000 chat rows with their letter groups (target under 20 ms), and a
// search whose directory answers with 1,000 people, from the answer to the
// list the page shows (target under 100 ms).

#include "BlockedUsersManager.h"
#include "ContactsScreenWidgetModel.h"
#include "FakeClock.h"
#include "HomeserverEnv.h"
#include "SignedInClient.h"
#include "TestHomeserver.h"

#include "Await.h"

#include <HttpTransport.h>

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

using namespace quelt;
using namespace quelt::contacts;

void BM_BlockedListOf500WithTenMillisecondsEach(benchmark::State &st)
{
    auto *server = tesths::HomeserverEnv::instance().local();
    if (!server) {
        st.SkipWithError("needs the in-process test homeserver");
        return;
    }
    matrix::QtHttpTransport transport;
    auto signedIn = tesths::registerAndSignIn(QStringLiteral("p2blockbench"), transport);
    const QString domain = signedIn.client->userId().section(u':', 1);
    QStringList ids;
    for (int i = 0; i < 500; ++i)
        ids << QStringLiteral("@blocked%1:%2").arg(i).arg(domain);
    test::await(signedIn.client->setIgnoredUsers(ids));
    test::await(signedIn.client->oneShotSync());
    BlockedUsersManager manager([&signedIn] { return signedIn.client.get(); });
    for (auto _ : st) {
        st.PauseTiming();
        for (int i = 0; i < 500; ++i)
            server->delayNext(QStringLiteral("GET"), QStringLiteral("/profile/"), 10);
        st.ResumeTiming();
        const auto users = test::await(manager.getBlockedUsers());
        benchmark::DoNotOptimize(users.size());
    }
}
BENCHMARK(BM_BlockedListOf500WithTenMillisecondsEach)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

QList<ChatItemRoomModel> chatRows(int count)
{
    QList<ChatItemRoomModel> rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i) {
        ChatItemRoomModel row;
        row.roomId = QStringLiteral("!room%1:example.org").arg(i);
        // Every third row a group; the rest direct chats, some partners twice.
        if (i % 3 != 0) {
            row.isDirect = true;
            row.directPartnerId = QStringLiteral("@person%1:example.org").arg(i % 9000);
        }
        row.name = QStringLiteral("%1 Person %2").arg(QChar(u'A' + (i * 7) % 26)).arg(i);
        rows << row;
    }
    return rows;
}

void BM_PartnersOfTwentyThousandRowsInLetterGroups(benchmark::State &st)
{
    const QList<ChatItemRoomModel> rows = chatRows(20'000);
    ContactsSources sources;
    sources.rows = [&rows] { return rows; };
    sources.participants = [](const QString &) { return 2; };
    const ContactsRepository repository(sources);
    for (auto _ : st) {
        const auto items = mapToUiModels(repository.requestDirects());
        benchmark::DoNotOptimize(items.size());
    }
}
BENCHMARK(BM_PartnersOfTwentyThousandRowsInLetterGroups)->Unit(benchmark::kMillisecond);

void BM_SearchWithAThousandDirectoryResults(benchmark::State &st)
{
    const QList<ChatItemRoomModel> rows = chatRows(300);
    matrix::UserDirectoryResult answer;
    for (int i = 0; i < 1000; ++i)
        answer.results.append({QStringLiteral("@found%1:example.org").arg(i), QStringLiteral("Found %1").arg(i),
                               i % 2 ? QStringLiteral("mxc://example.org/a%1").arg(i) : QString()});
    ContactsSources sources;
    sources.rows = [&rows] { return rows; };
    sources.participants = [](const QString &) { return 2; };
    sources.directory = [&answer](QString) -> QCoro::Task<matrix::UserDirectoryResult> {
        return [](matrix::UserDirectoryResult a) -> QCoro::Task<matrix::UserDirectoryResult> { co_return a; }(answer);
    };
    sources.thumbnail = [](const QString &mxc) { return std::optional<QString>(QStringLiteral("https://example.org/t/") + mxc); };
    auto bloc = std::make_shared<ContactsBloc>(std::make_shared<ContactsRepository>(sources));
    FakeClock clock;
    ContactsScreenWidgetModel page({bloc, nullptr, nullptr, &clock});
    int round = 0;
    for (auto _ : st) {
        // A text of its own each round, so every round searches.
        page.changeText(QStringLiteral("Found") + QString(++round % 2 ? u' ' : u'\t'));
        page.searchSubmit();
        while (page.loading())
            QCoreApplication::processEvents();
        const QVariantList items = page.items();
        benchmark::DoNotOptimize(items.size());
    }
}
BENCHMARK(BM_SearchWithAThousandDirectoryResults)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
