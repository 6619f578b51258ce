// The bootstrap repository and manual decryption over two devices of one
// account, each with its own end-to-end encryption, on the test homeserver
// (or the server named by QUELT_TEST_HOMESERVER).

#include "HomeserverEnv.h"
#include "ClientInternals.h"
#include "SignedInClient.h"
#include "TestHomeserver.h"
#include "IUrlOpener.h"
#include "InMemorySecureStorage.h"
#include "MatrixClient.h"
#include "MessageDecryptRepository.h"
#include "ISynapseStorageRepository.h"
#include "SecureBootstrapLocalStorage.h"
#include "SecureBootstrapRemoteStorage.h"
#include "SecureBootstrapRepository.h"
#include "UiaRequest.h"
#include "e2ee/Encryption.h"
#include "secrets/AccountSecrets.h"
#include "secrets/CrossSigning.h"
#include "secrets/KeyBackup.h"
#include "secrets/RecoveryKey.h"
#include "secrets/SecretStorage.h"
#include "secrets/SecureBootstrap.h"

#include "Await.h"
#include "Clock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTimer>
#include <QTest>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace quelt;
using namespace quelt::matrix;
using quelt::test::await;
using quelt::tesths::HomeserverEnv;

namespace {

// The key is a by-value parameter, so the coroutine frame owns its own copy. The callbacks that
// return this task are plain lambdas, and the task does not depend on their captures once it
// exists.
QCoro::Task<QByteArray> storedKey(QByteArray key) { co_return key; }

// One secure store, one transport and one temporary directory serve all the devices of a test.
// Clients are locals of the test body, so they are destroyed before these members, which TearDown
// and the fixture's destructor release later.
class SecureBootstrapRepositoryTest : public ::testing::Test {
protected:
    // Signs in one device. The name does four jobs: client name, database file, part of the store
    // key and last argument of the sign-in, so two devices of one account need two different
    // names.
    std::unique_ptr<MatrixClient> signIn(const QString &name, const tesths::TestUser &user)
    {
        MatrixClientConfig config;
        config.clientName = name;
        // No background sync runs. A device learns about new rooms, devices and account data only
        // when a test calls oneShotSync, which keeps the order of events under the test's control.
        config.startSyncAfterLogin = false;
        // The pickle key is made once for each name and remembered, because data pickled under one
        // key cannot be read with another. BackupResumesAfterARestart looks it up here to open the
        // same database again.
        if (!m_pickleKeys.contains(name))
            m_pickleKeys.insert(name, QUuid::createUuid().toByteArray());
        const QByteArray key = m_pickleKeys.value(name);
        // The lambda captures the key by value, since the client may ask for it after this
        // function has returned.
        config.pickleKey = [key](QString) { return storedKey(key); };
        auto client = tesths::signIn(user, m_transport, config,
                                     MatrixStore::open(m_dir.filePath(name + ".db"), "key-" + name), name);
        // One sync before the client is handed out, so a device that joins an existing account
        // starts with its rooms and account data.
        await(client->oneShotSync());
        return client;
    }

    // Returns a copy of the event as the timeline holds it, or nothing when the room is unknown or
    // the event is not in the timeline. It does not look at the type; the caller has to check that
    // the event is still encrypted.
    static std::optional<MatrixEvent> findEncrypted(const MatrixClient &client, const QString &roomId,
                                                    const QString &eventId)
    {
        if (const Room *room = client.room(roomId))
            for (const auto &event : room->timeline())
                if (event.eventId == eventId)
                    return event;
        return std::nullopt;
    }

    // The first recovery key of an account. A server that guards even the
    // first cross-signing upload (no MSC3967) gets the password; the test
    // homeserver by default lets it through, so the key comes straight back.
    static QString firstRecoveryKey(SecureBootstrapRepository &repo, const tesths::TestUser &user)
    {
        // The result carries either a key, when the setup went through, or an auth request that
        // still needs the password.
        const auto created = await(repo.createRecoveryKey(false));
        if (created.recoveryKey)
            return *created.recoveryKey;
        // Only an external server may reach this point. The check is not fatal, so the password
        // path below still runs and the test goes on with a key.
        EXPECT_FALSE(HomeserverEnv::instance().local()) << "the test homeserver asked for the password";
        // With neither key nor request the result is an empty string, which the callers reject
        // through isEmpty or isWellFormed.
        if (!created.request)
            return {};
        return await(repo.createRecoveryKeyPassword(user.password, created.request)).value_or(QString());
    }

