// The chats column's start-up steps on the test homeserver: the loader
// clears once they are done; a step that fails clears it too, and the steps
// run again at the next sync until they succeed.

#include "Await.h"
#include "ChatMainViewModel.h"
#include "ClientInternals.h"
#include "Clock.h"
#include "HttpTransport.h"
#include "ISavedMessagesManager.h"
#include "MatrixClient.h"
#include "MatrixStore.h"
#include "S.h"
#include "SignedInClient.h"
#include "StoredClient.h"
#include "TestHomeserver.h"

#include <QCoroSignal>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using namespace quelt;

namespace {

// Fails its first checks, then succeeds.
class FlakySavedMessages final : public ISavedMessagesManager {
public:
    int failuresLeft = 1;
    int calls = 0;
    QCoro::Task<> checkSavedMessagesRoom() override
    {
        ++calls;
        if (failuresLeft > 0) {
            --failuresLeft;
            throw std::runtime_error("the homeserver refused the room");
        }
        co_return;
    }
};

TEST(ChatMainStartup, AFailedStepClearsTheLoaderAndRunsAgainAtTheNextSync)
{
    S::load(QStringLiteral("en"));
    tesths::TestHomeserver hs;
    ASSERT_TRUE(hs.start());
    hs.createUser(QStringLiteral("me"), QStringLiteral("pw-me"));
    matrix::QtHttpTransport transport;
    matrix::MatrixClient client(tesths::quietClientConfig(QStringLiteral("me")), transport, Clock::system());
    client.setHomeserver(hs.baseUrl());
    test::await(client.loginWithPassword(QStringLiteral("me"), QStringLiteral("pw-me"), {}));

    FlakySavedMessages saved;
    ChatMainViewModel::Services services;
    services.client = &client;
    services.savedMessages = &saved;
    ChatMainViewModel model(services);
    QSignalSpy passes(&model, &ChatMainViewModel::startupPassEnded);
    EXPECT_TRUE(model.isLoading()) << "waits for a first sync";
    EXPECT_EQ(model.titleKind(), "loading");
    model.setDisconnected(true);
    EXPECT_EQ(model.titleKind(), "loading") << "loading wins over the connection";

    test::await(client.oneShotSync());
    ASSERT_TRUE(QTest::qWaitFor([&] { return passes.size() == 1; }, 10'000));
    EXPECT_FALSE(passes[0][0].toBool());
    EXPECT_FALSE(model.isLoading()) << "a failed pass clears the loader";
    EXPECT_EQ(model.titleKind(), "waiting");

    test::await(client.oneShotSync());
    ASSERT_TRUE(QTest::qWaitFor([&] { return passes.size() == 2; }, 10'000));
    EXPECT_TRUE(passes[1][0].toBool());
    EXPECT_EQ(saved.calls, 2);

    test::await(client.oneShotSync());
    QCoreApplication::processEvents();
    EXPECT_EQ(passes.size(), 2) << "nothing runs again after a pass succeeded";
    model.setDisconnected(false);
    EXPECT_EQ(model.titleKind(), "chats");
}

// Waits for its gate, then fails: the account may be signed out meanwhile.
class GatedFailingSavedMessages final : public ISavedMessagesManager {
public:
    // A clock timer, not a QTimer: awaiting QTimer::timeout binds its
    // private-signal tag, which Qt passes as a null pointer.
    std::unique_ptr<ClockTimer> gate = Clock::system().createTimer();
    int calls = 0;
    GatedFailingSavedMessages() { gate->setSingleShot(true); }
    QCoro::Task<> checkSavedMessagesRoom() override
    {
        ++calls;
        co_await qCoro(gate.get(), &ClockTimer::timeout);
        throw std::runtime_error("the session ended");
    }
};

TEST(ChatMainStartup, AStepFailingAfterSignOutSchedulesNothingOnTheGoneClient)
{
    S::load(QStringLiteral("en"));
    tesths::TestHomeserver hs;
    ASSERT_TRUE(hs.start());
    hs.createUser(QStringLiteral("me"), QStringLiteral("pw-me"));
    matrix::QtHttpTransport transport;
    auto client = std::make_unique<matrix::MatrixClient>(tesths::quietClientConfig(QStringLiteral("me")), transport,
                                                         Clock::system());
    client->setHomeserver(hs.baseUrl());
    test::await(client->loginWithPassword(QStringLiteral("me"), QStringLiteral("pw-me"), {}));

    GatedFailingSavedMessages saved;
    ChatMainViewModel::Services services;
    services.client = client.get();
    services.savedMessages = &saved;
    ChatMainViewModel model(services);
    QSignalSpy passes(&model, &ChatMainViewModel::startupPassEnded);

    test::await(client->oneShotSync());
    ASSERT_TRUE(QTest::qWaitFor([&] { return saved.calls == 1; }, 10'000));
    client.reset(); // signed out while the step still runs
    saved.gate->start(std::chrono::milliseconds(0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return passes.size() == 1; }, 10'000));
    EXPECT_FALSE(passes[0][0].toBool());
    EXPECT_FALSE(model.isLoading());
    QCoreApplication::processEvents();
    EXPECT_EQ(saved.calls, 1);
}

} // namespace

namespace {

// Syncs the disk has no room for: the column says so in words, the client
// keeps trying, and once there is room the same run takes them in and the
// words go. (The store's page limit stands in for a full disk: SQLite
// answers both the same way.)
TEST(ChatMainStartup, ASyncTheDiskCannotHoldIsNamedUntilThereIsRoomAgain)
{
    S::load(QStringLiteral("en"));
    tesths::TestHomeserver hs;
    ASSERT_TRUE(hs.start());
    hs.createUser(QStringLiteral("me"), QStringLiteral("pw-me"));
    QTemporaryDir dir;
    matrix::QtHttpTransport transport;
    matrix::MatrixClientConfig config = tesths::quietClientConfig(QStringLiteral("me"));
    config.maxSyncBackoff = std::chrono::milliseconds(500);
    config.pickleKey = test::freshPickleKey();
    matrix::MatrixClient client(config, transport, Clock::system(),
                                matrix::MatrixStore::open(dir.filePath(QStringLiteral("me.db")), QStringLiteral("key")));
    client.setHomeserver(hs.baseUrl());
    test::await(client.loginWithPassword(QStringLiteral("me"), QStringLiteral("pw-me"), {}));
    // What the first sync has to write: far more than the file has free.
    const QJsonObject big{{QStringLiteral("blob"), QString(400 * 1024, QLatin1Char('b'))}};
    test::await(client.setAccountData(QStringLiteral("org.example.big"), big));
    auto limitPages = [&](qint64 pages) {
        test::await(matrix::ClientInternals::withStore(client, [pages](matrix::MatrixStore &store) {
            store.setMaxPageCount(pages);
        }));
    };
    limitPages(1);

    ChatMainViewModel::Services services;
    services.client = &client;
    ChatMainViewModel model(services);
    QSignalSpy trouble(&model, &ChatMainViewModel::syncTroubleChanged);
    EXPECT_EQ(model.syncTrouble(), QString());
    client.startSync();
    ASSERT_TRUE(trouble.wait(20'000));
    EXPECT_EQ(model.syncTrouble(), QStringLiteral("storage_full"));
    EXPECT_FALSE(client.hasSynced()) << "nothing of the answer was kept half";

    limitPages(1'000'000'000);
    ASSERT_TRUE(trouble.wait(20'000));
    EXPECT_EQ(model.syncTrouble(), QString());
    EXPECT_TRUE(client.hasSynced());
    client.stopSync();
}

} // namespace
