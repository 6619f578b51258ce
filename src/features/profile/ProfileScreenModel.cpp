/*
 * Builds the profile popup's view model and the models of its inner pages from services found in
 * the resolver scope above the QML object. open() has to come first: it looks the services up
 * once, keeps them as members and hands a set of them to the view model, and the make functions
 * later work from those members. The pages with wallet parts search the scope again when they are
 * made. Failure callbacks end in errorRaised and hold only a guarded pointer to this object, since
 * a page with another owner may outlive it.
 */
#include "ProfileScreenModel.h"

#include "AppLocalize.h"
#include "AuthManager.h"
#include "ChangePasswordRepository.h"
#include "Clock.h"
#include "IBlockedUsersManager.h"
#include "IAppSettingsRepository.h"
#include "IMediaManager.h"
#include "IMediaStorage.h"
#include "IPushNotificationsManager.h"
#include "InfoProvider.h"
#include "LocaleId.h"
#include "Matrix.h"
#include "MatrixClient.h"
#include "MatrixException.h"
#include "NetworkErrorHandler.h"
#include "NotificationPermission.h"
#include "ProfileEditNameModel.h"
#include "ProfileNotificationsModel.h"
#include "ProfileProvider.h"
#include "ProfileViewModel.h"
#include "ProfileWalletSteps.h"
#include "ConfidentialityRepository.h"
#include "ReportsManager.h"
#include "ResolverScope.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QQmlEngine>
#include <QSettings>

Q_LOGGING_CATEGORY(lcProfileScreen, "quelt.profile.screen", QtWarningMsg)

