/*
 * Builds the wallet layer and brings it up in twelve ordered steps. init() runs the steps by
 * index; a step that throws is logged and the next one still runs, and at the end the services are
 * taken from the locator into the helper's own references. The second step registers the services
 * in dependency order: some are made at once from services registered above them, others at their
 * first lookup. Many services work through plain references to one another, so their shared
 * pointers carry the owners in their deleters. Later steps open the encrypted store, migrate and
 * load the storage, then start the services that read it.
 */
#include "KestromHelper.h"

#include "KestromRepository.h"
#include "current/CurrentServices.h"
#include "current/WalletHubAccess.h"
#include "network/ConnectionService.h"
#include "network/ConnectionsStorageService.h"
#include "network/PresetsConfigReader.h"
#include "network/PresetsConnectionService.h"
#include "nft/NftStorageService.h"
#include "records/TryWrapper.h"
#include "storage/KestromStorageService.h"
#include "storage/SqlCipherKeyValueStore.h"
#include "storage/StorageMigrationService.h"
#include "storage/TonConnectStorageService.h"
#include "storage/TransactionStores.h"
#include "storage/WalletStorageLocation.h"
#include "tonconnect/HubTonConnectWallet.h"
#include "assets_service/AssetsService.h"
#include "assets_service/BalanceService.h"
#include "assets_service/CurrenciesService.h"
#include "assets_service/CurrencyConvertService.h"
#include "assets_service/TokenWalletsService.h"
#include "assets_service/WalletAssetsSources.h"
#include "transfer/AssetsTransferTokens.h"
#include <CurrencyRegistry.h>
#include "transfer/TransferSources.h"
#include "transfer/WalletFeeService.h"
#include "stores/BalanceStorageService.h"
#include "stores/BrowserStores.h"
#include "stores/GeneralStorageService.h"
#include "SystemAppLifecycleService.h"

#include <HttpTransport.h>
#include <ISecureStorage.h>
#include <JsonContainer.h>
#include <KestromCore.h>
#include <Redaction.h>
#include <WalletHttpClients.h>
#include <transport/LedgerConnection.h>

#include <QCoreApplication>
#include <QLoggingCategory>

#include <cxxabi.h>

namespace quelt::kestrom {

namespace {

Q_LOGGING_CATEGORY(lcHelper, "quelt.wallet.helper")
// The start-up's progress lines, at the finest level.
Q_LOGGING_CATEGORY(lcBootstrap, "quelt.wallet.bootstrap")

// The JSON-file containers, in their order of registration.
const QStringList &containerNames()
{
    // Each name is used twice by registerWalletServices(): to open the container in the store and,
    // as a standard string, as the name of its registration.
    static const QStringList names{
        QStringLiteral("app_storage_service"),
        QStringLiteral("preferences_key"),
        QStringLiteral("currencies_key"),
        QStringLiteral("system_contract_assets_key"),
        QStringLiteral("custom_contract_assets_key"),
        QStringLiteral("default_active_assets_storage_key"),
        QStringLiteral("overallBalancesDomain"),
        QStringLiteral("balancesDomain"),
        QStringLiteral("connections"),
        QStringLiteral("browser_bookmarks"),
        QStringLiteral("browser_history"),
        QStringLiteral("browser_permissions"),
        QStringLiteral("browser_tabs"),
        QStringLiteral("browser_favicon_urls"),
        QStringLiteral("ton_connect_storage_service"),
        QStringLiteral("nft_storage_service_metadata"),
        QStringLiteral("nft_storage_service_general"),
    };
    return names;
}

QString typeNameOf(const std::type_info &type)
{
    int status = 0;
    // __cxa_demangle allocates its result with malloc, so it is released with free, which accepts
    // the null of a failure. On a non-zero status the mangled name is used instead, so the log
    // line still names a type.
    char *demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    QString name = QString::fromUtf8(status == 0 && demangled ? demangled : type.name());
    std::free(demangled);
    return name;
}

// The error's text and, where a stack trace would go, the error's type.
std::pair<QString, QString> describe(std::exception_ptr failure)
{
    // The pointer's content is reached by throwing it again. typeid on the caught reference gives
    // the dynamic type: a std::logic_error with the text "x" gives x and std::logic_error, not
    // std::exception.
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        return {QString::fromUtf8(error.what()), typeNameOf(typeid(error))};
    } catch (...) {
        return {QStringLiteral("unknown error"), QStringLiteral("unknown")};
    }
}

// Registers once per locator: a key already held is kept with its object.
template <typename T>
void once(DiContainer &c, const std::function<std::shared_ptr<T>()> &make, const std::string &name = {})
{
    // make() runs at once, and only when the key is free, so what it resolves has to be registered
    // before this call. Registering a replacement in the locator beforehand keeps the default
    // object from being made.
    if (name.empty() ? c.isRegistered<T>() : c.isRegisteredNamed<T>(name))
        return;
    c.registerSingleton<T>(make(), name);
}

template <typename T>
void onceLazy(DiContainer &c, DiContainer::Factory<T> factory)
{
    // The factory is stored and run later, so it has to capture shared pointers and values; a
    // reference to a local of registerWalletServices() would dangle by then.
    if (!c.isRegistered<T>())
        c.registerLazySingleton<T>(std::move(factory));
}

template <typename T>
void onceFactory(DiContainer &c, DiContainer::Factory<T> factory)
{
    if (!c.isRegistered<T>())
        c.registerFactory<T>(std::move(factory));
}

// Puts the token transactions store behind the hub's interface.
class TokenTransactionsStoreAdapter final : public ITokenWalletTransactionStore {
public:
    // Holds a plain reference; the registration passes the store to holding() as an owner, which
    // keeps it valid for the adapter's life.
    explicit TokenTransactionsStoreAdapter(TokenTransactionsStore &store) : m_store(store) {}
    QCoro::Task<void> addFoundTransactions(QString group, int networkId, walletcore::Address owner,
                                           walletcore::Address rootTokenContract,
                                           std::vector<FoundTokenTransaction> transactions) override
    {
        return m_store.addFoundTransactions(std::move(group), networkId, std::move(owner),
                                            std::move(rootTokenContract), std::move(transactions));
    }

private:
    TokenTransactionsStore &m_store;
};

// Keeps the owners alive as long as the object made over them.
template <typename T, typename... Owners>
std::shared_ptr<T> holding(T *object, std::shared_ptr<Owners>... owners)
{
    // The deleter's captured copies keep the owners alive. They are released after delete has run,
    // so a destructor may still use the references it was given. Where T is an interface, the
    // object is deleted through it, which needs a virtual destructor.
    return std::shared_ptr<T>(object, [owners...](T *made) { delete made; });
}

} // namespace

