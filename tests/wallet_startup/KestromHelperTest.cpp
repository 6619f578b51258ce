#include <Await.h>
#include <InMemorySecureStorage.h>
#include <IEncryptedKeyValueStore.h>
#include <JsonContainer.h>
#include <KestromHelper.h>
#include <KestromRepository.h>
#include <network/WalletApis.h>
#include <HttpTransport.h>
#include <WalletHttpClients.h>
#include <transfer/WalletFeeService.h>
#include <assets_service/BalanceService.h>
#include <assets_service/CurrenciesService.h>
#include <assets_service/TokenWalletsService.h>
#include <stores/GeneralStorageService.h>
#include <PasswordKdf.h>

#include "SntpFake.h"

#include "LoopbackNetwork.h"

#include <CurrencyRegistry.h>
#include <LogCapture.h>
#include <transport/Transport.h>
#include <abi/Messages.h>
#include <stores/BrowserStores.h>
#include <network/ConnectionsStorageService.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quelt::kestrom {
namespace {

using quelt::test::await;
using test::bundle;

class FixedNtpClient final : public INtpClient {
public:
    QCoro::Task<qint64> getNtpOffset() override { co_return 3000; }
};

QCoro::Task<void> nothing() { co_return; }
QCoro::Task<void> failing() { throw std::runtime_error("migration broke, password=hunter2"); }

// The wallet layer over a fresh locator and folder, with the network-bound
// steps (the presets fetch and the first transport) left out: this machine
// has no network but loopback.
class KestromHelperTest : public ::testing::Test {
protected:
    KestromHelperOptions options()
    {
        KestromHelperOptions o;
        o.locator = &locator;
        o.storageFolder = folder.path();
        o.secureStorage = std::make_shared<InMemorySecureStorage>();
        o.encryptedStore = encrypted;
        o.lifecycle = lifecycle;
        o.ntpClient = std::make_shared<FixedNtpClient>();
        o.keyStoreOptions.cost = crypto::PasswordKdf::minimum();
        o.resourcesRoot = bundle(folder.path());
        o.stepOverrides[QStringLiteral("fetchConnectionsList")] = [] { return nothing(); };
        o.stepOverrides[QStringLiteral("configureConnectionService")] = [] { return nothing(); };
        return o;
    }

