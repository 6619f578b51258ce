#include "AppStartup.h"

#include "AppInitializeChecker.h"
#include "AuthScreens.h"
#include "AuthenticatedImageProvider.h"
#include "AuthManager.h"
#include "Clock.h"
#include "ConnectivityProvider.h"
#include "IAppSettingsRepository.h"
#include "ISynapseEverRepository.h"
#include "Matrix.h"
#include "MediaImageProvider.h"
#include "QuickMediaPicker.h"
#include "RecentServersManager.h"
#include "SearchServersService.h"
#include "ServerPresets.h"
#include "WelcomeViewModel.h"
#include "InitializationBloc.h"
#include "LogsViewModel.h"
#include "SecureBootstrapViewModel.h"
#include "WalletAuthRequestModel.h"
#include "WalletCreateSeedModel.h"
#include "WalletManageModel.h"
#include "WalletScreenModel.h"
#include "MessageInputCustomHmlViewModel.h"
#include "EmojisPickerModel.h"
#include "GifProvider.h"
#include "MessageInputEnvironment.h"
#include "MessageTextEnvironment.h"
#include "ReactionsPickerModel.h"
#include "ResolverScope.h"
#include "IKestromHelper.h"
#include <current/AccountProvider.h>
#include "ViewModelFactories.h"
#include "WalletHomeModel.h"
#include "WebRTCManager.h"

#include <QQmlContext>
#include <QQmlEngine>

