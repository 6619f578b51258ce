#include "SignedInServices.h"

#include "EverAccountManager.h"

#include "AllChatsProvider.h"
#include "CallDevicesHelper.h"
#include "CallHelper.h"
#include "GroupCallManager.h"
#include "IGroupCallManager.h"
#include "IRoomUserModel.h"
#include "UserCallManager.h"
#include "WebRTCManager.h"
#include "AuthManager.h"
#include "BackgroundController.h"
#include "EmojiCatalogue.h"
#include "EmojisProvider.h"
#include "ChainSettings.h"
#include "Clock.h"
#include "EthereumAccountProvider.h"
#include "EthereumRepository.h"
#include "EthereumStorage.h"
#include "ChatMuteRepository.h"
#include "ChatsNavigationRepository.h"
#include "DeepLinkHosts.h"
#include "DeepLinksManager.h"
#include "IUrlOpener.h"
#include "ProfileWalletSteps.h"
#include "BrowserSiteStorage.h"
#include "BrowserTabContext.h"
#include "BrowserTabHost.h"
#include <KestromRepository.h>
#include <startup/KestromHelper.h>
#include "IWalletCurrentAccount.h"
#include "LaunchUrlManager.h"
#include "MatrixErrorHandler.h"
#include "ShareService.h"
#include "SignedInViewBridge.h"
#include "ClientChatListSource.h"
#include "IAppSettingsRepository.h"
#include "IInAppBrowser.h"
#include "DraftMessageRepository.h"
#include "IKestromHelper.h"
#include "INftRoomRepository.h"
#include "IPushNotificationsManager.h"
#include "IRecommendationChatList.h"
#include "ISecureStorage.h"
#include "ISavedMessagesManager.h"
#include "ISynapseEverRepository.h"
#include "KestromLifecycle.h"
#include "MatrixClient.h"
#include "MessageDecryptRepository.h"
#include "OrvaneService.h"
#include "ProfileProvider.h"
#include "PushNotificationsManager.h"
#include "ReactionsProvider.h"
#include "RecommendationsProvider.h"
#include "SavedMessagesManager.h"
#include "SynapseEverBotsRepository.h"
#include "SynapseEverNftRoomsRepository.h"
#include "TronAccountProvider.h"
#include "TronRepository.h"
#include "TimelineReadAhead.h"
#include "TronStorage.h"
#include "WalletGateAssets.h"
#include "WalletSettingsProvider.h"
#include "WalletTokensProvider.h"
#include "WalletSignOutSteps.h"
#include "TonConnectSheets.h"
#include "WalletLayerStart.h"
#include "tonconnect/AppLinksService.h"

#include <QGuiApplication>
#include <QSettings>
#include <QThreadPool>
#include <QWindow>

#include <mutex>
#include <utility>

