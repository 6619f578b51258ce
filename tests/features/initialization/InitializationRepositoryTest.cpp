// The start-up steps over a real accounts manager: accounts on the test
// homeserver, databases in a temporary directory, an in-memory secure store.

#include "AccountsFixture.h"
#include "AppLifecycleManager.h"
#include "AppSettingsRepository.h"
#include "AuthManager.h"
#include "ChatSendingManager.h"
#include "DraftMessageRepository.h"
#include "IBlockedUsersManager.h"
#include "IMediaManager.h"
#include "IMediaPicker.h"
#include "IMediaStorage.h"
#include "ISafeFileOpener.h"
#include "ISecureBootstrapLocalStorage.h"
#include "RecentServersManager.h"
#include "Await.h"
#include "ICheckEverRepository.h"
#include "InfoProvider.h"
#include "InitializationRepository.h"
#include "SignalAwaiter.h"
#include "UuidGenerator.h"

#include <QFile>

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::test;

namespace {

// Stand-ins for the wallet layer's services.
struct WalletHub {};
struct WalletAccounts {};

// The window's pickers, as a camera that has just written a photo.
class CameraPicker final : public IMediaPicker {
public:
    QCoro::Task<QStringList> pickImages(bool) override { co_return QStringList(); }
    QCoro::Task<QStringList> pickFiles(bool) override { co_return QStringList(); }
    QCoro::Task<std::optional<QString>> capturePhoto() override { co_return captured; }
    std::optional<QString> captured;
};

class Gate : public QObject {
    Q_OBJECT
signals:
    void opened();
};

class InitializationRepositoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        matrix = env.makeMatrix();
        InitializationRepository::Options options;
        options.preferences = std::make_shared<QSettings>(dir.filePath("prefs.ini"), QSettings::IniFormat);
        options.secureStorage = env.storage;
        options.transport = env.transport;
        options.mediaCacheDirectory = dir.filePath("media");
        options.mediaPicker = picker;
        options.photosDirectory = dir.filePath("photos");
        options.web3Start = [this](DiContainer &) { return startWeb3(this); };
        repository = std::make_unique<InitializationRepository>(container, *matrix, std::move(options));
    }

    // The wallet start as a coroutine over its fixture, given as a parameter:
    // the repository's copy of the closure may go before the start finishes.
    static QCoro::Task<std::vector<Registration>> startWeb3(InitializationRepositoryTest *self)
    {
        ++self->web3Starts;
        if (self->holdStart)
            co_await SignalAwaiter(&self->gate, &Gate::opened, std::chrono::milliseconds(-1));
        if (self->nextStart == Start::throws)
            throw std::runtime_error("wallet storage unavailable");
        std::vector<Registration> made{
            Registration::singleton<WalletHub>(QStringLiteral("WalletHub"), std::make_shared<WalletHub>()),
            Registration::singleton<WalletAccounts>(QStringLiteral("WalletAccounts"), std::make_shared<WalletAccounts>())};
        if (self->nextStart == Start::clashes)
            made.push_back(Registration::singleton<AuthManager>(QStringLiteral("AuthManager"), nullptr));
        co_return made;
    }

    void startUp()
    {
        await(repository->initMatrix());
        await(repository->initCoreDi());
    }

    enum class Start { succeeds, throws, clashes };

    QTemporaryDir dir;
    std::shared_ptr<CameraPicker> picker = std::make_shared<CameraPicker>();
    AccountsEnvironment env;
    std::unique_ptr<Matrix> matrix;
    DiContainer container;
    std::unique_ptr<InitializationRepository> repository;
    int web3Starts = 0;
    Start nextStart = Start::succeeds;
    bool holdStart = false;
    Gate gate;
};

TEST_F(InitializationRepositoryTest, CoreServicesAreRegisteredInOrderAndResolvable)
{
    container.registerSingleton<WalletHub>(std::make_shared<WalletHub>());
    // A new repository starts from an empty locator.
    SetUp();
    EXPECT_FALSE(container.isRegistered<WalletHub>());

    startUp();
    EXPECT_EQ(repository->registrationLog(),
              QStringList({"ICheckEverRepository", "QSettings", "IAppSettingsRepository", "ISecureStorage",
                           "AuthManager", "UuidGenerator", "IMediaStorage", "ISafeFileOpener", "IUrlOpener", "AppLifecycleManager",
                           "IMediaManager", "ChatSendingManager", "IBlockedUsersManager", "ISecureBootstrapLocalStorage", "InfoProvider",
                           "RecentServersManager"}));
    EXPECT_NE(container.resolveOrNull<ICheckEverRepository>(), nullptr);
    EXPECT_NE(container.resolveOrNull<IAppSettingsRepository>(), nullptr);
    EXPECT_EQ(container.resolveOrNull<ISecureStorage>(), env.storage);
    EXPECT_NE(container.resolveOrNull<AppLifecycleManager>(), nullptr);
    EXPECT_NE(container.resolveOrNull<IMediaStorage>(), nullptr);
    EXPECT_NE(container.resolveOrNull<ISafeFileOpener>(), nullptr);
    EXPECT_NE(container.resolveOrNull<UuidGenerator>(), nullptr);
    EXPECT_NE(container.resolveOrNull<IMediaManager>(), nullptr);
    EXPECT_NE(container.resolveOrNull<ChatSendingManager>(), nullptr);
    EXPECT_NE(container.resolveOrNull<ISecureBootstrapLocalStorage>(), nullptr);
    EXPECT_NE(container.resolveOrNull<IBlockedUsersManager>(), nullptr);
    EXPECT_NE(container.resolveOrNull<RecentServersManager>(), nullptr);
    ASSERT_NE(container.resolveOrNull<InfoProvider>(), nullptr);
    EXPECT_TRUE(container.resolve<InfoProvider>()->packageInfo().has_value());
    EXPECT_EQ(container.resolve<AuthManager>()->userState(), AuthorizedStatus::unauthorized);
}