namespace quelt {

namespace {

// Without a picker of their own, the media services pick through the
// window's dialogs, and the camera writes where camera photos are kept.
InitializationRepository::Options withWindowPicker(InitializationRepository::Options options,
                                                   const std::shared_ptr<QuickMediaPicker> &windowPicker)
{
    if (options.photosDirectory.isEmpty())
        options.photosDirectory = InitializationRepository::defaultPhotosDirectory();
    if (windowPicker) {
        windowPicker->setCaptureDirectory(options.photosDirectory);
        options.mediaPicker = windowPicker;
    }
    return options;
}

} // namespace

AppStartup::AppStartup(DiContainer &container, Matrix &matrix, InitializationRepository::Options options,
                       QObject *parent)
    : QObject(parent),
      m_connectivityHost(options.preferences ? ConnectivityProvider::defaultHostFrom(*options.preferences)
                                             : ConnectivityProvider::defaultHostFrom(QSettings())),
      m_mediaPicker(options.mediaPicker ? nullptr : std::make_shared<QuickMediaPicker>()),
      m_repository(container, matrix, withWindowPicker(std::move(options), m_mediaPicker)),
      m_resolver(m_repository.container()), m_matrix(matrix)
{
    if (m_mediaPicker)
        QQmlEngine::setObjectOwnership(m_mediaPicker.get(), QQmlEngine::CppOwnership);
    // Views read the accounts manager and the clock start-up runs on; both
    // outlive every view, so the resolver does not own them.
    m_resolver.provide<Matrix>(std::shared_ptr<Matrix>(&m_matrix, [](Matrix *) {}));
    m_resolver.provide<Clock>(std::shared_ptr<Clock>(&m_repository.clock(), [](Clock *) {}));
    // One call manager for the process's life with this start-up: the
    // accounts manager hands it the active client, the signed-in scope's
    // call manager listens to it.
    m_webRtc = std::make_shared<WebRTCManager>(m_repository.options().callMedia.value_or(webrtc::MediaSettings{}),
                                               m_repository.clock());
    m_repository.container().registerSingleton<WebRTCManager>(m_webRtc);
    m_matrix.setWebRTCManager(m_webRtc.get());
    if (!m_matrix.clientNames().isEmpty() && m_matrix.client())
        m_webRtc->setClient(m_matrix.client());
    // The view models that screens name through ViewModelProvider.
    auto factories = std::make_shared<ViewModelFactories>();
    LogsViewModel::registerFactory(*factories);
    SecureBootstrapViewModel::registerFactory(*factories);
    chat::MessageInputCustomHmlViewModel::registerFactory(*factories);
    chat::MessageInputEnvironment::registerFactory(*factories);
    MessageTextEnvironment::registerFactory(*factories);
    ReactionsPickerModel::registerFactory(*factories);
    chat::EmojisPickerModel::registerFactory(*factories);
    chat::GifProvider::registerFactory(*factories);
    wallet::WalletScreenModel::registerFactory(*factories);
    WalletHomeModel::registerFactory(*factories);
    wallet::WalletCreateSeedModel::registerFactory(*factories);
    wallet::WalletAuthRequestModel::registerFactory(*factories);
    wallet::WalletManageModel::registerFactory(*factories);
    // The repository lives as long as start-up, which outlives every screen.
    AuthScreens::registerFactories(
        *factories, AuthScreens::StartupHooks{[this] { return m_repository.initWeb3Di(); },
                                              [this] { return m_repository.isWeb3Initialized(); }});
    m_resolver.provide<ViewModelFactories>(std::move(factories));
    connect(&m_matrix, &Matrix::currentClientChanged, this, &AppStartup::refreshMediaAuth);
    connect(&m_matrix, &Matrix::initFinished, this, &AppStartup::refreshMediaAuth);
    refreshMediaAuth();
}

void AppStartup::setConnectivityDevices(std::shared_ptr<IConnectivitySource> source,
                                        std::shared_ptr<IHostResolver> resolver)
{
    m_connectivitySource = std::move(source);
    m_hostResolver = std::move(resolver);
}

QObject *AppStartup::connectivityObject() const { return m_connectivity; }

QObject *AppStartup::mediaPickerObject() const { return m_mediaPicker.get(); }

void AppStartup::makeConnectivity()
{
    if (m_connectivity)
        return;
    if (!m_connectivitySource)
        m_connectivitySource = std::make_shared<NetworkInformationSource>();
    // Running calls restart ICE when the machine gains a kind of network.
    m_webRtc->onConnectivity(m_connectivitySource->current());
    connect(m_connectivitySource.get(), &IConnectivitySource::changed, m_webRtc.get(), &WebRTCManager::onConnectivity);
    if (!m_hostResolver)
        m_hostResolver = std::make_shared<SystemHostResolver>();
    // The current client is asked at every check: an account signed in
    // after start-up (the first one on a fresh profile) is followed too.
    auto settings = m_repository.container().resolve<IAppSettingsRepository>();
    Matrix *matrix = &m_matrix;
    m_connectivity = new ConnectivityProvider(
        *settings,
        [matrix] {
            matrix::MatrixClient *client = matrix->clientNames().isEmpty() ? nullptr : matrix->client();
            return client ? client->homeserver() : QUrl();
        },
        *m_connectivitySource, *m_hostResolver, m_connectivityHost, m_repository.clock(), this);
    followClientReachability();
    connect(&m_matrix, &Matrix::currentClientChanged, m_connectivity, [this] { followClientReachability(); });
}

void AppStartup::followClientReachability()
{
    QObject::disconnect(m_reachability);
    matrix::MatrixClient *client = m_matrix.clientNames().isEmpty() ? nullptr : m_matrix.client();
    // Syncs that keep failing show the lost server even when its name resolves.
    m_connectivity->setHomeserverAnswering(!client || !client->isServerUnreachable());
    if (client)
        m_reachability = connect(client, &matrix::MatrixClient::serverUnreachableChanged, m_connectivity,
                                 [provider = m_connectivity](bool unreachable) {
                                     provider->setHomeserverAnswering(!unreachable);
                                 });
}

void AppStartup::setEngine(QQmlEngine *engine)
{
    m_engine = engine;
    if (engine && !engine->imageProvider(QLatin1String(AuthenticatedImageProvider::kProviderId)))
        AuthenticatedImageProvider::install(*engine, m_mediaAuth);
    if (engine && !engine->imageProvider(QLatin1String(DonateIconImageProvider::kProviderId)))
        DonateIconImageProvider::install(*engine, m_donateMedia);
    // Cached attachments (the bubbles' pictures, the preview) have their
    // own provider; the views that show them would add it too, this way it
    // is there from the first frame.
    if (engine)
        MediaImageProvider::install(*engine);
}

void AppStartup::refreshMediaAuth()
{
    disconnect(m_clientLoginConnection);
    disconnect(m_clientMediaConnection);
    // Before the accounts are opened there is no client to take a token from.
    if (m_matrix.clientNames().isEmpty()) {
        m_mediaAuth->set(std::nullopt);
        m_donateMedia->set(std::nullopt, {});
        return;
    }
    matrix::MatrixClient *client = m_matrix.client();
    // Signing in or out changes the token without changing the client.
    m_clientLoginConnection = connect(client, &matrix::MatrixClient::loginStateChanged, this,
                                      &AppStartup::refreshMediaAuth);
    // The media version is known once the server's /versions was read.
    m_clientMediaConnection = connect(client, &matrix::MatrixClient::mediaApiSettled, this,
                                      &AppStartup::refreshMediaAuth);
    // Signed out, the signer adds no token but still names the server being
    // signed in to, whose pictures (sign-in providers' icons) may show.
    m_mediaAuth->set(client->authorizer());
    if (!client->isLoggedIn()) {
        m_donateMedia->set(std::nullopt, client->cachedMediaEndpoints());
        return;
    }
    m_donateMedia->set(client->authorizer(), client->cachedMediaEndpoints());
}

AppStartup::~AppStartup()
{
    if (m_webRtc)
        m_matrix.setWebRTCManager(nullptr);
    // The connectivity watch holds references to the source and resolver
    // members; it must go before they do, not with the other children after.
    delete m_connectivity;
    m_connectivity = nullptr;
}

void AppStartup::dropCurrentAccountSiteGrants(DiContainer &container)
{
    // The account is being switched or reloaded: sites keep their basic
    // permission but no longer act for it.
    auto accounts = container.resolveOrNull<kestrom::AccountProvider>();
    if (!accounts || !accounts->currentAccount())
        return;
    if (auto helper = container.resolveOrNull<IKestromHelper>())
        helper->deletePermissionsForAccount(accounts->currentAccount()->address().address());
}

QString AppStartup::scopeFor(std::optional<AuthorizedStatus> status)
{
    if (!status)
        return QStringLiteral("signedOut");
    switch (*status) {
    case AuthorizedStatus::authorized:
        return QStringLiteral("signedIn");
    case AuthorizedStatus::reload:
        return QStringLiteral("reload");
    case AuthorizedStatus::unauthorized:
        break;
    }
    return QStringLiteral("signedOut");
}

void AppStartup::start()
{
    if (m_bloc)
        return;
    m_bloc = new InitializationBloc(m_repository, &m_repository.matrix(), m_repository.container(), this);
    connect(m_bloc, &BlocBase::stateChanged, this, &AppStartup::onState);
    m_bloc->add(InitializationStartEvent{});
}

namespace {

// What the welcome screen says about the data of the account about to sign in.
WelcomeViewModel::LocalDataNotice localDataNotice(const Matrix &matrix)
{
    if (matrix.clientNames().isEmpty())
        return WelcomeViewModel::LocalDataNotice::None;
    switch (matrix.localDataProblem(matrix.client()->clientName())) {
    case Matrix::LocalDataProblem::None:
        return matrix.client()->sessionEndedElsewhere() ? WelcomeViewModel::LocalDataNotice::SessionEnded
                                                        : WelcomeViewModel::LocalDataNotice::None;
    case Matrix::LocalDataProblem::Damaged:
        return WelcomeViewModel::LocalDataNotice::Damaged;
    case Matrix::LocalDataProblem::KeyOrDamaged:
        return WelcomeViewModel::LocalDataNotice::KeyOrDamaged;
    case Matrix::LocalDataProblem::KeyMissing:
    case Matrix::LocalDataProblem::Unreadable:
        break;
    }
    return WelcomeViewModel::LocalDataNotice::CannotOpen;
}

} // namespace

QObject *AppStartup::makeWelcomeViewModel(QObject *owner)
{
    auto &container = m_repository.container();
    auto recent = container.resolveOrNull<RecentServersManager>();
    auto auth = container.resolveOrNull<AuthManager>();
    auto preferences = container.resolveOrNull<QSettings>();
    if (!recent || !auth || !preferences)
        return nullptr;
    ServerPresets presets(ServerPresetSettings::fromPreferences(*preferences));
    // The services outlive every screen: they stay registered for the process.
    auto *model = new WelcomeViewModel(std::move(presets), *recent, std::make_unique<SearchServersService>(),
                                       m_repository.matrix().temporaryClientName().has_value(),
                                       [auth] { auth->cancelAddAccount(); }, m_repository.clock(), owner);
    model->setLocalDataNotice(localDataNotice(m_repository.matrix()));
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

void AppStartup::onState()
{
    const auto &state = m_bloc->state();
    const QString phase = std::holds_alternative<InitializationSuccess>(state) ? QStringLiteral("success")
                          : std::holds_alternative<InitializationError>(state) ? QStringLiteral("error")
                                                                                : QStringLiteral("initial");
    if (phase == m_phase)
        return;
    m_phase = phase;
    if (phase == QLatin1String("success")) {
        // Views below the shell reach the services through the locator.
        if (auto *engine = m_engine ? m_engine.data() : qmlEngine(this))
            ResolverScope::provide(engine->rootContext(), m_resolver);
        makeConnectivity();
        auto auth = m_repository.container().resolve<AuthManager>();
        setScope(scopeFor(auth->userState()));
        auth->subscribe(this, [this](AuthorizedStatus status) { setScope(scopeFor(status)); });
    }
    emit phaseChanged();
}

void AppStartup::setScope(const QString &scope)
{
    if (scope == m_scope)
        return;
    m_scope = scope;
    ++m_generation;
    // Each entry into the signed-in scope is checked afresh.
    if (m_checker) {
        m_checker->deleteLater();
        m_checker = nullptr;
    }
    // The per-account services go with the scope and come anew with the next
    // entry, bound to the client active then.
    if (auto old = m_resolver.scope()) {
        old->dispose();
        m_resolver.setScope(nullptr);
    }
    if (scope == QLatin1String("reload"))
        dropCurrentAccountSiteGrants(m_repository.container());
    if (scope == QLatin1String("signedIn")) {
        auto &container = m_repository.container();
        m_resolver.setScope(std::make_shared<SignedInServices>(container, m_matrix.client()));
        AppInitializeChecker::HomePageLookup homePage;
        if (auto ever = container.resolveOrNull<ISynapseEverRepository>())
            homePage = [ever] { return ever->serverHomePage(); };
        m_checker = new AppInitializeChecker(container.resolve<AuthManager>(), m_repository, std::move(homePage),
                                             m_repository.clock(),
                                             m_connectivity ? m_connectivity->hasConnection() : std::nullopt, this);
        if (m_connectivity) {
            // The wallet layer starts when the connection comes back.
            AppInitializeChecker *checker = m_checker;
            connect(m_connectivity, &ConnectivityProvider::connectionChanged, checker,
                    [this, checker] { checker->onConnectivity(m_connectivity->hasConnection()); });
        }
        m_checker->start();
    }
    emit scopeChanged();
}

} // namespace quelt
