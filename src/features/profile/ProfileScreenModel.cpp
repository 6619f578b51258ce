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
#include "NetworkErrorHandler.h"
#include "NotificationPermission.h"
#include "ProfileEditNameModel.h"
#include "ProfileNotificationsModel.h"
#include "ProfileProvider.h"
#include "ProfileViewModel.h"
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
    if (matrix && !matrix->clientNames().isEmpty())
        services.client = matrix->client();
    // Read once: a popup opened before the wallet layer started shows no
    // wallet entry and no domains until it is opened again.
    services.walletEnabled = auth && auth->isEver() && auth->web3Ready();
    services.domainProfileBase =
        QUrl(preferences ? preferences->value(QStringLiteral("domain_profile_base"), kDefaultDomainProfileBase).toString()
                         : kDefaultDomainProfileBase);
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
    if (!m_permission)
        m_permission = std::make_shared<FreedesktopNotificationPermission>();
    m_notifications = resolver->resolveOrNull<background::IPushNotificationsManager>();
    m_viewModel = new ProfileViewModel(std::move(services), this);
    m_viewModel->load();
    emit viewModelChanged();
    return true;
}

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
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

ProfileNotificationsModel *ProfileScreenModel::makeNotificationsModel(QObject *owner)
{
    auto *model = new ProfileNotificationsModel(
        m_permission, m_notifications,
        owner ? owner : this);
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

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
    widgetModel->initWidgetModel();
    return widgetModel;
}

ConfidentialityModel *ProfileScreenModel::makeConfidentialityModel(QObject *owner)
{
    if (!m_profile)
        return nullptr;
    auto *model = new ConfidentialityModel(m_profile, m_settings, ReportsManager::instance(), owner ? owner : this);
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

ChangePasswordViewModel *ProfileScreenModel::makeChangePasswordModel(QObject *owner)
{
    if (!m_client)
        return nullptr;
    auto *model = new ChangePasswordViewModel(std::make_shared<ChangePasswordRepository>(m_client), owner ? owner : this);
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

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

DeactivateUserModel *ProfileScreenModel::makeDeactivateUserModel(QObject *owner)
{
    DeactivateUserModel::Services services;
    services.client = m_client;
    services.media = m_mediaStorage;
    services.auth = m_auth;
    std::weak_ptr<Matrix> matrix = m_matrix;
    QPointer<matrix::MatrixClient> current = m_client;
    services.othersSignedIn = [matrix, current] {
        const auto accounts = matrix.lock();
        if (!accounts)
            return false;
        for (auto *client : accounts->loggedInClients())
            if (client != current.data())
                return true;
        return false;
    };
    auto *model = new DeactivateUserModel(std::move(services), owner ? owner : this);
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

int ProfileScreenModel::blockedCount() const
{
    return m_client ? int(m_client->ignoredUsers().size()) : 0;
}

bool ProfileScreenModel::isCurrentLocale(const QString &code) const
{
    const AppLocalize *localize = AppLocalize::of(qmlEngine(this));
    return localize && texts::LocaleId::canonicalLanguageCode(localize->localeCode()) == code;
}

void ProfileScreenModel::chooseLocale(const QString &code)
{
    AppLocalize *localize = AppLocalize::of(qmlEngine(this));
    if (!localize || isCurrentLocale(code))
        return;
    localize->setLocale(code);
}

} // namespace quelt::profile