DiContainer &walletLocator()
{
    static DiContainer locator;
    return locator;
}

const QStringList &KestromHelper::stepNames()
{
    // A name's position is the index runStep() switches on, so the two have to change together:
    // migrateStorage is at index 4 and is case 4 there. The names are also the keys of
    // stepOverrides and the labels in the step log.
    static const QStringList names{
        QStringLiteral("KestromBridge.init"),
        QStringLiteral("configureKestromDi"),
        QStringLiteral("configureEncryptedStorage"),
        QStringLiteral("fetchConnectionsList"),
        QStringLiteral("migrateStorage"),
        QStringLiteral("configureStorageServices"),
        QStringLiteral("configureNtpService"),
        QStringLiteral("configureKestrom"),
        QStringLiteral("configureBiometry"),
        QStringLiteral("configureConnectionService"),
        QStringLiteral("configureFeatureServices"),
        QStringLiteral("configureWalletFeeService"),
    };
    return names;
}

// The locator is read from m_options, not from the parameter, whose contents have already been
// moved away.
KestromHelper::KestromHelper(KestromHelperOptions options)
    : m_options(std::move(options)), m_locator(m_options.locator ? m_options.locator : &walletLocator())
{
}

KestromHelper::~KestromHelper() = default;

QCoro::Task<void> KestromHelper::init()
{
    if (m_started)
        co_return;
    // Set before the first wait: a second call returns at once, even while the first is still
    // running, so its return does not mean that the start-up is finished.
    m_started = true;
    for (int i = 0; i < stepNames().size(); ++i) {
        const QString &name = stepNames().at(i);
        std::exception_ptr failure;
        try {
            // A failed step does not end the loop. Later steps then work with whatever is
            // registered and may fail in turn, adding their own lines to the log.
            co_await runStep(i);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) {
            qCInfo(lcHelper).noquote() << name + QStringLiteral(" complete");
            m_stepLog << QStringLiteral("[%1] complete").arg(name);
            continue;
        }
        const auto [text, trace] = describe(failure);
        // A migrateStorage failure for want of a secure store reads, before scrubbing,
        // "[migrateStorage] the wallet layer needs the secure store, std::logic_error". Exception
        // texts can carry private data, hence the scrub before the line is logged or kept.
        const QString line = Redaction::scrub(QStringLiteral("[%1] %2, %3").arg(name, text, trace));
        qCCritical(lcHelper).noquote() << name << Redaction::scrub(text) << trace;
        m_stepLog << line;
    }
    // Outside the loop's try: an exception from a lookup leaves init(), and the closing line is
    // not logged.
    takeReferences();
    qCInfo(lcHelper) << "injection complete";
    m_stepLog << QStringLiteral("injection complete");
}

std::shared_ptr<IPricePolling> KestromHelper::pricePolling() const { return m_currenciesService.shared(); }

void KestromHelper::dispose()
{
    // Before takeReferences() has run there is no reference, and the call does nothing.
    if (m_kestrom.isSet())
        m_kestrom.get().dispose();
}

QCoro::Task<void> KestromHelper::runStep(int index)
{
    // An override replaces the step's own work under the same name, and init() treats its failure
    // like the step's own. Overriding configureKestromDi means the override has to register what
    // the later steps look up.
    const auto overridden = m_options.stepOverrides.find(stepNames().at(index));
    if (overridden != m_options.stepOverrides.end()) {
        co_await overridden->second();
        co_return;
    }
    switch (index) {
    case 0:
        co_await initBridge();
        break;
    case 1:
        co_await configureKestromDi();
        break;
    case 2:
        co_await configureEncryptedStorage();
        break;
    case 3:
        co_await fetchConnectionsList();
        break;
    case 4:
        co_await migrateStorage();
        break;
    case 5:
        co_await configureStorageServices();
        break;
    case 6:
        co_await configureNtpService();
        break;
    case 7:
        co_await configureKestrom();
        break;
    case 8:
        co_await configureBiometry();
        break;
    case 9:
        co_await configureConnectionService();
        break;
    case 10:
        co_await configureFeatureServices();
        break;
    case 11:
        co_await configureWalletFeeService();
        break;
    // A name added to stepNames() without a case here ends up in this branch, does nothing and is
    // logged as complete.
    default:
        break;
    }
}

// Has to come before registerWalletServices(), which resolves the core and builds the hub over a
// reference to it. The co_return below makes this a coroutine, so runStep() can await it like the
// steps that really wait.
QCoro::Task<void> KestromHelper::initBridge()
{
    // The wallet core is linked into the program: bringing it up is making
    // its one object, kept with the locator for the life of the process.
    once<KestromCore>(*m_locator, [] { return std::make_shared<KestromCore>(); });
    co_return;
}

