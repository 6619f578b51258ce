#include "AuthScreens.h"

#include "AuthManager.h"
#include "AuthServerBLoC.h"
#include "AuthSsoRepository.h"
#include "AuthSsoViewModel.h"
#include "DesktopWebAuthFlow.h"
#include "LinkInbox.h"
#include "DeviceName.h"
#include "IUrlOpener.h"
#include "AuthServerRepository.h"
#include "Clock.h"
#include "ICheckEverRepository.h"
#include "ILoginWallet.h"
#include "ISecureBootstrapLocalStorage.h"
#include "LoginPasswordRepository.h"
#include "LoginPasswordViewModel.h"
#include "LoginScreenViewModel.h"
#include "LoginWalletRepository.h"
#include "LoginWalletViewModel.h"
#include "Matrix.h"
#include "MatrixUriExt.h"
#include "RecentServersManager.h"
#include "SecureBootstrapRepository.h"
#include "IMediaManager.h"
#include "ServiceErrorHandler.h"
#include "SignupPasswordRepository.h"
#include "SignupPasswordViewModel.h"
#include "SignupRecaptchaPage.h"
#include "SignupScreenViewModel.h"
#include "ViewModelFactories.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSettings>

#include <stdexcept>

namespace quelt {

namespace {

template <typename T>
std::shared_ptr<T> required(Resolver &resolver)
{
    auto service = resolver.resolveOrNull<T>();
    if (!service)
        throw std::logic_error(std::string("a sign-in screen needs a service that is not registered: ")
                               + typeid(T).name());
    return service;
}

// A screen that probes the chosen server, made with the services it needs.
template <typename Screen>
std::unique_ptr<QObject> makeServerProbeScreen(Resolver &resolver)
{
    auto recent = required<RecentServersManager>(resolver);
    auto checkEver = required<ICheckEverRepository>(resolver);
    auto matrix = required<Matrix>(resolver);
    auto clock = required<Clock>(resolver);
    auto repository = std::make_shared<AuthServerRepository>(*matrix, *checkEver, *clock);
    auto makeProbe = [repository, checkEver, clock] { return std::make_unique<AuthServerBLoC>(repository); };
    auto iconAddress = [matrix](const QString &mxc) {
        matrix::MatrixClient *client = matrix->client();
        return MatrixUriExt::getDownloadUriV1(QUrl(mxc), client->cachedMediaEndpoints()).toString();
    };
    // The services outlive the view model: they stay registered for the process.
    return std::make_unique<Screen>(*recent, std::move(makeProbe), std::move(iconAddress));
}

QCoro::Task<> switchToSignedIn(Matrix *matrix, AuthManager *auth)
{
    co_await matrix->updateTemporaryClient();
    auth->updateStatus();
}

} // namespace

QString AuthScreens::callbackScheme(const QString &setting)
{
    static const QRegularExpression valid(QStringLiteral("^[a-z][a-z0-9+.-]{0,63}$"));
    const QString scheme = setting.trimmed().toLower();
    // Schemes a browser handles itself would never come back here.
    static const QStringList taken{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("file"),
                                   QStringLiteral("data"), QStringLiteral("javascript"), QStringLiteral("mxc")};
    if (!valid.match(scheme).hasMatch() || taken.contains(scheme))
        return defaultCallbackScheme;
    return scheme;
}

void AuthScreens::registerFactories(ViewModelFactories &factories, StartupHooks hooks)
{
    factories.add(LoginScreenViewModel::factoryName, &makeServerProbeScreen<LoginScreenViewModel>);

    factories.add(LoginPasswordViewModel::factoryName, [hooks](Resolver &resolver) -> std::unique_ptr<QObject> {
        auto auth = required<AuthManager>(resolver);
        auto matrix = required<Matrix>(resolver);
        auto clock = required<Clock>(resolver);
        auto localKeys = resolver.resolveOrNull<ISecureBootstrapLocalStorage>();
        // The wallet services appear once the wallet layer has started, so
        // they are asked for at each use.
        Resolver *locator = &resolver;
        auto makeRepository = [auth, matrix, localKeys, hooks, locator](const QString &server) {
            LoginPasswordRepository::Services services;
            services.authManager = auth.get();
            services.matrix = matrix.get();
            services.initWeb3Di = hooks.initWeb3Di;
            services.web3Ready = hooks.web3Ready;
            services.wallet = [locator] { return locator->resolveOrNull<ILoginWallet>(); };
            if (localKeys) {
                services.bootstrap = [matrix, localKeys]() -> std::unique_ptr<ISecureBootstrapRepository> {
                    return std::make_unique<SecureBootstrapRepository>(*matrix->client(), *localKeys);
                };
                services.localRecoveryKey = [localKeys] { return localKeys->recoveryKey(); };
            }
            return std::make_shared<LoginPasswordRepository>(std::move(services), server);
        };
        return std::make_unique<LoginPasswordViewModel>(std::move(makeRepository), *clock);
    });

    factories.add(SignupScreenViewModel::factoryName, &makeServerProbeScreen<SignupScreenViewModel>);

    factories.add(SignupPasswordViewModel::factoryName, [](Resolver &resolver) -> std::unique_ptr<QObject> {
        auto auth = required<AuthManager>(resolver);
        auto matrix = required<Matrix>(resolver);
        auto localKeys = required<ISecureBootstrapLocalStorage>(resolver);
        auto preferences = resolver.resolveOrNull<QSettings>();
        Resolver *locator = &resolver;
        // The client of the account being added, as it is when the page opens.
        QPointer<matrix::MatrixClient> client = matrix->client();
        SignupPasswordViewModel::Services services;
        services.makeRepository = [auth, matrix, localKeys, locator, client]() -> std::shared_ptr<ISignupPasswordRepository> {
            SignupPasswordRepository::Services steps;
            steps.client = client;
            steps.matrix = matrix.get();
            steps.authManager = auth.get();
            steps.localKeys = localKeys.get();
            steps.wallet = [locator] { return locator->resolveOrNull<ILoginWallet>(); };
            steps.errorHandler = std::make_shared<ServiceErrorHandler>();
            steps.deviceDisplayName = [] { return initialDeviceDisplayName(QCoreApplication::applicationVersion()); };
            return std::make_shared<SignupPasswordRepository>(std::move(steps));
        };
        services.media = resolver.resolveOrNull<IMediaManager>();
        services.urlOpener = std::make_shared<SystemUrlOpener>();
        services.recaptchaScriptUrl = SignupRecaptchaPage::scriptUrl(
            preferences ? preferences->value(SignupRecaptchaPage::scriptUrlKey).toString() : QString());
        return std::make_unique<SignupPasswordViewModel>(std::move(services));
    });

    factories.add(LoginWalletViewModel::factoryName, [hooks](Resolver &resolver) -> std::unique_ptr<QObject> {
        auto auth = required<AuthManager>(resolver);
        auto matrix = required<Matrix>(resolver);
        auto clock = required<Clock>(resolver);
        Resolver *locator = &resolver;
        auto makeRepository = [auth, matrix, hooks, locator](const QString &server) {
            LoginWalletRepository::Services services;
            services.initWeb3Di = hooks.initWeb3Di;
            services.web3Ready = hooks.web3Ready;
            services.wallet = [locator] { return locator->resolveOrNull<ILoginWallet>(); };
            services.loginSilent = [auth](QString userName, QString password, QString serverText) {
                return [](std::shared_ptr<AuthManager> manager, QString u, QString p, QString s) -> QCoro::Task<> {
                    co_await manager->loginSilent(u, p, s);
                }(auth, userName, password, serverText);
            };
            services.changePassword = [auth](QString newPassword, QString oldPassword) {
                return auth->changePassword(newPassword, oldPassword);
            };
            services.updateAuthStatus = [auth, matrix] { switchToSignedIn(matrix.get(), auth.get()); };
            return std::make_shared<LoginWalletRepository>(std::move(services), server);
        };
        return std::make_unique<LoginWalletViewModel>(std::move(makeRepository), *clock);
    });

    factories.add(AuthSsoViewModel::factoryName, [](Resolver &resolver) -> std::unique_ptr<QObject> {
        auto auth = required<AuthManager>(resolver);
        auto matrix = required<Matrix>(resolver);
        auto clock = required<Clock>(resolver);
        auto preferences = resolver.resolveOrNull<QSettings>();
        const QString scheme =
            callbackScheme(preferences ? preferences->value(callbackSchemeKey).toString() : QString());
        Resolver *locator = &resolver;
        // The client of the account being added, as it is when the screen opens.
        matrix::MatrixClient *client = matrix->client();
        auto opener = std::make_shared<SystemUrlOpener>();
        // The running program's inbox; a private one where none was made.
        auto inbox = resolver.resolveOrNull<background::LinkInbox>();
        if (!inbox)
            inbox = std::make_shared<background::LinkInbox>(*clock, background::LinkInbox::defaultServerName());
        auto flow = std::make_shared<DesktopWebAuthFlow>(*opener, *clock, inbox);
        auto makeRepository = [auth, matrix, client, opener, flow, scheme, locator]() -> std::shared_ptr<IAuthSsoRepository> {
            AuthSsoRepository::Services services;
            services.client = client;
            services.matrix = matrix.get();
            services.authManager = auth.get();
            services.webAuthFlow = flow.get();
            services.wallet = [locator] { return locator->resolveOrNull<ILoginWallet>(); };
            services.callbackScheme = scheme;
            services.initialDeviceDisplayName = initialDeviceDisplayName(QCoreApplication::applicationVersion());
            // The flow and the opener live as long as a repository uses them.
            auto repository = std::make_shared<AuthSsoRepository>(std::move(services));
            return std::shared_ptr<IAuthSsoRepository>(repository.get(), [repository, opener, flow](IAuthSsoRepository *) {});
        };
        return std::make_unique<AuthSsoViewModel>(std::move(makeRepository));
    });
}

} // namespace quelt