TEST_F(InitializationRepositoryTest, SigningOutRemovesThatAccountsDraftsOnly)
{
    startUp();
    {
        DraftMessageRepository ann(QStringLiteral("@ann:hs.example"), env.storage);
        DraftMessageRepository bob(QStringLiteral("@bob:hs.example"), env.storage);
        await(ann.setMessage(QStringLiteral("!r:hs.example"), QStringLiteral("ann's")));
        await(bob.setMessage(QStringLiteral("!r:hs.example"), QStringLiteral("bob's")));
    }
    emit container.resolve<AuthManager>()->accountSignedOut(QStringLiteral("@ann:hs.example"));
    const QString annKey = DraftMessageRepository::prefixFor(QStringLiteral("@ann:hs.example")) + "_room_!r:hs.example";
    const QString bobKey = DraftMessageRepository::prefixFor(QStringLiteral("@bob:hs.example")) + "_room_!r:hs.example";
    // The in-memory store answers at once.
    EXPECT_FALSE(env.storage->entries().contains(annKey));
    EXPECT_EQ(env.storage->entries().value(bobKey), QStringLiteral("bob's"));
}

TEST_F(InitializationRepositoryTest, TheRegisteredMediaManagerPicksThroughTheGivenPicker)
{
    startUp();
    auto media = container.resolve<IMediaManager>();
    EXPECT_FALSE(await(media->pickImage(PhotoPickingOptions::fromCamera)).has_value()) << "nothing captured";

    QFile shot(dir.filePath("capture.jpg"));
    ASSERT_TRUE(shot.open(QIODevice::WriteOnly));
    shot.write("jpeg");
    shot.close();
    picker->captured = shot.fileName();
    const auto photo = await(media->pickImage(PhotoPickingOptions::fromCamera));
    ASSERT_TRUE(photo.has_value());
    EXPECT_EQ(QFileInfo(photo->path).absolutePath(), QFileInfo(dir.filePath("photos")).absoluteFilePath());
    EXPECT_EQ(photo->bytes, QByteArray("jpeg"));
    EXPECT_FALSE(shot.exists());
}

TEST_F(InitializationRepositoryTest, TheRecoveryKeyStoreKeepsTheActiveAccountsKeyInTheRegisteredStore)
{
    const auto user = AccountsEnvironment::newUser(QStringLiteral("recovery"));
    env.seedSession(QStringLiteral("default_client"), user);
    matrix.reset();
    SetUp();
    startUp();
    auto recovery = container.resolve<ISecureBootstrapLocalStorage>();
    const QString key = QStringLiteral("EsTc 1234 5678");
    await(recovery->storeRecoveryKey(key));
    EXPECT_EQ(await(env.storage->read(QStringLiteral("ssss_recovery_key_") + user.userId)), key);
    EXPECT_EQ(await(recovery->recoveryKey()), key);
}

TEST_F(InitializationRepositoryTest, NoWalletStartWithoutAccountOrWithoutTheExtension)
{
    startUp();
    await(repository->initWeb3IfNeeded());
    EXPECT_EQ(web3Starts, 0) << "no signed-in account";

    // A signed-in account on a homeserver without the blockchain extension.
    env.seedSession(QStringLiteral("default_client"), AccountsEnvironment::newUser(QStringLiteral("init")));
    container.clear();
    matrix.reset();
    SetUp();
    startUp();
    EXPECT_EQ(container.resolve<AuthManager>()->userState(), AuthorizedStatus::authorized);
    await(repository->initWeb3IfNeeded());
    EXPECT_EQ(web3Starts, 0);
    EXPECT_FALSE(repository->isWeb3Initialized());
    EXPECT_FALSE(container.isRegistered<WalletHub>());
}

TEST_F(InitializationRepositoryTest, AFailedWalletStartLeavesNothingBehindAndALaterOneSucceeds)
{
    startUp();
    auto auth = container.resolve<AuthManager>();
    for (Start failure : {Start::throws, Start::clashes}) {
        nextStart = failure;
        await(repository->initWeb3Di());
        EXPECT_FALSE(repository->isWeb3Initialized());
        EXPECT_FALSE(repository->isWeb3Initializing());
        EXPECT_FALSE(auth->web3Ready());
        EXPECT_FALSE(container.isRegistered<WalletHub>());
        EXPECT_FALSE(container.isRegistered<WalletAccounts>());
    }

    nextStart = Start::succeeds;
    await(repository->initWeb3Di());
    EXPECT_TRUE(repository->isWeb3Initialized());
    EXPECT_TRUE(auth->web3Ready());
    EXPECT_TRUE(container.isRegistered<WalletHub>());
    EXPECT_TRUE(container.isRegistered<WalletAccounts>());
    EXPECT_EQ(repository->registrationLog().mid(repository->registrationLog().size() - 2),
              QStringList({"WalletHub", "WalletAccounts"}));

    // Started once per process.
    await(repository->initWeb3Di());
    EXPECT_EQ(web3Starts, 3);
}

TEST_F(InitializationRepositoryTest, OverlappingWalletStartsRunOnce)
{
    startUp();
    holdStart = true;
    auto first = repository->initWeb3Di();
    EXPECT_TRUE(repository->isWeb3Initializing());
    await(repository->initWeb3Di());
    EXPECT_EQ(web3Starts, 1);
    emit gate.opened();
    await(std::move(first));
    EXPECT_TRUE(repository->isWeb3Initialized());
    EXPECT_EQ(web3Starts, 1);
}

} // namespace

#include "InitializationRepositoryTest.moc"