QCoro::Task<void> KestromHelper::configureKestromDi()
{
    // Runs to its end without a wait. An exception from it is kept in the task and thrown again at
    // runStep()'s co_await, so init() logs it under this step's name.
    registerWalletServices();
    co_return;
}

// The order of the lines is the dependency order: once() makes its object immediately, so what it
// resolves has to stand above it, while lazy registrations may name services registered further
// down. An exception partway keeps the registrations made so far and leaves out the rest, and a
// repeated run on one locator fills in only what is missing.
void KestromHelper::registerWalletServices()
{
    DiContainer &c = *m_locator;
    const KestromHelperOptions &o = m_options;
    // Captured as a plain pointer by factories that run later, so a clock given in the options has
    // to outlive the locator's registrations.
    Clock *clock = o.clock ? o.clock : &Clock::system();

    // The table of open containers, then each container by name.
    once<json::JsonContainerStore>(c, [&o] {
        return std::make_shared<json::JsonContainerStore>(o.storageFolder.isEmpty() ? walletStorageFolder()
                                                                                    : o.storageFolder);
    });
    auto containers = c.resolve<json::JsonContainerStore>();
    for (const QString &name : containerNames()) {
        // The aliasing constructor points at the container but shares ownership of the store that
        // opened it: holding one named container keeps the whole store alive, and nothing deletes
        // the container on its own.
        once<json::JsonContainer>(
            c, [&] { return std::shared_ptr<json::JsonContainer>(containers, &containers->open(name)); },
            name.toStdString());
    }

    once<IEncryptedKeyValueStore>(c, [&]() -> std::shared_ptr<IEncryptedKeyValueStore> {
        // A store given in the options is used as it is and needs no secure storage at this point;
        // migrateStorage() still asks for it. With neither, the exception ends the method before
        // the hub and the services below are registered.
        if (o.encryptedStore)
            return o.encryptedStore;
        if (!o.secureStorage)
            throw std::logic_error("the wallet layer needs the secure store");
        // The database path is derived from the folder the containers use, so a storageFolder in
        // the options moves both.
        return holding<IEncryptedKeyValueStore>(
            new SqlCipherKeyValueStore(*o.secureStorage, encryptedStorePath(containers->folder())), o.secureStorage);
    });
    auto encrypted = c.resolve<IEncryptedKeyValueStore>();
    // Not a once() call, because registerKestromRepository() does the registering itself. The same
    // test guards it, so a hub already in the locator is kept and no dependencies are built.
    if (!c.isRegistered<KestromRepository>()) {
        auto core = c.resolve<KestromCore>();
        KestromRepository::Dependencies deps{*core,
                                             TransportRepositoryImpl::bindingTo(*core),
                                             // Each network's native coin, so its amounts read and show.
                                             &CurrencyRegistry::registerNativeCoin,
                                             {},
                                             [](TransportRepositoryImpl &transports) {
                                                 return std::make_unique<TransportCurrentNetwork>(transports);
                                             },
                                             clock,
                                             {},
                                             o.keyStoreOptions};
        registerKestromRepository(c, holding(new KestromRepository(std::move(deps)), core));
    }
    auto hub = c.resolve<KestromRepository>();
    once<IWalletHubAccess>(c, [&] { return holding<IWalletHubAccess>(new HubWalletAccess(*hub), hub); });
    once<BrowserApprovalsService>(c, [] { return std::make_shared<BrowserApprovalsService>(); });
    once<AppLifecycleService>(c, [&o]() -> std::shared_ptr<AppLifecycleService> {
        return o.lifecycle ? o.lifecycle : std::make_shared<SystemAppLifecycleService>();
    });
    once<AppLinksSource>(c, [&o] { return o.appLinksSource ? o.appLinksSource : std::make_shared<AppLinksSource>(); });
    once<AppLinksService>(c, [&] {
        auto source = c.resolve<AppLinksSource>();
        return holding(new AppLinksService(*source, o.appLinks), source);
    });
    once<CurrencyConvertService>(c, [] { return std::make_shared<CurrencyConvertService>(); });
    once<walletcore::transport::LedgerConnectionHandlerImpl>(
        c, [] { return std::make_shared<walletcore::transport::LedgerConnectionHandlerImpl>(); });
    once<DnsResolveService>(c, [] { return std::make_shared<DnsResolveService>(); });
    once<ResourcesService>(c, [&o] {
        // ":/" is the root of Qt's resource system, so files built into the program are read
        // unless another root is given.
        return std::make_shared<ResourcesService>(o.resourcesRoot.isEmpty() ? QStringLiteral(":/") : o.resourcesRoot);
    });
    once<JsService>(c, [&] {
        auto js = std::make_shared<JsService>(c.resolve<ResourcesService>());
        // Read at once, not awaited: a tab shown before it ends waits for it.
        [[maybe_unused]] auto reading = js->loadKestromJs();
        return js;
    });
    once<TokenTransactionsStore>(c, [] { return std::make_shared<TokenTransactionsStore>(); });
    once<TonTransactionsStore>(c, [] { return std::make_shared<TonTransactionsStore>(); });
    once<ITokenWalletTransactionStore>(c, [&] {
        // The adapter is registered under the interface and the store under its own type, so the
        // hub and takeReferences() reach the same store object.
        auto store = c.resolve<TokenTransactionsStore>();
        return holding<ITokenWalletTransactionStore>(new TokenTransactionsStoreAdapter(*store), store);
    });
    once<ITonWalletTransactionStore>(c, [&] {
        auto store = c.resolve<TonTransactionsStore>();
        return holding<ITonWalletTransactionStore>(new TonWalletTransactionStoreOf<TonTransactionsStore>(*store),
                                                   store);
    });
    // http is copied into the factory, which may run after this method has returned. The client is
    // made over a reference to the transport, whether given or made here, hence the transport is
    // its owner.
    onceLazy<WalletHttpClient>(c, [http = o.http, clock](Resolver &) {
        auto transport = http ? http : std::shared_ptr<matrix::IHttpTransport>(std::make_shared<matrix::QtHttpTransport>());
        return holding(new WalletHttpClient(*transport, *clock), transport);
    });
    once<KestromStorageRepository>(
        c, [&] { return holding(new KestromStorageRepository(*encrypted), encrypted); });
    once<KestromStorageService>(c, [&] {
        auto repository = c.resolve<KestromStorageRepository>();
        return holding(new KestromStorageService(*encrypted, *repository), repository);
    });
    once<BrowserPermissionsStorageService>(
        c, [&] { return holding(new BrowserPermissionsStorageService(*containers), containers); });
    once<SecureStorageService>(c, [&] { return holding(new SecureStorageService(*encrypted), encrypted); });
    once<TonConnectStorageService>(
        c, [&] { return holding(new TonConnectStorageService(*containers, *encrypted), encrypted); });
    once<GaslessRepository>(c, [&] {
        auto http = c.resolve<WalletHttpClient>();
        return holding(new GaslessRepository(*http), http);
    });
    onceFactory<PresetsApi>(c, [url = o.apis.presetsBaseUrl](Resolver &r) {
        auto http = r.resolve<WalletHttpClient>();
        return holding(new PresetsApi(*http, url), http);
    });
    onceFactory<TonApi>(c, [url = o.apis.tokenInfoBaseUrl](Resolver &r) {
        auto http = r.resolve<WalletHttpClient>();
        return holding(new TonApi(*http, url), http);
    });
    once<PermissionsService>(c, [&] {
        auto store = c.resolve<BrowserPermissionsStorageService>();
        return holding(new PermissionsService(*store, hub->seedChangesStream()), store, hub);
    });
    once<DefaultCurrenciesFetchStrategy>(c, [&] {
        auto http = c.resolve<WalletHttpClient>();
        return holding(new DefaultCurrenciesFetchStrategy(*http), http);
    });
    once<TonCurrenciesFetchStrategy>(c, [&] {
        auto http = c.resolve<WalletHttpClient>();
        return holding(new TonCurrenciesFetchStrategy(*http), http);
    });
    onceLazy<AppStorageService>(c, [containers](Resolver &) {
        return holding(new AppStorageService(*containers), containers);
    });
    once<BalanceStorageService>(c, [&] { return holding(new BalanceStorageService(*containers), containers); });
    once<BrowserTabsStorageService>(c, [&] { return holding(new BrowserTabsStorageService(*containers), containers); });
    once<BrowserHistoryStorageService>(
        c, [&] { return holding(new BrowserHistoryStorageService(*containers), containers); });
    onceLazy<tonconnect::ITonConnectWallet>(c, [hub](Resolver &) {
        return holding<tonconnect::ITonConnectWallet>(new tonconnect::HubTonConnectWallet(*hub), hub);
    });
    onceLazy<TonConnectService>(c, [](Resolver &r) {
        auto store = r.resolve<TonConnectStorageService>();
        auto wallet = r.resolve<tonconnect::ITonConnectWallet>();
        return holding(new TonConnectService(*store, *wallet), store, wallet);
    });
    once<TokenRepository>(c, [&] {
        auto http = c.resolve<WalletHttpClient>();
        return holding(new TokenRepository(*http), http);
    });
    once<NftStorageService>(c, [&] { return holding(new NftStorageService(*containers), containers); });
    onceLazy<IIdentifyIconsService>(c, [](Resolver &r) {
        auto store = r.resolve<AppStorageService>();
        return holding<IIdentifyIconsService>(new IdentifyIconsService(*store), store);
    });
    once<BrowserBookmarksStorageService>(
        c, [&] { return holding(new BrowserBookmarksStorageService(*containers), containers); });
    once<TonRepository>(c, [&] {
        auto api = c.resolve<TonApi>();
        return holding(new TonRepository(*api), api);
    });
    onceLazy<TonConnectHttpBridge>(c, [clock, settings = o.tonConnectBridge](Resolver &r) {
        // Looking the bridge up pulls in the lazily registered TonConnect service, which in turn
        // makes its wallet. The bridge is given references to the four objects resolved here, so
        // these four are its owners.
        auto service = r.resolve<TonConnectService>();
        auto lifecycle = r.resolve<AppLifecycleService>();
        auto store = r.resolve<TonConnectStorageService>();
        auto http = r.resolve<WalletHttpClient>();
        return holding(new TonConnectHttpBridge({*service, *lifecycle, *store, *http, *clock, settings}), service,
                       lifecycle, store, http);
    });
    // Manifests come over a client of their own: small answers, a short wait.
    onceLazy<TonConnectConnector>(c, [http = o.http, clock](Resolver &r) {
        auto bridge = r.resolve<TonConnectHttpBridge>();
        auto store = r.resolve<TonConnectStorageService>();
        // A transport from the options serves these requests too; without one the client gets a
        // QtHttpTransport apart from the main client's. The limits are the connector's own
        // constants and apply to this client alone.
        auto transport =
            http ? http : std::shared_ptr<matrix::IHttpTransport>(std::make_shared<matrix::QtHttpTransport>());
        WalletHttpOptions options;
        options.timeout = TonConnectConnector::kManifestTimeout;
        options.maxResponseBytes = TonConnectConnector::kMaxManifestBytes;
        auto manifests = std::make_shared<WalletHttpClient>(*transport, *clock, options);
        return holding(new TonConnectConnector({*store, *bridge, *manifests, QCoreApplication::applicationName(),
                                                QCoreApplication::applicationVersion()}),
                       bridge, store, transport, manifests);
    });
    once<GeneralStorageService>(c, [&] { return holding(new GeneralStorageService(*containers), containers); });
    once<GasPriceService>(c, [] { return std::make_shared<GasPriceService>(); });
    once<KestromRepositoryStorageService>(c, [&] { return holding(new KestromRepositoryStorageService(*hub), hub); });
    auto lifecycle = c.resolve<AppLifecycleService>();
    once<NtpService>(c, [&] {
        auto client = o.ntpClient ? o.ntpClient : std::make_shared<SntpClient>(o.ntpServer, *clock);
        return holding(new NtpService(*lifecycle, client, *clock), lifecycle);
    });
    auto general = c.resolve<GeneralStorageService>();
    auto secure = c.resolve<SecureStorageService>();
    once<BiometryService>(c, [&] {
        // localAuthentication may be null: the service then uses NoLocalAuthentication. The hub is
        // an owner because the seed list stream belongs to it.
        return holding(new BiometryService(*general, *secure, *lifecycle, hub->seedListStream(), o.localAuthentication),
                       hub);
    });
    once<BrowserFaviconURLStorageService>(
        c, [&] { return holding(new BrowserFaviconURLStorageService(*containers), containers); });
    once<StakingService>(c, [] { return std::make_shared<StakingService>(); });
    auto hubAccess = c.resolve<IWalletHubAccess>();
    once<CurrentKeyService>(c, [&] { return holding(new CurrentKeyService(*general, *hubAccess), hubAccess); });
    const ConnectionData builtIn = ConnectionData::defaultPresetNetwork(o.defaultNetwork);
    once<PresetsConfigReader>(c, [&] {
        auto api = c.resolve<PresetsApi>();
        return holding(new PresetsConfigReader(api.get(), *secure, builtIn), api);
    });
    onceFactory<TonConnectJsBridge>(c, [](Resolver &r) {
        // Looked up for its effect: it makes the TonConnect service if this is its first use.
        r.resolve<TonConnectService>();
        return std::make_shared<TonConnectJsBridge>();
    });
    auto keys = c.resolve<CurrentKeyService>();
    once<CurrentAccountsService>(c, [&] { return holding(new CurrentAccountsService(*keys), keys); });
    once<PresetsConnectionService>(c, [&] {
        auto reader = c.resolve<PresetsConfigReader>();
        return holding(new PresetsConnectionService(*reader, builtIn), reader);
    });
    once<CurrentSeedService>(c, [&] { return holding(new CurrentSeedService(*keys), keys); });
    auto presets = c.resolve<PresetsConnectionService>();
    once<ConnectionsStorageService>(
        c, [&] { return holding(new ConnectionsStorageService(*containers, *presets), presets); });
    auto accounts = c.resolve<CurrentAccountsService>();
    once<IWalletAccounts>(c, [&] {
        return holding<IWalletAccounts>(new CurrentWalletAccounts(*accounts, *hub), accounts, hub);
    });
    auto walletAccounts = c.resolve<IWalletAccounts>();
    once<CurrenciesService>(c, [&] {
        auto fallback = c.resolve<DefaultCurrenciesFetchStrategy>();
        auto ton = c.resolve<TonCurrenciesFetchStrategy>();
        auto made = new CurrenciesService(CurrenciesService::Dependencies{
            hub->transports().currentTransportStream(), *walletAccounts, *general, *lifecycle, *fallback, *ton, *clock});
        // Written out instead of using holding(), with the same effect: the captures are unused in
        // the body and are there to keep the referenced objects alive. The hub is among them for
        // its transport stream.
        return std::shared_ptr<CurrenciesService>(made, [walletAccounts, general, lifecycle, fallback, ton, hub](
                                                            CurrenciesService *p) { delete p; });
    });
    once<NftService>(c, [&] {
        auto store = c.resolve<NftStorageService>();
        auto app = c.resolve<AppStorageService>();
        return holding(new NftService(*hub, *store, *app, *accounts), accounts);
    });
    once<AssetsService>(c, [&] {
        auto connections = c.resolve<ConnectionsStorageService>();
        auto http = c.resolve<WalletHttpClient>();
        auto tonRepository = c.resolve<TonRepository>();
        auto core = c.resolve<KestromCore>();
        // These two helpers are not registered, so the service's deleter ends up as their sole
        // owner. They refer to connections, presets and core, which are therefore captured too,
        // though the service is not given them directly.
        auto defaults = std::make_shared<PresetsDefaultTokens>(*connections, *presets);
        auto roots = std::make_shared<CoreTokenRootLookup>(*core);
        auto made = new AssetsService(AssetsService::Dependencies{hub->transports().currentTransportStream(),
                                                                  *walletAccounts, *defaults, *general, *http,
                                                                  *tonRepository, *roots, *clock});
        return std::shared_ptr<AssetsService>(
            made, [walletAccounts, defaults, roots, general, http, tonRepository, connections, presets, core, hub](
                      AssetsService *p) { delete p; });
    });
    once<ISystemTokenList>(c, [&] {
        auto assets = c.resolve<AssetsService>();
        return holding<ISystemTokenList>(new AssetsSystemTokens(*assets), assets);
    });
    once<ConnectionService>(c, [&] {
        auto store = c.resolve<ConnectionsStorageService>();
        auto http = c.resolve<WalletHttpClient>();
        auto core = c.resolve<KestromCore>();
        auto systemTokens = c.resolve<ISystemTokenList>();
        auto tonRepository = c.resolve<TonRepository>();
        TokenSubscriberFactory subscribers = [core, systemTokens, tonRepository](walletcore::GenericTokenType type)
            -> std::shared_ptr<GenericTokenSubscriber> {
            // Jettons get the subscriber built over the TON repository; every other token type is
            // treated as TIP-3 and gets the one built over the system token list. The captured
            // shared pointers keep these objects valid for as long as the factory itself exists.
            if (type == walletcore::GenericTokenType::jetton)
                return std::make_shared<JettonTokenWalletSubscriber>(*core, *tonRepository);
            return std::make_shared<Tip3TokenWalletSubscriber>(*core, *systemTokens);
        };
        return holding(new ConnectionService(*store, hub->transports(), *presets, *http, std::move(subscribers)),
                       store);
    });
    once<StorageManagerService>(c, [&] {
        auto tabs = c.resolve<BrowserTabsStorageService>();
        auto history = c.resolve<BrowserHistoryStorageService>();
        auto bookmarks = c.resolve<BrowserBookmarksStorageService>();
        auto permissions = c.resolve<BrowserPermissionsStorageService>();
        auto kestromStore = c.resolve<KestromStorageService>();
        auto hubStore = c.resolve<KestromRepositoryStorageService>();
        auto tonStore = c.resolve<TonTransactionsStore>();
        auto tokenStore = c.resolve<TokenTransactionsStore>();
        auto connections = c.resolve<ConnectionsStorageService>();
        auto balances = c.resolve<BalanceStorageService>();
        auto app = c.resolve<AppStorageService>();
        auto tonConnect = c.resolve<TonConnectStorageService>();
        auto nfts = c.resolve<NftStorageService>();
        // The text is the label a store goes by, which can differ from its class: the two
        // transaction stores are listed as TonWalletStorageService and TokenWalletStorageService.
        // The stores go in by reference, so an entry added here also needs its shared pointer in
        // owners below, which holds the same fifteen.
        std::vector<StorageManagerService::Store> stores{
            StorageManagerService::of(QStringLiteral("SecureStorageService"), *secure),
            StorageManagerService::of(QStringLiteral("GeneralStorageService"), *general),
            StorageManagerService::of(QStringLiteral("BrowserTabsStorageService"), *tabs),
            StorageManagerService::of(QStringLiteral("BrowserHistoryStorageService"), *history),
            StorageManagerService::of(QStringLiteral("BrowserBookmarksStorageService"), *bookmarks),
            StorageManagerService::of(QStringLiteral("BrowserPermissionsStorageService"), *permissions),
            StorageManagerService::of(QStringLiteral("KestromStorageService"), *kestromStore),
            StorageManagerService::of(QStringLiteral("KestromRepositoryStorageService"), *hubStore),
            StorageManagerService::of(QStringLiteral("TonWalletStorageService"), *tonStore),
            StorageManagerService::of(QStringLiteral("TokenWalletStorageService"), *tokenStore),
            StorageManagerService::of(QStringLiteral("ConnectionsStorageService"), *connections),
            StorageManagerService::of(QStringLiteral("BalanceStorageService"), *balances),
            StorageManagerService::of(QStringLiteral("AppStorageService"), *app),
            StorageManagerService::of(QStringLiteral("TonConnectStorageService"), *tonConnect),
            StorageManagerService::of(QStringLiteral("NftStorageService"), *nfts),
        };
        // The manager keeps every store it names alive.
        auto owners = std::make_shared<std::vector<std::shared_ptr<void>>>(std::vector<std::shared_ptr<void>>{
            secure, general, tabs, history, bookmarks, permissions, kestromStore, hubStore, tonStore, tokenStore,
            connections, balances, app, tonConnect, nfts});
        return holding(new StorageManagerService(std::move(stores)), owners);
    });
    // Made at its first lookup: it reads the hub's wallet roles, which the
    // hub makes in its own set-up (the eighth step).
    onceLazy<BalanceService>(c, [](Resolver &r) {
        auto hub = r.resolve<KestromRepository>();
        auto currencies = r.resolve<CurrenciesService>();
        auto balances = r.resolve<BalanceStorageService>();
        // tonWallets() and tokenWallets() are called right here, so a lookup before
        // configureKestrom() would ask for roles the hub has not made yet. wallets itself is not
        // registered and lives in the deleter's captures.
        auto wallets = std::make_shared<HubWalletBalances>(hub->tonWallets(), hub->tokenWallets());
        auto made = new BalanceService(hub->transports().currentTransportStream(), *wallets, *currencies, *balances);
        return std::shared_ptr<BalanceService>(made, [wallets, currencies, balances, hub](BalanceService *p) {
            delete p;
        });
    });
    // The same for the fee service.
    if (!c.isRegistered<WalletFeeService>()) {
        // A recipient that is no account address is a broken setting: no
        // fee goes anywhere rather than to an address read wrongly.
        FeeRecipients recipients = FeeRecipients::read({});
        // read() runs now, not at the first lookup, so a bad recipient is logged during
        // registration. When it throws, the assignment does not happen and recipients keeps the
        // value read from empty settings. Error types other than FeeRecipientError leave the
        // method.
        try {
            recipients = FeeRecipients::read(o.feeRecipients);
        } catch (const FeeRecipientError &error) {
            qCCritical(lcHelper).noquote() << error.what();
        }
        c.registerLazySingleton<WalletFeeService>([recipients](Resolver &r) {
            auto hub = r.resolve<KestromRepository>();
            auto core = r.resolve<KestromCore>();
            auto accounts = r.resolve<CurrentAccountsService>();
            auto general = r.resolve<GeneralStorageService>();
            auto assets = r.resolve<AssetsService>();
            auto currencies = r.resolve<CurrenciesService>();
            // The callback holds a plain pointer to the hub. That stays valid because tokens is
            // owned by the fee service's deleter, which owns the hub as well.
            KestromRepository *from = hub.get();
            auto tokens = std::make_shared<AssetsTransferTokens>(
                *general, *assets, *currencies, [from] { return from->transports().currentTransport(); });
            return holding(new WalletFeeService(TransferHub::of(*hub, *core), activeAccountOf(*accounts), *tokens,
                                                recipients),
                           hub, core, accounts, tokens, general, assets, currencies);
        });
    }
    once<TokenWalletsService>(c, [&] {
        auto resources = c.resolve<ResourcesService>();
        // The loader copies the resources pointer, so files can still be read after this method
        // has returned.
        return holding(new TokenWalletsService([resources](QString path) { return resources->loadString(path); }),
                       resources);
    });
}

