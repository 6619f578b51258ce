// Secret storage, cross-signing and the key backup against a homeserver:
// the in-process test homeserver, or the server named by QUELT_TEST_HOMESERVER.

#include "FakeEncryption.h"
#include "ClientInternals.h"
#include "HomeserverEnv.h"
#include "MatrixClient.h"
#include "TestHomeserver.h"
#include "UiaRequest.h"
#include "e2ee/CanonicalJson.h"
#include "secrets/AccountSecrets.h"
#include "secrets/CrossSigning.h"
#include "secrets/KeyBackup.h"
#include "secrets/RecoveryKey.h"
#include "secrets/SecretStorage.h"
#include "secrets/SecureBootstrap.h"

#include "Await.h"
#include "Clock.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace quelt::matrix;
using namespace quelt::matrix::test;
using quelt::test::await;
using quelt::tesths::HomeserverEnv;

namespace {

using Answer = std::function<void(SecureBootstrap &, BootstrapStep)>;

// Answers every question with `answer` until Done, Error or `stopAt`.
BootstrapState drive(SecureBootstrap &bootstrap, const Answer &answer,
                     std::optional<BootstrapStep> stopAt = std::nullopt)
{
    QEventLoop loop;
    std::optional<BootstrapState> end;
    auto ends = [&](BootstrapStep step) {
        return step == BootstrapStep::Done || step == BootstrapStep::Error || step == stopAt;
    };
    bootstrap.setStateCallback([&](const BootstrapState &state) {
        const auto step = stepOf(state);
        if (ends(step)) {
            end = state;
            loop.quit();
        } else if (step != BootstrapStep::Loading) {
            answer(bootstrap, step);
        }
    });
    if (ends(bootstrap.step()))
        return bootstrap.state();
    answer(bootstrap, bootstrap.step());
    if (!end) {
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
        guard.start(30'000);
        loop.exec();
    }
    return end.value_or(BootstrapState(bootstrap::Error{QStringLiteral("no end")}));
}

// The answers of a first set-up on a fresh account.
void createEverything(SecureBootstrap &b, BootstrapStep step)
{
    switch (step) {
    case BootstrapStep::AskNewSecretStorage: b.newSecretStorage(); break;
    case BootstrapStep::AskWipeCrossSigning: b.wipeCrossSigning(true); break;
    case BootstrapStep::AskSetupCrossSigning: b.setupCrossSigning(); break;
    case BootstrapStep::AskWipeOnlineKeyBackup: b.wipeOnlineKeyBackup(true); break;
    case BootstrapStep::AskSetupOnlineKeyBackup: b.setupOnlineKeyBackup(); break;
    default: FAIL() << "unexpected " << stepName(step).toStdString();
    }
}

class BootstrapIntegrationTest : public ::testing::Test {
protected:
    struct Device {
        std::unique_ptr<MatrixClient> client;
        std::unique_ptr<FakeEncryption> encryption;
        AccountSecrets *secrets = nullptr;
        // Answers the server's password question (servers without MSC3967
        // ask it for the first cross-signing keys too).
        std::unique_ptr<QObject> passwordAnswers = std::make_unique<QObject>();
    };

    Device signIn(const QString &user, const QString &password, const QString &name)
    {
        MatrixClientConfig config;
        config.clientName = name;
        config.startSyncAfterLogin = false;
        std::shared_ptr<MatrixStore> store = MatrixStore::open(m_dir.filePath(name + ".db"), "key-" + name);
        Device device;
        device.client = std::make_unique<MatrixClient>(config, m_transport, quelt::Clock::system(), store);
        device.client->setHomeserver(HomeserverEnv::instance().baseUrl());
        QObject::connect(device.client.get(), &MatrixClient::uiaRequested, device.passwordAnswers.get(),
                         [user, password](UiaRequest *request) {
                             if (request->nextStages().value(0) != QStringLiteral("m.login.password"))
                                 return;
                             request->completeStage({{"type", "m.login.password"},
                                                     {"identifier", QJsonObject{{"type", "m.id.user"}, {"user", user}}},
                                                     {"password", password},
                                                     {"session", request->session()}});
                         });
        await(device.client->loginWithPassword(user.section(QLatin1Char(':'), 0, 0).mid(1), password, name));
        device.encryption = std::make_unique<FakeEncryption>(device.client->userId(), device.client->deviceId());
        const QJsonObject body{{QStringLiteral("device_keys"), device.encryption->deviceKeys()}};
        await(quelt::matrix::ClientInternals::http(*device.client).call(QByteArray("POST"), QByteArray("/_matrix/client/v3/keys/upload"), body));
        await(device.client->oneShotSync());
        device.secrets = &AccountSecrets::of(*device.client);
        device.secrets->setEncryption(device.encryption.get());
        return device;
    }

    QTemporaryDir m_dir;
    QtHttpTransport m_transport;
};

TEST_F(BootstrapIntegrationTest, SecondDeviceRecoversWithTheRecoveryKeyAndReadsHistoryFromTheBackup)
{
    const auto alice = HomeserverEnv::instance().registerUser(QStringLiteral("boot"));
    ASSERT_FALSE(alice.userId.isEmpty());
    Device first = signIn(alice.userId, alice.password, QStringLiteral("first"));
    const auto history = makeMegolmSample(QStringLiteral("!room:x"), first.encryption->curve25519Key(),
                                          QStringLiteral("an old message"));
    first.encryption->addRoomKey(history.key);

    QString recoveryKey;
    {
        SecureBootstrap bootstrap(*first.secrets);
        ASSERT_EQ(bootstrap.step(), BootstrapStep::AskNewSecretStorage);
        const auto end = drive(bootstrap, createEverything);
        ASSERT_EQ(stepOf(end), BootstrapStep::Done) << describe(end).toStdString();
        recoveryKey = bootstrap.recoveryKey();
    }
    ASSERT_TRUE(RecoveryKey::isWellFormed(recoveryKey));

    // Cross-signing is in place and signs the first device.
    CrossSigning &firstCs = first.secrets->crossSigning();
    const UserKeys keys = await(firstCs.queryKeys(alice.userId));
    EXPECT_EQ(firstCs.trustedMasterKey().value_or(QString()), UserKeys::publicKeyOf(keys.masterKey));
    EXPECT_TRUE(firstCs.verify(keys).devicesSigned.value(first.client->deviceId()));
    EXPECT_TRUE(first.encryption->trusts(first.client->deviceId(), first.encryption->ed25519Key()));
    EXPECT_FALSE(first.encryption->trusts(first.client->deviceId(), QStringLiteral("another key")));

    // The backup holds the session, and a key made later follows it.
    KeyBackup &firstBackup = first.secrets->keyBackup();
    const BackupVersion version = await(firstBackup.currentVersion());
    EXPECT_EQ(version.count, 1);
    EXPECT_EQ(version.algorithm, QStringLiteral("m.megolm_backup.v1.curve25519-aes-sha2"));
    // Its auth data is signed by the device and by the master key.
    const QString master = UserKeys::publicKeyOf(keys.masterKey);
    EXPECT_TRUE(e2ee::verifySignedJson(version.authData, alice.userId, "ed25519:" + master, master));
    EXPECT_TRUE(e2ee::verifySignedJson(version.authData, alice.userId, "ed25519:" + first.client->deviceId(),
                                       first.encryption->ed25519Key()));
    const auto later = makeMegolmSample(QStringLiteral("!room:x"), first.encryption->curve25519Key(),
                                        QStringLiteral("a later message"));
    QSignalSpy failures(&firstBackup, &KeyBackup::uploadFailed);
    QSignalSpy uploads(&firstBackup, &KeyBackup::keysUploaded);
    first.encryption->addRoomKey(later.key);
    EXPECT_TRUE(QTest::qWaitFor([&] { return uploads.count() + failures.count() > 0; }, 10'000));
    EXPECT_TRUE(await(firstBackup.sessionBackup(firstBackup.enabledVersion(), later.key.roomId, later.key.sessionId))
                    .has_value());
    EXPECT_EQ(failures.count(), 0);

    // A second device of the same user.
    Device second = signIn(alice.userId, alice.password, QStringLiteral("second"));
    SecureBootstrap unlock(*second.secrets);
    ASSERT_EQ(unlock.step(), BootstrapStep::AskWipeSecretStorage);
    auto unlocking = [](SecureBootstrap &b, BootstrapStep step) {
        switch (step) {
        case BootstrapStep::AskWipeSecretStorage: b.wipeSecretStorage(false); break;
        case BootstrapStep::AskUseExistingSecretStorage: b.useExistingSecretStorage(true); break;
        case BootstrapStep::AskWipeCrossSigning: b.wipeCrossSigning(false); break;
        case BootstrapStep::AskWipeOnlineKeyBackup: b.wipeOnlineKeyBackup(false); break;
        default: FAIL() << "unexpected " << stepName(step).toStdString();
        }
    };
    const auto opened = drive(unlock, unlocking, BootstrapStep::OpenExistingSecretStorage);
    ASSERT_EQ(stepOf(opened), BootstrapStep::OpenExistingSecretStorage) << describe(opened).toStdString();
    // A key with one character changed fails its check; the right one opens.
    QString wrong = recoveryKey;
    wrong[5] = wrong[5] == QLatin1Char('a') ? QLatin1Char('b') : QLatin1Char('a');
    bool wrongRefused = false;
    try {
        await(unlock.unlockSecretStorage(wrong));
    } catch (const SecretStorageException &e) {
        wrongRefused = e.kind() == SecretStorageException::Kind::InvalidKey;
    }
    EXPECT_THROW(unlock.openExistingSecretStorage(), BootstrapException) << "nothing unlocked yet";
    await(unlock.unlockSecretStorage(recoveryKey));
    const auto end = drive(unlock, [&](SecureBootstrap &b, BootstrapStep step) {
        if (step == BootstrapStep::OpenExistingSecretStorage)
            b.openExistingSecretStorage();
        else
            unlocking(b, step);
    });
    ASSERT_EQ(stepOf(end), BootstrapStep::Done) << describe(end).toStdString();
    EXPECT_TRUE(wrongRefused);
    EXPECT_TRUE(second.secrets->keyBackup().isEnabled());

    await(second.secrets->crossSigning().signOwnDevice());
    EXPECT_TRUE(second.encryption->trusts(second.client->deviceId(), second.encryption->ed25519Key()));

    const int restored = await(second.secrets->keyBackup().restoreAll());
    EXPECT_EQ(restored, 2);
    const auto imported = second.encryption->keys().value(history.key.sessionId);
    EXPECT_EQ(megolmDecrypt(imported.sessionData.value(QLatin1String("session_key")).toString(), history.ciphertext),
              QStringLiteral("an old message"));
    EXPECT_EQ(imported.sessionData, history.key.sessionData);

    // Signing out leaves nothing opened behind, in memory or in the store.
    await(second.client->logout());
    EXPECT_FALSE(second.secrets->storage().cachedSecret(SecretStorage::kBackupKey).has_value());
    EXPECT_FALSE(second.secrets->crossSigning().trustedMasterKey().has_value());
    EXPECT_FALSE(second.secrets->keyBackup().isEnabled());
}

TEST_F(BootstrapIntegrationTest, SecretsUnderAnUndescribedKeyAreBadAndLeadToANewKey)
{
    const auto user = HomeserverEnv::instance().registerUser(QStringLiteral("bad"));
    ASSERT_FALSE(user.userId.isEmpty());
    Device device = signIn(user.userId, user.password, QStringLiteral("bad"));
    SecretStorage &storage = device.secrets->storage();
    EXPECT_FALSE(storage.accountHoldsSecrets());
    const QJsonObject content{{"encrypted", QJsonObject{{"k", QJsonObject{{"iv", "a"}, {"ciphertext", "b"}, {"mac", "c"}}}}}};
    await(device.client->setAccountData(SecretStorage::kMasterKey, content));
    EXPECT_TRUE(storage.accountHoldsSecrets());
    EXPECT_EQ(storage.unusableSecrets(), QStringList{SecretStorage::kMasterKey});
    EXPECT_EQ(storage.otherKeyIds(), QStringList{QStringLiteral("k")});

    SecureBootstrap bootstrap(*device.secrets);
    ASSERT_EQ(bootstrap.step(), BootstrapStep::AskWipeSecretStorage);
    QStringList seen;
    const auto end = drive(bootstrap, [&](SecureBootstrap &b, BootstrapStep step) {
        seen.append(describe(b.state()));
        switch (step) {
        case BootstrapStep::AskWipeSecretStorage: b.wipeSecretStorage(false); break;
        case BootstrapStep::AskBadSecrets: b.ignoreBadSecrets(); break;
        case BootstrapStep::AskUnlockOldSecretStorage: b.unlockedOldSecretStorage(); break;
        default: createEverything(b, step);
        }
    });
    ASSERT_EQ(stepOf(end), BootstrapStep::Done) << describe(end).toStdString();
    ASSERT_GE(seen.size(), 4);
    EXPECT_EQ(seen[1], QStringLiteral("BootstrapState.askBadSecrets(names: [m.cross_signing.master])"));
    EXPECT_EQ(seen[2], QStringLiteral("BootstrapState.askUnlockOldSecretStorage(keyIds: [k])"));
    EXPECT_EQ(seen[3], QStringLiteral("BootstrapState.askNewSecretStorage()"));
    // The new key replaced the undescribed one for every secret.
    EXPECT_TRUE(storage.unusableSecrets().isEmpty());
    EXPECT_TRUE(storage.otherKeyIds().isEmpty());
}

// Another user's keys from /keys/query: their self-signing key and devices
// check against their master key; a changed signature fails; their master
// key carries no signature of ours.
TEST_F(BootstrapIntegrationTest, OtherUsersKeysAreCheckedAgainstTheirMasterKey)
{
    auto &env = HomeserverEnv::instance();
    const auto alice = env.registerUser(QStringLiteral("cs"));
    const auto bob = env.registerUser(QStringLiteral("cs"));
    ASSERT_FALSE(alice.userId.isEmpty());
    ASSERT_FALSE(bob.userId.isEmpty());
    Device a = signIn(alice.userId, alice.password, QStringLiteral("cs-a"));
    Device b = signIn(bob.userId, bob.password, QStringLiteral("cs-b"));
    for (Device *device : {&a, &b}) {
        SecureBootstrap bootstrap(*device->secrets);
        const auto end = drive(bootstrap, createEverything);
        ASSERT_EQ(stepOf(end), BootstrapStep::Done) << describe(end).toStdString();
    }

    CrossSigning &cs = a.secrets->crossSigning();
    await(cs.queryKeys(alice.userId));
    UserKeys bobKeys = await(cs.queryKeys(bob.userId));
    EXPECT_TRUE(bobKeys.userSigningKey.isEmpty()) << "another user's user-signing key stays private";
    UserTrust trust = cs.verify(bobKeys);
    EXPECT_TRUE(trust.selfSigningValid);
    EXPECT_TRUE(trust.devicesSigned.value(b.client->deviceId()));
    EXPECT_FALSE(trust.masterSignedByUs);

    // A self-signing key whose signature does not match its master key.
    QJsonObject forged = bobKeys.selfSigningKey;
    forged.insert(QStringLiteral("usage"), QJsonArray{QStringLiteral("self_signing"), QStringLiteral("extra")});
    bobKeys.selfSigningKey = forged;
    trust = cs.verify(bobKeys);
    EXPECT_FALSE(trust.selfSigningValid);
    EXPECT_FALSE(trust.devicesSigned.value(b.client->deviceId())) << "devices follow the self-signing key";
}

} // namespace
