#include <Await.h>
#include <IEncryptedKeyValueStore.h>
#include <IKestromHelper.h>
#include <INftCollectionReader.h>
#include <ISecureBootstrapRemoteStorage.h>
#include <ISynapseEverRepository.h>
#include <ISynapseStorageRepository.h>
#include <EverHoldings.h>
#include <InMemorySecureStorage.h>
#include <KestromLifecycle.h>
#include <Matrix.h>
#include <PasswordKdf.h>
#include <WalletLayerStart.h>
#include <AppStartup.h>
#include <browser/SitePermissions.h>
#include <WalletSendRepositories.h>
#include <WalletSendEverPages.h>
#include <WalletSignOutSteps.h>
#include <assets_service/TokenWalletsService.h>
#include <current/AccountProvider.h>
#include "IWalletCurrentAccount.h"
#include <nft/NftProvider.h>
#include <stores/BrowserStores.h>

#include <HttpTransport.h>
#include <WalletCoreError.h>

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quelt {
namespace {

using quelt::test::await;

class FixedNtpClient final : public kestrom::INtpClient {
public:
    QCoro::Task<qint64> getNtpOffset() override { co_return 0; }
};

QCoro::Task<void> nothing() { co_return; }

// The application's wallet step: the facade starts, and what it hands back
// is made in the application's container at once; the lifecycle disposes
// the hub when the application is detached, and signing out empties the
// wallet's stores.
TEST(WalletLayerStartTest, RegistersTheWalletServicesAndTearsThemDown)
{
    QTemporaryDir folder;
    DiContainer walletLocator;
    kestrom::KestromHelperOptions o;
    o.locator = &walletLocator;
    o.storageFolder = folder.path();
    o.secureStorage = std::make_shared<InMemorySecureStorage>();
    o.encryptedStore = std::make_shared<kestrom::MemoryKeyValueStore>();
    o.lifecycle = std::make_shared<kestrom::ManualAppLifecycleService>();
    o.ntpClient = std::make_shared<FixedNtpClient>();
    o.keyStoreOptions.cost = crypto::PasswordKdf::minimum();
    // The bundle's own assets (the token ABIs): as in the application.
    o.stepOverrides[QStringLiteral("fetchConnectionsList")] = [] { return nothing(); };
    o.stepOverrides[QStringLiteral("configureConnectionService")] = [] { return nothing(); };
    auto start = walletLayerStart(std::move(o), Matrix::instance(), std::make_shared<matrix::QtHttpTransport>());

    DiContainer app;
    const auto registrations = await(start(app));
    for (const Registration &registration : registrations) {
        ASSERT_FALSE(registration.taken(app)) << registration.name.toStdString();
        registration.apply(app);
    }
    EXPECT_TRUE(app.isRegistered<IKestromHelper>());
    EXPECT_TRUE(app.isRegistered<kestrom::AccountProvider>());
    EXPECT_TRUE(app.isRegistered<kestrom::NftProvider>());
    // No seed yet: the chats are told the wallet has no account.
    ASSERT_TRUE(app.isRegistered<IWalletCurrentAccount>());
    EXPECT_FALSE(app.resolve<IWalletCurrentAccount>()->hasCurrentAccount());
    EXPECT_TRUE(app.isRegistered<INftCollectionReader>());
    EXPECT_TRUE(app.isRegistered<ISynapseEverRepository>());
    EXPECT_TRUE(app.isRegistered<ISynapseStorageRepository>());
    EXPECT_TRUE(app.isRegistered<ISecureBootstrapRemoteStorage>());
    // The wallet home's view of the Everscale/Venom account: nothing to show
    // before there is an account.
    ASSERT_TRUE(app.isRegistered<IEverHoldingsSource>());
    EXPECT_FALSE(app.resolve<IEverHoldingsSource>()->holdings().has_value());
    EXPECT_TRUE(app.isRegistered<IEverTokenSwitches>());
    // The send popups' repositories; a wallet kind without shipped code is
    // refused before any form is made for it.
    EXPECT_TRUE(app.isRegistered<walletsend::IWalletSendExternalRepository>());
    ASSERT_TRUE(app.isRegistered<walletsend::WalletSendRepositories>());
    {
        walletcore::keystore::KeyAccount account;
        account.account.tonWallet.address = walletcore::Address(QStringLiteral("0:") + QString(64, u'1'));
        account.account.tonWallet.contract = walletcore::walletTypeOf(walletcore::WalletTypeMember::walletV3);
        const QString destination = QStringLiteral("0:") + QString(64, u'2');
        const auto send = app.resolve<walletsend::WalletSendRepositories>();
        EXPECT_THROW(send->make(account, destination), walletcore::NotSupported);
        account.account.tonWallet.contract = walletcore::walletTypeOf(walletcore::WalletTypeMember::everWallet);
        EXPECT_EQ(send->make(account, destination)->destination().toRaw(), destination);
    }
    // The send popups of Everscale/Venom accounts are made over the started layer.
    ASSERT_TRUE(app.isRegistered<walletsend::WalletSendEverPages>());
    walletcore::keystore::KeyAccount sender;
    sender.account.tonWallet.address = walletcore::Address(QStringLiteral("0:") + QString(64, QLatin1Char('5')));
    sender.account.tonWallet.contract = walletcore::walletTypeOf(walletcore::WalletTypeMember::everWallet);
    const auto sendPage = app.resolve<walletsend::WalletSendEverPages>()->make(
        {sender, QStringLiteral("0:") + QString(64, QLatin1Char('6')), QStringLiteral("Alice"),
         QStringLiteral("@alice:example.org"), true});
    ASSERT_TRUE(sendPage);
    EXPECT_EQ(sendPage->screen(), QStringLiteral("init"));
    EXPECT_EQ(sendPage->title(), QStringLiteral("Alice"));
    EXPECT_EQ(app.resolve<kestrom::KestromRepository>().get(), walletLocator.resolve<kestrom::KestromRepository>().get());
    EXPECT_TRUE(walletLocator.resolve<kestrom::TokenWalletsService>()->tokenRootAbi().has_value());

    // Sites lose what they may do for an account through the helper (as the
    // reload scope asks it), and removed accounts are followed from the start.
    {
        const QString bound = QStringLiteral("0:") + QString(64, QLatin1Char('7'));
        const kestrom::AccountInteraction account{walletcore::Address(bound), walletcore::PublicKey(QStringLiteral("ab")),
                                                  kestrom::WalletContractType::everWallet};
        auto grants = walletLocator.resolve<kestrom::BrowserPermissionsStorageService>();
        await(grants->setPermissions(QStringLiteral("https://a.ever"), kestrom::Permissions{true, account}));
        // No wallet account yet: entering the reload scope leaves the grant.
        AppStartup::dropCurrentAccountSiteGrants(app);
        EXPECT_EQ(grants->permissions().value(QStringLiteral("https://a.ever")), (kestrom::Permissions{true, account}));
        app.resolve<IKestromHelper>()->deletePermissionsForAccount(bound);
        EXPECT_EQ(grants->permissions().value(QStringLiteral("https://a.ever")), (kestrom::Permissions{true, std::nullopt}));
        EXPECT_TRUE(walletLocator.resolve<kestrom::PermissionsService>()->isListening());
    }

    // Signing out of the last account: every wallet store is emptied.
    auto tabs = walletLocator.resolve<kestrom::BrowserTabsStorageService>();
    await(tabs->addBrowserTab(kestrom::BrowserTab{QStringLiteral("t"), QStringLiteral("https://a.example"), std::nullopt, 0}));
    auto steps = app.resolve<WalletSignOutSteps>();
    ASSERT_TRUE(steps->clearAll);
    const QStringList left = await(steps->clearAll());
    EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(tabs->browserTabs().isEmpty());

    // The application going away disposes the hub once.
    auto hub = walletLocator.resolve<kestrom::KestromRepository>();
    EXPECT_FALSE(hub->hasAnySeeds().isClosed());
    KestromLifecycle lifecycle(app.resolve<IKestromHelper>());
    lifecycle.didChangeAppLifecycleState(AppLifecycleState::resumed);
    EXPECT_FALSE(hub->hasAnySeeds().isClosed());
    lifecycle.didChangeAppLifecycleState(AppLifecycleState::detached);
    EXPECT_TRUE(hub->hasAnySeeds().isClosed());
}

// The wallet's server addresses and time server are settings.
TEST(WalletLayerStartTest, SettingsComeFromThePreferences)
{
    QTemporaryDir folder;
    QSettings preferences(folder.filePath(QStringLiteral("p.ini")), QSettings::IniFormat);
    EXPECT_EQ(walletOptionsFromPreferences(preferences).ntpServer.host, QStringLiteral("pool.ntp.org"));
    EXPECT_EQ(walletOptionsFromPreferences(preferences).ntpServer.port, 123);
    // The fee recipients have no value of their own.
    EXPECT_TRUE(walletOptionsFromPreferences(preferences).feeRecipients.venom.isEmpty());
    EXPECT_TRUE(walletOptionsFromPreferences(preferences).feeRecipients.other.isEmpty());
    const QString recipient = QStringLiteral("0:") + QString(64, QLatin1Char('c'));
    preferences.setValue(QStringLiteral("wallet/fee_recipient_other"), recipient);
    preferences.setValue(QStringLiteral("wallet/ntp_host"), QStringLiteral("time.example"));
    preferences.setValue(QStringLiteral("wallet/ntp_port"), 1123);
    preferences.setValue(QStringLiteral("wallet/presets_base_url"), QStringLiteral("https://presets.example/x"));
    preferences.setValue(QStringLiteral("wallet/tonconnect_bridge_url"), QStringLiteral("https://bridge.example/bridge"));
    preferences.setValue(QStringLiteral("wallet/universal_link_host"), QStringLiteral("links.example"));
    const auto options = walletOptionsFromPreferences(preferences);
    EXPECT_EQ(options.tonConnectBridge.endpoint, QStringLiteral("https://bridge.example/bridge"));
    EXPECT_EQ(options.appLinks.universalLinkHost, QStringLiteral("links.example"));
    EXPECT_EQ(options.ntpServer.host, QStringLiteral("time.example"));
    EXPECT_EQ(options.ntpServer.port, 1123);
    EXPECT_EQ(options.apis.presetsBaseUrl, QStringLiteral("https://presets.example/x"));
    EXPECT_EQ(options.feeRecipients.other, recipient);
    EXPECT_TRUE(options.feeRecipients.venom.isEmpty());
}

} // namespace
} // namespace quelt