QCoro::Task<void> KestromHelper::configureEncryptedStorage()
{
    qCDebug(lcBootstrap) << "EncryptedStorage initializing...";
    auto store = m_locator->resolve<IEncryptedKeyValueStore>();
    // Only the SQLCipher store is opened here; another store from the options is taken as it
    // stands. This comes before fetchConnectionsList(), whose reader works through the secure
    // storage service on this same store.
    if (auto *sqlcipher = dynamic_cast<SqlCipherKeyValueStore *>(store.get()))
        co_await sqlcipher->open();
    qCDebug(lcBootstrap) << "EncryptedStorage initialized";
}

QCoro::Task<void> KestromHelper::fetchConnectionsList()
{
    auto presets = m_locator->resolve<PresetsConnectionService>();
    // Set before the fetch, so the reference is there even when the fetch throws; takeReferences()
    // does not set this one.
    m_presetsConnectionService.set(presets);
    co_await presets->fetchConnectionsList();
}

QCoro::Task<void> KestromHelper::migrateStorage()
{
    qCDebug(lcBootstrap) << "StorageMigrationService starting...";
    auto containers = m_locator->resolve<json::JsonContainerStore>();
    auto encrypted = m_locator->resolve<IEncryptedKeyValueStore>();
    auto secureStorage = m_options.secureStorage;
    // The migrations are given the secure storage itself, so it is needed even when the options
    // supply an encrypted store and the registration went without it.
    if (!secureStorage)
        throw std::logic_error("the wallet layer needs the secure store");
    // Works on the containers and the encrypted store directly, ahead of
    // configureStorageServices(), so the services load data that has already been migrated. The
    // object lives in the coroutine's frame until migrate() has ended.
    StorageMigrationService migrations(*containers, *encrypted, *secureStorage);
    co_await migrations.migrate();
    qCDebug(lcBootstrap) << "StorageMigrationService finished";
}

