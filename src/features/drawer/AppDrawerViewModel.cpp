#include "AppDrawerViewModel.h"

#include "AuthManager.h"
#include "CountToString.h"
#include "IAppSettingsRepository.h"
#include "IMediaStorage.h"
#include "Logger.h"
#include "Matrix.h"
#include "MatrixClient.h"
#include "MatrixUriExt.h"
#include "S.h"
#include "WalletSignOutSteps.h"

#include <ResolverScope.h>

#include <QCoroTask>
#include <QLoggingCategory>

namespace quelt {

namespace {

using namespace std::chrono_literals;

Q_LOGGING_CATEGORY(lcDrawer, "quelt.drawer", QtWarningMsg)

// Account operations run on after the drawer has gone (a switch removes the
// whole signed-in scope); their failures go to the error report.
QCoro::Task<> runDetached(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        Logger::error(std::current_exception());
    }
}

QString thumbnail(const matrix::MediaEndpoints &media, const QString &mxc, int side)
{
    if (mxc.isEmpty())
        return {};
    return MatrixUriExt::getThumbnailUriV1(QUrl(mxc), media, side, side).toString();
}

// Notifications are read a page at a time; an account with more unread ones
// than the counter can show usefully stops being counted there.
constexpr int kUnreadPageSize = 100;
constexpr int kMaxUnreadPages = 50;

// The account's unread notifications over every page the server has.
QCoro::Task<int> countUnread(QPointer<matrix::MatrixClient> client)
{
    int unread = 0;
    QString from;
    for (int page = 0; page < kMaxUnreadPages; ++page) {
        if (!client)
            throw std::runtime_error("the account went away");
        QCoro::Task<matrix::NotificationsPage> request = client->getNotifications(from, kUnreadPageSize);
        const matrix::NotificationsPage answer = co_await std::move(request);
        for (const auto &notification : answer.notifications) {
            if (!notification.read)
                ++unread;
        }
        if (!answer.nextToken || answer.nextToken->isEmpty() || answer.notifications.isEmpty() || *answer.nextToken == from)
            break;
        from = *answer.nextToken;
    }
    co_return unread;
}

QCoro::Task<> step(const std::function<QCoro::Task<>()> &run)
{
    if (run)
        co_await run();
}

} // namespace

struct AppDrawerViewModel::Accounts {
    struct Loaded {
        matrix::Profile profile;
        QPointer<matrix::MatrixClient> client;
    };

    QPointer<matrix::MatrixClient> client;
    // Where the active account's pictures are loaded from.
    matrix::MediaEndpoints media;
    std::optional<matrix::Profile> profile;
    QList<QPointer<matrix::MatrixClient>> snapshot;
    QList<Loaded> loaded;
};

AppDrawerViewModel::AppDrawerViewModel(QObject *parent) : QObject(parent), m_accounts(std::make_unique<Accounts>()) {}

AppDrawerViewModel::AppDrawerViewModel(Services services, QObject *parent)
    : QObject(parent), m_accounts(std::make_unique<Accounts>())
{
    start(services);
}

AppDrawerViewModel::~AppDrawerViewModel() = default;

bool AppDrawerViewModel::showAccountRows() const
{
    return m_accounts->snapshot.size() >= 2;
}

void AppDrawerViewModel::componentComplete()
{
    if (m_started)
        return;
    // A view without its services stays empty rather than taking the
    // window down: the failure goes to the log.
    try {
        Resolver *resolver = ResolverScope::find(this);
        if (!resolver)
            throw NoResolverError();
        Services services;
        auto auth = resolver->resolve<AuthManager>();
        auto settings = resolver->resolve<IAppSettingsRepository>();
        auto media = resolver->resolveOrNull<IMediaStorage>();
        auto wallet = resolver->resolveOrNull<WalletSignOutSteps>();
        auto matrix = resolver->resolveOrNull<Matrix>();
        services.auth = auth.get();
        services.settings = settings.get();
        services.mediaStorage = media.get();
        services.wallet = wallet.get();
        services.matrix = matrix ? matrix.get() : &Matrix::instance();
        m_heldAuth = std::move(auth);
        m_heldSettings = std::move(settings);
        m_heldMedia = std::move(media);
        m_heldWallet = std::move(wallet);
        m_heldMatrix = std::move(matrix);
        start(services);
    } catch (const std::exception &error) {
        qCWarning(lcDrawer) << "The drawer could not start:" << error.what();
    }
}

