// The accounts manager: start-up from what earlier runs stored, account
// addition, switching and sign-out, against the test homeserver where a
// session is needed.

#include "AccountsFixture.h"
#include "ClientInternals.h"
#include "Await.h"
#include "DeviceName.h"
#include "FakeTransport.h"
#include "MatrixDatabase.h"
#include "MatrixStore.h"
#include "MediaEndpoints.h"
#include "TestHomeserver.h"
#include "SecureStorageException.h"
#include "SqlcipherTool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace quelt;
using namespace quelt::test;
using matrix::MatrixClient;
using matrix::test::Canned;
using matrix::test::FakeTransport;

namespace {

const QString kDefault = QStringLiteral("default_client");

QString localpart(const tesths::TestUser &user) { return user.userId.mid(1, user.userId.indexOf(':') - 1); }

QString serverUrl() { return tesths::HomeserverEnv::instance().baseUrl().toString(); }

// A transport on which no request is ever answered: whatever a client shows
// then comes from its database.
std::shared_ptr<FakeTransport> silentTransport()
{
    return std::make_shared<FakeTransport>([](const matrix::HttpRequest &) { return std::optional<Canned>(); });
}

class MatrixTest : public ::testing::Test {
protected:
    std::unique_ptr<Matrix> start(std::shared_ptr<matrix::IHttpTransport> transport = nullptr)
    {
        auto matrix = env.makeMatrix(std::move(transport));
        QSignalSpy others(matrix.get(), &Matrix::otherClientsStarted);
        QSignalSpy cleaned(matrix.get(), &Matrix::temporaryCleanupFinished);
        await(matrix->init());
        // Both run on after init in the foreground; tests look at their outcome.
        EXPECT_TRUE(others.size() > 0 || others.wait(20'000));
        EXPECT_TRUE(cleaned.size() > 0 || cleaned.wait(20'000));
        return matrix;
    }

    AccountsEnvironment env;
};

TEST_F(MatrixTest, FirstStartCreatesTheDefaultClientWithAnEncryptedDatabase)
{
    QString password;
    {
        auto matrix = start();
        EXPECT_EQ(matrix->clientNames(), QStringList{kDefault});
        EXPECT_EQ(matrix->client()->clientName(), kDefault);
        EXPECT_EQ(matrix->loginState(), MatrixClient::LoginState::LoggedOut);
        EXPECT_FALSE(env.stored(Matrix::instancesKey)) << "the list is written only with a second account";
        password = env.stored(QStringLiteral("quelt_database_password")).value_or(QString());
        EXPECT_EQ(password.size(), 88);
    }
    const QString file = env.databasePath(kDefault);
    EXPECT_TRUE(file.endsWith(QStringLiteral("/quelt_matrix.db")));
    const auto withoutKey = runSqlcipher(file, QStringLiteral("SELECT count(*) FROM sqlite_master;"));
    EXPECT_FALSE(withoutKey.ok) << withoutKey.output.toStdString();
    const auto withKey = runSqlcipher(file, QStringLiteral("SELECT count(*) > 0 FROM sqlite_master;"), password);
    EXPECT_TRUE(withKey.ok) << withKey.output.toStdString();
    EXPECT_EQ(withKey.output, QStringLiteral("1"));

    // The next start opens the same database with the same password.
    auto again = start();
    EXPECT_EQ(env.stored(QStringLiteral("quelt_database_password")), password);
    EXPECT_EQ(again->clientNames(), QStringList{kDefault});
}

TEST_F(MatrixTest, StoredListsGiveOneClientPerDistinctName)
{
    struct Case {
        std::optional<QString> active;
        QString list;
        QStringList expected;
    };
    const Case cases[] = {
        {std::nullopt, "a,,b, ,a,default_client", {"default_client", "a", "b"}},
        {QString("b"), "a,b,a", {"b", "a"}},
        {std::nullopt, " ", {"default_client"}},
        {std::nullopt, "../escape,c", {"default_client", "c"}},
    };
    for (const auto &c : cases) {
        AccountsEnvironment fresh;
        if (c.active)
            fresh.store(Matrix::activeInstanceKey, *c.active);
        fresh.store(Matrix::instancesKey, c.list);
        auto matrix = fresh.makeMatrix();
        await(matrix->init());
        EXPECT_EQ(matrix->clientNames(), c.expected) << c.list.toStdString();
        EXPECT_FALSE(QFile::exists(fresh.databasesDirectory() + "/../quelt_matrix_..")) << "no file outside the directory";
    }
}

TEST_F(MatrixTest, WithNobodySignedInTheFirstOtherAccountIsSelected)
{
    env.store(Matrix::instancesKey, "x,y");
    auto matrix = start();
    EXPECT_EQ(matrix->activeClientName(), "x");
    EXPECT_EQ(env.stored(Matrix::activeInstanceKey), "x");

    matrix->selectClient("nope");
    EXPECT_EQ(matrix->activeClientName(), "x");
    matrix->selectClient(kDefault);
    EXPECT_EQ(matrix->activeClientName(), kDefault);
    EXPECT_EQ(matrix->client()->clientName(), kDefault);
    EXPECT_EQ(env.webRTC.names.last(), kDefault);
    EXPECT_EQ(env.stored(Matrix::activeInstanceKey), kDefault);
}

TEST_F(MatrixTest, AnAccountSignedOutElsewhereGivesWayToASignedInOne)
{
    const auto bob = AccountsEnvironment::newUser("bob");
    ASSERT_FALSE(bob.userId.isEmpty());
    env.store(Matrix::instancesKey, "default_client,x");
    env.seedSession("x", bob);

    auto matrix = start();
    EXPECT_EQ(matrix->activeClientName(), "x");
    EXPECT_EQ(env.stored(Matrix::activeInstanceKey), "x");
    EXPECT_EQ(matrix->client()->userId(), bob.userId);
    EXPECT_EQ(matrix->loginState(), MatrixClient::LoginState::LoggedIn);
    EXPECT_EQ(env.webRTC.names, QStringList{"x"});
    EXPECT_EQ(matrix->loggedInClients(), QList<MatrixClient *>{matrix->client()});
}

TEST_F(MatrixTest, AnAdditionInterruptedByARestartLeavesNothingBehind)
{
    QString added;
    {
        auto matrix = start();
        await(matrix->addClient());
        added = matrix->temporaryClientName().value_or(QString());
        ASSERT_FALSE(added.isEmpty());
        EXPECT_EQ(matrix->client()->clientName(), added);
        EXPECT_EQ(env.stored(Matrix::temporaryInstanceKey), added);
        EXPECT_TRUE(QFile::exists(env.databasePath(added)));
        EXPECT_TRUE(env.stored(MatrixDatabase::passwordKey(added)));
    }
    auto matrix = start();
    EXPECT_EQ(matrix->clientNames(), QStringList{kDefault});
    EXPECT_FALSE(env.stored(Matrix::temporaryInstanceKey));
    EXPECT_FALSE(env.stored(MatrixDatabase::passwordKey(added)));
    EXPECT_FALSE(QFile::exists(env.databasePath(added)));
    EXPECT_FALSE(env.stored(Matrix::instancesKey));
}

TEST_F(MatrixTest, AnAdditionThatJoinedTheListBeforeARestartKeepsItsAccount)
{
    // The completion was cut short after the list was written.
    const auto bob = AccountsEnvironment::newUser("bob");
    env.store(Matrix::instancesKey, "default_client,x");
    env.store(Matrix::temporaryInstanceKey, "x");
    env.seedSession("x", bob);
    auto matrix = start();
    EXPECT_EQ(matrix->clientNames(), (QStringList{kDefault, "x"}));
    EXPECT_EQ(matrix->clientByName("x")->userId(), bob.userId);
    EXPECT_TRUE(QFile::exists(env.databasePath("x")));
    EXPECT_TRUE(env.stored(MatrixDatabase::passwordKey("x")));
    EXPECT_FALSE(env.stored(Matrix::temporaryInstanceKey));
}

TEST_F(MatrixTest, ACancelledAdditionIsRemovedAndNeverListed)
{
    auto matrix = start();
    await(matrix->addClient());
    const QString added = *matrix->temporaryClientName();
    await(matrix->cancelAddClient());

    EXPECT_EQ(matrix->clientNames(), QStringList{kDefault});
    EXPECT_EQ(matrix->client()->clientName(), kDefault);
    EXPECT_FALSE(matrix->temporaryClientName());
    EXPECT_FALSE(env.stored(Matrix::temporaryInstanceKey));
    EXPECT_FALSE(env.stored(MatrixDatabase::passwordKey(added)));
    EXPECT_FALSE(QFile::exists(env.databasePath(added)));
    // Nothing to complete any more.
    await(matrix->updateTemporaryClient());
    EXPECT_EQ(matrix->activeClientName(), kDefault);
    EXPECT_FALSE(env.stored(Matrix::instancesKey));

    // A second addition over an unfinished one replaces it.
    await(matrix->addClient());
    const QString abandoned = *matrix->temporaryClientName();
    await(matrix->addClient());
    EXPECT_NE(*matrix->temporaryClientName(), abandoned);
    EXPECT_EQ(matrix->clientNames(), (QStringList{kDefault, *matrix->temporaryClientName()}));
    EXPECT_FALSE(QFile::exists(env.databasePath(abandoned)));
}

TEST_F(MatrixTest, TwoAccountsSignedInComeBackAfterARestartWithTheirRoomsFromTheStore)
{
    // The sync that brings a new room may be taken in before its creation's
    // answer: a room the client already has needs no wait.
    const auto inSync = [](MatrixClient &client, const QString &roomId) {
        return client.room(roomId) != nullptr || await(client.waitForRoomInSync(roomId, 10s));
    };
    const auto alice = AccountsEnvironment::newUser("alice");
    const auto bob = AccountsEnvironment::newUser("bob");
    ASSERT_FALSE(alice.userId.isEmpty());
    ASSERT_FALSE(bob.userId.isEmpty());
    QString second, aliceRoom, bobRoom;
    {
        auto matrix = start();
        const LoginModels first = await(matrix->login(localpart(alice), alice.password, serverUrl()));
        EXPECT_EQ(first.userId, alice.userId);
        EXPECT_EQ(matrix->loginState(), MatrixClient::LoginState::LoggedIn);
        matrix::CreateRoomRequest request;
        request.name = QStringLiteral("alice's room");
        aliceRoom = await(matrix->client()->createRoom(request));
        ASSERT_TRUE(inSync(*matrix->client(), aliceRoom));

        await(matrix->addClient());
        second = *matrix->temporaryClientName();
        EXPECT_EQ(matrix->loginState(), MatrixClient::LoginState::LoggedOut);
        EXPECT_EQ(await(matrix->login(localpart(bob), bob.password, serverUrl())).userId, bob.userId);
        await(matrix->updateTemporaryClient());

        EXPECT_EQ(matrix->activeClientName(), second);
        EXPECT_FALSE(matrix->temporaryClientName());
        EXPECT_EQ(env.stored(Matrix::instancesKey), kDefault + "," + second);
        EXPECT_EQ(env.stored(Matrix::activeInstanceKey), second);
        EXPECT_FALSE(env.stored(Matrix::temporaryInstanceKey));
        EXPECT_EQ(env.webRTC.names.last(), second);
        request.name = QStringLiteral("bob's room");
        bobRoom = await(matrix->client()->createRoom(request));
        ASSERT_TRUE(inSync(*matrix->client(), bobRoom));
        EXPECT_EQ(matrix->loggedInClients().size(), 2);
    }

    auto matrix = start(silentTransport());
    EXPECT_EQ(matrix->clientNames(), (QStringList{second, kDefault}));
    EXPECT_EQ(matrix->activeClientName(), second);
    MatrixClient *first = matrix->clientByName(kDefault);
    MatrixClient *active = matrix->client();
    ASSERT_TRUE(first && active);
    EXPECT_EQ(first->userId(), alice.userId);
    EXPECT_EQ(active->userId(), bob.userId);
    EXPECT_EQ(matrix->loggedInClients().size(), 2);
    ASSERT_TRUE(first->room(aliceRoom));
    EXPECT_EQ(first->room(aliceRoom)->name(), QStringLiteral("alice's room"));
    ASSERT_TRUE(active->room(bobRoom));
    EXPECT_FALSE(active->room(aliceRoom));
}

// A session from an earlier run learns the server's media paths as it
// starts: addresses made without asking (pictures, downloads) then follow
// what the server offers, even on a server without authenticated media.
TEST_F(MatrixTest, ARestoredSessionLearnsTheServersMediaPathsAsItStarts)
{
    auto *hs = tesths::HomeserverEnv::instance().local();
    if (!hs)
        GTEST_SKIP() << "the server generation is switched on the test homeserver";
    for (const bool authenticated : {false, true}) {
        SCOPED_TRACE(authenticated);
        hs->setAuthenticatedMedia(authenticated);
        AccountsEnvironment fresh;
        const auto alice = AccountsEnvironment::newUser("media");
        fresh.seedSession(kDefault, alice);
        auto matrix = fresh.makeMatrix();
        await(matrix->init());
        MatrixClient *client = matrix->client();
        const auto expected = authenticated ? matrix::MediaApi::Authenticated : matrix::MediaApi::Legacy;
        EXPECT_TRUE(QTest::qWaitFor([&] { return client->cachedMediaEndpoints().api() == expected
                                                   && !client->cachedMediaEndpoints().download("mxc://hs/a").isEmpty(); },
                                    10'000));
        const QString path = client->cachedMediaEndpoints().download(QStringLiteral("mxc://hs/a")).path();
        EXPECT_TRUE(path.startsWith(authenticated ? "/_matrix/client/v1/media/" : "/_matrix/media/v3/"))
            << path.toStdString();
    }
    hs->setAuthenticatedMedia(true);
}

TEST_F(MatrixTest, SigningOutFallsBackUntilTheLastAccountWhichStays)
{
    const auto alice = AccountsEnvironment::newUser("alice");
    const auto bob = AccountsEnvironment::newUser("bob");
    env.store(Matrix::instancesKey, "default_client,x");
    env.seedSession(kDefault, alice);
    env.seedSession("x", bob);
    auto matrix = start();
    ASSERT_EQ(matrix->loggedInClients().size(), 2);
    ASSERT_EQ(matrix->client()->clientName(), kDefault);

    await(matrix->logout());
    EXPECT_EQ(matrix->clientNames(), QStringList{"x"});
    EXPECT_EQ(env.stored(Matrix::instancesKey), "x");
    EXPECT_FALSE(QFile::exists(env.databasePath(kDefault)));
    EXPECT_FALSE(env.stored(MatrixDatabase::passwordKey(kDefault)));
    EXPECT_EQ(matrix->client()->clientName(), "x");

    matrix->selectClient("x");
    await(matrix->logout());
    EXPECT_EQ(matrix->clientNames(), QStringList{"x"});
    EXPECT_EQ(matrix->loginState(), MatrixClient::LoginState::LoggedOut);
    EXPECT_EQ(env.stored(Matrix::instancesKey), "x");
    EXPECT_TRUE(env.stored(MatrixDatabase::passwordKey("x")));
}

TEST_F(MatrixTest, SigningOutTheActiveAccountNeverLeavesAStaleActiveName)
{
    const auto alice = AccountsEnvironment::newUser("alice");
    env.store(Matrix::instancesKey, "default_client,x");
    env.seedSession(kDefault, alice);
    {
        auto matrix = start();
        ASSERT_EQ(matrix->activeClientName(), kDefault);
        await(matrix->logout());
        EXPECT_EQ(matrix->activeClientName(), "x");
        EXPECT_EQ(env.stored(Matrix::activeInstanceKey), "x");
    }
    auto matrix = start();
    EXPECT_EQ(matrix->clientNames(), QStringList{"x"});
    EXPECT_FALSE(QFile::exists(env.databasePath(kDefault)));
}

TEST_F(MatrixTest, ABackgroundStartLoadsEveryAccountForNotificationsWithoutSyncing)
{
    const auto alice = AccountsEnvironment::newUser("alice");
    env.store(Matrix::instancesKey, "default_client,x");
    env.seedSession(kDefault, alice);
    auto matrix = env.makeMatrix();
    await(matrix->init(true));
    EXPECT_TRUE(env.baseData.contains(kDefault));
    EXPECT_TRUE(env.baseData.contains("x"));
    EXPECT_FALSE(matrix->client()->isSyncing());
    EXPECT_EQ(matrix->client()->userId(), alice.userId);
    EXPECT_EQ(env.webRTC.names, QStringList{kDefault});

    // Signing out drops the account's entry.
    await(matrix->logout());
    EXPECT_FALSE(env.baseData.contains(kDefault));
}

TEST_F(MatrixTest, APlainDatabaseOfAnEarlierInstallationIsEncryptedAndStaysReadable)
{
    const auto alice = AccountsEnvironment::newUser("alice");
    // Build the account's database, then write it out unencrypted where the
    // old installation kept it.
    const QString keyed = env.databasesDirectory() + "/keyed.db";
    {
        auto store = matrix::MatrixStore::open(keyed, "k");
        store->saveSession({serverUrl(), alice.userId, alice.accessToken, alice.deviceId});
    }
    const QString plain = env.databasePath(kDefault);
    const auto exported = runSqlcipher(
        keyed, QStringLiteral("ATTACH DATABASE '%1' AS plaintext KEY '';"
                              "SELECT sqlcipher_export('plaintext');"
                              "PRAGMA plaintext.user_version = %2; DETACH DATABASE plaintext;")
                   .arg(plain)
                   .arg(matrix::MatrixStore::latestSchemaVersion()),
        "k");
    ASSERT_TRUE(exported.ok) << exported.output.toStdString();
    ASSERT_TRUE(MatrixDatabase::isPlainDatabase(plain));

    auto matrix = start(silentTransport());
    EXPECT_FALSE(MatrixDatabase::isPlainDatabase(plain));
    EXPECT_FALSE(QFile::exists(plain + ".encrypted"));
    EXPECT_EQ(matrix->client()->userId(), alice.userId);
    EXPECT_EQ(matrix->loginState(), MatrixClient::LoginState::LoggedIn);
}

TEST_F(MatrixTest, AnUnreadableSecureStoreFailsTheStartWithoutOpeningAnything)
{
    env.storage->failKey(QStringLiteral("quelt_database_password"));
    auto matrix = env.makeMatrix();
    EXPECT_THROW(await(matrix->init()), SecureStorageException);
    EXPECT_FALSE(QFile::exists(env.databasePath(kDefault)));
    // A later call shares the outcome of the first.
    EXPECT_THROW(await(matrix->init()), SecureStorageException);
}

// A homeserver that lets "me" sign in and never answers a sync.
std::shared_ptr<FakeTransport> signInTransport()
{
    return std::make_shared<FakeTransport>([](const matrix::HttpRequest &request) -> std::optional<Canned> {
        const QString path = request.url.path();
        if (path.endsWith("/.well-known/matrix/client"))
            return Canned::json(404, {{"errcode", "M_NOT_FOUND"}});
        if (path.endsWith("/versions"))
            return Canned::json(200, {{"versions", QJsonArray{"v1.1"}}});
        if (path.endsWith("/login") && request.method == "GET")
            return Canned::json(200, {{"flows", QJsonArray{QJsonObject{{"type", "m.login.password"}}}}});
        if (path.endsWith("/login") || path.endsWith("/register"))
            return Canned::json(200, {{"user_id", "@me:example.org"}, {"access_token", "t"}, {"device_id", "D"}});
        return std::nullopt;
    });
}

// Every file of the databases directory with its bytes.
QMap<QString, QByteArray> filesIn(const QString &directory)
{
    QMap<QString, QByteArray> files;
    const QDir dir(directory);
    for (const QString &name : dir.entryList(QDir::Files)) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            files.insert(name, file.readAll());
    }
    return files;
}

bool ownerOnly(const QString &path)
{
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                        QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    return !(QFileInfo(path).permissions() & others);
}

TEST_F(MatrixTest, AResetKeyringKeepsTheDatabaseUntilTheAccountSignsInAgainBesideIt)
{
    const QString server = QStringLiteral("http://127.0.0.1:9");
    auto transport = signInTransport();
    {
        auto matrix = start(transport);
        EXPECT_EQ(await(matrix->login("me", "pw", server)).userId, "@me:example.org");
    }
    const QMap<QString, QByteArray> before = filesIn(env.databasesDirectory());
    ASSERT_TRUE(before.contains("quelt_matrix.db"));
    EXPECT_TRUE(ownerOnly(env.databasesDirectory()));
    EXPECT_TRUE(ownerOnly(env.databasePath(kDefault)));

    // The keychain is emptied (a reset, another back end): every entry is gone.
    env.storage = std::make_shared<InMemorySecureStorage>();
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        auto matrix = start(transport);
        EXPECT_EQ(matrix->clientNames(), QStringList{kDefault});
        EXPECT_EQ(matrix->localDataProblem(kDefault), Matrix::LocalDataProblem::KeyMissing);
        EXPECT_EQ(matrix->accountsToSignInAgain(), QStringList{kDefault});
        EXPECT_EQ(matrix->loginState(), MatrixClient::LoginState::LoggedOut);
        EXPECT_EQ(filesIn(env.databasesDirectory()), before) << "the files are kept byte for byte";
        EXPECT_FALSE(env.stored(MatrixDatabase::passwordKey(kDefault))) << "no password replaces the lost one";
    }

    // Signing in again sets the old file aside and starts a new one.
    {
        auto matrix = start(transport);
        QSignalSpy problems(matrix.get(), &Matrix::localDataProblemsChanged);
        EXPECT_EQ(await(matrix->login("me", "pw", server)).userId, "@me:example.org");
        EXPECT_EQ(matrix->localDataProblem(kDefault), Matrix::LocalDataProblem::None);
        EXPECT_TRUE(matrix->accountsToSignInAgain().isEmpty());
        EXPECT_EQ(problems.size(), 1);
    }
    const QMap<QString, QByteArray> after = filesIn(env.databasesDirectory());
    QStringList setAside;
    for (auto it = after.begin(); it != after.end(); ++it)
        if (it.key().startsWith("quelt_matrix-unopened-") && it.key().endsWith(".db"))
            setAside << it.key();
    ASSERT_EQ(setAside.size(), 1) << after.keys().join(' ').toStdString();
    EXPECT_EQ(after.value(setAside.first()), before.value("quelt_matrix.db"));
    EXPECT_TRUE(ownerOnly(env.databasePath(kDefault)));
    const QString password = env.stored(MatrixDatabase::passwordKey(kDefault)).value_or(QString());
    ASSERT_EQ(password.size(), 88);
    EXPECT_EQ(runSqlcipher(env.databasePath(kDefault), "SELECT value FROM meta WHERE key = 'user_id';", password).output,
              "@me:example.org");

    auto matrix = start(transport);
    EXPECT_EQ(matrix->loginState(), MatrixClient::LoginState::LoggedIn);
    EXPECT_EQ(matrix->localDataProblem(kDefault), Matrix::LocalDataProblem::None);
}

TEST_F(MatrixTest, EverySignInFlowSetsUnopenedDataAsideOnlyOnceTheServerAccepted)
{
    struct Case {
        const char *name;
        std::function<QCoro::Task<matrix::LoginResponse>(MatrixClient &)> signIn;
    };
    const Case cases[] = {
        {"single sign-on token", [](MatrixClient &client) { return client.loginWithToken("token", "device"); }},
        {"registration",
         [](MatrixClient &client) {
             matrix::RegisterRequest request;
             request.username = "me";
             request.password = "pw";
             return client.registerAccount(request);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AccountsEnvironment env;
        env.seedSession(kDefault, {"@before:example.org", "old-token", "OLD", "pw"});
        env.storage = std::make_shared<InMemorySecureStorage>();
        const QMap<QString, QByteArray> before = filesIn(env.databasesDirectory());

        // A server that refuses first: nothing is set aside.
        auto refusing = std::make_shared<FakeTransport>([](const matrix::HttpRequest &) -> std::optional<Canned> {
            return Canned::json(403, {{"errcode", "M_FORBIDDEN"}, {"error", "no"}});
        });
        {
            auto matrix = env.makeMatrix(refusing);
            await(matrix->init());
            matrix->client()->setHomeserver(QUrl("http://127.0.0.1:9"));
            EXPECT_THROW(await(c.signIn(*matrix->client())), matrix::MatrixException);
            EXPECT_EQ(refusing->requests().size(), 1) << "refused by the server, not before";
            EXPECT_EQ(matrix->localDataProblem(kDefault), Matrix::LocalDataProblem::KeyMissing);
        }
        EXPECT_EQ(filesIn(env.databasesDirectory()), before);

        auto matrix = env.makeMatrix(signInTransport());
        await(matrix->init());
        matrix->client()->setHomeserver(QUrl("http://127.0.0.1:9"));
        EXPECT_EQ(await(c.signIn(*matrix->client())).userId, "@me:example.org");
        EXPECT_EQ(matrix->localDataProblem(kDefault), Matrix::LocalDataProblem::None);
        const QString password = env.stored(MatrixDatabase::passwordKey(kDefault)).value_or(QString());
        EXPECT_EQ(runSqlcipher(env.databasePath(kDefault), "SELECT value FROM meta WHERE key = 'user_id';", password).output,
                  "@me:example.org");
        int setAside = 0;
        const QMap<QString, QByteArray> after = filesIn(env.databasesDirectory());
        for (auto it = after.begin(); it != after.end(); ++it)
            if (it.key().startsWith("quelt_matrix-unopened-"))
                setAside += it.value() == before.value("quelt_matrix.db") ? 1 : 100;
        EXPECT_EQ(setAside, 1);
    }
}

TEST_F(MatrixTest, AnAccountWhoseDatabaseDoesNotOpenIsKeptWhileTheOthersStart)
{
    const auto bob = AccountsEnvironment::newUser("bob");
    ASSERT_FALSE(bob.userId.isEmpty());
    const tesths::TestUser gone{"@gone:example.org", "gone-token", "GONE", "pw"};
    struct Case {
        const char *name;
        std::function<void(AccountsEnvironment &)> harm;
        Matrix::LocalDataProblem expected;
    };
    auto replaceDefaultWith = [](AccountsEnvironment &env, const QByteArray &bytes) {
        QFile file(env.databasePath(kDefault));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    };
    // What an older build left when a backup skipped the log: one page, no schema.
    auto logLost = [replaceDefaultWith](AccountsEnvironment &env) {
        const QString other = env.databasePath(kDefault) + ".other";
        auto store = matrix::MatrixStore::open(other, *env.stored(MatrixDatabase::passwordKey(kDefault)));
        QFile file(other);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        replaceDefaultWith(env, file.readAll());
        file.close();
        store.reset();
        MatrixDatabase::removeFiles(other);
    };
    const Case cases[] = {
        {"cut short",
         [replaceDefaultWith](AccountsEnvironment &env) {
             QFile file(env.databasePath(kDefault));
             ASSERT_TRUE(file.open(QIODevice::ReadOnly));
             replaceDefaultWith(env, file.readAll().left(5000));
         },
         Matrix::LocalDataProblem::Damaged},
        // The first page opens; a table's page further on no longer reads.
        {"damaged past its first page",
         [](AccountsEnvironment &env) {
             const QString path = env.databasePath(kDefault);
             const auto root = runSqlcipher(path, QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = 'rooms';"),
                                            *env.stored(MatrixDatabase::passwordKey(kDefault)));
             ASSERT_TRUE(root.ok) << root.output.toStdString();
             const qint64 page = root.output.toLongLong();
             ASSERT_GT(page, 1);
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             ASSERT_TRUE(file.seek((page - 1) * 4096 + 100));
             file.write(QByteArray(64, '\x5a'));
         },
         Matrix::LocalDataProblem::Damaged},
        {"another password stored",
         [](AccountsEnvironment &env) { env.store(MatrixDatabase::passwordKey(kDefault), "not-the-password"); },
         Matrix::LocalDataProblem::KeyOrDamaged},
        {"password missing",
         [](AccountsEnvironment &env) { await(env.storage->remove(MatrixDatabase::passwordKey(kDefault))); },
         Matrix::LocalDataProblem::KeyMissing},
        {"log lost after a sign-in",
         [logLost](AccountsEnvironment &env) {
             logLost(env);
             env.store(MatrixDatabase::pickleKeyName(kDefault), "made-at-sign-in");
         },
         Matrix::LocalDataProblem::Damaged},
        // Never signed in: nothing was lost, the account starts afresh.
        {"log lost, never signed in", logLost, Matrix::LocalDataProblem::None},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AccountsEnvironment env;
        env.store(Matrix::instancesKey, "default_client,x");
        env.seedSession(kDefault, gone);
        env.seedSession("x", bob);
        c.harm(env);
        const QMap<QString, QByteArray> harmed = filesIn(env.databasesDirectory());

        auto matrix = env.makeMatrix();
        QSignalSpy others(matrix.get(), &Matrix::otherClientsStarted);
        await(matrix->init());
        ASSERT_TRUE(others.size() > 0 || others.wait(20'000));
        EXPECT_EQ(matrix->clientNames(), (QStringList{kDefault, "x"}));
        EXPECT_EQ(matrix->localDataProblem(kDefault), c.expected);
        EXPECT_EQ(matrix->localDataProblem("x"), Matrix::LocalDataProblem::None);
        ASSERT_EQ(matrix->loggedInClients().size(), 1);
        EXPECT_EQ(matrix->loggedInClients().first()->userId(), bob.userId);
        EXPECT_EQ(matrix->activeClientName(), "x");
        if (c.expected != Matrix::LocalDataProblem::None) {
            EXPECT_EQ(matrix->accountsToSignInAgain(), QStringList{kDefault});
            const QString main = MatrixDatabase::fileName(kDefault);
            EXPECT_EQ(filesIn(env.databasesDirectory()).value(main), harmed.value(main));
        }
    }
}

TEST_F(MatrixTest, ClosingCopiesWhatWaitsInEachLogIntoTheMainFile)
{
    env.seedSession(kDefault, {"@me:example.org", "token", "DEV", "pw"});
    auto matrix = start(silentTransport());
    ASSERT_EQ(matrix->loginState(), MatrixClient::LoginState::LoggedIn);
    await(quelt::matrix::ClientInternals::withStore(*matrix->client(), [](matrix::MatrixStore &store) { store.saveSecret("m.test", "kept"); }));
    const QString password = *env.stored(MatrixDatabase::passwordKey(kDefault));
    // What a copy of the main file alone (a backup that skips the log) holds.
    auto secretInMainFile = [&] {
        const QString copy = env.databasePath(kDefault) + ".copy";
        MatrixDatabase::removeFiles(copy);
        EXPECT_TRUE(QFile::copy(env.databasePath(kDefault), copy));
        return matrix::MatrixStore::open(copy, password)->secret("m.test");
    };
    EXPECT_EQ(secretInMainFile(), std::nullopt) << "a recent write still waits in the log";
    matrix->checkpointDatabases();
    EXPECT_EQ(secretInMainFile(), QStringLiteral("kept"));
}

TEST_F(MatrixTest, WithNobodySignedInAnAccountToSignInAgainIsTheOneShown)
{
    env.store(Matrix::instancesKey, "x,y");
    start();
    // "y" loses its password; "x" merely has no session.
    await(env.storage->remove(MatrixDatabase::passwordKey("y")));
    env.store(Matrix::activeInstanceKey, kDefault);
    auto matrix = start();
    EXPECT_EQ(matrix->accountsToSignInAgain(), QStringList{"y"});
    EXPECT_EQ(matrix->activeClientName(), "y");
}

TEST_F(MatrixTest, AnAccountToSignInAgainIsNamedByTheUserItLastSignedInAs)
{
    env.store(Matrix::instancesKey, "default_client,x,y");
    env.seedSession(kDefault, {"@me:example.org", "token", "DEV", "pw"});
    env.seedSession("x", {"@bob:example.org", "token-b", "DEVB", "pw"});
    {
        // Signed in from their stored sessions: each user id is kept.
        auto matrix = start(silentTransport());
        ASSERT_EQ(matrix->loggedInClients().size(), 2);
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return env.stored(MatrixDatabase::userIdKey(kDefault)) == QStringLiteral("@me:example.org") &&
                   env.stored(MatrixDatabase::userIdKey("x")) == QStringLiteral("@bob:example.org");
        }));
    }
    // One loses its password, one has another one stored; "y" never signed in
    // but has a database whose password is lost.
    await(env.storage->remove(MatrixDatabase::passwordKey(kDefault)));
    env.store(MatrixDatabase::passwordKey("x"), "not-the-password");
    env.seedSession("y", {"@carol:example.org", "token-c", "DEVC", "pw"});
    await(env.storage->remove(MatrixDatabase::passwordKey("y")));
    auto matrix = start(silentTransport());
    EXPECT_EQ(matrix->accountsToSignInAgain(), (QStringList{kDefault, "x", "y"}));
    EXPECT_EQ(matrix->signInAgainUserId(kDefault), "@me:example.org");
    EXPECT_EQ(matrix->signInAgainUserId("x"), "@bob:example.org");
    EXPECT_EQ(matrix->signInAgainUserId("y"), QString()) << "a user id never kept is not guessed";
}

TEST_F(MatrixTest, ConcurrentStartsShareOneRun)
{
    auto matrix = env.makeMatrix();
    auto first = matrix->init();
    auto second = matrix->init();
    await(std::move(second));
    EXPECT_TRUE(matrix->isInitFinished());
    await(std::move(first));
    EXPECT_EQ(matrix->clientNames(), QStringList{kDefault});
}

TEST_F(MatrixTest, PasswordSignInTakesBareHostsAsHttpsAndNamesTheDevice)
{
    auto transport = std::make_shared<FakeTransport>([](const matrix::HttpRequest &request) -> std::optional<Canned> {
        const QString path = request.url.path();
        if (path.endsWith("/.well-known/matrix/client"))
            return Canned::json(404, {{"errcode", "M_NOT_FOUND"}});
        if (path.endsWith("/versions"))
            return Canned::json(200, {{"versions", QJsonArray{"v1.1"}}});
        if (path.endsWith("/login") && request.method == "GET")
            return Canned::json(200, {{"flows", QJsonArray{QJsonObject{{"type", "m.login.password"}}}}});
        if (path.endsWith("/login"))
            return Canned::json(200, {{"user_id", "@me:example.org"}, {"access_token", "t"}, {"device_id", "D"}});
        return std::nullopt; // the sync stays pending
    });
    struct Case {
        QString input;
        QString expected; // empty: refused before any request
    };
    const Case cases[] = {
        {"example.org", "https://example.org"},
        {" example.org:8448 ", "https://example.org:8448"},
        {"http://127.0.0.1:8008", "http://127.0.0.1:8008"},
        {"", ""},
        {"http://", ""},
    };
    for (const auto &c : cases) {
        AccountsEnvironment fresh;
        auto matrix = fresh.makeMatrix(transport);
        await(matrix->init());
        const auto before = transport->requests().size();
        if (c.expected.isEmpty()) {
            EXPECT_THROW(await(matrix->login("me", "pw", c.input)), matrix::MatrixException) << c.input.toStdString();
            EXPECT_EQ(transport->requests().size(), before);
            continue;
        }
        EXPECT_EQ(await(matrix->login("me", "pw", c.input)).userId, "@me:example.org");
        const auto sent = transport->requests().mid(before);
        ASSERT_FALSE(sent.isEmpty());
        EXPECT_EQ(sent.first().url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery).toString(), c.expected);
        const auto logins = transport->requestsTo("/login");
        ASSERT_FALSE(logins.isEmpty());
        const auto body = matrix::test::bodyOf(logins.last());
        EXPECT_EQ(body.value("initial_device_display_name").toString(),
                  QStringLiteral("Quelt: %1 v(1.2.3)").arg(operatingSystemName()));
        EXPECT_EQ(body.value("identifier").toObject().value("user").toString(), "me");
    }
}

} // namespace