QCoro::Task<void> KestromHelper::configureStorageServices()
{
    qCDebug(lcBootstrap) << "StorageManagerService initializating...";
    auto manager = m_locator->resolve<StorageManagerService>();
    // Later steps depend on this one: the biometric switch and the current key service rest on the
    // general store, which is among those the manager prepares here.
    co_await manager->init();
    qCDebug(lcBootstrap) << "StorageManagerService initialized";
}

QCoro::Task<void> KestromHelper::configureNtpService()
{
    qCDebug(lcBootstrap) << "NtpService initializating...";
    auto ntp = m_locator->resolve<NtpService>();
    // Precedes configureKestrom(), which passes this service's offset on to the hub.
    co_await ntp->init();
    qCDebug(lcBootstrap) << "NtpService initialized";
}

QCoro::Task<void> KestromHelper::configureKestrom()
{
    qCDebug(lcBootstrap) << "KestromRepository initializating...";
    DiContainer &c = *m_locator;
    auto hub = c.resolve<KestromRepository>();
    hub->setSubscriptionBatchSizes(15, 15);
    // The setup has a handler of its own, so a failure does not skip the clock wiring below. It is
    // logged here and does not reach init(), so the step log still shows this step as complete.
    try {
        auto storage = c.resolve<KestromStorageRepository>();
        auto tokens = c.resolve<ITokenWalletTransactionStore>();
        auto wallets = c.resolve<ITonWalletTransactionStore>();
        auto ledger = c.resolve<walletcore::transport::LedgerConnectionHandlerImpl>();
        co_await hub->setupKestromAndStorage(*storage, *tokens, *wallets, ledger);
        qCDebug(lcBootstrap) << "KestromRepository initialized with storage!";
    } catch (const std::exception &error) {
        qCWarning(lcHelper).noquote() << "[configureKestrom] error" << Redaction::scrub(QString::fromUtf8(error.what()))
                                      << typeNameOf(typeid(error));
    }
    auto ntp = c.resolve<NtpService>();
    KestromRepository *raw = hub.get();
    // The current offset first, then every new one.
    raw->updateClockOffset(ntp->offset());
    // The lambda captures the plain pointer, and the hub is also passed as the subscription's
    // context; a shared pointer in the lambda would make the clock service's stream keep the hub
    // alive.
    ntp->offsetStream().subscribe(raw, [raw](const std::chrono::milliseconds &offset) { raw->updateClockOffset(offset); });
}