    QTemporaryDir m_dir;
    QtHttpTransport m_transport;
    InMemorySecureStorage m_secureStore;
    // Maps the client name to its pickle key; it lives as long as one test, so a name reused in
    // another test gets a new key and a new directory.
    QHash<QString, QByteArray> m_pickleKeys;
};

// The whole life of a recovery key on one account: made on the first device, used to unlock the
// second, replaced there by recovery, and finally refused on the first. Each part relies on the
// server state the part before it left behind.
TEST_F(SecureBootstrapRepositoryTest, FirstKeyThenUnlockOnASecondDeviceThenRecoveryWithPasswordRetry)
{
    const auto alice = HomeserverEnv::instance().registerUser(QStringLiteral("secure"));
    ASSERT_FALSE(alice.userId.isEmpty());

    // The first device writes into an encrypted room.
    auto first = signIn(QStringLiteral("first"), alice);
    ASSERT_TRUE(quelt::matrix::ClientInternals::encryption(*first));
    CreateRoomRequest create;
    create.preset = QStringLiteral("private_chat");
    // Encryption is part of the initial state, so the room is encrypted from its creation and no
    // message can be sent into it in the clear first.
    create.initialState = {StateEventInit{"m.room.encryption", "", {{"algorithm", "m.megolm.v1.aes-sha2"}}}};
    const QString roomId = await(first->createRoom(create));
    // This sync brings the new room and its encryption state to the client before the message is
    // sent.
    await(first->oneShotSync());
    const QString eventId = await(first->sendRoomEvent(roomId, "m.room.message", {{"msgtype", "m.text"}, {"body", "written before"}}));

    // It creates the first recovery key.
    SecureBootstrapLocalStorage firstStore([&] { return first->userId(); }, m_secureStore);
    // The repository works on the client and the local store it is given, so both are declared
    // before it and outlive it.
    SecureBootstrapRepository firstRepo(*first, firstStore);
    firstRepo.createBootstrap();
    // A fresh account has no secret storage, so the first question is about making a new one. The
    // second device below gets AskWipeSecretStorage at the same point, because by then a storage
    // exists.
    ASSERT_EQ(firstRepo.initBootstrapState(), BootstrapStep::AskNewSecretStorage);
    const QString recoveryKey = firstRecoveryKey(firstRepo, alice);
    EXPECT_TRUE(RecoveryKey::isWellFormed(recoveryKey));
    await(firstRepo.storeRecoveryKey(recoveryKey));
    EXPECT_EQ(await(firstRepo.recoveryKey()).value_or(QString()), recoveryKey);
    // The message sent above created a room session, and setting up the bootstrap has to upload
    // it. Without that the second device would have nothing to fetch after unlocking.
    KeyBackup &firstBackup = AccountSecrets::of(*first).keyBackup();
    EXPECT_GE(await(firstBackup.currentVersion()).count, 1) << "the room key went into the backup";

    // The second device cannot read the message until it unlocks.
    auto second = signIn(QStringLiteral("second"), alice);
    ASSERT_TRUE(quelt::matrix::ClientInternals::encryption(*second));
    // The copy is taken while the event is unreadable and is used for both decryption attempts, so
    // the only thing that changes between them is the unlocked backup key.
    const auto undecryptable = findEncrypted(*second, roomId, eventId);
    ASSERT_TRUE(undecryptable.has_value());
    ASSERT_EQ(undecryptable->type, QStringLiteral("m.room.encrypted"));
    MessageDecryptRepository decrypt(*second);
    EXPECT_FALSE(await(decrypt.decryptByBackup(*undecryptable)).has_value()) << "no backup key at hand yet";

    SecureBootstrapLocalStorage secondStore([&] { return second->userId(); }, m_secureStore);
    SecureBootstrapRepository secondRepo(*second, secondStore);
    secondRepo.createBootstrap();
    ASSERT_EQ(secondRepo.initBootstrapState(), BootstrapStep::AskWipeSecretStorage);
    // initExists keeps the existing storage instead of wiping it, and so moves the dialogue from
    // the wipe question to the one that asks for the key.
    EXPECT_EQ(await(secondRepo.initExists()), BootstrapStep::OpenExistingSecretStorage);
    // Changes exactly one character and always to a different one: a leading E becomes F, and
    // anything else becomes E. The key keeps its length but can no longer be valid.
    QString wrong = recoveryKey;
    wrong[0] = wrong[0] == QLatin1Char('E') ? QLatin1Char('F') : QLatin1Char('E');
    try {
        await(secondRepo.unlock(wrong));
        ADD_FAILURE() << "a wrong key unlocked";
    } catch (const SecretStorageException &e) {
        // The kind matters as well as the type: a bad key must be distinguishable from other
        // failures of the secret storage.
        EXPECT_EQ(e.kind(), SecretStorageException::Kind::InvalidKey);
    }
    await(secondRepo.unlock(recoveryKey)); // the same request, now with the right key
    // Both devices are signed by the account's self-signing key now, so
    // each counts as verified for the other.
    const QStringList own{alice.userId};
    // Unlocking signed this device on the server. The local device list has to be fetched again
    // before the trust check can see the signatures.
    await(quelt::matrix::ClientInternals::encryption(*second)->updateDeviceLists(own));
    EXPECT_TRUE(quelt::matrix::ClientInternals::encryption(*second)->isOwnDeviceTrusted(first->deviceId()));
    // The same fact from the other side: the first device fetches the account's keys and verifies
    // them itself. A device missing from devicesSigned yields false, so an unsigned second device
    // fails here.
    const UserKeys keys = await(AccountSecrets::of(*first).crossSigning().queryKeys(alice.userId));
    EXPECT_TRUE(AccountSecrets::of(*first).crossSigning().verify(keys).devicesSigned.value(second->deviceId()));
    await(first->oneShotSync()); // hears that the device list changed
    await(quelt::matrix::ClientInternals::encryption(*first)->updateDeviceLists(own));
    EXPECT_TRUE(quelt::matrix::ClientInternals::encryption(*first)->isOwnDeviceTrusted(second->deviceId()));

    // Same event and same repository as the refused attempt above, now with the backup key at
    // hand, so the room key can come from the backup.
    const auto readable = await(decrypt.decryptByBackup(*undecryptable));
    ASSERT_TRUE(readable.has_value());
    EXPECT_EQ(readable->type, QStringLiteral("m.room.message"));
    EXPECT_EQ(readable->content.value("body").toString(), QStringLiteral("written before"));

    // The key is lost: recovery replaces everything; the replaced
    // cross-signing keys need the password, and a wrong one can be retried
    // on the same auth request.
    const QPointer<UiaRequest> request = await(secondRepo.recoverKeys());
    // QPointer turns null when the request is destroyed. Checking it again after the failed
    // attempt therefore proves that the request outlived the wrong password.
    ASSERT_TRUE(request);
    EXPECT_EQ(request->nextStages().value(0), QStringLiteral("m.login.password"));
    // The wrong password must surface as its own exception type, which tells the caller that
    // asking again on the same request makes sense.
    EXPECT_THROW(await(secondRepo.recoverPassword(QStringLiteral("not the password"), request)),
                 SecureBootstrapInvalidPasswordException);
    ASSERT_TRUE(request);
    const auto newKey = await(secondRepo.recoverPassword(alice.password, request));
    ASSERT_TRUE(newKey.has_value());
    // Recovery has to make a new key, not hand out the old one, since the old one is taken to be
    // lost.
    EXPECT_NE(*newKey, recoveryKey);
    // Recovery starts a new backup. Its count shows that the room keys this device holds were
    // uploaded again, so history stays readable with the new key.
    const BackupVersion newVersion = await(AccountSecrets::of(*second).keyBackup().currentVersion());
    EXPECT_GE(newVersion.count, 1) << "the keys held here went into the new backup";

    // The old key opens nothing any more.
    await(first->oneShotSync());
    // A second repository on the first device starts a new dialogue. The sync before it brings in
    // the account data that the other device has replaced.
    SecureBootstrapRepository again(*first, firstStore);
    again.createBootstrap();
    EXPECT_EQ(await(again.initExists()), BootstrapStep::OpenExistingSecretStorage);
    EXPECT_THROW(await(again.unlock(recoveryKey)), SecretStorageException);
    // The refused old key leaves the dialogue usable, so the new key is tried on the same
    // bootstrap.
    await(again.unlock(*newKey));
}

// The first cross-signing keys on a server that guards even their first
// upload with the password (servers without MSC3967): the bootstrap asks
// for it, refuses a wrong one on the same request, and completes with the
// right one.
TEST_F(SecureBootstrapRepositoryTest, FirstSetupOnAServerThatAsksForThePassword)
{
    // Null when the tests run against an external server, whose behaviour cannot be switched; the
    // code below has to allow for that.
    tesths::TestHomeserver *local = HomeserverEnv::instance().local();
    // The homeserver instance is shared between tests. Restoring the setting in a destructor also
    // covers the early returns of ASSERT and GTEST_SKIP, which would otherwise leave later tests
    // with a server that asks for the password.
    struct Restore {
        tesths::TestHomeserver *server;
        ~Restore()
        {
            if (server)
                server->setFirstCrossSigningUploadWithoutAuth(true);
        }
    } restore{local};
    // Has to happen before the first upload below, as that is the call the setting affects.
    if (local)
        local->setFirstCrossSigningUploadWithoutAuth(false);

    const auto erin = HomeserverEnv::instance().registerUser(QStringLiteral("secure"));
    ASSERT_FALSE(erin.userId.isEmpty());
    auto client = signIn(QStringLiteral("erin"), erin);
    SecureBootstrapLocalStorage store([&] { return client->userId(); }, m_secureStore);
    SecureBootstrapRepository repo(*client, store);
    repo.createBootstrap();
    ASSERT_EQ(repo.initBootstrapState(), BootstrapStep::AskNewSecretStorage);
    const auto created = await(repo.createRecoveryKey(false));
    // Only an external server may let the upload through and skip the test. On the local server
    // the guard was switched on, so a key at this point is a failure, caught by the next check.
    if (!local && created.recoveryKey)
        GTEST_SKIP() << "this server lets the first cross-signing upload through without the password";
    EXPECT_FALSE(created.recoveryKey.has_value());
    ASSERT_TRUE(created.request);
    // value(0) gives an empty string for an empty list, so a request without stages fails the
    // comparison instead of reading out of range.
    EXPECT_EQ(created.request->nextStages().value(0), QStringLiteral("m.login.password"));
    EXPECT_FALSE(await(AccountSecrets::of(*client).crossSigning().isSetUpOnServer()))
        << "nothing is published before the password";

    // The wrong password is tried first, and the right one below reuses the same request object
    // without a second createRecoveryKey.
    EXPECT_THROW(await(repo.createRecoveryKeyPassword(QStringLiteral("not the password"), created.request)),
                 SecureBootstrapInvalidPasswordException);
    ASSERT_TRUE(created.request) << "the same request is answered again";
    const auto key = await(repo.createRecoveryKeyPassword(erin.password, created.request));
    ASSERT_TRUE(key.has_value());
    EXPECT_TRUE(RecoveryKey::isWellFormed(*key));
    // The keys are read back from the server, so this checks what was published and not what the
    // client remembers.
    const UserKeys keys = await(AccountSecrets::of(*client).crossSigning().queryKeys(erin.userId));
    EXPECT_TRUE(AccountSecrets::of(*client).crossSigning().verify(keys).devicesSigned.value(client->deviceId()))
        << "the device is signed by the new keys";
    EXPECT_TRUE(AccountSecrets::of(*client).storage().hasUsableDefaultKey());
}

// Calls made too early or in the wrong state have to throw instead of starting work. The account
// is fresh throughout, as no secrets are ever created.
TEST_F(SecureBootstrapRepositoryTest, OperationsRefuseStatesOutsideTheirColumn)
{
    const auto bob = HomeserverEnv::instance().registerUser(QStringLiteral("secure"));
    ASSERT_FALSE(bob.userId.isEmpty());
    auto client = signIn(QStringLiteral("bob"), bob);
    SecureBootstrapLocalStorage store([&] { return client->userId(); }, m_secureStore);
    SecureBootstrapRepository repo(*client, store);
    // Before createBootstrap there is no dialogue to ask, which counts as a programming error: a
    // std::logic_error, unlike the BootstrapException of the calls below.
    EXPECT_THROW(repo.initBootstrapState(), std::logic_error);
    repo.createBootstrap();
    ASSERT_EQ(repo.initBootstrapState(), BootstrapStep::AskNewSecretStorage);
    // No secrets yet: there is nothing to keep.
    EXPECT_THROW(await(repo.initExists()), BootstrapException);
    // Recovery starts from an existing storage, so it is refused here just like initExists.
    EXPECT_THROW(await(repo.recoverKeys()), BootstrapException);
    // A key that was never stored reads as nothing; it is not an error.
    EXPECT_EQ(await(repo.recoveryKey()), std::nullopt);
}

// Another client made the key from a passphrase: a wrong passphrase is
// refused and the right one opens the same storage.
TEST_F(SecureBootstrapRepositoryTest, PassphraseKeyOpensWithItsPassphraseOnly)
{
    const auto carol = HomeserverEnv::instance().registerUser(QStringLiteral("secure"));
    ASSERT_FALSE(carol.userId.isEmpty());
    auto first = signIn(QStringLiteral("carol1"), carol);
    SecureBootstrapLocalStorage store([&] { return first->userId(); }, m_secureStore);
    SecureBootstrapRepository repo(*first, store);
    repo.createBootstrap();
    // The full setup runs first because the steps below need every secret to exist and to be
    // cached on this device.
    ASSERT_FALSE(firstRecoveryKey(repo, carol).isEmpty());

    // Move every secret under a passphrase key and make it the default.
    SecretStorage &storage = AccountSecrets::of(*first).storage();
    SecretStorageKeyDescription description;
    description.keyId = QStringLiteral("passphrase-key");
    description.algorithm = SecretStorage::kAlgorithm;
    // Salt, 1000 iterations and 256 bits are published with the key description. Together with the
    // passphrase they are all another device needs to derive the same key.
    description.passphrase =
        SecretStorageKeyDescription::Passphrase{QStringLiteral("m.pbkdf2"), QStringLiteral("pepper"), 1000, 256};
    const auto key = SecretStorage::passphraseKey(QStringLiteral("open sesame"), *description.passphrase);
    // The check value lets a client test a derived key against the description before it touches a
    // secret, so a wrong passphrase is noticed early.
    const auto check = SecretStorage::keyCheck(key);
    description.iv = check.iv;
    description.mac = check.mac;
    // The order is description, then secrets, then the default key. The default thus changes only
    // once everything it has to open is in place.
    await(first->setAccountData(SecretStorage::kKeyTypePrefix + description.keyId, description.toJson()));
    for (const QString &name : SecretStorage::knownSecrets()) {
        // The plain secrets come from the cache of the first device. An empty value would be
        // encrypted without complaint and only show up as a puzzling failure on the second device,
        // so it stops the test here.
        const QString value = storage.cachedSecret(name).value_or(QString());
        ASSERT_FALSE(value.isEmpty()) << name.toStdString();
        const auto secret = SecretStorage::encrypt(key, name, value.toUtf8());
        // This replaces the whole account data entry. Only the new key id remains under
        // "encrypted", so the earlier recovery key no longer opens these secrets.
        await(first->setAccountData(name, {{"encrypted", QJsonObject{{description.keyId, secret.toJson()}}}}));
    }
    await(first->setAccountData(SecretStorage::kDefaultKeyType, {{"key", description.keyId}}));

    auto second = signIn(QStringLiteral("carol2"), carol);
    // The local store made for the first device serves here too: its entry goes by user id, and
    // both devices belong to the same account.
    SecureBootstrapRepository secondRepo(*second, store);
    secondRepo.createBootstrap();
    EXPECT_EQ(await(secondRepo.initExists()), BootstrapStep::OpenExistingSecretStorage);
    // One extra character derives an entirely different key, so this must fail, and it must leave
    // the dialogue open for the right passphrase on the next line.
    EXPECT_THROW(await(secondRepo.unlock(QStringLiteral("open sesame!"))), SecretStorageException);
    await(secondRepo.unlock(QStringLiteral("open sesame")));
    // Unlocking goes beyond opening the storage: the backup is switched on and its key is cached
    // on this device.
    EXPECT_TRUE(AccountSecrets::of(*second).keyBackup().isEnabled());
    EXPECT_TRUE(AccountSecrets::of(*second).storage().cachedSecret(SecretStorage::kBackupKey).has_value());
}

// A default key no longer usable: the check walks past the unreadable
// secrets to a new key on the same bootstrap, whose cross-signing upload
// asks for the password; a wrong one is retried on the same request.
TEST_F(SecureBootstrapRepositoryTest, UnusableKeyLeadsToANewKeyWithPasswordRetry)
{
    const auto dave = HomeserverEnv::instance().registerUser(QStringLiteral("secure"));
    ASSERT_FALSE(dave.userId.isEmpty());
    auto first = signIn(QStringLiteral("dave1"), dave);
    SecureBootstrapLocalStorage store([&] { return first->userId(); }, m_secureStore);
    SecureBootstrapRepository repo(*first, store);
    repo.createBootstrap();
    const QString firstKey = firstRecoveryKey(repo, dave);
    ASSERT_FALSE(firstKey.isEmpty());

    const QString keyId = AccountSecrets::of(*first).storage().defaultKeyId().value_or(QString());
    // Only the algorithm changes; the rest of the description stays as it was. The key becomes
    // unusable because no client knows how to apply it, not because the data is gone.
    QJsonObject broken = first->accountData(SecretStorage::kKeyTypePrefix + keyId);
    broken.insert(QStringLiteral("algorithm"), QStringLiteral("m.secret_storage.v0.unknown"));
    // Written before the second device signs in, so its first sync already delivers the unusable
    // description.
    await(first->setAccountData(SecretStorage::kKeyTypePrefix + keyId, broken));

    auto second = signIn(QStringLiteral("dave2"), dave);
    SecureBootstrapRepository secondRepo(*second, store);
    secondRepo.createBootstrap();
    // The account still has a storage, so the dialogue opens with the wipe question. Only
    // initExists finds that the key cannot be used and ends at the question for a new one.
    ASSERT_EQ(secondRepo.initBootstrapState(), BootstrapStep::AskWipeSecretStorage);
    EXPECT_EQ(await(secondRepo.initExists()), BootstrapStep::AskNewSecretStorage);

    // Cross-signing keys already exist on this account, so the upload replaces them. That needs
    // the password even on the local server, which lets a first upload through.
    const auto result = await(secondRepo.createRecoveryKey(false));
    EXPECT_FALSE(result.recoveryKey.has_value());
    ASSERT_TRUE(result.request);
    EXPECT_EQ(result.request->nextStages().value(0), QStringLiteral("m.login.password"));
    EXPECT_THROW(await(secondRepo.createRecoveryKeyPassword(QStringLiteral("wrong"), result.request)),
                 SecureBootstrapInvalidPasswordException);
    const auto key = await(secondRepo.createRecoveryKeyPassword(dave.password, result.request));
    ASSERT_TRUE(key.has_value());
    EXPECT_NE(*key, firstKey);
    SecretStorage &storage = AccountSecrets::of(*second).storage();
    // A missing default key falls back to the old id and so fails the comparison; only a default
    // that is present and different passes.
    EXPECT_NE(storage.defaultKeyId().value_or(keyId), keyId);
    EXPECT_TRUE(storage.hasUsableDefaultKey());
    // The device must have switched to the newest backup on the server. Staying on the one made
    // with the first key would leave the two versions unequal.
    EXPECT_EQ(await(AccountSecrets::of(*second).keyBackup().currentVersion()).version,
              AccountSecrets::of(*second).keyBackup().enabledVersion());
}

// Storage and cross-signing without a key backup: unlocking refuses the
// question it does not answer and names it.
TEST_F(SecureBootstrapRepositoryTest, UnlockFailsNamingAStateOutsideItsColumn)
{
    const auto frank = HomeserverEnv::instance().registerUser(QStringLiteral("secure"));
    ASSERT_FALSE(frank.userId.isEmpty());
    auto first = signIn(QStringLiteral("frank1"), frank);
    QString recoveryKey;
    {
        // The bootstrap is driven directly, because the repository's createRecoveryKey carries on
        // to the key backup and could not stop halfway.
        SecureBootstrap bootstrap(AccountSecrets::of(*first));
        // A server without MSC3967 asks for the password for the first
        // cross-signing keys too.
        QObject answers;
        // The answers object is the context of the connection, so the handler goes away with this
        // block. It captures the user by reference, which outlives both.
        QObject::connect(first.get(), &MatrixClient::uiaRequested, &answers, [&frank](UiaRequest *request) {
            // Only the password stage can be answered here. With any other stage the request stays
            // open and the timer below ends the wait.
            if (request->nextStages().value(0) != QStringLiteral("m.login.password"))
                return;
            request->completeStage({{"type", "m.login.password"},
                                    {"identifier", QJsonObject{{"type", "m.id.user"}, {"user", frank.userId}}},
                                    {"password", frank.password},
                                    {"session", request->session()}});
        });
        QEventLoop loop;
        // Runs on each state change. Loading is passed over, the cross-signing question is
        // answered, and any other step stops the loop, errors included; the step check after the
        // loop tells a good end from a bad one.
        bootstrap.setStateCallback([&](const BootstrapState &state) {
            const auto step = stepOf(state);
            if (step == BootstrapStep::AskSetupCrossSigning)
                bootstrap.setupCrossSigning();
            else if (step != BootstrapStep::Loading)
                loop.quit(); // stop before the key backup
        });
        bootstrap.newSecretStorage();
        // Bounds the wait to 20 seconds. Running out of time is not reported by itself but shows
        // as the wrong step in the check below.
        QTimer::singleShot(20'000, &loop, &QEventLoop::quit);
        loop.exec();
        ASSERT_EQ(bootstrap.step(), BootstrapStep::AskSetupOnlineKeyBackup);
        // Copied out of the block, since the bootstrap that holds the key is destroyed at its end.
        recoveryKey = bootstrap.recoveryKey();
    }

    auto second = signIn(QStringLiteral("frank2"), frank);
    SecureBootstrapLocalStorage store([&] { return second->userId(); }, m_secureStore);
    SecureBootstrapRepository repo(*second, store);
    repo.createBootstrap();
    EXPECT_EQ(await(repo.initExists()), BootstrapStep::OpenExistingSecretStorage);
    try {
        // The key itself is right. Unlocking opens the storage and then meets the question about
        // the missing backup, which it must hand back as an exception and not answer by creating
        // one.
        await(repo.unlock(recoveryKey));
        ADD_FAILURE() << "unlock set up a key backup";
    } catch (const SecureBootstrapInvalidStateException &e) {
        EXPECT_EQ(e.state(), BootstrapStep::AskSetupOnlineKeyBackup);
        // The message carries the step's name starting in lower case, so the text is pinned down
        // as well as the enum value.
        EXPECT_STREQ(e.what(), "SecureBootstrapInvalidStateException: askSetupOnlineKeyBackup");
    }
}

// After a restart the backup opened before keeps receiving new room keys.
TEST_F(SecureBootstrapRepositoryTest, BackupResumesAfterARestart)
{
    const auto erin = HomeserverEnv::instance().registerUser(QStringLiteral("secure"));
    ASSERT_FALSE(erin.userId.isEmpty());
    QString roomId;
    {
        // The block ends the first run completely, client and store included, before the same
        // database file is opened again below.
        auto client = signIn(QStringLiteral("erin"), erin);
        CreateRoomRequest create;
        create.preset = QStringLiteral("private_chat");
        create.initialState = {StateEventInit{"m.room.encryption", "", {{"algorithm", "m.megolm.v1.aes-sha2"}}}};
        roomId = await(client->createRoom(create));
        await(client->oneShotSync());
        // This message creates the first room session, which the bootstrap then uploads; it is the
        // first of the two keys counted at the end.
        await(client->sendRoomEvent(roomId, "m.room.message", {{"msgtype", "m.text"}, {"body", "before"}}));
        SecureBootstrapLocalStorage store([&] { return client->userId(); }, m_secureStore);
        SecureBootstrapRepository repo(*client, store);
        repo.createBootstrap();
        ASSERT_FALSE(firstRecoveryKey(repo, erin).isEmpty());
        // The client is shut down explicitly before its destructor runs, as at the end of a real
        // run.
        client->dispose();
    }

    MatrixClientConfig config;
    config.clientName = QStringLiteral("erin");
    // Has to be the key of the first run, otherwise the encryption state saved in the database
    // could not be read.
    const QByteArray pickle = m_pickleKeys.value(QStringLiteral("erin"));
    config.pickleKey = [pickle](QString) { return storedKey(pickle); };
    // File name and store key repeat what signIn builds for the name "erin". The client is made
    // directly because signIn would log in again, while a restart has to pick up the stored
    // session.
    auto restarted = std::make_unique<MatrixClient>(config, m_transport, quelt::Clock::system(),
                                                    MatrixStore::open(m_dir.filePath("erin.db"), "key-erin"));
    await(restarted->init(false));
    ASSERT_TRUE(quelt::matrix::ClientInternals::encryption(*restarted));
    KeyBackup &backup = AccountSecrets::of(*restarted).keyBackup();
    // The backup may be enabled only after init has returned, so the event loop keeps running
    // until it is, for at most 10 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return backup.isEnabled(); }, 10'000));

    // Connected before the message is sent, so an upload that happens quickly is still counted.
    QSignalSpy uploads(&backup, &KeyBackup::keysUploaded);
    // Forget the room's session so this message starts a new one.
    quelt::matrix::ClientInternals::encryption(*restarted)->discardOutboundSession(roomId);
    await(restarted->sendRoomEvent(roomId, "m.room.message", {{"msgtype", "m.text"}, {"body", "after restart"}}));
    // Sending does not wait for the backup; the upload follows on its own and is awaited through
    // the signal.
    ASSERT_TRUE(QTest::qWaitFor([&] { return uploads.count() > 0; }, 10'000));
    // One key from before the restart and one from after. Without discarding the session the
    // second message could have used the first key again, and the count would stay at 1.
    EXPECT_EQ(await(backup.currentVersion()).count, 2);
}

// The store asks for the active user on every call, so changing the variable is enough to switch
// accounts on the same store object.
TEST(SecureBootstrapLocalStorageTest, EachAccountHasItsOwnEntry)
{
    InMemorySecureStorage secure;
    QString active = QStringLiteral("@a:x");
    SecureBootstrapLocalStorage store([&] { return active; }, secure);
    await(store.storeRecoveryKey(QStringLiteral("first")));
    await(store.storeRecoveryKey(QStringLiteral("second")));
    EXPECT_EQ(await(store.recoveryKey()).value_or(QString()), QStringLiteral("second"));
    // The entry name is the fixed prefix followed by the user id. The second write replaced the
    // first under that name.
    EXPECT_EQ(secure.entries().value(QStringLiteral("ssss_recovery_key_@a:x")), QStringLiteral("second"));
    active = QStringLiteral("@b:x");
    // The key of the other account is still in the secure store, yet it must not be returned for
    // this one.
    EXPECT_EQ(await(store.recoveryKey()), std::nullopt);
    secure.failAll(true);
    // A failed write reaches the caller. The remote store further down behaves differently and
    // turns failures into false or nothing.
    EXPECT_ANY_THROW(await(store.storeRecoveryKey(QStringLiteral("k"))));
}

} // namespace

namespace {

// The user key-value store of the blockchain extension, as the remote
// store sees it.
class FakeSynapseStorage final : public ISynapseStorageRepository {
public:
    // Thrown inside a coroutine, the error reaches the caller when the task is awaited. A wrong
    // password and a missing key give the same empty answer, so the caller cannot tell them apart.
    QCoro::Task<std::optional<QString>> getValue(QString key, QString password) override
    {
        if (fail)
            throw std::runtime_error("server unreachable");
        lastKey = key;
        if (password != QStringLiteral("wallet pw") || !values.contains(key))
            co_return std::nullopt;
        co_return values.value(key);
    }
    // A wrong password stores nothing and returns false without throwing. The key is noted in
    // lastKey before the password check, so a refused call is recorded too.
    QCoro::Task<bool> setValue(QString key, QString password, QString value) override
    {
        if (fail)
            throw std::runtime_error("server unreachable");
        lastKey = key;
        if (password != QStringLiteral("wallet pw"))
            co_return false;
        values.insert(key, value);
        co_return true;
    }
    QHash<QString, QString> values;
    QString lastKey;
    // While set, both calls throw before they record or change anything, which stands for a server
    // that cannot be reached.
    bool fail = false;
};

TEST(SecureBootstrapRemoteStorageTest, KeepsTheKeyUnderItsEntryAndTurnsFailuresIntoNothing)
{
    FakeSynapseStorage server;
    SecureBootstrapRemoteStorage remote(SecureBootstrapRemoteStorage::defaultName, server);
    // Nothing has been stored yet: the password is right and only the entry is missing.
    EXPECT_EQ(await(remote.getRecoveryKey(QStringLiteral("wallet pw"))), std::nullopt);
    EXPECT_TRUE(await(remote.storeRecoveryKey(QStringLiteral("wallet pw"), QStringLiteral("EsTx abcd"))));
    // The default name maps to this key on the server. Keys stored earlier are found only as long
    // as it stays the same.
    EXPECT_EQ(server.lastKey, QStringLiteral("matrix_encryption"));
    EXPECT_EQ(await(remote.getRecoveryKey(QStringLiteral("wallet pw"))).value_or(QString()), QStringLiteral("EsTx abcd"));
    EXPECT_EQ(await(remote.getRecoveryKey(QStringLiteral("wrong"))), std::nullopt);
    EXPECT_FALSE(await(remote.storeRecoveryKey(QStringLiteral("wrong"), QStringLiteral("k"))));
    server.fail = true;
    // The key is still stored and the password is right, so only the thrown error can cause the
    // empty result; the remote store has to catch it.
    EXPECT_EQ(await(remote.getRecoveryKey(QStringLiteral("wallet pw"))), std::nullopt);
    EXPECT_FALSE(await(remote.storeRecoveryKey(QStringLiteral("wallet pw"), QStringLiteral("k"))));
}

} // namespace

namespace {

// Reports success without starting a browser and keeps each address, so a test can check both what
// was opened and that nothing was.
class RecordingOpener final : public IUrlOpener {
public:
    bool openUrl(const QUrl &url) override
    {
        opened.append(url);
        return true;
    }
    QList<QUrl> opened;
};

TEST(SecureBootstrapSsoTest, FallbackPageOfTheFirstNextStage)
{
    MatrixClientConfig config;
    config.clientName = QStringLiteral("sso");
    QtHttpTransport transport;
    MatrixClient client(config, transport, quelt::Clock::system());
    // The address ends in a slash, and the expected page address below has only one slash at that
    // point, so joining the two must not double it.
    client.setHomeserver(QUrl(QStringLiteral("https://matrix.example.org/")));
    InMemorySecureStorage secure;
    SecureBootstrapLocalStorage store([] { return QStringLiteral("@u:example.org"); }, secure);
    RecordingOpener opener;
    SecureBootstrapRepository repo(client, store, &opener);

    UiaRequest request;
    // The session holds characters that mean something in an address: the slash has to become %2F
    // and the plus sign %2B. A bare plus in a query is often read as a space, which would name
    // another session.
    const QJsonObject body{{"session", "ses/sion+1"},
                           {"flows", QJsonArray{QJsonObject{{"stages", QJsonArray{"m.login.sso"}}}}},
                           {"completed", QJsonArray{}}};
    // The request is put into its waiting state from a made-up 401 answer, so the test needs no
    // server.
    request.setWaiting(MatrixException(401, body));
    await(repo.recoverRequestSso(&request));
    ASSERT_EQ(opener.opened.size(), 1);
    // Compared in fully encoded form, because Qt's default text form may decode characters and
    // hide a missing escape.
    EXPECT_EQ(opener.opened.first().toString(QUrl::FullyEncoded),
              QStringLiteral("https://matrix.example.org/_matrix/client/r0/auth/m.login.sso/fallback/web?session=ses%2Fsion%2B1"));
}

} // namespace

namespace {

// What a homeserver answers when it guards the key upload with the given
// stages, the first `completed` of them done.
QJsonObject uploadNeeds(const QStringList &stages, const QString &session, const QStringList &completed = {})
{
    // There is a single flow, so what is still open is its stages without the completed ones:
    // password and hardware token with the password completed leaves the hardware token.
    return {{"session", session},
            {"flows", QJsonArray{QJsonObject{{"stages", QJsonArray::fromStringList(stages)}}}},
            {"completed", QJsonArray::fromStringList(completed)},
            {"params", QJsonObject{}}};
}

// The closing $ ties the match to the end of the path, so the prefix and API version in front of
// it do not matter.
const QString kUploadPath = QStringLiteral("/keys/device_signing/upload$");
const QString kThirdStage = QStringLiteral("org.example.hardware_token");

// A stage the app cannot complete ends create and recover at once, with the
// stage named, well before the operation's own time limit; the dialogue is
// not left stuck, so the next attempt on a cooperative server succeeds.
TEST_F(SecureBootstrapRepositoryTest, StagesNobodyCanAnswerFailAtOnce)
{
    auto *hs = HomeserverEnv::instance().local();
    if (!hs)
        GTEST_SKIP() << "needs scripted answers of the in-process homeserver";
    // Runs an operation that must end in the unsupported-stage exception; any other exception
    // escapes and fails the test. For an empty stage the text search finds position 0, so there
    // only the exception type and the empty stage are really checked.
    const auto expectRefused = [&](auto operation, const char *what, const QString &stage = kThirdStage) {
        QElapsedTimer elapsed;
        elapsed.start();
        try {
            operation();
            ADD_FAILURE() << what << ": no failure";
        } catch (const SecureBootstrapUnsupportedStageException &e) {
            EXPECT_EQ(e.stage(), stage) << what;
            EXPECT_NE(QString::fromUtf8(e.what()).indexOf(stage), -1) << what;
        }
        // A quarter of the operation's limit separates a refusal made on the spot from one that
        // only came when the time ran out.
        EXPECT_LT(elapsed.elapsed(), std::chrono::milliseconds(SecureBootstrapRepository::operationLimit).count() / 4)
            << what << ": waited for the time limit";
    };

    // The first key of a fresh account.
    const auto gina = HomeserverEnv::instance().registerUser(QStringLiteral("secure"));
    ASSERT_FALSE(gina.userId.isEmpty());
    auto fresh = signIn(QStringLiteral("gina"), gina);
    SecureBootstrapLocalStorage freshStore([&] { return fresh->userId(); }, m_secureStore);
    SecureBootstrapRepository create(*fresh, freshStore);
    // Set before the operation, so it meets the next matching upload. Without it the local server
    // would let the first upload of a fresh account through.
    hs->failNext(QStringLiteral("POST"), kUploadPath, 401, uploadNeeds({kThirdStage}, QStringLiteral("s1")));
    expectRefused([&] { await(create.createRecoveryKey(true)); }, "create");
    // The refused upload ended the dialogue instead of leaving it waiting.
    EXPECT_EQ(create.initBootstrapState(), BootstrapStep::Error);

    // Recovery of an account with cross-signing replaces its keys.
    const auto hank = HomeserverEnv::instance().registerUser(QStringLiteral("secure"));
    ASSERT_FALSE(hank.userId.isEmpty());
    auto client = signIn(QStringLiteral("hank"), hank);
    SecureBootstrapLocalStorage store([&] { return client->userId(); }, m_secureStore);
    SecureBootstrapRepository repo(*client, store);
    // Succeeds on the server's normal answers and gives the account the cross-signing keys that
    // every recovery below has to replace.
    ASSERT_TRUE(await(repo.createRecoveryKey(true)).recoveryKey.has_value());
    // Each answer leaves no stage the app could complete. The expected stage is empty where the
    // answer names none: no flows, stages of the wrong JSON type, or a flow whose stages are all
    // done although the server still refuses.
    const struct {
        const char *what;
        QJsonObject answer;
        QString stage;
    } refusals[] = {
        {"a third stage", uploadNeeds({kThirdStage}, QStringLiteral("s2")), kThirdStage},
        {"no flow", QJsonObject{{"session", "s3"}, {"flows", QJsonArray{}}}, QString()},
        {"stages not a list", QJsonObject{{"session", "s4"}, {"flows", QJsonArray{QJsonObject{{"stages", "m.login.password"}}}}},
         QString()},
        {"stages not texts", QJsonObject{{"session", "s5"}, {"flows", QJsonArray{QJsonObject{{"stages", QJsonArray{7, QJsonValue()}}}}}},
         QString()},
        {"every stage done", uploadNeeds({QStringLiteral("m.login.password")}, QStringLiteral("s6"), {QStringLiteral("m.login.password")}),
         QString()},
    };
    // The same repository is used for each case, so every round also shows that recovery can start
    // again from the error state the round before left.
    for (const auto &refusal : refusals) {
        hs->failNext(QStringLiteral("POST"), kUploadPath, 401, refusal.answer);
        expectRefused([&] { await(repo.recoverKeys()); }, refusal.what, refusal.stage);
        EXPECT_EQ(repo.initBootstrapState(), BootstrapStep::Error) << refusal.what;
    }

    // The password is accepted, then the server wants a further stage.
    const QPointer<UiaRequest> request = await(repo.recoverKeys());
    ASSERT_TRUE(request);
    // No scripted answer is left, so this is the local server itself asking for the password, on a
    // dialogue that failed several times before.
    ASSERT_EQ(request->nextStages().value(0), QStringLiteral("m.login.password"));
    // The answer carries the session of the running request, so it reads as the next step of that
    // request: password done, third stage open.
    hs->failNext(QStringLiteral("POST"), kUploadPath, 401,
                 uploadNeeds({QStringLiteral("m.login.password"), kThirdStage}, request->session(),
                             {QStringLiteral("m.login.password")}));
    expectRefused([&] { await(repo.recoverPassword(hank.password, request)); }, "recover after the password");
    // Either outcome is fine: the request is gone, or it exists but no longer waits for the user.
    EXPECT_TRUE(!request || request->state() != UiaRequest::State::WaitForUser) << "the request was left hanging";
}

// Only a refused password reads as a wrong password. The key upload's other
// answers to a submitted password (a rate limit, as Synapse answers after
// failed attempts; a session the server forgot; the stage asked again for a
// reason other than the password, or for none) end the attempt with the
// server's own error, and leave nothing waiting; a new attempt then succeeds.
TEST_F(SecureBootstrapRepositoryTest, OnlyARefusedPasswordReadsAsAWrongPassword)
{
    auto *hs = HomeserverEnv::instance().local();
    if (!hs)
        GTEST_SKIP() << "needs scripted answers of the in-process homeserver";
    const auto jill = HomeserverEnv::instance().registerUser(QStringLiteral("secure"));
    ASSERT_FALSE(jill.userId.isEmpty());
    auto client = signIn(QStringLiteral("jill"), jill);
    SecureBootstrapLocalStorage store([&] { return client->userId(); }, m_secureStore);
    SecureBootstrapRepository repo(*client, store);
    // Gives the account its first keys, so that each recoverKeys below replaces them and is asked
    // for the password.
    ASSERT_TRUE(await(repo.createRecoveryKey(true)).recoveryKey.has_value());

    const QString password = QStringLiteral("m.login.password");
    // Builds an answer that asks for the password stage again. With an empty errcode neither error
    // field is set, which is how a server asks without giving a reason.
    const auto reasked = [&](const QString &session, const QString &errcode, const QString &error) {
        QJsonObject body = uploadNeeds({password}, session);
        if (!errcode.isEmpty()) {
            body.insert("errcode", errcode);
            body.insert("error", error);
        }
        return body;
    };
    // The answer is a function because the session id is known only once recoverKeys has returned
    // the request. The expected errcode is empty where the server gives none.
    const struct {
        const char *what;
        int status;
        std::function<QJsonObject(const QString &session)> answer;
        QString errcode;
    } cases[] = {
        {"unknown session", 400,
         [](const QString &session) {
             return QJsonObject{{"errcode", "M_UNKNOWN"}, {"error", QStringLiteral("Unknown session ID: %1").arg(session)}};
         },
         QStringLiteral("M_UNKNOWN")},
        {"asked again, rate limited", 401,
         [&](const QString &session) { return reasked(session, "M_LIMIT_EXCEEDED", "Too Many Requests"); },
         QStringLiteral("M_LIMIT_EXCEEDED")},
        {"asked again, account locked", 401,
         [&](const QString &session) { return reasked(session, "M_USER_LOCKED", "This account has been locked"); },
         QStringLiteral("M_USER_LOCKED")},
        {"asked again without a reason", 401, [&](const QString &session) { return reasked(session, {}, {}); },
         QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QPointer<UiaRequest> request = await(repo.recoverKeys());
        ASSERT_TRUE(request);
        ASSERT_EQ(request->nextStages().value(0), password);
        // Scripted after recoverKeys has had its own upload refused, so it meets the upload that
        // carries the password.
        hs->failNext(QStringLiteral("POST"), kUploadPath, c.status, c.answer(request->session()));
        try {
            // The password is the right one, so the failure can only come from the scripted
            // answer.
            await(repo.recoverPassword(jill.password, request));
            ADD_FAILURE() << "no failure";
        } catch (const SecureBootstrapInvalidPasswordException &) {
            // This handler comes first, so a wrongly classified error is named as such and cannot
            // be taken for the server's error by a wider handler below.
            ADD_FAILURE() << "read as a wrong password";
        } catch (const MatrixException &e) {
            EXPECT_EQ(e.httpStatus(), c.status);
            EXPECT_EQ(e.errcode(), c.errcode);
        } catch (const std::exception &e) {
            ADD_FAILURE() << "the server's error was lost: " << e.what();
        }
        EXPECT_TRUE(!request || request->state() != UiaRequest::State::WaitForUser) << "the request was left hanging";
    }

    // A rate limit on the key upload is waited out as the server asks, and
    // the upload then goes through.
    {
        const QPointer<UiaRequest> limited = await(repo.recoverKeys());
        ASSERT_TRUE(limited);
        // One refusal asking for a pause of 1000 ms. The repeated upload meets the real server, so
        // the recovery returns a key and the caller never sees the 429.
        hs->failNext(QStringLiteral("POST"), kUploadPath, 429,
                     {{"errcode", "M_LIMIT_EXCEEDED"}, {"error", "Too Many Requests"}, {"retry_after_ms", 1000}});
        const auto key = await(repo.recoverPassword(jill.password, limited));
        ASSERT_TRUE(key.has_value());
    }

    // The wrong password still reads as one, on a request that stays open
    // for the right one.
    const QPointer<UiaRequest> request = await(repo.recoverKeys());
    ASSERT_TRUE(request);
    EXPECT_THROW(await(repo.recoverPassword(QStringLiteral("not the password"), request)),
                 SecureBootstrapInvalidPasswordException);
    ASSERT_TRUE(request);
    // Being alive is not enough: the request has to wait for the user again, otherwise the right
    // password could not be given on it.
    EXPECT_EQ(request->state(), UiaRequest::State::WaitForUser);
    const auto key = await(repo.recoverPassword(jill.password, request));
    ASSERT_TRUE(key.has_value());
    EXPECT_TRUE(RecoveryKey::isWellFormed(*key));
}

// The "auth" objects of the key upload, as the client-server API writes
// them down: password authentication names the user by an "m.id.user"
// identifier, and a stage completed on the fallback page is confirmed with
// the session alone.
TEST_F(SecureBootstrapRepositoryTest, AuthBodiesFollowTheRequestSchemas)
{
    auto *hs = HomeserverEnv::instance().local();
    if (!hs)
        GTEST_SKIP() << "reads the request log of the in-process homeserver";
    const auto ivan = HomeserverEnv::instance().registerUser(QStringLiteral("secure"));
    ASSERT_FALSE(ivan.userId.isEmpty());
    auto client = signIn(QStringLiteral("ivan"), ivan);
    SecureBootstrapLocalStorage store([&] { return client->userId(); }, m_secureStore);
    SecureBootstrapRepository repo(*client, store);
    ASSERT_TRUE(await(repo.createRecoveryKey(true)).recoveryKey.has_value());
    // Walks the whole log and keeps the last match, so the newest upload wins. No upload at all,
    // or one without an auth object, gives an empty object.
    const auto lastUploadAuth = [&] {
        QJsonObject auth;
        for (const auto &request : hs->requestLog())
            if (request.method == QStringLiteral("POST") && request.path.endsWith(QStringLiteral("/keys/device_signing/upload")))
                auth = QJsonDocument::fromJson(request.body).object().value("auth").toObject();
        return auth;
    };

    const QPointer<UiaRequest> request = await(repo.recoverKeys());
    ASSERT_TRUE(request);
    // Removes the uploads of the setup and of recoverKeys, so the object read next belongs to the
    // password attempt.
    hs->clearRequestLog();
    EXPECT_THROW(await(repo.recoverPassword(QStringLiteral("not it"), request)), SecureBootstrapInvalidPasswordException);
    const QJsonObject password = lastUploadAuth();
    // Compares the whole object, so an extra field fails the test just as a missing or wrong one
    // does.
    EXPECT_EQ(password, (QJsonObject{{"type", "m.login.password"},
                                     {"identifier", QJsonObject{{"type", "m.id.user"}, {"user", ivan.userId}}},
                                     {"password", "not it"},
                                     {"session", request->session()}}));

    // The server moves the request to single sign-on.
    hs->failNext(QStringLiteral("POST"), kUploadPath, 401, uploadNeeds({QStringLiteral("m.login.sso")}, request->session()));
    // The password is right, but the scripted answer wants single sign-on instead. The call fails,
    // yet the request stays open, because this is a stage the app can continue with; a stage it
    // does not know would have ended it.
    EXPECT_ANY_THROW(await(repo.recoverPassword(ivan.password, request)));
    ASSERT_TRUE(request);
    ASSERT_EQ(request->nextStages().value(0), QStringLiteral("m.login.sso"));
    hs->clearRequestLog();
    EXPECT_ANY_THROW(await(repo.recoverSso(request))); // the page was never visited
    // The session is the only field: no type and no identifier. The server already knows from the
    // session which stages were completed.
    EXPECT_EQ(lastUploadAuth(), (QJsonObject{{"session", request->session()}}));
}

// The opened page takes part in authentication, so plain http is accepted only when the connection
// does not leave this machine.
TEST(SecureBootstrapSsoTest, FallbackPageOpensOnlyOverHttpsOrOnThisMachine)
{
    const struct {
        const char *homeserver;
        bool opens;
    } cases[] = {
        {"https://matrix.example.org", true},
        {"https://matrix.example.org:8448/base/", true},
        {"http://matrix.example.org", false},
        {"HTTP://matrix.example.org:8008", false},
        {"http://127.0.0.1:8008", true},
        {"http://127.0.0.2", true},
        {"http://[::1]:8008", true},
        {"http://localhost:8008", true},
        {"http://127.0.0.1.example.org", false},
        {"http://localhost.example.org", false},
        {"http://10.0.0.1", false},
        {"ftp://matrix.example.org", false},
        {"matrix.example.org", false},
    };
    InMemorySecureStorage secure;
    SecureBootstrapLocalStorage store([] { return QStringLiteral("@u:example.org"); }, secure);
    QtHttpTransport transport;
    UiaRequest request;
    // One waiting request serves all cases, which works because opening the page neither completes
    // nor ends it.
    request.setWaiting(MatrixException(401, QJsonObject{{"session", "abc"},
                                                        {"flows", QJsonArray{QJsonObject{{"stages", QJsonArray{"m.login.sso"}}}}}}));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.homeserver);
        MatrixClientConfig config;
        config.clientName = QStringLiteral("sso");
        // Each case gets its own client and opener, so no address or opened page carries over from
        // the one before.
        MatrixClient client(config, transport, quelt::Clock::system());
        client.setHomeserver(QUrl(QString::fromLatin1(c.homeserver)));
        RecordingOpener opener;
        SecureBootstrapRepository repo(client, store, &opener);
        if (c.opens) {
            await(repo.recoverRequestSso(&request));
            ASSERT_EQ(opener.opened.size(), 1);
            EXPECT_TRUE(opener.opened.first().toString().contains(QStringLiteral("/fallback/web?session=abc")));
        } else {
            // The refusal has to come before the opener is called; the empty list on the next line
            // checks that.
            EXPECT_THROW(await(repo.recoverRequestSso(&request)), SecureBootstrapInsecureFallbackException);
            EXPECT_TRUE(opener.opened.isEmpty());
        }
    }
}

// The printed form may end up in a log, so it must contain neither the recovery key nor the
// session of the request.
TEST(SecureBootstrapResultTest, PrintedFormNeverShowsTheKey)
{
    SecureBootstrapCreateRecoveryKeyResult withKey;
    withKey.recoveryKey = QStringLiteral("EsTc 1234 abcd EFGH");
    const QString printed = withKey.toString();
    // Two separate groups of the key are looked for, so a form that hides only the beginning would
    // fail as well.
    EXPECT_FALSE(printed.contains(QStringLiteral("EsTc"))) << printed.toStdString();
    EXPECT_FALSE(printed.contains(QStringLiteral("1234"))) << printed.toStdString();

    UiaRequest request;
    request.setWaiting(MatrixException(401, QJsonObject{{"session", "secret-session"},
                                                        {"flows", QJsonArray{QJsonObject{{"stages", QJsonArray{"m.login.password"}}}}}}));
    SecureBootstrapCreateRecoveryKeyResult withRequest;
    withRequest.request = &request;
    // The exact comparison also proves that the session is left out: only the name of the next
    // stage is printed.
    EXPECT_EQ(withRequest.toString(), QStringLiteral("SecureBootstrapCreateRecoveryKeyResult(request: m.login.password)"));
}

} // namespace