namespace quelt {

namespace {

// Reaches the type-erased look-ups of another resolver: they are protected so
// that ordinary callers go through the typed resolve<T>().
struct ErasedAccess : Resolver {
    static std::shared_ptr<void> resolve(Resolver &resolver, const std::type_index &type)
    {
        return (resolver.*(&ErasedAccess::resolveErased))(type);
    }
    static bool isRegistered(const Resolver &resolver, const std::type_index &type)
    {
        return (resolver.*(&ErasedAccess::isRegisteredErased))(type);
    }
};

// The composer's emoji catalogue, read once per process: on a pool thread
// while the first conversation's screen is made, instead of on the interface
// thread when the screen's composer first asks for it.
void readEmojiCatalogueAhead()
{
    static std::once_flag started;
    std::call_once(started, [] { QThreadPool::globalInstance()->start([] { emoji::EmojiCatalogue::shared(); }); });
}

// The chat list's rows as the recommendations read them.
class AllChatsRecommendationList final : public IRecommendationChatList {
public:
    explicit AllChatsRecommendationList(std::shared_ptr<AllChatsProvider> chats) : m_chats(std::move(chats))
    {
        QObject::connect(m_chats.get(), &AllChatsProvider::rowsRebuilt, this, &IRecommendationChatList::rowsChanged);
    }
    void visitRows(const RowVisitor &visit) const override
    {
        for (const ChatItemRoomModel &row : m_chats->items())
            visit(row.roomId, row.isDirect, row.directPartnerId);
    }

private:
    std::shared_ptr<AllChatsProvider> m_chats;
};

// A wallet-layer service as it is registered at the moment of asking: the
// wallet layer may start after the scope was entered.
template <typename T>
std::function<std::shared_ptr<T>()> walletLookup(Resolver &app)
{
    return [&app] { return app.resolveOrNull<T>(); };
}

// The app's browser opened on the signed-in view's navigator, once the view
// has handed it over.
// Nothing while the user has the browser switched off.
class RouteInAppBrowser final : public IInAppBrowser {
public:
    RouteInAppBrowser(std::weak_ptr<SignedInViewBridge> bridge, std::shared_ptr<IAppSettingsRepository> settings)
        : m_bridge(std::move(bridge)), m_settings(std::move(settings))
    {
    }
    void open(const QUrl &url) override
    {
        const auto bridge = m_bridge.lock();
        if (!bridge || !bridge->navigator() || !m_settings || !m_settings->experimentalBrowserIntegration())
            return;
        bridge->pushNamed(QStringLiteral("browser_screen"), QVariantMap{{QStringLiteral("link"), url.toString()}});
    }

private:
    std::weak_ptr<SignedInViewBridge> m_bridge;
    std::shared_ptr<IAppSettingsRepository> m_settings;
};

// The machine's devices, opened on the first listing: a scope that never
// calls touches no media device monitor (nor GStreamer, its sound server
// connection and their threads). A change handler set before that waits for
// it: until something was listed, no change is news to anyone.
class LazyDeviceSource final : public call::ICallDeviceSource {
public:
    explicit LazyDeviceSource(webrtc::MediaSettings settings) : m_settings(std::move(settings)) {}
    QList<call::MediaDeviceInfo> enumerateDevices() override { return source().enumerateDevices(); }
    void setDeviceChangeHandler(std::function<void(const QString &)> handler) override
    {
        if (m_source)
            m_source->setDeviceChangeHandler(std::move(handler));
        else
            m_handler = std::move(handler);
    }

private:
    call::ICallDeviceSource &source()
    {
        if (!m_source) {
            m_source = std::make_unique<call::WebRtcDeviceSource>(m_settings);
            if (m_handler)
                m_source->setDeviceChangeHandler(std::exchange(m_handler, nullptr));
        }
        return *m_source;
    }
    webrtc::MediaSettings m_settings;
    std::unique_ptr<call::ICallDeviceSource> m_source;
    std::function<void(const QString &)> m_handler;
};

// The message list's view of the group call manager.
class GroupCallsOfMessages final : public IGroupCallManager {
public:
    explicit GroupCallsOfMessages(std::shared_ptr<call::GroupCallManager> manager) : m_manager(std::move(manager)) {}
    bool hasCallService() const override { return m_manager->hasCallService(); }
    QStringList activeGroupCallIds(const QString &roomId) const override
    {
        return m_manager->activeGroupCallIds(roomId);
    }
    bool hasOwnMembership(const QString &roomId) const override { return m_manager->hasOwnMembership(roomId); }
    bool groupCallsEnabled() const override { return m_manager->groupCallsEnabled(); }
    void joinGroupCall(const QString &groupCallId, const QString &roomId) override
    {
        // Group calls switched off in the settings are not joined from here either.
        if (m_manager->groupCallsEnabled())
            m_manager->joinGroupCall(groupCallId, roomId);
    }
    void leaveGroupCall(const QString &groupCallId, const QString &roomId) override
    {
        m_manager->leaveGroupCall(groupCallId, roomId);
    }

private:
    std::shared_ptr<call::GroupCallManager> m_manager;
};

// The user screen's call action over the scope's call manager.
class UserCallStarter final : public room::IUserCallStarter {
public:
    explicit UserCallStarter(std::shared_ptr<call::UserCallManager> manager) : m_manager(std::move(manager)) {}
    QCoro::Task<> inviteUserToCall(QString roomId, QString userId, room::CallKind kind) override
    {
        const auto type = kind == room::CallKind::video ? matrix::voip::CallType::Video : matrix::voip::CallType::Voice;
        auto manager = m_manager;
        co_await manager->inviteUserToCall(roomId, userId, type);
    }

private:
    std::shared_ptr<call::UserCallManager> m_manager;
};

// The window an incoming call brings forward: raised and activated, and
// marked for attention where the window manager refuses the activation.
void raiseMainWindow()
{
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (!window->isVisible() || window->transientParent())
            continue;
        window->raise();
        window->requestActivate();
        if (!window->isActive())
            window->alert(0);
        return;
    }
}

} // namespace

template <typename T>
void SignedInServices::add(const QString &name, std::function<std::shared_ptr<T>()> make)
{
    m_values.registerLazySingleton<T>([this, name, make = std::move(make)](Resolver &) {
        if (m_disposed || !m_client)
            throw NotRegisteredError(std::type_index(typeid(T)));
        auto value = make();
        m_made << name;
        return value;
    });
}

// A QObject that notifies its views: deleted from the event loop, so a view
// that is still being torn down never sees it vanish, and disposed with the
// scope.
template <typename T>
void SignedInServices::addChangeNotifier(const QString &name, std::function<T *()> make)
{
    add<T>(name, [this, make = std::move(make)] {
        auto value = std::shared_ptr<T>(make(), [](T *p) { p->deleteLater(); });
        m_disposers.push_back([weak = std::weak_ptr<T>(value)] {
            if (auto alive = weak.lock())
                alive->dispose();
        });
        return value;
    });
}