QCoro::Task<void> KestromHelper::configureBiometry()
{
    qCDebug(lcBootstrap) << "BiometryService initializating...";
    auto biometry = m_locator->resolve<BiometryService>();
    // Has to follow configureStorageServices(): BiometryService::init() reads the switch from the
    // general store, and a switch that is unset counts as off and clears the remembered key
    // passwords. Run before that store is loaded, it could delete them although the user had
    // biometrics on.
    co_await biometry->init();
    qCDebug(lcBootstrap) << "BiometryService initialized";
}

QCoro::Task<void> KestromHelper::configureConnectionService()
{
    qCDebug(lcBootstrap) << "ConnectionService initializating...";
    auto connections = m_locator->resolve<ConnectionService>();
    auto hub = m_locator->resolve<KestromRepository>();
    // The connection is set up first; the seed list and wallet subscriptions begin after it has
    // finished, and not at all if it throws.
    co_await connections->setUp();
    hub->setupSeedListUpdating();
    qCDebug(lcBootstrap) << "KestromRepository start SeedList listening";
    hub->setupWalletsSubscriptions();
    qCDebug(lcBootstrap) << "ConnectionService initialized";
}

// Repeats the whole connection step, including both hub calls. Nothing here logs or swallows a
// failure, so it reaches the caller, and an override of the step is not consulted.
QCoro::Task<void> KestromHelper::connectAgain() { co_await configureConnectionService(); }

