// Everything the program logs while an account signs in, syncs, talks in an
// encrypted room and binds wallets, against the test homeserver: no token,
// password, key, phrase or decrypted text may show in it.

#include "AccountsFixture.h"
#include "ClientInternals.h"
#include "Await.h"
#include "ChainKeys.h"
#include "EverFakeServer.h"
#include "FakeHomeserverSession.h"
#include "IKeyStoreStorage.h"
#include "KeyInputs.h"
#include "KeyStoreWalletAccess.h"
#include "Logger.h"
#include "LoggerStorage.h"
#include "NativeKeyStore.h"
#include "Password.h"
#include "SynapseEverRepository.h"
#include "TaskRunner.h"
#include "e2ee/Encryption.h"

#include "Clock.h"
#include "FakeClock.h"

#include <QFile>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QMutex>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace quelt {
namespace {

using test::EverFakeResponse;

// Every Qt message of every level that gets past the program's own hook,
// that is what would reach the console.
QMutex g_consoleMutex;
QStringList *g_console = nullptr;

void captureConsole(QtMsgType, const QMessageLogContext &, const QString &message)
{
    QMutexLocker lock(&g_consoleMutex);
    if (g_console)
        *g_console << message;
}

QCoro::Task<QByteArray> storedKey(QByteArray key) { co_return key; }

QString localpart(const QString &userId) { return userId.mid(1, userId.indexOf(QLatin1Char(':')) - 1); }

template <typename Predicate>
bool syncUntil(matrix::MatrixClient &client, Predicate predicate)
{
    QSignalSpy spy(&client, &matrix::MatrixClient::synced);
    for (int i = 0; i < 20 && !predicate(); ++i)
        spy.wait(10'000);
    return predicate();
}

bool hasBody(const matrix::Room *room, const QString &body)
{
    if (!room)
        return false;
    for (const auto &event : room->timeline())
        if (const auto message = event.as<matrix::MessageContent>(); message && message->body == body)
            return true;
    return false;
}

TEST(LogSecretsScanTest, NothingSecretIsLoggedThroughSignInSyncEncryptedChatAndWalletBinding)
{
    // The program's logging as start-up sets it, with every trace turned on.
    QStringList passedThrough;
    g_console = &passedThrough;
    const QtMessageHandler outer = qInstallMessageHandler(captureConsole);
    QLoggingCategory::setFilterRules(QStringLiteral("quelt.*=true"));
    Logger::installMessageHandler();
    QTemporaryDir documents;
    auto preferences =
        std::make_shared<QSettings>(documents.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat);
    preferences->setValue(LoggerStorage::enabledKey, true);
    QStringList sinkConsole;
    QMutex sinkMutex;
    LoggerStorage storage([path = documents.path()]() -> std::optional<QString> { return path; },
                          [&](const QString &text) {
                              QMutexLocker lock(&sinkMutex);
                              sinkConsole << text;
                          });
    storage.init(preferences);
    // The records as the program hands them over, before the scrubber: code
    // should not rely on the safety net.
    QStringList handedOver;
    QMutex handedOverMutex;
    const int rawListener = Logger::addListener([&](const LogRecord &record) {
        QMutexLocker lock(&handedOverMutex);
        handedOver << formatLogRecord(record);
    });

    QStringList secrets;
    const QString firstBody = QStringLiteral("meet me at the north gate ") + QUuid::createUuid().toString();
    const QString secondBody = QStringLiteral("bring the blue folder ") + QUuid::createUuid().toString();
    secrets << firstBody << secondBody;

    // Sign-in and sync through the accounts manager.
    test::AccountsEnvironment env;
    auto matrix = env.makeMatrix();
    test::await(matrix->init());
    const auto me = test::AccountsEnvironment::newUser(QStringLiteral("scan"));
    const auto peerUser = test::AccountsEnvironment::newUser(QStringLiteral("scanpeer"));
    ASSERT_FALSE(me.userId.isEmpty());
    ASSERT_FALSE(peerUser.userId.isEmpty());
    secrets << me.password << me.accessToken << peerUser.password << peerUser.accessToken;
    test::await(matrix->login(localpart(me.userId), me.password,
                              tesths::HomeserverEnv::instance().baseUrl().toString()));
    matrix::MatrixClient *client = matrix->client();
    ASSERT_TRUE(client && client->isLoggedIn());
    secrets << quelt::matrix::ClientInternals::accessToken(*client);
    ASSERT_TRUE(syncUntil(*client, [&] { return client->hasSynced(); }));
    for (const QString &value : env.storage->entries())
        if (value.size() >= 8)
            secrets << value; // database passwords, pickle keys …

    // An encrypted room with a second device of our own making.
    QTemporaryDir peerDir;
    matrix::MatrixClientConfig peerConfig;
    peerConfig.clientName = QStringLiteral("peer");
    peerConfig.syncLongPoll = 2s;
    const QByteArray peerPickle = QUuid::createUuid().toByteArray();
    secrets << QString::fromLatin1(peerPickle);
    peerConfig.pickleKey = [peerPickle](QString) { return storedKey(peerPickle); };
    matrix::QtHttpTransport peerTransport;
    auto peer = std::make_unique<matrix::MatrixClient>(
        peerConfig, peerTransport, Clock::system(),
        matrix::MatrixStore::open(peerDir.filePath(QStringLiteral("peer.db")), QStringLiteral("peer-db-key-7f3a9c")));
    secrets << QStringLiteral("peer-db-key-7f3a9c");
    peer->setHomeserver(tesths::HomeserverEnv::instance().baseUrl());
    matrix::test::runTask(peer->loginWithPassword(localpart(peerUser.userId), peerUser.password, QStringLiteral("peer")));
    secrets << quelt::matrix::ClientInternals::accessToken(*peer);
    ASSERT_TRUE(quelt::matrix::ClientInternals::encryption(*client)) << "the account's client runs end-to-end encryption";

    matrix::CreateRoomRequest create;
    create.preset = QStringLiteral("private_chat");
    create.invite = {peerUser.userId};
    create.initialState = {matrix::StateEventInit{QStringLiteral("m.room.encryption"), QString(),
                                                  {{"algorithm", "m.megolm.v1.aes-sha2"}}}};
    const QString roomId = matrix::test::runTask(client->createRoom(create));
    ASSERT_TRUE(syncUntil(*peer, [&] { return peer->room(roomId) && peer->room(roomId)->membership() == "invite"; }));
    matrix::test::runTask(peer->joinRoom(roomId));
    ASSERT_TRUE(syncUntil(*client, [&] { return client->room(roomId) && client->room(roomId)->members("join").size() == 2; }));
    ASSERT_TRUE(syncUntil(*peer, [&] { return peer->room(roomId)->isEncrypted(); }));
    matrix::test::runTask(
        client->sendRoomEvent(roomId, QStringLiteral("m.room.message"), {{"msgtype", "m.text"}, {"body", firstBody}}));
    matrix::test::runTask(
        peer->sendRoomEvent(roomId, QStringLiteral("m.room.message"), {{"msgtype", "m.text"}, {"body", secondBody}}));
    EXPECT_TRUE(syncUntil(*peer, [&] { return hasBody(peer->room(roomId), firstBody); }));
    EXPECT_TRUE(syncUntil(*client, [&] { return hasBody(client->room(roomId), secondBody); }));

    // Wallet binding with the account's token: a wallet from a phrase in the
    // key store, a refused proof, a wrong password and three chains bound.
    const QString phrase =
        QStringLiteral("draw motion powder someone shoot fantasy sunny recycle steel name unveil opinion");
    const QStringList words = phrase.split(QLatin1Char(' '));
    const QString walletPassword = QStringLiteral("wallet pass 9c1e");
    secrets << phrase << walletPassword << chains::ChainKeys::ethereumPrivateKey(words).toHex()
            << chains::ChainKeys::tronPrivateKey(words).toHex();
    test::EverFakeServer ever;
    ASSERT_TRUE(ever.start());
    test::FakeHomeserverSession session;
    session.set(ever.baseUrl(), quelt::matrix::ClientInternals::accessToken(*client));
    using namespace walletcore::keystore;
    MemoryKeyStoreStorage keyStorage;
    NativeKeyStore::Options keyOptions;
    keyOptions.cost = crypto::PasswordKdf::minimum();
    auto keyStore = test::await(NativeKeyStore::create(keyStorage, keyOptions));
    const auto input = DerivedKeyCreateInputImport{std::nullopt, phrase, explicitPassword(walletPassword)};
    const auto entry = KeyStoreEntry::fromJson(
        QJsonDocument::fromJson(test::await(keyStore->addKey(
                                                KeySignerType::derived,
                                                QString::fromUtf8(QJsonDocument(input.toJson()).toJson(QJsonDocument::Compact))))
                                    .toUtf8())
            .object());
    auto access =
        std::make_shared<KeyStoreWalletAccess>(*keyStore, [&] { return std::optional<QString>(entry.publicKey); });
    matrix::QtHttpTransport everTransport;
    FakeClock everClock;
    SynapseEverRepository repository{session, everTransport, everClock, std::make_shared<LogEverErrorHandler>(),
                                     SynapseEverRepository::Options{QStringLiteral("http"), EverHttp::answerLimit,
                                                                    access}};
    ever.fake().script("POST", QStringLiteral("_ever/user-wallet"), EverFakeResponse::text("{}", 409));
    EXPECT_FALSE(test::await(repository.setCurrentUserEthereumWallet(UserWalletBlockchain::ethereum,
                                                                     chains::ChainKeys::ethereumPrivateKey(words))));
    EXPECT_FALSE(test::await(repository.setCurrentUserAddress(QStringLiteral("0:abc"), QStringLiteral("wrong"),
                                                              entry.publicKey)));
    ever.fake().script("POST", QStringLiteral("_ever/user-wallet"), EverFakeResponse::text("{}", 200));
    EXPECT_TRUE(test::await(repository.setCurrentUserAddress(QStringLiteral("0:abc"), walletPassword, entry.publicKey)));
    EXPECT_TRUE(test::await(repository.setCurrentUserEthereumWallet(UserWalletBlockchain::ethereum,
                                                                    chains::ChainKeys::ethereumPrivateKey(words))));
    EXPECT_TRUE(test::await(repository.setCurrentUserTronWallet(chains::ChainKeys::tronPrivateKey(words))));

    client->stopSync();
    peer->stopSync();
    peer.reset();
    matrix.reset();
    Logger::removeListener(rawListener);
    Logger::uninstallMessageHandler();
    qInstallMessageHandler(outer);
    QLoggingCategory::setFilterRules(QString());
    {
        QMutexLocker lock(&g_consoleMutex);
        g_console = nullptr;
    }

    QFile file(documents.filePath(LoggerStorage::fileName));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString fileText = QString::fromUtf8(file.readAll());
    struct Place {
        const char *name;
        QStringList lines;
    };
    const Place places[] = {{"log list", storage.logs()},
                            {"sink console", sinkConsole},
                            {"log file", fileText.split(QStringLiteral("\r\n"))},
                            {"console", passedThrough},
                            {"records handed to the logger", handedOver}};
    // The flow did log: the scan looks at something.
    EXPECT_GT(storage.logs().size() + passedThrough.size(), 20);
    secrets.removeDuplicates();
    secrets.removeAll(QString());
    for (const auto &place : places) {
        for (const QString &line : place.lines) {
            for (const QString &secret : secrets)
                EXPECT_FALSE(line.contains(secret, Qt::CaseInsensitive))
                    << place.name << " shows " << secret.left(6).toStdString() << "…: " << line.left(400).toStdString();
            // Any sign of a secret's shape left by the scrubber's mask.
            EXPECT_FALSE(line.contains(QLatin1String("syt_"))) << place.name << ": " << line.left(400).toStdString();
        }
    }
}

} // namespace
} // namespace quelt
