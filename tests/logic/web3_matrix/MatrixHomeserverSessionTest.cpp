#include "MatrixHomeserverSession.h"

#include "Await.h"
#include "EverFakeServer.h"
#include "FakeClock.h"
#include "InMemorySecureStorage.h"
#include "Matrix.h"
#include "MatrixClientsBaseDataManager.h"
#include "MatrixDatabase.h"
#include "MatrixStore.h"
#include "SynapseEverRepository.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quelt {
namespace {

// The extension calls follow the accounts manager's current client: nothing
// before the accounts are open, then that client's homeserver and token.
TEST(MatrixHomeserverSessionTest, FollowsTheAccountsManagersCurrentClient)
{
    test::EverFakeServer server;
    ASSERT_TRUE(server.start());
    server.fake().script("GET", QStringLiteral("_ever/homepage"),
                         test::EverFakeResponse::json(QJsonObject{{QStringLiteral("url"), QStringLiteral("https://home")}}));

    QTemporaryDir dir;
    auto storage = std::make_shared<InMemorySecureStorage>();
    auto transport = std::make_shared<matrix::QtHttpTransport>();
    FakeClock clock;
    MatrixClientsBaseDataManager baseData;

    // A signed-in account from an earlier run.
    const QString password = MatrixDatabase::generatePassword();
    test::await(storage->write(MatrixDatabase::passwordKey(MatrixDatabase::defaultClientName), password));
    matrix::MatrixStore::open(QDir(dir.path()).filePath(MatrixDatabase::fileName(MatrixDatabase::defaultClientName)),
                              password)
        ->saveSession({server.baseUrl().toString(), QStringLiteral("@alice:example.org"), QStringLiteral("syt_alice"),
                       QStringLiteral("DEVICE")});

    MatrixOptions options;
    options.secureStorage = storage;
    options.transport = transport;
    options.clock = &clock;
    options.databasesDirectory = dir.path();
    options.baseDataManager = &baseData;
    Matrix accounts(std::move(options));
    MatrixHomeserverSession session(accounts);

    EXPECT_FALSE(session.activeSession().has_value());

    test::await(accounts.init(true));
    const auto active = session.activeSession();
    ASSERT_TRUE(active.has_value());
    EXPECT_EQ(active->homeserver(), server.baseUrl());
    EXPECT_TRUE(active->isSignedIn());

    SynapseEverRepository repository(session, *transport, clock);
    EXPECT_EQ(test::await(repository.serverHomePage()), QStringLiteral("https://home"));
    const auto log = server.fake().requestLog();
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0].authorization(), "Bearer syt_alice");
}

} // namespace
} // namespace quelt