void AppDrawerViewModel::start(Services services)
{
    m_started = true;
    m_services = services;
    if (!m_services.matrix || !m_services.auth || !m_services.settings)
        throw std::logic_error("the drawer needs the accounts manager, the account flows and the settings");
    m_accounts->client = m_services.matrix->client();
    if (m_accounts->client)
        m_accounts->media = m_accounts->client->cachedMediaEndpoints();
    m_walletEnabled = m_services.auth->isEver() && m_services.auth->web3Ready();
    m_browserIntegration = m_services.settings->experimentalBrowserIntegration();
    m_multiAccount = m_services.settings->experimentalMultiAccount();
    emit settingsRead();
    emit profileChanged();
    loadProfile();
    if (m_multiAccount) {
        m_signInAgain = m_services.matrix->accountsToSignInAgain();
        emit accountsChanged();
        loadAccounts();
    }
}

QString AppDrawerViewModel::userId() const { return m_accounts->client ? m_accounts->client->userId() : QString(); }

QString AppDrawerViewModel::localPart(const QString &userId)
{
    const int colon = userId.indexOf(QLatin1Char(':'));
    return userId.mid(1, colon < 0 ? -1 : colon - 1);
}

void AppDrawerViewModel::showProfile(const matrix::Profile &profile)
{
    m_accounts->profile = profile;
    m_displayName = !profile.displayName.isEmpty() ? profile.displayName : localPart(profile.userId);
    m_avatarUrl = thumbnail(m_accounts->media, profile.avatarUrl, headerAvatarSide);
    emit profileChanged();
}

QCoro::Task<> AppDrawerViewModel::loadProfile()
{
    QPointer<AppDrawerViewModel> self = this;
    QPointer<matrix::MatrixClient> client = m_accounts->client;
    if (!client || client->userId().isEmpty())
        co_return;
    const QString own = client->userId();
    try {
        try {
            // Known after the first media use of the session; else one
            // /versions request.
            const matrix::MediaEndpoints media = co_await client->mediaEndpoints();
            if (!self)
                co_return;
            m_accounts->media = media;
        } catch (const matrix::MatrixException &) {
            // Pictures then come from the endpoints assumed so far.
            if (!self)
                co_return;
        }
        if (!client)
            co_return;
        // The cached answer first, then one at most a second old.
        const matrix::Profile cached = co_await client->getProfile(own);
        if (!self)
            co_return;
        showProfile(cached);
        if (!client)
            co_return;
        const std::optional<std::chrono::milliseconds> fresh = 1000ms;
        const matrix::Profile current = co_await client->getProfile(own, fresh);
        if (!self)
            co_return;
        showProfile(current);
    } catch (const std::exception &error) {
        if (self)
            qCWarning(lcDrawer) << "Own profile not loaded:" << error.what();
    }
}

QCoro::Task<> AppDrawerViewModel::loadAccounts()
{
    QPointer<AppDrawerViewModel> self = this;
    for (matrix::MatrixClient *client : m_services.matrix->loggedInClients())
        m_accounts->snapshot << QPointer<matrix::MatrixClient>(client);
    m_loadingCount = int(m_accounts->snapshot.size());
    emit accountsChanged();
    const auto snapshot = m_accounts->snapshot;
    QPointer<matrix::MatrixClient> active = m_accounts->client;

    for (const auto &client : snapshot) {
        if (!client || !active)
            continue;
        const QString userId = client->userId();
        try {
            matrix::Profile profile = co_await active->getProfile(userId);
            if (!self)
                co_return;
            if (profile.userId.isEmpty())
                profile.userId = userId;
            m_accounts->loaded.append({profile, client});
            --m_loadingCount;
            emit accountsChanged();
        } catch (const std::exception &error) {
            // The row stays a placeholder while the drawer is open.
            if (!self)
                co_return;
            qCWarning(lcDrawer) << "Account profile not loaded:" << error.what();
        }
    }
    for (const auto &client : snapshot) {
        if (!client)
            continue;
        const QString name = client->clientName();
        try {
            const int unread = co_await countUnread(client);
            if (!self)
                co_return;
            m_unread.insert(name, unread);
            emit accountsChanged();
        } catch (const std::exception &) {
            if (!self)
                co_return;
        }
    }
}

