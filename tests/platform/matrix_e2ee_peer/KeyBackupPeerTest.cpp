// Encrypted history on every device of one account: a matrix-nio member
// writes to our first device; a second device enters the recovery key and
// reads every old message from the key backup; the first device signs out
// and in again and is offered its key, not a new one; and a device asks our
// first device for a key it lacks, which is answered only once the device
// is verified. On the test homeserver, or the server QUELT_TEST_HOMESERVER
// names.

#include "ClientInternals.h"
#include "HomeserverEnv.h"
#include "MatrixClient.h"
#include "NioPeer.h"
#include "TaskRunner.h"
#include "TestHomeserver.h"
#include "UiaRequest.h"
#include "e2ee/Encryption.h"
#include "secrets/AccountSecrets.h"
#include "secrets/CrossSigning.h"
#include "secrets/KeyBackup.h"
#include "secrets/SecretStorage.h"
#include "secrets/SecureBootstrap.h"

#include "ClientSync.h"
#include "Clock.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace quelt::matrix;
using namespace quelt::matrix::test;
using quelt::test::syncingUntil;
using quelt::tesths::HomeserverEnv;

namespace {

#define ASSERT_OK(answer) ASSERT_TRUE((answer).value("ok").toBool()) << (answer).value("error").toString().toStdString()

QCoro::Task<QByteArray> keyTask(QByteArray key) { co_return key; }

// Whether the room's window holds the event in its readable form.
bool shownReadable(const MatrixClient &client, const QString &roomId, const QString &eventId)
{
    const Room *room = client.room(roomId);
    if (!room)
        return false;
    for (const auto &event : room->timeline())
        if (event.eventId == eventId)
            return event.type == QLatin1String("m.room.message");
    return false;
}

// Answers each question of a dialogue with `answer` until Done or Error.
BootstrapState drive(SecureBootstrap &bootstrap, const std::function<void(SecureBootstrap &, BootstrapStep)> &answer)
{
    QEventLoop loop;
    std::optional<BootstrapState> end;
    bootstrap.setStateCallback([&](const BootstrapState &state) {
        const auto step = stepOf(state);
        if (step == BootstrapStep::Done || step == BootstrapStep::Error) {
            end = state;
            loop.quit();
        } else if (step != BootstrapStep::Loading) {
            answer(bootstrap, step);
        }
    });
    answer(bootstrap, bootstrap.step());
    if (!end) {
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
        guard.start(60'000);
        loop.exec();
    }
    bootstrap.setStateCallback({});
    return end.value_or(BootstrapState(bootstrap::Error{QStringLiteral("no end")}));
}

void createEverything(SecureBootstrap &b, BootstrapStep step)
{
    switch (step) {
    case BootstrapStep::AskNewSecretStorage: b.newSecretStorage(); break;
    case BootstrapStep::AskSetupCrossSigning: b.setupCrossSigning(); break;
    case BootstrapStep::AskSetupOnlineKeyBackup: b.setupOnlineKeyBackup(); break;
    default: ADD_FAILURE() << "a fresh account asked " << stepName(step).toStdString();
    }
}

// Keeps everything the account has: the answers of an unlock.
void keepEverything(SecureBootstrap &b, BootstrapStep step)
{
    switch (step) {
    case BootstrapStep::AskWipeSecretStorage: b.wipeSecretStorage(false); break;
    case BootstrapStep::AskUseExistingSecretStorage: b.useExistingSecretStorage(true); break;
    case BootstrapStep::AskWipeCrossSigning: b.wipeCrossSigning(false); break;
    case BootstrapStep::AskWipeOnlineKeyBackup: b.wipeOnlineKeyBackup(false); break;
    default: ADD_FAILURE() << "an unlock asked " << stepName(step).toStdString();
    }
}

class KeyBackupPeerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString reason = NioPeer::unavailableReason();
        if (!reason.isEmpty())
            GTEST_SKIP() << reason.toStdString();
        m_user = HomeserverEnv::instance().registerUser(QStringLiteral("backup"));
        ASSERT_FALSE(m_user.userId.isEmpty());
    }