SignedInServices::SignedInServices(Resolver &app, matrix::MatrixClient *client, BackgroundControllerSource background)
    : m_app(app), m_client(client), m_background(std::move(background))
{
    if (!m_background)
        m_background = [] () -> background::BackgroundController & { return background::BackgroundController::instance(); };
    // The account-security pages reach the wallet through these.
    profile::installProfileWalletHooks();
    // In the order of the scope's table: a later value may read an earlier one.
    add<IChatMuteRepository>(QStringLiteral("IChatMuteRepository"), [this] {
        return std::make_shared<ChatMuteRepository>(*m_client);
    });
    add<ISavedMessagesManager>(QStringLiteral("ISavedMessagesManager"), [this] {
        return std::make_shared<SavedMessagesManager>(*m_client);
    });
    add<DraftMessageRepository>(QStringLiteral("DraftMessageRepository"), [this] {
        auto drafts = std::shared_ptr<DraftMessageRepository>(
            new DraftMessageRepository(m_client->userId(), m_app.resolve<ISecureStorage>()),
            [](DraftMessageRepository *d) { d->deleteLater(); });
        // A sign-out deletes the account's drafts after any write already
        // under way, so a composer closing just then leaves nothing behind.
        if (auto auth = m_app.resolveOrNull<AuthManager>()) {
            QObject::connect(auth.get(), &AuthManager::accountSignedOut, drafts.get(),
                             [raw = drafts.get()](const QString &userId) {
                                 if (userId == raw->userId())
                                     raw->signOut();
                             });
        }
        m_disposers.push_back([weak = std::weak_ptr<DraftMessageRepository>(drafts)] {
            if (auto alive = weak.lock())
                alive->dispose();
        });
        return drafts;
    });
    add<ProfileProvider>(QStringLiteral("ProfileProvider"), [this] {
        auto profile = std::shared_ptr<ProfileProvider>(
            new ProfileProvider(*m_client, m_app.resolveOrNull<ISynapseEverRepository>()),
            [](ProfileProvider *p) { p->deleteLater(); });
        m_disposers.push_back([weak = std::weak_ptr<ProfileProvider>(profile)] {
            if (auto alive = weak.lock())
                alive->dispose();
        });
        return profile;
    });
    // Made with the scope; the account's presence follows the application's
    // state and the host's session requests are answered until the scope goes.
    add<background::IPushNotificationsManager>(QStringLiteral("IPushNotificationsManager"), [this] {
        auto push = std::shared_ptr<background::PushNotificationsManager>(
            new background::PushNotificationsManager(*m_client, m_background()),
            [](background::PushNotificationsManager *p) { p->deleteLater(); });
        m_disposers.push_back([weak = std::weak_ptr<background::PushNotificationsManager>(push)] {
            if (auto alive = weak.lock())
                alive->stopObservingLifecycle();
        });
        return push;
    });
    add<ISynapseEverBotsRepository>(QStringLiteral("ISynapseEverBotsRepository"), [this] {
        return std::make_shared<SynapseEverBotsRepository>(walletLookup<ISynapseEverRepository>(m_app), nullptr);
    });
    add<AllChatsProvider>(QStringLiteral("AllChatsProvider"), [this] {
        auto provider = std::shared_ptr<AllChatsProvider>(
            new AllChatsProvider(std::make_shared<ClientChatListSource>(*m_client),
                                 m_app.resolve<IAppSettingsRepository>()),
            [](AllChatsProvider *p) { p->deleteLater(); });
        m_disposers.push_back([weak = std::weak_ptr<AllChatsProvider>(provider)] {
            if (auto alive = weak.lock())
                alive->dispose();
        });
        return provider;
    });
    // Link handling reads the chat list's rows.
    add<IChatListRows>(QStringLiteral("IChatListRows"), [this] {
        return std::static_pointer_cast<IChatListRows>(m_values.resolve<AllChatsProvider>());
    });
    addChangeNotifier<RecommendationsProvider>(QStringLiteral("RecommendationsProvider"), [this] {
        return new RecommendationsProvider(
            std::make_shared<AllChatsRecommendationList>(m_values.resolve<AllChatsProvider>()),
            walletLookup<INftRoomRepository>(m_app), walletLookup<ISynapseEverRepository>(m_app));
    });
    // The NFT-gated rooms of the account: the group wizard lists the groups
    // it creates with an NFT gate, the group screen reads their collections.
    // Collection names come from the wallet layer when it runs.
    add<ISynapseEverNftRoomsRepository>(QStringLiteral("ISynapseEverNftRoomsRepository"), [this] {
        QPointer<matrix::MatrixClient> client = m_client;
        auto rooms = [client] {
            QList<const matrix::Room *> out;
            if (client) {
                for (const matrix::Room *room : client->rooms())
                    out.append(room);
            }
            return out;
        };
        return std::make_shared<SynapseEverNftRoomsRepository>(std::move(rooms),
                                                               m_app.resolveOrNull<INftRoomRepository>(), nullptr);
    });
    // What the group wizard offers for a token gate: with the homeserver's
    // blockchain extension and a started wallet layer, the user's tokens on
    // the server's chains; otherwise nothing.
    add<room::IGroupGateAssets>(QStringLiteral("IGroupGateAssets"), [this] {
        const auto auth = m_app.resolveOrNull<AuthManager>();
        const bool walletReady = auth && auth->isEver() && auth->web3Ready();
        auto server = walletReady ? m_app.resolveOrNull<ISynapseEverRepository>() : nullptr;
        auto ethereum = walletReady ? m_values.resolve<EthereumAccountProvider>() : nullptr;
        auto tron = walletReady ? m_values.resolve<TronAccountProvider>() : nullptr;
        auto ever = walletReady ? m_app.resolveOrNull<IEverHoldingsSource>() : nullptr;
        auto tokens = std::shared_ptr<WalletTokensProvider>(
            new WalletTokensProvider(std::move(server), std::move(ethereum), std::move(tron), std::move(ever)),
            [](WalletTokensProvider *p) { p->deleteLater(); });
        return std::shared_ptr<room::IGroupGateAssets>(new WalletGateAssets(std::move(tokens)),
                                                       [](room::IGroupGateAssets *a) { a->deleteLater(); });
    });
    add<MessageDecryptRepository>(QStringLiteral("MessageDecryptRepository"), [this] {
        return std::make_shared<MessageDecryptRepository>(*m_client);
    });
    // Shared by the navigation, which starts a conversation's read as its
    // route is pushed, and the conversation, which takes it.
    add<TimelineReadAhead>(QStringLiteral("TimelineReadAhead"), [this] {
        return std::make_shared<TimelineReadAhead>(*m_client);
    });
    // What the services below need of the scope's view (its navigation
    // facade and its message context), handed over once the view is built.
    add<SignedInViewBridge>(QStringLiteral("SignedInViewBridge"), [] {
        return std::shared_ptr<SignedInViewBridge>(new SignedInViewBridge, [](SignedInViewBridge *b) { b->deleteLater(); });
    });
    // Only with the homeserver's blockchain services and a started wallet
    // layer: the browser carries the wallet into its pages.
    add<IInAppBrowser>(QStringLiteral("IInAppBrowser"), [this] {
        const auto auth = m_app.resolveOrNull<AuthManager>();
        if (!auth || !auth->isEver() || !auth->web3Ready())
            throw NotRegisteredError(std::type_index(typeid(IInAppBrowser)));
        return std::make_shared<RouteInAppBrowser>(m_values.resolve<SignedInViewBridge>(),
                                                   m_app.resolveOrNull<IAppSettingsRepository>());
    });
    // The browser tabs' shared services, only with a running wallet layer;
    // its site data is what the history's "Clear all" empties.
    add<browser::BrowserTabContext>(QStringLiteral("BrowserTabContext"), [this] {
        auto preferences = m_app.resolveOrNull<QSettings>();
        auto opener = m_app.resolveOrNull<IUrlOpener>();
        // Asked of the locator the context is made from: a wallet layer
        // running on another one leaves the browser without it, not failing.
        DiContainer &wallet = kestrom::walletLocator();
        if (!preferences || !opener || !m_app.isRegistered<kestrom::KestromRepository>() ||
            !wallet.isRegistered<kestrom::KestromRepository>())
            throw NotRegisteredError(std::type_index(typeid(browser::BrowserTabContext)));
        return std::shared_ptr<browser::BrowserTabContext>(
            browser::BrowserTabContext::fromWallet(wallet, *preferences, opener,
                                                   m_client ? m_client->userId() : QString())
                .release(),
            [](browser::BrowserTabContext *c) { c->deleteLater(); });
    });
    add<browser::IBrowserSiteData>(QStringLiteral("IBrowserSiteData"), [this] {
        auto context = m_values.resolveOrNull<browser::BrowserTabContext>();
        browser::IBrowserSiteData *data = context ? context->siteData() : nullptr;
        if (!data)
            throw NotRegisteredError(std::type_index(typeid(browser::IBrowserSiteData)));
        return std::shared_ptr<browser::IBrowserSiteData>(context, data);
    });
    add<ChatsNavigationRepository>(QStringLiteral("ChatsNavigationRepository"), [this] {
        auto bridge = m_values.resolve<SignedInViewBridge>();
        ChatsNavigationRepository::Services services;
        services.client = m_client;
        services.navigator = bridge;
        // The handler shows through the bridge, so it keeps the bridge alive.
        services.errors = std::shared_ptr<NetworkErrorHandler>(
            createMatrixErrorHandler(*bridge).release(), [bridge](NetworkErrorHandler *h) { delete h; });
        // Made here even without the wallet layer: the navigation asks it.
        try {
            services.recommendations = m_values.resolve<RecommendationsProvider>().get();
        } catch (const NotRegisteredError &) {
            services.recommendations = nullptr;
        }
        services.nftRooms = walletLookup<INftRoomRepository>(m_app);
        // The wallet's current account as registered at the moment of asking;
        // none while nothing reports one: the kinds that need one show the
        // no-wallet sheet.
        services.hasWallet = [&app = m_app] {
            const auto account = app.resolveOrNull<IWalletCurrentAccount>();
            return account && account->hasCurrentAccount();
        };
        services.readAhead = m_values.resolve<TimelineReadAhead>();
        services.prepareConversation = readEmojiCatalogueAhead;
        auto navigation = std::shared_ptr<ChatsNavigationRepository>(
            new ChatsNavigationRepository(std::move(services)), [](ChatsNavigationRepository *n) { n->deleteLater(); });
        m_disposers.push_back([weak = std::weak_ptr<ChatsNavigationRepository>(navigation)] {
            if (auto alive = weak.lock())
                alive->dispose();
        });
        return navigation;
    });
    // The chat rows open chats through the navigation's interface.
    add<IChatsNavigation>(QStringLiteral("IChatsNavigation"), [this] {
        return std::static_pointer_cast<IChatsNavigation>(m_values.resolve<ChatsNavigationRepository>());
    });
    add<IDeepLinksManager>(QStringLiteral("IDeepLinksManager"), [this] {
        // The manager keeps references: the holder keeps what they refer to.
        struct Holder {
            std::shared_ptr<IChatListRows> chats;
            std::shared_ptr<ChatsNavigationRepository> navigation;
            std::shared_ptr<SignedInViewBridge> bridge;
            DeepLinksManager manager;
        };
        auto chats = m_values.resolve<IChatListRows>();
        auto navigation = m_values.resolve<ChatsNavigationRepository>();
        auto bridge = m_values.resolve<SignedInViewBridge>();
        auto preferences = m_app.resolveOrNull<QSettings>();
        const DeepLinkHosts hosts = preferences ? DeepLinkHosts::fromPreferences(*preferences) : DeepLinkHosts{};
        // Wallet links in messages and pages go where the operating system's
        // links go, while the wallet layer runs.
        DeepLinksManager::WalletLinks walletLinks;
        if (auto source = m_app.resolveOrNull<kestrom::tonconnect::AppLinksSource>()) {
            const kestrom::tonconnect::AppLinksSettings settings =
                preferences ? walletOptionsFromPreferences(*preferences).appLinks : kestrom::tonconnect::AppLinksSettings{};
            walletLinks = [weak = std::weak_ptr(source), settings](const QString &link) {
                const auto target = weak.lock();
                const QUrl url(link, QUrl::StrictMode);
                const bool wallet = url.scheme().compare(QLatin1String("tc"), Qt::CaseInsensitive) == 0
                                    || (!settings.universalLinkHost.isEmpty()
                                        && url.host().compare(settings.universalLinkHost, Qt::CaseInsensitive) == 0);
                if (!target || !wallet || kestrom::tonconnect::readAppLink(url, settings).empty())
                    return false;
                target->deliver(url);
                return true;
            };
        }
        auto holder = std::make_shared<Holder>(
            Holder{chats, navigation, bridge, DeepLinksManager(*chats, *navigation, *bridge, hosts, walletLinks)});
        return std::shared_ptr<IDeepLinksManager>(holder, &holder->manager);
    });
    add<ShareService>(QStringLiteral("ShareService"), [this] {
        auto links = m_values.resolve<IDeepLinksManager>();
        struct Holder {
            std::shared_ptr<IDeepLinksManager> links;
            ShareService service;
        };
        auto holder = std::make_shared<Holder>(
            Holder{links, ShareService(m_values.resolve<SignedInViewBridge>()->navigator(), *links)});
        return std::shared_ptr<ShareService>(holder, &holder->service);
    });
    add<ILaunchUrlManager>(QStringLiteral("ILaunchUrlManager"), [this] {
        struct Holder {
            std::shared_ptr<IDeepLinksManager> links;
            SystemUrlOpener opener;
            LaunchUrlManager manager;
            explicit Holder(std::shared_ptr<IDeepLinksManager> l) : links(std::move(l)), manager(*links, opener) {}
        };
        auto holder = std::make_shared<Holder>(m_values.resolve<IDeepLinksManager>());
        return std::shared_ptr<ILaunchUrlManager>(holder, &holder->manager);
    });
    // Made when the scope is entered: it brings the wallet's network and
    // account in line with this chat account, and nobody waits for it.
    add<EverAccountManager>(QStringLiteral("EverAccountManager"), [this] {
        const auto sources = m_app.resolveOrNull<EverAccountSources>();
        const auto auth = m_app.resolveOrNull<AuthManager>();
        EverAccountManager::Services services;
        if (sources && sources->services)
            services = sources->services(auth);
        else if (auth)
            services.networkType = [auth] { return auth->web3NetworkType(); };
        auto manager = std::make_shared<EverAccountManager>(std::move(services));
        manager->init();
        return manager;
    });
    add<KestromLifecycle>(QStringLiteral("KestromLifecycle"), [this] {
        auto lifecycle = std::shared_ptr<KestromLifecycle>(new KestromLifecycle(m_app.resolveOrNull<IKestromHelper>()),
                                                           [](KestromLifecycle *l) { l->deleteLater(); });
        m_disposers.push_back([weak = std::weak_ptr<KestromLifecycle>(lifecycle)] {
            if (auto alive = weak.lock())
                alive->stopObserving();
        });
        return lifecycle;
    });
    addChangeNotifier<EmojisProvider>(QStringLiteral("EmojisProvider"), [this] {
        return new EmojisProvider(m_app.resolve<QSettings>());
    });
    addChangeNotifier<ReactionsProvider>(QStringLiteral("ReactionsProvider"), [this] {
        return new ReactionsProvider(m_app.resolve<QSettings>());
    });
    // The hide-balance choices belong to the installation: one store for
    // every user.
    addChangeNotifier<WalletSettingsProvider>(QStringLiteral("WalletSettingsProvider"), [this] {
        return new WalletSettingsProvider(*m_app.resolve<QSettings>());
    });
    // The user's Ethereum and Tron accounts; each starts its initial load
    // when it is made. The chain services the wallet layer registered are
    // used, else ones built from the preferences.
    add<EthereumAccountProvider>(QStringLiteral("EthereumAccountProvider"), [this] {
        const ChainSettings settings = ChainSettings::fromPreferences(*m_app.resolve<QSettings>());
        auto repository = m_app.resolveOrNull<IEthereumRepository>();
        if (!repository)
            repository = std::make_shared<EthereumRepository>(settings);
        auto storage = m_app.resolveOrNull<IEthereumStorage>();
        if (!storage)
            storage = std::make_shared<EthereumStorage>(m_app.resolve<ISecureStorage>());
        auto account = std::shared_ptr<EthereumAccountProvider>(
            new EthereumAccountProvider(m_client->userId(), repository, storage,
                                        m_app.resolveOrNull<ISynapseEverRepository>(), settings.ethereumAssetsBase()),
            [](EthereumAccountProvider *p) { p->deleteLater(); });
        auto loading = account->init();
        Q_UNUSED(loading);
        return account;
    });
    add<TronAccountProvider>(QStringLiteral("TronAccountProvider"), [this] {
        const ChainSettings settings = ChainSettings::fromPreferences(*m_app.resolve<QSettings>());
        auto repository = m_app.resolveOrNull<ITronRepository>();
        if (!repository)
            repository = std::make_shared<TronRepository>(settings, tronWhiteList(settings.tokenLogoRoot()));
        auto storage = m_app.resolveOrNull<ITronStorage>();
        if (!storage)
            storage = std::make_shared<TronStorage>(m_app.resolve<ISecureStorage>());
        auto account = std::shared_ptr<TronAccountProvider>(
            new TronAccountProvider(m_client->userId(), repository, storage,
                                    m_app.resolveOrNull<ISynapseEverRepository>(), settings.tokenLogoRoot(),
                                    settings.trxLogoUrl),
            [](TronAccountProvider *p) { p->deleteLater(); });
        auto loading = account->load();
        Q_UNUSED(loading);
        return account;
    });
    // Calls: the side effects, the devices and the one-to-one call manager,
    // made with the scope (below), so that a call rings with no screen open.
    add<call::CallHelper>(QStringLiteral("CallHelper"), [] {
        return std::shared_ptr<call::CallHelper>(new call::CallHelper(), [](call::CallHelper *p) { p->deleteLater(); });
    });
    add<call::CallDevicesHelper>(QStringLiteral("CallDevicesHelper"), [this] {
        // The devices calls take their media from.
        const auto webRtc = m_app.resolveOrNull<WebRTCManager>();
        auto source = std::make_shared<LazyDeviceSource>(webRtc ? webRtc->mediaSettings() : webrtc::MediaSettings{});
        return std::shared_ptr<call::CallDevicesHelper>(new call::CallDevicesHelper(std::move(source)),
                                                        [](call::CallDevicesHelper *p) { p->deleteLater(); });
    });
    add<call::UserCallManager>(QStringLiteral("UserCallManager"), [this] {
        call::UserCallManager::Parts parts;
        parts.webRtc = m_app.resolveOrNull<WebRTCManager>().get();
        parts.helper = m_values.resolve<call::CallHelper>().get();
        parts.devices = m_values.resolve<call::CallDevicesHelper>().get();
        parts.client = m_client;
        parts.clock = m_app.isRegistered<Clock>() ? m_app.resolve<Clock>().get() : &Clock::system();
        parts.ringtone = call::makeTonePlayer(call::UserCallManager::kRingtone);
        parts.calling = call::makeTonePlayer(call::UserCallManager::kCallingTone);
        // The call screen opens on the signed-in view's navigator, once the
        // view has handed it over.
        parts.window.openCallScreen = [weak = std::weak_ptr<SignedInViewBridge>(m_values.resolve<SignedInViewBridge>())](
                                          matrix::voip::CallType) {
            const auto bridge = weak.lock();
            if (!bridge || !bridge->navigator())
                return false;
            bridge->pushNamed(QStringLiteral("user_call_screen"));
            return true;
        };
        parts.window.raise = raiseMainWindow;
        auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
        parts.appActive = !app || app->applicationState() == Qt::ApplicationActive;
        auto manager = std::shared_ptr<call::UserCallManager>(new call::UserCallManager(std::move(parts)),
                                                              [](call::UserCallManager *p) { p->deleteLater(); });
        if (app) {
            QObject::connect(app, &QGuiApplication::applicationStateChanged, manager.get(),
                             &call::UserCallManager::onApplicationStateChanged);
            QObject::connect(app, &QGuiApplication::lastWindowClosed, manager.get(),
                             &call::UserCallManager::onMainWindowClosing);
        }
        m_disposers.push_back([weak = std::weak_ptr<call::UserCallManager>(manager)] {
            if (auto alive = weak.lock())
                alive->dispose();
        });
        return manager;
    });
    // The one listener of TON Connect's links and requests, made with the
    // scope (below) when the wallet layer runs, so that a link handed to the
    // running program shows its sheet in this window.
    add<browser::TonConnectSheets>(QStringLiteral("TonConnectSheets"), [this] {
        // None while the wallet layer does not run: the view stays empty.
        const auto layer = m_app.resolveOrNull<browser::TonConnectWalletPorts>();
        if (!layer)
            return std::shared_ptr<browser::TonConnectSheets>();
        browser::TonConnectWalletPorts ports = *layer;
        ports.openPage = [weak = std::weak_ptr<SignedInViewBridge>(m_values.resolve<SignedInViewBridge>()),
                          settings = m_app.resolveOrNull<IAppSettingsRepository>()](QUrl url) {
            const auto bridge = weak.lock();
            // A link opens no page while the user has the browser switched off.
            if (!bridge || !bridge->navigator() || !settings || !settings->experimentalBrowserIntegration())
                return;
            try {
                bridge->pushNamed(QStringLiteral("browser_screen"),
                                  QVariantMap{{QStringLiteral("link"), url.toString()}});
            } catch (const std::exception &) {
                // No view yet: the page is not opened.
            }
        };
        return std::shared_ptr<browser::TonConnectSheets>(new browser::TonConnectSheets(std::move(ports)),
                                                          [](browser::TonConnectSheets *s) { s->deleteLater(); });
    });
    // The group call the user takes part in, and what the message list and
    // the chat bands ask about rooms' calls (IGroupCallManager).
    add<call::GroupCallManager>(QStringLiteral("GroupCallManager"), [this] {
        call::GroupCallManager::Parts parts;
        parts.webRtc = m_app.resolveOrNull<WebRTCManager>().get();
        parts.helper = m_values.resolve<call::CallHelper>().get();
        parts.devices = m_values.resolve<call::CallDevicesHelper>().get();
        parts.client = m_client;
        parts.clock = m_app.isRegistered<Clock>() ? m_app.resolve<Clock>().get() : &Clock::system();
        parts.settings = m_app.resolveOrNull<IAppSettingsRepository>().get();
        parts.openCallScreen = [weak = std::weak_ptr<SignedInViewBridge>(m_values.resolve<SignedInViewBridge>())] {
            const auto bridge = weak.lock();
            if (!bridge || !bridge->navigator())
                return false;
            bridge->pushNamed(QStringLiteral("group_call_screen"));
            return true;
        };
        auto manager = std::shared_ptr<call::GroupCallManager>(new call::GroupCallManager(std::move(parts)),
                                                               [](call::GroupCallManager *p) { p->deleteLater(); });
        m_disposers.push_back([weak = std::weak_ptr<call::GroupCallManager>(manager)] {
            if (auto alive = weak.lock())
                alive->dispose();
        });
        return manager;
    });
    add<IGroupCallManager>(QStringLiteral("IGroupCallManager"), [this] {
        return std::make_shared<GroupCallsOfMessages>(m_values.resolve<call::GroupCallManager>());
    });
    add<room::IUserCallStarter>(QStringLiteral("IUserCallStarter"), [this] {
        return std::make_shared<UserCallStarter>(m_values.resolve<call::UserCallManager>());
    });
    // Signing out with the wallet layer running: the scope's Ethereum and
    // Tron accounts are forgotten first, then the wallet's own steps run.
    add<WalletSignOutSteps>(QStringLiteral("WalletSignOutSteps"), [this] {
        auto wallet = m_app.resolve<WalletSignOutSteps>();
        auto steps = std::make_shared<WalletSignOutSteps>(*wallet);
        auto ethereum = m_values.resolve<EthereumAccountProvider>();
        auto tron = m_values.resolve<TronAccountProvider>();
        steps->cleanEthereum = [ethereum] { return ethereum->clean(); };
        steps->cleanTron = [tron] { return tron->clean(); };
        // The browser's site data of this account does not outlive it, also
        // when this run could not make the browser's services: its profile
        // folders on disk go all the same.
        std::shared_ptr<browser::BrowserTabContext> context;
        try {
            context = m_values.resolveOrNull<browser::BrowserTabContext>();
        } catch (const std::exception &) {
            // No wallet layer behind the browser: nothing of it is open.
        }
        steps->forgetSiteData = [context, accountKey = m_client ? m_client->userId() : QString()] {
            return [](std::shared_ptr<browser::BrowserTabContext> held, QString account) -> QCoro::Task<> {
                if (held)
                    held->forgetSiteData();
                else if (!account.isEmpty())
                    browser::forgetBrowserProfiles(account, [](const QString &) { return false; });
                co_return;
            }(context, accountKey);
        };
        return steps;
    });
    // The quest service of the required first steps, bound to this scope's
    // session; its first load starts when a quest view first reads it.
    addChangeNotifier<orvane::OrvaneService>(QStringLiteral("OrvaneService"), [this] {
        auto transport = m_app.resolveOrNull<matrix::IHttpTransport>();
        if (!transport)
            transport = std::make_shared<matrix::QtHttpTransport>();
        auto clock = m_app.resolveOrNull<Clock>();
        return new orvane::OrvaneService(m_client->authorizer(), std::move(transport),
                                         clock ? *clock : Clock::system());
    });
    // The chat list follows the account's syncs from the scope's start; the
    // chat navigation and the link handling over it come with the scope.
    if (m_client && m_app.isRegistered<IAppSettingsRepository>()) {
        m_values.resolve<AllChatsProvider>();
        m_values.resolve<ChatsNavigationRepository>();
        m_values.resolve<IDeepLinksManager>();
        m_values.resolve<ShareService>();
        m_values.resolve<ILaunchUrlManager>();
    }
    // The background notification host asks the window for the account's
    // session whenever it polls, so the push manager that answers it lives
    // from the scope's start, not only once the notification settings open.
    if (m_client)
        m_values.resolve<background::IPushNotificationsManager>();
    // With the homeserver's blockchain extension and a started wallet layer,
    // the bots and the recommendations load at once; otherwise when first read.
    if (auto auth = m_app.resolveOrNull<AuthManager>(); m_client && auth && auth->isEver() && auth->web3Ready()) {
        m_values.resolve<ISynapseEverBotsRepository>();
        if (m_app.isRegistered<IAppSettingsRepository>())
            m_values.resolve<RecommendationsProvider>();
    }
    if (m_client) {
        m_values.resolve<KestromLifecycle>();
        m_values.resolve<EverAccountManager>();
    }
    if (m_client && m_app.isRegistered<WebRTCManager>()) {
        m_values.resolve<call::UserCallManager>();
        m_values.resolve<call::GroupCallManager>();
    }
    if (m_client && m_app.isRegistered<browser::TonConnectWalletPorts>())
        m_values.resolve<browser::TonConnectSheets>();
}

SignedInServices::~SignedInServices() { dispose(); }

matrix::MatrixClient *SignedInServices::client() const { return m_client.data(); }

void SignedInServices::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    // Last made, first disposed.
    for (auto it = m_disposers.rbegin(); it != m_disposers.rend(); ++it)
        (*it)();
    m_disposers.clear();
    m_values.clear();
}

std::shared_ptr<void> ScopedResolver::resolveErased(const std::type_index &type)
{
    if (m_scope && !m_scope->isDisposed() && ErasedAccess::isRegistered(m_scope->values(), type))
        return ErasedAccess::resolve(m_scope->values(), type);
    if (ErasedAccess::isRegistered(m_provided, type))
        return ErasedAccess::resolve(m_provided, type);
    return ErasedAccess::resolve(m_app, type);
}

bool ScopedResolver::isRegisteredErased(const std::type_index &type) const
{
    return (m_scope && !m_scope->isDisposed() && ErasedAccess::isRegistered(m_scope->values(), type))
        || ErasedAccess::isRegistered(m_provided, type) || ErasedAccess::isRegistered(m_app, type);
}

} // namespace quelt