// An exception ends this step where it is raised: if openSseConnection() throws, the token and
// gasless repositories are not started, while init() goes on to the next step. The current seed
// and accounts are set up before the currencies and assets services, which are built over the
// wallet accounts.
QCoro::Task<void> KestromHelper::configureFeatureServices()
{
    DiContainer &c = *m_locator;
    qCDebug(lcBootstrap) << "CurrentSeedService initializating...";
    c.resolve<CurrentSeedService>()->init();
    qCDebug(lcBootstrap) << "CurrentSeedService initialized";
    qCDebug(lcBootstrap) << "CurrentAccountsService initializating...";
    c.resolve<CurrentAccountsService>()->init();
    qCDebug(lcBootstrap) << "CurrentAccountsService initialized";
    // Both start their work and go on after the start-up.
    qCDebug(lcBootstrap) << "CurrenciesService initializating...";
    c.resolve<CurrenciesService>()->init();
    qCDebug(lcBootstrap) << "CurrenciesService initialized";
    qCDebug(lcBootstrap) << "AssetsService initializating...";
    c.resolve<AssetsService>()->init();
    qCDebug(lcBootstrap) << "AssetsService initialized";
    c.resolve<PermissionsService>()->listenAccountsDeletion();
    qCDebug(lcBootstrap) << "PermissionsService initialized";
    qCDebug(lcBootstrap) << "StakingService initializing...";
    auto staking = c.resolve<StakingService>();
    co_await staking->init();
    qCDebug(lcBootstrap) << "StakingService initialized";
    qCDebug(lcBootstrap) << "TokenWalletsService initializing...";
    auto tokenWallets = c.resolve<TokenWalletsService>();
    co_await tokenWallets->init();
    qCDebug(lcBootstrap) << "TokenWalletsService initialized";
    qCDebug(lcBootstrap) << "TonConnectService initializing...";
    auto bridge = c.resolve<TonConnectHttpBridge>();
    co_await bridge->openSseConnection();
    qCDebug(lcBootstrap) << "TonConnectService initialized";
    auto hub = c.resolve<KestromRepository>();
    c.resolve<TokenRepository>()->init(hub->transports());
    qCDebug(lcBootstrap) << "TokenRepository initialized";
    // Started, not awaited; a second start of the clock service does nothing.
    c.resolve<NtpService>()->init();
    qCDebug(lcBootstrap) << "NtpService initialized";
    c.resolve<GaslessRepository>()->init(hub->transports());
    qCDebug(lcBootstrap) << "GaslessRepository initialized";
}