namespace quelt::profile {

ProfileScreenModel::ProfileScreenModel(QObject *parent) : QObject(parent) {}

ProfileScreenModel::~ProfileScreenModel() = default;

// Fills the members first and announces the view model last, because a QML handler of
// viewModelChanged may call the make functions at once. Returns false without a resolver or a
// ProfileProvider, and also on a second call, which leaves the existing view model in place. The
// other services may be null; what depends on them then stays empty or off.
bool ProfileScreenModel::open()
{
    Resolver *resolver = ResolverScope::find(this);
    if (!resolver || m_viewModel)
        return false;
    const auto profile = resolver->resolveOrNull<ProfileProvider>();
    if (!profile)
        return false;
    const auto matrix = resolver->resolveOrNull<Matrix>();
    const auto auth = resolver->resolveOrNull<AuthManager>();
    const auto preferences = resolver->resolveOrNull<QSettings>();

    ProfileViewModel::Services services;
    services.profile = profile;
    services.settings = resolver->resolveOrNull<IAppSettingsRepository>();
    services.media = resolver->resolveOrNull<IMediaManager>();
    services.info = resolver->resolveOrNull<InfoProvider>();
    // client() is asked for only when there is at least one client name. Otherwise the pointer
    // stays null: no avatar addresses, a blockedCount() of 0 and no password change model.
    if (matrix && !matrix->clientNames().isEmpty())
        services.client = matrix->client();
    // Read once: a popup opened before the wallet layer started shows no
    // wallet entry and no domains until it is opened again.
    services.walletEnabled = auth && auth->isEver() && auth->web3Ready();
    // The preference is taken as it stands; domainLink() later refuses a base that is not https or
    // has no host, and the rows then carry no link.
    services.domainProfileBase =
        QUrl(preferences ? preferences->value(QStringLiteral("domain_profile_base"), kDefaultDomainProfileBase).toString()
                         : kDefaultDomainProfileBase);
    // A request may fail after the popup is gone. The guarded pointer is null by then, and only
    // the log line remains.
    QPointer<ProfileScreenModel> self(this);
    services.onError = [self](std::exception_ptr error) {
        const QString text = NetworkErrorHandler::classify(error).text;
        qCWarning(lcProfileScreen) << "A profile request failed";
        if (self)
            emit self->errorRaised(text);
    };
    m_profile = profile;
    m_client = services.client;
    m_blocked = resolver->resolveOrNull<IBlockedUsersManager>();
    m_settings = services.settings;
    m_mediaStorage = resolver->resolveOrNull<IMediaStorage>();
    m_auth = auth;
    m_matrix = matrix;
    m_clock = resolver->resolveOrNull<Clock>();
    m_permission = resolver->resolveOrNull<INotificationPermission>();
    // Gives makeNotificationsModel() a permission object to pass on, as it does not test
    // m_permission itself.
    if (!m_permission)
        m_permission = std::make_shared<FreedesktopNotificationPermission>();
    m_notifications = resolver->resolveOrNull<background::IPushNotificationsManager>();
    // The members above had to be copied out of `services` before this move empties it.
    m_viewModel = new ProfileViewModel(std::move(services), this);
    m_viewModel->load();
    emit viewModelChanged();
    return true;
}

// Null until open() has succeeded, since only open() sets m_profile. With a null `owner` the model
// becomes a child of this object, so it has a parent to delete it either way.
ProfileEditNameModel *ProfileScreenModel::makeEditNameModel(QObject *owner)
{
    if (!m_profile)
        return nullptr;
    QPointer<ProfileScreenModel> self(this);
    auto *model = new ProfileEditNameModel(
        m_profile,
        [self](std::exception_ptr error) {
            const QString text = NetworkErrorHandler::classify(error).text;
            if (self)
                emit self->errorRaised(text);
        },
        owner ? owner : this);
    // Leaves the model's lifetime to its QObject parent: the JavaScript garbage collector must not
    // delete it when QML drops the returned pointer.
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

// Call it after open(), which fills both services passed here.
ProfileNotificationsModel *ProfileScreenModel::makeNotificationsModel(QObject *owner)
{
    auto *model = new ProfileNotificationsModel(
        m_permission, m_notifications,
        owner ? owner : this);
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

// The widget model is built on *m_clock, so without a clock the result is null. m_blocked is not
// tested and goes into the screen model as it is.
BlockedUsersScreenWidgetModel *ProfileScreenModel::makeBlockedUsersModel(QObject *owner)
{
    if (!m_clock)
        return nullptr;
    QPointer<ProfileScreenModel> self(this);
    BlockedUsersScreenModel model(m_blocked, [self](std::exception_ptr error) {
        const QString text = NetworkErrorHandler::classify(error).text;
        qCWarning(lcProfileScreen) << "A blocked-users request failed";
        if (self)
            emit self->errorRaised(text);
    });
    auto *widgetModel = new BlockedUsersScreenWidgetModel(std::move(model), *m_clock, owner ? owner : this);
    QQmlEngine::setObjectOwnership(widgetModel, QQmlEngine::CppOwnership);
    // Done here so that QML receives a model that is already initialised.
    widgetModel->initWidgetModel();
    return widgetModel;
}

ConfidentialityModel *ProfileScreenModel::makeConfidentialityModel(QObject *owner)
{
    if (!m_profile)
        return nullptr;
    // The biometry row exists only while the wallet layer runs when the
    // page is made.
    std::shared_ptr<IConfidentialityRepository> biometry;
    Resolver *resolver = ResolverScope::find(this);
    if (resolver && walletRuns())
        biometry = confidentialityWallet(*resolver);
    auto *model = new ConfidentialityModel(m_profile, m_settings, ReportsManager::instance(), std::move(biometry),
                                           owner ? owner : this);
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

// Needs a signed-in client, but not the wallet: when the wallet layer is off, `wallet` stays empty
// and the repository is made without wallet steps.
ChangePasswordViewModel *ProfileScreenModel::makeChangePasswordModel(QObject *owner)
{
    if (!m_client)
        return nullptr;
    std::optional<ChangePasswordWalletSteps> wallet;
    Resolver *resolver = ResolverScope::find(this);
    if (resolver && walletRuns())
        wallet = changePasswordWallet(*resolver);
    QPointer<ProfileScreenModel> self(this);
    // Gets the failed wallet steps as a list, not an exception, so walletStepsWarning() words the
    // text instead of the network classifier.
    auto report = [self](QStringList failedSteps) {
        qCWarning(lcProfileScreen) << "The wallet did not follow the new password";
        if (self)
            emit self->errorRaised(walletStepsWarning(failedSteps));
    };
    auto repository = std::make_shared<ChangePasswordRepository>(m_client, std::move(wallet), std::move(report));
    auto *model = new ChangePasswordViewModel(std::move(repository), owner ? owner : this);
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

// The same test that open() stores as walletEnabled, but evaluated at each call. A page made after
// the wallet layer started can therefore have its wallet part while the popup's own flag is still
// false.
bool ProfileScreenModel::walletRuns() const { return m_auth && m_auth->isEver() && m_auth->web3Ready(); }

RemoveEmailModel *ProfileScreenModel::makeRemoveEmailModel(QObject *owner)
{
    if (!m_profile)
        return nullptr;
    QPointer<ProfileScreenModel> self(this);
    auto *model = new RemoveEmailModel(
        m_profile,
        [self](std::exception_ptr error) {
            const QString text = NetworkErrorHandler::classify(error).text;
            qCWarning(lcProfileScreen) << "The e-mail removal failed";
            if (self)
                emit self->errorRaised(text);
        },
        owner ? owner : this);
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

namespace {

// The parameters are copied into the coroutine frame and live until it ends; captures of a
// coroutine lambda would live only as long as the callback object. A client that is already gone
// becomes a Cancelled exception instead of a null access.
QCoro::Task<> checkPasswordOf(QPointer<matrix::MatrixClient> client, QString password)
{
    if (!client)
        throw matrix::MatrixException(matrix::MatrixException::Kind::Cancelled, QStringLiteral("no signed-in client"));
    co_await client->checkPassword(std::move(password));
}

// Tests the client again, because it may have gone since checkPasswordOf() ran.
QCoro::Task<> deactivateOf(QPointer<matrix::MatrixClient> client, QString password)
{
    if (!client)
        throw matrix::MatrixException(matrix::MatrixException::Kind::Cancelled, QStringLiteral("signed out meanwhile"));
    co_await client->deactivateAccountWithPassword(std::move(password));
}

// Holds `auth` by value, so the manager lives until the logout has finished.
QCoro::Task<> logoutOf(std::shared_ptr<AuthManager> auth) { co_await auth->logout(); }

} // namespace

// Hands the deactivation model callbacks instead of the services themselves. There is no early
// return: a missing client shows up as an empty user id and as an exception from the password
// callbacks, and without an AuthManager `logout` stays unset.
DeactivateUserModel *ProfileScreenModel::makeDeactivateUserModel(QObject *owner)
{
    DeactivateUserModel::Services services;
    QPointer<matrix::MatrixClient> current = m_client;
    services.userId = [current] { return current ? current->userId() : QString(); };
    services.checkPassword = [current](QString password) { return checkPasswordOf(current, std::move(password)); };
    services.deactivate = [current](QString password) { return deactivateOf(current, std::move(password)); };
    services.media = m_mediaStorage;
    if (auto auth = m_auth)
        services.logout = [auth] { return logoutOf(auth); };
    // Weak, so that an open page does not keep the account holder alive; once that is gone, the
    // answer is false.
    std::weak_ptr<Matrix> matrix = m_matrix;
    services.othersSignedIn = [matrix, current] {
        const auto accounts = matrix.lock();
        if (!accounts)
            return false;
        // With A current and B also signed in, B differs from A and the answer is true; with A
        // alone the loop ends and it is false. Once the current client is gone, each client left
        // counts as another.
        for (auto *client : accounts->loggedInClients())
            if (client != current.data())
                return true;
        return false;
    };
    if (Resolver *resolver = ResolverScope::find(this))
        services.wallet = deactivationWallet(*resolver, m_auth);
    auto *model = new DeactivateUserModel(std::move(services), owner ? owner : this);
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

// Counts the client's list as it is at the call; 0 without a client.
int ProfileScreenModel::blockedCount() const
{
    return m_client ? int(m_client->ignoredUsers().size()) : 0;
}

// Only the stored code is made canonical, so `code` must already be in canonical form to match.
bool ProfileScreenModel::isCurrentLocale(const QString &code) const
{
    const AppLocalize *localize = AppLocalize::of(qmlEngine(this));
    return localize && texts::LocaleId::canonicalLanguageCode(localize->localeCode()) == code;
}

// The null test is needed beside isCurrentLocale(), which also answers false when there is no
// localizer.
void ProfileScreenModel::chooseLocale(const QString &code)
{
    AppLocalize *localize = AppLocalize::of(qmlEngine(this));
    if (!localize || isCurrentLocale(code))
        return;
    localize->setLocale(code);
}

} // namespace quelt::profile
