/*
 * Drives the storage manager with coroutine stores held at a shared gate, then the biometry
 * service with a switchable platform over in-memory and temporary-folder storage. The manager test
 * starts an operation, checks the event log while the gate is closed, opens it and checks the
 * error. The biometry tests share a fixture whose stores already hold one password and one
 * unrelated entry. They change the platform's answers, publish a lifecycle state where a reaction
 * is expected, let queued events run, and then read both the service and the raw store.
 */
#include <Await.h>
#include <BiometryService.h>
#include <IEncryptedKeyValueStore.h>
#include <JsonContainer.h>
#include <StorageManagerService.h>
#include <storage/KestromStorageService.h>
#include <stores/GeneralStorageService.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quelt::kestrom {
namespace {

using quelt::test::await;

// A store whose operations wait for a go signal, so the test sees which
// ones have started before any finished.
struct GatedStore {
    // The test fills these four fields by position in a braced list, so their order matters.
    QString name;
    bool fails = false;
    QStringList *events = nullptr;
    ValueStream<bool> *gate = nullptr;

    // The text is taken by value because the coroutine still needs its own copy after it has been
    // suspended at the gate.
    QCoro::Task<void> run(QString what)
    {
        *events << what + QStringLiteral(" ") + name;
        co_await gate->waitFor([](bool open) { return open; }, std::chrono::seconds(5));
        // Thrown after the gate, so a failing store has logged its start but never logs a "done"
        // entry.
        if (fails)
            throw std::runtime_error("cannot read " + name.toStdString());
        *events << QStringLiteral("done ") + name;
    }
    QCoro::Task<void> init() { return run(QStringLiteral("init")); }
    QCoro::Task<void> clear() { return run(QStringLiteral("clear")); }
};

// Every store starts before any is awaited; one failing store keeps no
// other from finishing, and the manager fails afterwards naming it.
TEST(StorageManagerServiceTest, RunsAllStoresAtOnceAndFailsAfterAllFinished)
{
    QStringList events;
    ValueStream<bool> gate{false};
    // The stores keep plain pointers to the log and the gate, which are therefore declared first
    // and destroyed last.
    std::vector<GatedStore> stores{{QStringLiteral("general"), false, &events, &gate},
                                   {QStringLiteral("permissions"), true, &events, &gate},
                                   {QStringLiteral("nft"), false, &events, &gate}};
    std::vector<StorageManagerService::Store> managed;
    for (auto &store : stores)
        managed.push_back(StorageManagerService::of(store.name, store));
    StorageManagerService manager(managed);
    for (const bool clearing : {false, true}) {
        events.clear();
        // The first pass leaves the gate open. Without closing it again, the stores of the second
        // pass could run on and log "done" entries before the exact comparison below.
        gate.add(false);
        // The task is kept without awaiting it: each store runs up to its gate during this call,
        // so the log already holds all three starts, in the order the stores were registered.
        auto running = clearing ? manager.clear() : manager.init();
        const QString verb = clearing ? QStringLiteral("clear") : QStringLiteral("init");
        EXPECT_EQ(events, (QStringList{verb + " general", verb + " permissions", verb + " nft"}));
        gate.add(true);
        try {
            await(std::move(running));
            ADD_FAILURE() << "a failing store did not fail the manager";
        } catch (const StorageManagerError &error) {
            EXPECT_EQ(error.failedStores(), QStringList{QStringLiteral("permissions")});
            EXPECT_NE(std::string(error.what()).find("cannot read permissions"), std::string::npos);
        }
        // The failing store sits between these two, so both the one started before it and the one
        // started after it must have finished by the time the error arrives.
        EXPECT_TRUE(events.contains(QStringLiteral("done general")));
        EXPECT_TRUE(events.contains(QStringLiteral("done nft")));
    }
}

// Biometrics the platform reports, switchable by the test.
class FakeLocalAuthentication final : public ILocalAuthentication {
public:
    QCoro::Task<bool> canCheckBiometrics() override { co_return available; }
    QCoro::Task<bool> isDeviceSupported() override { co_return true; }
    QCoro::Task<QList<BiometricKind>> getAvailableBiometrics() override
    {
        // Follows the same flag as canCheckBiometrics, so the two answers cannot contradict each
        // other.
        co_return available ? QList<BiometricKind>{BiometricKind::fingerprint} : QList<BiometricKind>{};
    }
    QCoro::Task<bool> authenticate(QString) override
    {
        ++prompts;
        co_return passes;
    }
    bool available = true;
    bool passes = true;
    int prompts = 0;
};

// Members are built in declaration order: the folder before the containers that write to it, and
// each store before the service that refers to it. The constructor body runs after all of them, so
// it can already fill the stores.
class BiometryServiceTest : public ::testing::Test {
protected:
    BiometryServiceTest()
    {
        await(general.init());
        await(encrypted.set(SecureStorageService::kPasswordsDomain, QStringLiteral("aa11"), QStringLiteral("pw")));
        // An entry outside the passwords domain, there to show that forgetting passwords removes
        // nothing else.
        await(encrypted.set(SecureStorageService::kConnectionJsonDomain, QStringLiteral("k"), QStringLiteral("v")));
    }
    std::map<QString, QString> passwords() { return await(encrypted.getDomain(SecureStorageService::kPasswordsDomain)); }
    void settle()
    {
        // Handling one event may queue another, so several passes are made; none of them waits for
        // time to pass.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    QTemporaryDir folder;
    json::JsonContainerStore containers{folder.path()};
    GeneralStorageService general{containers};
    MemoryKeyValueStore encrypted;
    SecureStorageService secure{encrypted};
    ManualAppLifecycleService lifecycle;
    ValueStream<std::optional<walletcore::keystore::SeedList>> seeds{std::nullopt};
};

// This desktop has no biometrics: the switch turns off and every
// remembered password goes, other encrypted data stays.
TEST_F(BiometryServiceTest, WithoutBiometricsTheSwitchGoesOffAndPasswordsAreForgotten)
{
    general.setIsBiometryEnabled(true);
    BiometryService biometry(general, secure, lifecycle, seeds, std::make_shared<NoLocalAuthentication>());
    await(biometry.init());
    settle();
    EXPECT_FALSE(biometry.isAvailable());
    EXPECT_FALSE(biometry.isEnabled());
    EXPECT_TRUE(passwords().empty());
    EXPECT_EQ(await(encrypted.get(SecureStorageService::kConnectionJsonDomain, QStringLiteral("k"))), QStringLiteral("v"));
    EXPECT_TRUE(await(biometry.getAvailableBiometry()).isEmpty());
    // Nothing is remembered while biometrics are unavailable.
    await(biometry.setKeyPassword(QStringLiteral("pw2"), walletcore::PublicKey(QStringLiteral("bb22"))));
    EXPECT_TRUE(passwords().empty());
}

// A device that loses its enrolment: at the next lifecycle change the
// switch turns off and the passwords go; switching on again needs a passed
// check, and a cancelled one leaves it off.
TEST_F(BiometryServiceTest, LosingBiometricsAtALifecycleChangeAndSwitchingBackOn)
{
    auto platform = std::make_shared<FakeLocalAuthentication>();
    general.setIsBiometryEnabled(true);
    BiometryService biometry(general, secure, lifecycle, seeds, platform);
    await(biometry.init());
    settle();
    EXPECT_TRUE(biometry.isAvailable());
    EXPECT_TRUE(biometry.isEnabled());
    // No seed list has been published in this test, so the key is looked up as it stands and finds
    // the fixture's entry.
    EXPECT_EQ(await(biometry.getKeyPassword(QStringLiteral("unlock"), walletcore::PublicKey(QStringLiteral("aa11")))),
              QStringLiteral("pw"));
    // The platform check would still pass here; what is missing is a password for this key, and
    // that has its own exception.
    EXPECT_THROW(await(biometry.getKeyPassword(QStringLiteral("unlock"), walletcore::PublicKey(QStringLiteral("cc33")))),
                 BiometryPasswordNotStoredException);
    platform->passes = false;
    EXPECT_THROW(await(biometry.getKeyPassword(QStringLiteral("unlock"), walletcore::PublicKey(QStringLiteral("aa11")))),
                 BiometryNotAuthException);

    platform->available = false;
    lifecycle.publish(AppLifecycleState::resumed);
    // The reaction to the published state runs through the event loop, so the results are read
    // after it has settled.
    settle();
    EXPECT_FALSE(biometry.isAvailable());
    EXPECT_FALSE(biometry.isEnabled());
    EXPECT_TRUE(passwords().empty());

    platform->available = true;
    lifecycle.publish(AppLifecycleState::resumed);
    settle();
    platform->passes = false;
    await(biometry.setStatus(true, QStringLiteral("turn on")));
    // Also shows that biometrics coming back does not turn the switch on by itself.
    EXPECT_FALSE(biometry.isEnabled());
    platform->passes = true;
    await(biometry.setStatus(true, QStringLiteral("turn on")));
    EXPECT_TRUE(biometry.isEnabled());
}


// Passwords are kept under the seed's master key: one remembered for a
// derived key is found again through any other key of the same seed, and a
// key no seed holds stands for itself.
TEST_F(BiometryServiceTest, PasswordsAreKeptPerSeed)
{
    using walletcore::keystore::KeyStoreEntry;
    // Two digits and 62 zeros make 64 hex digits, the length of a 32-byte public key.
    const QString master = QStringLiteral("aa") + QString(62, QLatin1Char('0'));
    const QString derived = QStringLiteral("bb") + QString(62, QLatin1Char('0'));
    const QString other = QStringLiteral("cc") + QString(62, QLatin1Char('0'));
    // The first entry names itself as master, the second names the first. Looking up either must
    // therefore lead to the "aa" key.
    const std::vector<KeyStoreEntry> entries{
        {QString::fromLatin1(walletcore::keystore::signer_names::derived), QStringLiteral("Seed"), master, master, 0},
        {QString::fromLatin1(walletcore::keystore::signer_names::derived), QStringLiteral("Key 2"), derived, master, 1},
    };
    seeds.add(walletcore::keystore::SeedList::build(entries, std::vector<walletcore::keystore::AccountList>{}, {}));
    auto platform = std::make_shared<FakeLocalAuthentication>();
    BiometryService biometry(general, secure, lifecycle, seeds, platform);
    await(biometry.init());
    settle();
    general.setIsBiometryEnabled(true);

    await(biometry.setKeyPassword(QStringLiteral("seed password"), walletcore::PublicKey(derived)));
    // Reads the store directly: the password given for the "bb" key lies under the "aa" key, with
    // no second copy under "bb".
    EXPECT_EQ(passwords().count(master), 1u);
    EXPECT_EQ(passwords().count(derived), 0u);
    EXPECT_EQ(await(biometry.getKeyPassword(QStringLiteral("unlock"), walletcore::PublicKey(master))),
              QStringLiteral("seed password"));
    // Goes through the interface, whose overload takes the key as a plain string, and must reach
    // the same entry.
    EXPECT_EQ(await(static_cast<IBiometryService &>(biometry).getKeyPassword(QStringLiteral("unlock"), derived)),
              QStringLiteral("seed password"));
    // The "cc" key appears in neither entry, so it comes back unchanged.
    EXPECT_EQ(biometry.masterKeyOf(walletcore::PublicKey(other)), walletcore::PublicKey(other));
}

} // namespace
} // namespace quelt::kestrom
