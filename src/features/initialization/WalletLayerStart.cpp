#include "WalletLayerStart.h"

#include "BrowserStoreAccess.h"
#include "TonConnectHubPorts.h"
#include "IKestromHelper.h"
#include "KeyStoreWalletAccess.h"
#include "LogEverErrorHandler.h"
#include "MatrixHomeserverSession.h"
#include "SecureBootstrapRemoteStorage.h"
#include "SynapseEverRepository.h"
#include "SynapseStorageRepository.h"
#include "WalletAddLayer.h"
#include "ChatWalletSend.h"
#include "WalletScreenModel.h"
#include "ApprovalsListenerModel.h"
#include "WalletAuthRequester.h"
#include "WalletSendRepositories.h"
#include "WalletSendEverWiring.h"
#include "WalletSignOutSteps.h"
#include "WalletLayerHoldings.h"
#include "nft/WalletNftReaders.h"

#include <Clock.h>
#include <HttpTransport.h>
#include <KestromCore.h>
#include <current/AccountProvider.h>
#include "IWalletCurrentAccount.h"
#include <current/CurrentServices.h>
#include <startup/BiometryService.h>
#include <network/ConnectionsStorageService.h>
#include <network/PresetsConnectionService.h>
#include <Matrix.h>
#include <nft/NftProvider.h>
#include <nft/NftRepository.h>
#include <transfer/WalletFeeService.h>

#include <QLoggingCategory>