    // A device of our user with a store and end-to-end encryption; its sync
    // loop runs only when `sync` is set. The server's password question
    // (cross-signing keys on servers without MSC3967) is answered.
    std::unique_ptr<MatrixClient> device(const QString &name, bool sync = true)
    {
        MatrixClientConfig config;
        config.clientName = name;
        config.syncLongPoll = 2s;
        config.startSyncAfterLogin = sync;
        const QByteArray key = QUuid::createUuid().toByteArray();
        config.pickleKey = [key](QString) { return keyTask(key); };
        auto client = std::make_unique<MatrixClient>(config, m_transport, quelt::Clock::system(),
                                                     MatrixStore::open(m_dir.filePath(name + ".db"), "key-" + name));
        client->setHomeserver(HomeserverEnv::instance().baseUrl());
        const QString user = m_user.userId;
        const QString password = m_user.password;
        QObject::connect(client.get(), &MatrixClient::uiaRequested, client.get(), [user, password](UiaRequest *request) {
            if (request->nextStages().value(0) == QStringLiteral("m.login.password"))
                request->completeStage({{"type", "m.login.password"},
                                        {"identifier", QJsonObject{{"type", "m.id.user"}, {"user", user}}},
                                        {"password", password},
                                        {"session", request->session()}});
        });
        runTask(client->loginWithPassword(m_user.userId.section(':', 0, 0).mid(1), m_user.password, name));
        EXPECT_TRUE(ClientInternals::encryption(*client)) << "signed in with end-to-end encryption";
        return client;
    }

    // Unlocks the account's secrets on `client` with `recoveryKey`, the way
    // the security screen does: the state read from the server first.
    ::testing::AssertionResult unlock(MatrixClient &client, const QString &recoveryKey)
    {
        SecureBootstrap bootstrap(AccountSecrets::of(client));
        runTask(bootstrap.readAccount());
        if (bootstrap.step() != BootstrapStep::AskWipeSecretStorage)
            return ::testing::AssertionFailure() << "an account with secret storage read as " << stateName(bootstrap.state()).toStdString();
        bootstrap.wipeSecretStorage(false);
        bootstrap.useExistingSecretStorage(true);
        runTask(bootstrap.unlockSecretStorage(recoveryKey));
        const BootstrapState end = drive(bootstrap, [](SecureBootstrap &b, BootstrapStep step) {
            if (step == BootstrapStep::OpenExistingSecretStorage)
                b.openExistingSecretStorage();
            else
                keepEverything(b, step);
        });
        if (stepOf(end) != BootstrapStep::Done)
            return ::testing::AssertionFailure() << describe(end).toStdString();
        runTask(AccountSecrets::of(client).crossSigning().signOwnDevice());
        return ::testing::AssertionSuccess();
    }

    QString defaultKeyId(MatrixClient &client)
    {
        const QByteArray path = "/_matrix/client/v3/user/" + QUrl::toPercentEncoding(client.userId()) +
                                "/account_data/m.secret_storage.default_key";
        return runTask(ClientInternals::http(client).call("GET", path)).value("key").toString();
    }

    static bool readable(MatrixClient &client, const QString &roomId, const QString &eventId)
    {
        const MatrixEvent event = runTask(client.getRoomEvent(roomId, eventId));
        return event.type == QLatin1String("m.room.message");
    }

    std::unique_ptr<NioPeer> startPeer()
    {
        auto peer = std::make_unique<NioPeer>();
        if (!peer->start())
            return nullptr;
        const QJsonObject login =
            peer->call("login", {{"base_url", HomeserverEnv::instance().baseUrl().toString()},
                                 {"user", "backupnio" + QUuid::createUuid().toString(QUuid::Id128).left(8)},
                                 {"password", "nio-peer-password"},
                                 {"register", true}});
        if (!login.value("ok").toBool())
            return nullptr;
        m_peerUser = login.value("user_id").toString();
        return peer;
    }

    QTemporaryDir m_dir;
    QtHttpTransport m_transport;
    quelt::tesths::TestUser m_user;
    QString m_peerUser;
};

