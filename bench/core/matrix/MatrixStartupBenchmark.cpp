// Start-up of the accounts manager with one stored, signed-in account: the
// secure-store reads, opening and checking its database, and loading its
// rooms until the account shows. Nothing is answered by the network.

#include "FakeTransport.h"
#include "InMemorySecureStorage.h"
#include "Matrix.h"
#include "MatrixClientsBaseDataManager.h"
#include "MatrixDatabase.h"
#include "MatrixStore.h"
#include "SyncFixture.h"
#include "TaskRunner.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace quelt;
using namespace quelt::matrix;
using namespace quelt::matrix::test;

namespace {

constexpr int kRooms = 1000;
constexpr int kEvents = 50;
constexpr int kMembers = 20;

struct StoredAccount {
    QTemporaryDir dir;
    std::shared_ptr<InMemorySecureStorage> storage = std::make_shared<InMemorySecureStorage>();
    std::shared_ptr<FakeTransport> transport =
        std::make_shared<FakeTransport>([](const HttpRequest &) { return std::optional<Canned>(); });
    MatrixClientsBaseDataManager baseData;

    std::unique_ptr<Matrix> make()
    {
        MatrixOptions options;
        options.secureStorage = storage;
        options.transport = transport;
        options.databasesDirectory = dir.path();
        options.applicationVersion = QStringLiteral("1.0.0");
        options.baseDataManager = &baseData;
        return std::make_unique<Matrix>(std::move(options));
    }

    static void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // A first start makes the database; a session and a first sync of
    // kRooms rooms go into it; a second start creates the encryption state.
    StoredAccount()
    {
        runTask(make()->init());
        settle();
        const QString path = QDir(dir.path()).filePath(MatrixDatabase::fileName(MatrixDatabase::defaultClientName));
        {
            auto store = MatrixStore::open(path, storage->entries().value(MatrixDatabase::passwordKey(MatrixDatabase::defaultClientName)));
            store->saveSession({"http://127.0.0.1:1", "@me:example.org", "token", "DEV"});
            store->saveSync(SyncResponse::parse(SyncFixture().initialSync(kRooms, kEvents, kMembers)));
        }
        runTask(make()->init());
        settle();
    }
};

void BM_StartWithOneStoredAccount(benchmark::State &state)
{
    StoredAccount account;
    for (auto _ : state) {
        auto matrix = account.make();
        runTask(matrix->init());
        state.PauseTiming();
        if (matrix->loginState() != MatrixClient::LoginState::LoggedIn || matrix->client()->rooms().size() != kRooms)
            state.SkipWithError("the stored account did not come back");
        matrix.reset();
        StoredAccount::settle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartWithOneStoredAccount)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