// The factory registered earlier runs here and resolves the hub, the core and the accounts,
// general, assets and currencies services, so a failure to build the fee service is logged under
// this step.
QCoro::Task<void> KestromHelper::configureWalletFeeService()
{
    qCDebug(lcBootstrap) << "WalletFeeService initializing...";
    // The service has nothing to start; this is where it is first made.
    m_locator->resolve<WalletFeeService>();
    qCDebug(lcBootstrap) << "WalletFeeService initialized";
    co_return;
}

// Runs last, when the lazily made services can be built. The lookups stop at the first exception,
// leaving the references after it unset.
void KestromHelper::takeReferences()
{
    DiContainer &c = *m_locator;
    m_kestrom.set(c.resolve<KestromRepository>());
    m_appLifecycleService.set(c.resolve<AppLifecycleService>());
    m_assetsService.set(c.resolve<AssetsService>());
    // No step here looks BalanceService up, so this lookup makes it; the hub's wallet roles it
    // reads come from the eighth step, well before.
    m_balanceService.set(c.resolve<BalanceService>());
    m_biometryService.set(c.resolve<BiometryService>());
    m_currenciesService.set(c.resolve<CurrenciesService>());
    m_currencyConvertService.set(c.resolve<CurrencyConvertService>());
    m_currentAccountsService.set(c.resolve<CurrentAccountsService>());
    m_currentSeedService.set(c.resolve<CurrentSeedService>());
    m_currentKeyService.set(c.resolve<CurrentKeyService>());
    m_walletFeeService.set(c.resolve<WalletFeeService>());
    m_tonWalletStorageService.set(c.resolve<TonTransactionsStore>());
    m_tokenWalletStorageService.set(c.resolve<TokenTransactionsStore>());
    m_storageManagerService.set(c.resolve<StorageManagerService>());
    m_connectionsStorageService.set(c.resolve<ConnectionsStorageService>());
    m_permissionsService.set(c.resolve<PermissionsService>());
    m_presetsConfigReader.set(c.resolve<PresetsConfigReader>());
}

} // namespace quelt::kestrom