    QTemporaryDir folder;
    DiContainer locator;
    std::shared_ptr<MemoryKeyValueStore> encrypted = std::make_shared<MemoryKeyValueStore>();
    std::shared_ptr<ManualAppLifecycleService> lifecycle = std::make_shared<ManualAppLifecycleService>();
};

TEST_F(KestromHelperTest, AllStepsSucceedAndTheServicesAreWiredOnce)
{
    auto o = options();
    auto http = std::make_shared<matrix::QtHttpTransport>();
    o.http = http;
    KestromHelper helper(std::move(o));
    await(helper.init());
    EXPECT_EQ(helper.stepLog().join(QLatin1Char('\n')),
              QStringLiteral("[KestromBridge.init] complete\n"
                             "[configureKestromDi] complete\n"
                             "[configureEncryptedStorage] complete\n"
                             "[fetchConnectionsList] complete\n"
                             "[migrateStorage] complete\n"
                             "[configureStorageServices] complete\n"
                             "[configureNtpService] complete\n"
                             "[configureKestrom] complete\n"
                             "[configureBiometry] complete\n"
                             "[configureConnectionService] complete\n"
                             "[configureFeatureServices] complete\n"
                             "[configureWalletFeeService] complete\n"
                             "injection complete"));
    // A second init on the same object runs nothing.
    await(helper.init());
    EXPECT_EQ(helper.stepLog().size(), 13);

    // The hub under its eight roles is one object.
    auto hub = locator.resolve<KestromRepository>();
    EXPECT_EQ(&helper.kestrom(), hub.get());
    EXPECT_EQ(static_cast<ITransportRepository *>(hub.get()), locator.resolve<ITransportRepository>().get());
    EXPECT_EQ(static_cast<ISeedKeyRepository *>(hub.get()), locator.resolve<ISeedKeyRepository>().get());
    EXPECT_EQ(static_cast<IAccountRepository *>(hub.get()), locator.resolve<IAccountRepository>().get());
    EXPECT_EQ(static_cast<ITonWalletRepository *>(hub.get()), locator.resolve<ITonWalletRepository>().get());
    EXPECT_EQ(static_cast<ITokenWalletRepository *>(hub.get()), locator.resolve<ITokenWalletRepository>().get());
    EXPECT_EQ(static_cast<IGenericContractRepository *>(hub.get()),
              locator.resolve<IGenericContractRepository>().get());
    EXPECT_EQ(static_cast<INftRepository *>(hub.get()), locator.resolve<INftRepository>().get());
    // The shared HTTP client was made (it keeps the transport) by the first
    // registration that needs it, and is one object.
    EXPECT_GT(http.use_count(), 1);
    EXPECT_EQ(locator.resolve<WalletHttpClient>().get(), locator.resolve<WalletHttpClient>().get());
    // Factories make a new client each time; singletons stay one.
    EXPECT_NE(locator.resolve<PresetsApi>().get(), locator.resolve<PresetsApi>().get());
    EXPECT_EQ(locator.resolve<GeneralStorageService>().get(), locator.resolve<GeneralStorageService>().get());
    // The containers are found by type and name.
    auto containers = locator.resolve<json::JsonContainerStore>();
    EXPECT_EQ(locator.resolveNamed<json::JsonContainer>("connections").get(), &containers->open(QStringLiteral("connections")));
    EXPECT_FALSE(locator.isRegisteredNamed<json::JsonContainer>("default"));

    // After start-up, wallets and token wallets are subscribed 15 at a time,
    // and the measured clock offset reached the hub.
    EXPECT_EQ(hub->tonWallets().walletsBatchSize, 15);
    EXPECT_EQ(hub->tokenWallets().tokenWalletsBatchSize, 15);
    EXPECT_EQ(hub->ntpTime().offset(), std::chrono::milliseconds(3000));
    EXPECT_EQ(helper.storageManagerService().storeNames().size(), 15);
    EXPECT_EQ(&helper.walletFeeService(), locator.resolve<WalletFeeService>().get());
    EXPECT_EQ(&helper.currenciesService(), locator.resolve<CurrenciesService>().get());
    EXPECT_EQ(&helper.balanceService(), locator.resolve<BalanceService>().get());
    EXPECT_TRUE(locator.resolve<TokenWalletsService>()->tokenRootAbi().has_value());

    // A listener that joins late reads the latest lifecycle state first.
    lifecycle->publish(AppLifecycleState::inactive);
    lifecycle->publish(AppLifecycleState::resumed);
    EXPECT_EQ(helper.appLifecycleService().stateStream().value(), AppLifecycleState::resumed);

    helper.dispose();
}

// A failing step leaves one line with its error (secrets scrubbed) and the
// next steps still run; init still completes.
TEST_F(KestromHelperTest, AFailingStepIsLoggedAndTheNextStepsRun)
{
    auto o = options();
    o.stepOverrides[QStringLiteral("migrateStorage")] = [] { return failing(); };
    KestromHelper helper(std::move(o));
    await(helper.init());
    ASSERT_EQ(helper.stepLog().size(), 13);
    const QString line = helper.stepLog().at(4);
    EXPECT_TRUE(line.startsWith(QStringLiteral("[migrateStorage] migration broke, password="))) << line.toStdString();
    EXPECT_FALSE(line.contains(QStringLiteral("hunter2"))) << line.toStdString();
    EXPECT_TRUE(line.endsWith(QStringLiteral(", std::runtime_error"))) << line.toStdString();
    EXPECT_EQ(helper.stepLog().at(5), QStringLiteral("[configureStorageServices] complete"));
    EXPECT_EQ(helper.stepLog().last(), QStringLiteral("injection complete"));
}

// A second facade in the same process (after a failed start) reuses the
// registrations instead of failing its step 2, and works on the same objects.
TEST_F(KestromHelperTest, ASecondFacadeReusesTheRegistrations)
{
    KestromHelper first(options());
    await(first.init());
    const std::size_t registered = locator.size();
    KestromHelper second(options());
    await(second.init());
    EXPECT_EQ(second.stepLog().at(1), QStringLiteral("[configureKestromDi] complete"));
    EXPECT_EQ(second.stepLog().last(), QStringLiteral("injection complete"));
    EXPECT_EQ(locator.size(), registered);
    EXPECT_EQ(&first.kestrom(), &second.kestrom());
    EXPECT_EQ(&first.storageManagerService(), &second.storageManagerService());
}

// Without the registrations the final phase fails with the missing type
// named, and the step log has no final line.
TEST_F(KestromHelperTest, AMissingTypeFailsTheFinalPhase)
{
    auto o = options();
    o.stepOverrides[QStringLiteral("configureKestromDi")] = [] { return nothing(); };
    KestromHelper helper(std::move(o));
    EXPECT_THROW(await(helper.init()), NotRegisteredError);
    EXPECT_EQ(helper.stepLog().size(), 12);
    EXPECT_FALSE(helper.stepLog().contains(QStringLiteral("injection complete")));
    EXPECT_THROW(helper.kestrom(), std::logic_error);
    helper.dispose(); // nothing to release
}


// An encrypted store whose every operation fails.
class BrokenKeyValueStore final : public IEncryptedKeyValueStore {
public:
    QCoro::Task<std::optional<QString>> get(QString, QString) override { throw std::runtime_error("store broken"); }
    QCoro::Task<void> set(QString, QString, QString) override { throw std::runtime_error("store broken"); }
    QCoro::Task<void> remove(QString, QString) override { throw std::runtime_error("store broken"); }
    QCoro::Task<std::map<QString, QString>> getDomain(QString) override { throw std::runtime_error("store broken"); }
    QCoro::Task<void> clearDomain(QString) override { throw std::runtime_error("store broken"); }
    QCoro::Task<void> clearAll() override { throw std::runtime_error("store broken"); }
};

// The hub's set-up failing is a warning inside its step, which completes;
// the steps that need what the set-up makes fail in turn (the stores on the
// encrypted store, the fee service over the hub's wallet roles), and so does
// the final phase, which leaves the wallet layer off.
TEST_F(KestromHelperTest, AFailingHubSetUpIsAWarningAndTheStepCompletes)
{
    quelt::test::LogCapture log;
    auto o = options();
    o.encryptedStore = std::make_shared<BrokenKeyValueStore>();
    KestromHelper helper(std::move(o));
    EXPECT_THROW(await(helper.init()), std::logic_error);
    ASSERT_EQ(helper.stepLog().size(), 12);
    EXPECT_EQ(helper.stepLog().at(7), QStringLiteral("[configureKestrom] complete"));
    EXPECT_TRUE(helper.stepLog().at(5).startsWith(QStringLiteral("[configureStorageServices] loading failed: ")))
        << helper.stepLog().at(5).toStdString();
    EXPECT_TRUE(helper.stepLog().at(11).startsWith(QStringLiteral("[configureWalletFeeService] ")))
        << helper.stepLog().at(11).toStdString();
    bool warned = false;
    for (const QString &line : log.texts())
        warned = warned || line.contains(QStringLiteral("[configureKestrom] error"));
    EXPECT_TRUE(warned);
    // The references before the first service over the hub's wallet roles
    // (the fiat balances) were taken, the later ones not.
    EXPECT_NO_THROW(helper.assetsService());
    EXPECT_THROW(helper.balanceService(), std::logic_error);
    EXPECT_THROW(helper.currentKeyService(), std::logic_error);
}

// An unreadable permissions entry keeps no store from loading; signing out
// empties every managed store but keeps the record of tokens already
// switched on automatically.
TEST_F(KestromHelperTest, StoresLoadPastABadEntryAndClearingKeepsTheAutoEnabledTokens)
{
    {
        QFile permissions(folder.filePath(QStringLiteral("browser_permissions.gs")));
        ASSERT_TRUE(permissions.open(QIODevice::WriteOnly));
        permissions.write(R"({"https://broken.example": 5, "https://dapp.example": {"basic": true}})");
    }
    KestromHelper helper(options());
    await(helper.init());
    EXPECT_EQ(helper.stepLog().at(5), QStringLiteral("[configureStorageServices] complete"));
    auto permissions = locator.resolve<BrowserPermissionsStorageService>();
    EXPECT_EQ(permissions->permissions().keys(), QStringList{QStringLiteral("https://dapp.example")});

    auto general = locator.resolve<GeneralStorageService>();
    const walletcore::Address account(QStringLiteral("0:") + QString(64, QLatin1Char('1')));
    general->updateDefaultActiveAssets(account, {QStringLiteral("0:") + QString(64, QLatin1Char('2'))});
    general->setIsBiometryEnabled(false);
    auto tabs = locator.resolve<BrowserTabsStorageService>();
    await(tabs->addBrowserTab(BrowserTab{QStringLiteral("t1"), QStringLiteral("https://dapp.example"), std::nullopt, 1}));
    auto containers = locator.resolve<json::JsonContainerStore>();
    containers->open(QStringLiteral("browser_bookmarks")).write(QStringLiteral("b"), QJsonValue(1));
    containers->open(QStringLiteral("connections")).write(QStringLiteral("c"), QJsonValue(1));

    await(helper.storageManagerService().clear());
    EXPECT_TRUE(permissions->permissions().isEmpty());
    EXPECT_TRUE(tabs->browserTabs().isEmpty());
    EXPECT_TRUE(containers->open(QStringLiteral("browser_bookmarks")).keys().isEmpty());
    EXPECT_FALSE(containers->open(QStringLiteral("connections")).keys().contains(QStringLiteral("c")));
    EXPECT_EQ(general->getDefaultActiveAssets(account).size(), 1);
}


// Against a time server 3 s ahead, the clock service's time is corrected by
// 3 s and the wallet core's message clock gets 3000 ms through the hub.
TEST_F(KestromHelperTest, TheNetworkClockOffsetReachesTheWalletCore)
{
    test::SntpFake server;
    server.skewMs = 3000;
    auto o = options();
    o.ntpClient = std::make_shared<SntpClient>(server.server(std::chrono::milliseconds(1000)));
    KestromHelper helper(std::move(o));
    await(helper.init());
    auto ntp = locator.resolve<NtpService>();
    const auto settled = await(ntp->offsetStream().waitFor([](const auto &offset) { return offset.count() != 0; },
                                                           std::chrono::seconds(5)));
    ASSERT_TRUE(settled);
    EXPECT_NEAR(double(settled->count()), 3000.0, 50.0);
    EXPECT_NEAR(double(QDateTime::currentDateTimeUtc().msecsTo(ntp->now())), 3000.0, 50.0);
    EXPECT_EQ(helper.kestrom().ntpTime().offset(), *settled);
    EXPECT_EQ(walletcore::abi::MessageClock::shared().offsetMs(), settled->count());
}


// A network's native coin enters the currency registry once its transport
// is published, so the coin's amounts read and show with its decimals.
TEST_F(KestromHelperTest, TheNativeCoinOfTheCurrentNetworkIsRegistered)
{
    KestromHelper helper(options());
    await(helper.init());
    quelt::test::LoopbackNetwork network{Clock::system()};
    walletcore::transport::JrpcNetworkSettings settings;
    settings.endpoint = QStringLiteral("http://127.0.0.1/jrpc");
    auto transport = std::shared_ptr<walletcore::transport::JrpcTransport>(
        await(walletcore::transport::JrpcTransport::create(
            walletcore::transport::JrpcConnection::create(network.client(), "mainnet", "Main", settings),
            walletcore::abi::MessageClock::shared())));
    TransportStrategy strategy;
    strategy.transport = transport;
    strategy.nativeTokenTicker = QStringLiteral("STARTUPCOIN");
    strategy.nativeTokenDecimals = 7;
    EXPECT_FALSE(CurrencyRegistry::instance().find(QStringLiteral("STARTUPCOIN")));
    await(helper.kestrom().transports().updateTransport(strategy));
    const auto coin = CurrencyRegistry::instance().find(QStringLiteral("STARTUPCOIN"));
    ASSERT_TRUE(coin);
    EXPECT_EQ(coin->decimalDigits, 7);
}

} // namespace
} // namespace quelt::kestrom