namespace quelt {

namespace {

Q_LOGGING_CATEGORY(lcWalletStart, "quelt.wallet.start")

// The lifecycle's handle on the facade.
// The chats ask whether the wallet has an account (bots, dApps, gated rooms)
// at the moment they need it; the account provider holds the answer.
class ProviderCurrentAccount final : public IWalletCurrentAccount {
public:
    explicit ProviderCurrentAccount(std::shared_ptr<kestrom::AccountProvider> provider)
        : m_provider(std::move(provider))
    {
    }
    bool hasCurrentAccount() const override { return m_provider->currentAccount().has_value(); }

private:
    std::shared_ptr<kestrom::AccountProvider> m_provider;
};

class KestromHelperHandle final : public IKestromHelper {
public:
    explicit KestromHelperHandle(std::shared_ptr<kestrom::KestromHelper> helper) : m_helper(std::move(helper)) {}
    void dispose() override { m_helper->dispose(); }
    void deletePermissionsForAccount(const QString &address) override
    {
        m_helper->permissionsService().deletePermissionsForAccount(walletcore::Address(address));
    }

private:
    std::shared_ptr<kestrom::KestromHelper> m_helper;
};

// The keystore of the hub at the moment of each call: the hub's set-up may
// have failed at start-up, and then every call fails instead of the start.
class HubKeyStoreAccess final : public IWalletDataSigner, public IWalletSeedSource {
public:
    HubKeyStoreAccess(std::shared_ptr<kestrom::KestromRepository> hub,
                      std::shared_ptr<kestrom::CurrentAccountsService> accounts)
        : m_hub(std::move(hub)), m_accounts(std::move(accounts))
    {
    }
    QCoro::Task<QString> signDataRaw(QString dataBase64, QString publicKey, QString password,
                                     qint32 signatureId) override
    {
        KeyStoreWalletAccess access = make();
        co_return co_await access.signDataRaw(dataBase64, publicKey, password, signatureId);
    }
    QCoro::Task<std::optional<QStringList>> currentSeedPhrase(QString password) override
    {
        KeyStoreWalletAccess access = make();
        co_return co_await access.currentSeedPhrase(password);
    }

private:
    KeyStoreWalletAccess make() const
    {
        auto accounts = m_accounts;
        return KeyStoreWalletAccess(m_hub->keyStore().native(),
                                    [accounts] { return accounts->currentAccountPublicKey(); });
    }
    std::shared_ptr<kestrom::KestromRepository> m_hub;
    std::shared_ptr<kestrom::CurrentAccountsService> m_accounts;
};

// Objects whose constructors take references to what they use: each is
// kept together with what it refers to.
template <typename T, typename... Owners>
std::shared_ptr<T> holding(T *object, Owners... owners)
{
    return std::shared_ptr<T>(object, [owners...](T *made) { delete made; });
}

QCoro::Task<std::vector<Registration>> startWalletLayer(kestrom::KestromHelperOptions options, Matrix *matrix,
                                                        std::shared_ptr<matrix::IHttpTransport> serverTransport)
{
    Clock &clock = options.clock ? *options.clock : Clock::system();
    auto helper = std::make_shared<kestrom::KestromHelper>(std::move(options));
    co_await helper->init();
    qCInfo(lcWalletStart) << "the wallet layer is up";

    DiContainer &wallet = helper->locator();
    auto hub = helper->kestromShared();
    auto accounts = helper->currentAccountsShared();
    auto stores = helper->storageManagerShared();
    auto prices = helper->pricePolling();
    auto accountProvider = std::shared_ptr<kestrom::AccountProvider>(
        new kestrom::AccountProvider(*accounts, *stores, *prices),
        [accounts, stores, prices](kestrom::AccountProvider *p) { p->deleteLater(); });
    auto core = wallet.resolve<kestrom::KestromCore>();
    auto nfts = holding(new kestrom::NftRepository(*core, hub->transports()), core, hub);
    auto nftProvider = std::shared_ptr<kestrom::NftProvider>(new kestrom::NftProvider(nfts),
                                                             [](kestrom::NftProvider *p) { p->deleteLater(); });
    auto keyAccess = std::make_shared<HubKeyStoreAccess>(hub, accounts);
    auto session = std::make_shared<MatrixHomeserverSession>(*matrix);
    auto errors = std::make_shared<LogEverErrorHandler>();
    SynapseEverRepository::Options everOptions;
    everOptions.walletSigner = keyAccess;
    auto ever = holding<ISynapseEverRepository>(
        new SynapseEverRepository(*session, *serverTransport, clock, errors, everOptions), session, serverTransport);
    auto serverStorage = holding<ISynapseStorageRepository>(
        new SynapseStorageRepository(*session, *serverTransport, clock, *keyAccess, errors), session, serverTransport,
        keyAccess);
    auto recoveryKey = holding<ISecureBootstrapRemoteStorage>(
        new SecureBootstrapRemoteStorage(SecureBootstrapRemoteStorage::defaultName, *serverStorage), serverStorage);
    // Signing out: the signed-in scope adds its Ethereum and Tron steps.
    auto signOut = std::make_shared<WalletSignOutSteps>();
    signOut->clearAll = [accountProvider]() { return accountProvider->clearAll(); };
    signOut->removeCurrentAccount = [accountProvider]() { return accountProvider->removeCurrentAccount(); };

    // One maker of send repositories for the registrations and the pages.
    auto sendRepositories = std::make_shared<walletsend::WalletSendRepositories>(
        hub, core, wallet.resolve<kestrom::WalletFeeService>(), nftProvider, clock);
    // The TON Connect sheets of the signed-in scope reach the wallet layer
    // through these.
    auto tonConnect = browser::makeTonConnectHubPorts(
        wallet, hub, [accountProvider] { return accountProvider->currentAccountAddress(); });
    std::vector<Registration> registrations{
        Registration::singleton<browser::TonConnectWalletPorts>(QStringLiteral("TonConnectWalletPorts"), tonConnect),
        Registration::singleton<IKestromHelper>(QStringLiteral("IKestromHelper"),
                                                std::make_shared<KestromHelperHandle>(helper)),
        Registration::singleton<kestrom::KestromRepository>(QStringLiteral("KestromRepository"), hub),
        Registration::singleton<kestrom::AccountProvider>(QStringLiteral("AccountProvider"), accountProvider),
        Registration::singleton<kestrom::BiometryService>(QStringLiteral("BiometryService"),
                                                          wallet.resolve<kestrom::BiometryService>()),
        Registration::singleton<IWalletCurrentAccount>(QStringLiteral("IWalletCurrentAccount"),
                                                       std::make_shared<ProviderCurrentAccount>(accountProvider)),
        Registration::singleton<kestrom::NftRepository>(QStringLiteral("NftRepository"), nfts),
        Registration::singleton<kestrom::NftProvider>(QStringLiteral("NftProvider"), nftProvider),
        Registration::singleton<IWalletDataSigner>(QStringLiteral("IWalletDataSigner"), keyAccess),
        Registration::singleton<IWalletSeedSource>(QStringLiteral("IWalletSeedSource"), keyAccess),
        Registration::singleton<ISynapseEverRepository>(QStringLiteral("ISynapseEverRepository"), ever),
        Registration::singleton<ISynapseStorageRepository>(QStringLiteral("ISynapseStorageRepository"), serverStorage),
        Registration::singleton<ISecureBootstrapRemoteStorage>(QStringLiteral("ISecureBootstrapRemoteStorage"),
                                                               recoveryKey),
        Registration::singleton<WalletSignOutSteps>(QStringLiteral("WalletSignOutSteps"), signOut),
        // The browser screens keep their tabs and history in the wallet
        // layer's stores, timed by its corrected clock.
        Registration::singleton<browser::BrowserWalletStores>(
            QStringLiteral("BrowserWalletStores"),
            std::make_shared<browser::BrowserWalletStores>(browser::BrowserWalletStores{
                browser::walletTabStore(wallet.resolve<kestrom::BrowserTabsStorageService>()),
                browser::walletHistoryStore(wallet.resolve<kestrom::BrowserHistoryStorageService>()),
                [hub] { return hub->ntpTime().now(); }})),
        Registration::singleton(QStringLiteral("WalletSendEverPages"),
                                walletsend::makeWalletSendEverPages(helper, nftProvider, sendRepositories)),
        Registration{QStringLiteral("IWalletEntryFlows"),
                     [layer = WalletAddLayer{hub, wallet.resolve<kestrom::CurrentKeyService>(),
                                             wallet.resolve<kestrom::BiometryService>(), accountProvider, ever,
                                             recoveryKey, nullptr, activeClientOf(*matrix), core,
                                             wallet.resolve<kestrom::ConnectionsStorageService>(),
                                             wallet.resolve<kestrom::PresetsConnectionService>(),
                                             [helper] { return helper->connectAgain(); }}](
                         DiContainer &c) { registerWalletAdd(c, layer); },
                     [](const DiContainer &c) { return c.isRegistered<wallet::IWalletEntryFlows>(); }},
        // The chats' sends read the sender's account through it.
        Registration::singleton<sendmanager::IEverSendAccount>(
            QStringLiteral("IEverSendAccount"), sendmanager::makeLiveEverSendAccount(accountProvider, hub)),
        Registration{QStringLiteral("IChatWalletSend"), [](DiContainer &c) { sendmanager::registerChatWalletSend(c); },
                     [](const DiContainer &c) { return c.isRegistered<IChatWalletSend>(); }},
        Registration{QStringLiteral("IWalletSendExternalRepository"),
                     [send = sendRepositories](DiContainer &c) { walletsend::registerWalletSend(c, send); },
                     [](const DiContainer &c) { return c.isRegistered<walletsend::IWalletSendExternalRepository>(); }},
        Registration{QStringLiteral("INftCollectionReader"),
                     [nfts](DiContainer &c) { registerWalletNftReaders(c, nfts); },
                     [](const DiContainer &c) { return c.isRegistered<INftCollectionReader>(); }},
        Registration{QStringLiteral("IEverHoldingsSource"),
                     [helper, accountProvider, nftProvider](DiContainer &c) {
                         registerWalletHome(c, helper, accountProvider, nftProvider);
                     },
                     [](const DiContainer &c) { return c.isRegistered<IEverHoldingsSource>(); }},
    };
    // The browser's password and send sheets ask for the wallet password
    // the way every wallet screen does.
    browser::ApprovalsListenerModel::setAuthenticator([](QQuickItem *context) {
        wallet::WalletAuthOptions authOptions;
        authOptions.navigatorPopup = true;
        return wallet::walletAuthRequest(context, authOptions);
    });
    co_return registrations;
}

} // namespace

kestrom::KestromHelperOptions walletOptionsFromPreferences(const QSettings &preferences)
{
    kestrom::KestromHelperOptions options;
    options.ntpServer.host = preferences.value(QStringLiteral("wallet/ntp_host"), options.ntpServer.host).toString();
    options.ntpServer.port =
        static_cast<quint16>(preferences.value(QStringLiteral("wallet/ntp_port"), options.ntpServer.port).toUInt());
    options.apis.presetsBaseUrl =
        preferences.value(QStringLiteral("wallet/presets_base_url"), options.apis.presetsBaseUrl).toString();
    options.apis.tokenInfoBaseUrl =
        preferences.value(QStringLiteral("wallet/token_info_base_url"), options.apis.tokenInfoBaseUrl).toString();
    options.tonConnectBridge.endpoint =
        preferences.value(QStringLiteral("wallet/tonconnect_bridge_url"), options.tonConnectBridge.endpoint).toString();
    options.appLinks.universalLinkHost =
        preferences.value(QStringLiteral("wallet/universal_link_host"), options.appLinks.universalLinkHost).toString();
    // No built-in value: unset, no service fee is taken.
    options.feeRecipients.venom = preferences.value(QStringLiteral("wallet/fee_recipient_venom")).toString().trimmed();
    options.feeRecipients.other = preferences.value(QStringLiteral("wallet/fee_recipient_other")).toString().trimmed();
    return options;
}

InitializationRepository::Web3Start walletLayerStart(kestrom::KestromHelperOptions base, Matrix &matrix,
                                                     std::shared_ptr<matrix::IHttpTransport> serverTransport)
{
    Matrix *accounts = &matrix;
    return [base = std::move(base), accounts, serverTransport](DiContainer &) {
        return startWalletLayer(base, accounts, serverTransport);
    };
}

} // namespace quelt