TEST_F(KeyBackupPeerTest, ASecondDeviceReadsTheOldMessagesAndSigningInAgainKeepsTheKey)
{
    auto first = device("first");
    auto &firstSecrets = AccountSecrets::of(*first);

    // Device A sets the account up.
    auto setUp = std::make_unique<SecureBootstrap>(firstSecrets);
    runTask(setUp->readAccount());
    ASSERT_EQ(setUp->step(), BootstrapStep::AskNewSecretStorage) << "a fresh account has nothing to unlock";
    ASSERT_EQ(stepOf(drive(*setUp, createEverything)), BootstrapStep::Done);
    const QString recoveryKey = setUp->recoveryKey();
    setUp.reset();
    ASSERT_FALSE(recoveryKey.isEmpty());
    ASSERT_TRUE(firstSecrets.keyBackup().isEnabled());
    const QString keyId = defaultKeyId(*first);

    // Messages from an independent client; A reads them and backs their
    // sessions up.
    auto peer = startPeer();
    ASSERT_TRUE(peer) << "the nio peer did not start";
    CreateRoomRequest create;
    create.preset = "private_chat";
    create.invite = {m_peerUser};
    create.initialState = {StateEventInit{"m.room.encryption", "", {{"algorithm", "m.megolm.v1.aes-sha2"}}}};
    const QString roomId = runTask(first->createRoom(create));
    ASSERT_OK(peer->call("join", {{"room_id", roomId}}));
    QSignalSpy uploaded(&firstSecrets.keyBackup(), &KeyBackup::keysUploaded);
    QStringList sent;
    for (const char *body : {"first old message", "second old message", "third old message"}) {
        const QJsonObject answer = peer->call("send_text", {{"room_id", roomId}, {"body", body}});
        ASSERT_OK(answer);
        sent << answer.value("event_id").toString();
    }
    ASSERT_TRUE(syncingUntil(*first, [&] {
        return std::all_of(sent.cbegin(), sent.cend(), [&](const QString &id) { return shownReadable(*first, roomId, id); });
    })) << "device A reads what the peer wrote";
    ASSERT_TRUE(!uploaded.isEmpty() || uploaded.wait(30'000)) << "the peer's session went into the backup";

    // Device B signs in and enters the key before its first sync.
    auto *local = HomeserverEnv::instance().local();
    if (local)
        local->clearRequestLog();
    auto second = device("second", /*sync=*/false);
    ASSERT_TRUE(unlock(*second, recoveryKey));
    runTask(second->oneShotSync());
    for (const QString &id : sent)
        EXPECT_FALSE(readable(*second, roomId, id)) << "nothing was shared with B yet";
    QSignalSpy progress(&AccountSecrets::of(*second).keyBackup(), &KeyBackup::restoreChanged);
    const BackupRestore restored = runTask(AccountSecrets::of(*second).keyBackup().restore(), 60'000);
    EXPECT_EQ(restored.stage, BackupRestore::Stage::Done);
    EXPECT_GE(restored.imported, 1);
    EXPECT_GE(progress.size(), 3) << "downloading, decrypting, importing, done";
    if (local) {
        EXPECT_TRUE(local->waitForRequest("GET", "/_matrix/client/v3/room_keys/keys$", 0))
            << "the backup was downloaded";
    }
    for (const QString &id : sent)
        EXPECT_TRUE(readable(*second, roomId, id)) << "B reads every old message";
    EXPECT_TRUE(restored.failures.isEmpty());

    // A signs out and in again: the account's key is offered, not a new one.
    runTask(first->logout());
    first.reset();
    auto again = device("again", /*sync=*/false);
    {
        SecureBootstrap bootstrap(AccountSecrets::of(*again));
        EXPECT_EQ(bootstrap.step(), BootstrapStep::AskNewSecretStorage)
            << "before the first sync the client's own copy holds nothing: the fault this reading mends";
        runTask(bootstrap.readAccount());
        EXPECT_EQ(bootstrap.step(), BootstrapStep::AskWipeSecretStorage);
        EXPECT_TRUE(bootstrap.accountKeys().secretStorage);
        EXPECT_TRUE(bootstrap.accountKeys().crossSigning);
        EXPECT_TRUE(bootstrap.accountKeys().keyBackup);
    }
    ASSERT_TRUE(unlock(*again, recoveryKey)) << "the same key unlocks";
    EXPECT_EQ(defaultKeyId(*again), keyId) << "the account's secret-storage key is unchanged";
    again->dispose();
    second->dispose();
}

TEST_F(KeyBackupPeerTest, OurDeviceForwardsAKeyOnlyOnceTheAskingDeviceIsVerified)
{
    auto first = device("keeper");
    auto setUp = std::make_unique<SecureBootstrap>(AccountSecrets::of(*first));
    runTask(setUp->readAccount());
    ASSERT_EQ(stepOf(drive(*setUp, createEverything)), BootstrapStep::Done);
    const QString recoveryKey = setUp->recoveryKey();
    setUp.reset();
    // The backup stays off: the key can only come from device A.
    AccountSecrets::of(*first).keyBackup().disable();

    auto peer = startPeer();
    ASSERT_TRUE(peer) << "the nio peer did not start";
    CreateRoomRequest create;
    create.preset = "private_chat";
    create.invite = {m_peerUser};
    create.initialState = {StateEventInit{"m.room.encryption", "", {{"algorithm", "m.megolm.v1.aes-sha2"}}}};
    const QString roomId = runTask(first->createRoom(create));
    ASSERT_OK(peer->call("join", {{"room_id", roomId}}));
    const QJsonObject answer = peer->call("send_text", {{"room_id", roomId}, {"body", "kept on device A"}});
    ASSERT_OK(answer);
    const QString eventId = answer.value("event_id").toString();
    ASSERT_TRUE(syncingUntil(*first, [&] { return shownReadable(*first, roomId, eventId); }));

    // A device that came later asks our devices for the session.
    auto later = device("later");
    ASSERT_TRUE(syncingUntil(*later, [&] { return later->room(roomId) != nullptr; }));
    const MatrixEvent locked = runTask(later->getRoomEvent(roomId, eventId));
    ASSERT_EQ(locked.type, "m.room.encrypted");
    auto *keeper = ClientInternals::encryption(*first);
    ASSERT_TRUE(keeper);
    runTask(later->requestRoomKey(roomId, locked.content.value("session_id").toString(),
                                  locked.content.value("sender_key").toString()));
    ASSERT_TRUE(syncingUntil(*first, [&] { return keeper->deferredKeyRequestCount() > 0; }))
        << "A holds the request of the unverified device";
    EXPECT_FALSE(readable(*later, roomId, eventId)) << "nothing forwarded to a device nobody verified";

    // The device is verified (signed with the account's self-signing key):
    // A answers the request it kept.
    ASSERT_TRUE(unlock(*later, recoveryKey));
    EXPECT_TRUE(syncingUntil(*later, [&] { return shownReadable(*later, roomId, eventId); }, 60'000))
        << "A forwarded the key once the device was verified";
    EXPECT_EQ(keeper->deferredKeyRequestCount(), 0);
    later->dispose();
    first->dispose();
}

// The backup key itself travels between our devices too: a device of ours
// that lacks it asks, and our device that has it answers over Olm, but only
// once the asking device is verified; the key then opens the backup there.
TEST_F(KeyBackupPeerTest, OurDeviceSendsTheBackupKeyOnlyToAVerifiedDeviceOfOurs)
{
    auto keeper = device("holder");
    auto setUp = std::make_unique<SecureBootstrap>(AccountSecrets::of(*keeper));
    runTask(setUp->readAccount());
    ASSERT_EQ(stepOf(drive(*setUp, createEverything)), BootstrapStep::Done);
    const QString recoveryKey = setUp->recoveryKey();
    setUp.reset();
    CreateRoomRequest create;
    create.preset = "private_chat";
    create.initialState = {StateEventInit{"m.room.encryption", "", {{"algorithm", "m.megolm.v1.aes-sha2"}}}};
    const QString roomId = runTask(keeper->createRoom(create));
    ASSERT_TRUE(syncingUntil(*keeper, [&] { return keeper->room(roomId) && keeper->room(roomId)->isEncrypted(); }));
    QSignalSpy uploaded(&AccountSecrets::of(*keeper).keyBackup(), &KeyBackup::keysUploaded);
    const QString eventId =
        runTask(keeper->sendRoomEvent(roomId, "m.room.message", {{"msgtype", "m.text"}, {"body", "in the backup"}}));
    ASSERT_TRUE(!uploaded.isEmpty() || uploaded.wait(30'000)) << "the session went into the backup";
    auto *holder = ClientInternals::encryption(*keeper);
    ASSERT_TRUE(holder);

    // A device nobody verified asks: the request is held, not answered.
    auto stranger = device("stranger");
    runTask(AccountSecrets::of(*stranger).requestBackupKey());
    ASSERT_TRUE(syncingUntil(*keeper, [&] { return holder->deferredKeyRequestCount() > 0; }))
        << "the unverified device's request is held";
    EXPECT_FALSE(AccountSecrets::of(*stranger).storage().cachedSecret(SecretStorage::kBackupKey));
    stranger->dispose();

    // A verified device that has lost its copy asks and gets it.
    auto asker = device("asker", /*sync=*/false);
    ASSERT_TRUE(unlock(*asker, recoveryKey));
    auto &askerSecrets = AccountSecrets::of(*asker);
    askerSecrets.keyBackup().disable();
    askerSecrets.storage().forget();
    ClientInternals::store(*asker)->removeSecret(SecretStorage::kBackupKey);
    ASSERT_FALSE(askerSecrets.storage().cachedSecret(SecretStorage::kBackupKey));
    QSignalSpy restored(&askerSecrets.keyBackup(), &KeyBackup::restoreChanged);
    runTask(askerSecrets.requestBackupKey());
    EXPECT_TRUE(syncingUntil(*asker, [&] {
        return askerSecrets.keyBackup().isEnabled() &&
               askerSecrets.keyBackup().lastRestore().stage == BackupRestore::Stage::Done;
    }, 60'000)) << "the key came from the other device and opened the backup";
    EXPECT_TRUE(askerSecrets.storage().cachedSecret(SecretStorage::kBackupKey));
    EXPECT_TRUE(readable(*asker, roomId, eventId)) << "the backup's messages open on the asking device";
    asker->dispose();
    keeper->dispose();
}

} // namespace