QVariantList AppDrawerViewModel::accounts() const
{
    QVariantList rows;
    const QString active = m_accounts->client ? m_accounts->client->userId() : QString();
    for (const auto &loaded : m_accounts->loaded) {
        const QString clientName = loaded.client ? loaded.client->clientName() : QString();
        const int unread = m_unread.value(clientName, 0);
        rows << QVariantMap{
            {QStringLiteral("name"),
             loaded.profile.displayName.isEmpty() ? loaded.profile.userId : loaded.profile.displayName},
            {QStringLiteral("userId"), loaded.profile.userId},
            {QStringLiteral("clientName"), clientName},
            {QStringLiteral("selected"), !active.isEmpty() && loaded.profile.userId == active},
            {QStringLiteral("avatarUrl"), thumbnail(m_accounts->media, loaded.profile.avatarUrl, accountAvatarSide)},
            {QStringLiteral("unread"), unread},
            {QStringLiteral("unreadText"), countToString(unread)},
        };
    }
    return rows;
}

void AppDrawerViewModel::switchAccount(const QString &clientName)
{
    if (!m_services.auth || clientName.isEmpty())
        return;
    for (const auto &loaded : m_accounts->loaded) {
        if (loaded.client && loaded.client->clientName() == clientName) {
            if (m_accounts->client && loaded.profile.userId == m_accounts->client->userId())
                return;
            break;
        }
    }
    runDetached(m_services.auth->reloadAccount(clientName));
}

void AppDrawerViewModel::signInAgain(const QString &clientName)
{
    if (m_services.auth && m_signInAgain.contains(clientName))
        runDetached(m_services.auth->reloadAccount(clientName));
}

QString AppDrawerViewModel::signInAgainTitle(const QString &clientName) const
{
    const S s;
    const QString userId = m_services.matrix ? m_services.matrix->signInAgainUserId(clientName) : QString();
    return userId.isEmpty() ? s.profile_accounts_sign_in_again() : s.profile_accounts_sign_in_again_as(userId);
}

void AppDrawerViewModel::addAccount()
{
    if (m_services.auth)
        runDetached(m_services.auth->addAccount());
}

void AppDrawerViewModel::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

bool AppDrawerViewModel::beginLogout()
{
    if (m_busy || !m_services.auth)
        return false;
    setBusy(true);
    return true;
}

void AppDrawerViewModel::finishLogout(const QVariant &answer, bool mounted)
{
    if (!m_busy)
        return;
    const bool confirmed = answer.typeId() == QMetaType::Bool && answer.toBool();
    runLogout(confirmed, mounted);
}

QCoro::Task<> AppDrawerViewModel::runLogout(bool confirmed, bool mounted)
{
    QPointer<AppDrawerViewModel> self = this;
    const Services services = m_services;
    const bool wallet = m_walletEnabled;
    try {
        if (mounted) {
            if (confirmed) {
                const bool last = services.matrix->loggedInClients().size() < 2;
                if (last && services.mediaStorage)
                    services.mediaStorage->cleanAll();
                if (wallet && services.wallet) {
                    const WalletSignOutSteps steps = *services.wallet;
                    co_await step(steps.cleanEthereum);
                    co_await step(steps.cleanTron);
                    co_await step(steps.forgetSiteData);
                    if (!last) {
                        co_await step(steps.removeCurrentAccount);
                    } else if (steps.clearAll) {
                        const QStringList left = co_await steps.clearAll();
                        if (!left.isEmpty() && self) {
                            self->m_walletDataLeft = true;
                            emit self->walletDataLeftChanged();
                        }
                    }
                }
                runDetached(services.auth->logout());
            }
            if (self)
                emit closeRequested();
        }
    } catch (...) {
        Logger::error(std::current_exception());
    }
    if (self) {
        setBusy(false);
        emit logoutFinished();
    }
}

} // namespace quelt
