/*
 * Derives one authorization status from the Matrix client that is current and passes it on as a
 * stream. Every flow ends in setStatus, which stores the old and new value and emits statusAdded
 * at once; subscribers and userStateChanged hear it later, through queued connections that drop
 * consecutive repeats. Account switches first set the reload status, do their awaited work and
 * then let updateStatus read the real login state. Coroutines that touch members after an await
 * copy m_alive beforehand, since the manager may be destroyed while they are suspended.
 */
#include "AuthManager.h"

#include "Clock.h"
#include "Logger.h"
#include "Matrix.h"
#include "TimeLimit.h"

#include <QLoggingCategory>
#include <QUrl>

#include <stdexcept>

namespace quelt {

Q_LOGGING_CATEGORY(lcAuth, "quelt.auth")

AuthManager::AuthManager(std::shared_ptr<ICheckEverRepository> checkEverRepository, Matrix &matrix,
                         std::function<QCoro::Task<>()> initWeb3Di, Clock &clock, QString questServiceHost,
                         QObject *parent)
    : QObject(parent), m_checkEverRepository(std::move(checkEverRepository)), m_matrix(matrix),
      m_initWeb3Di(std::move(initWeb3Di)), m_clock(clock), m_questServiceHost(std::move(questServiceHost))
{
    qRegisterMetaType<quelt::AuthorizedStatus>();
    // Every change to authorized asks the homeserver again, so isEver follows
    // the current account.
    connect(
        this, &AuthManager::statusAdded, this,
        [this](AuthorizedStatus) {
            // Tests the status at delivery time, not the one delivered: if authorized is followed
            // by reload before the event loop runs, no check starts for the outdated value.
            if (m_current == AuthorizedStatus::authorized)
                startHomeServerCheck();
        },
        Qt::QueuedConnection);
    connect(
        this, &AuthManager::statusAdded, this,
        [this](AuthorizedStatus status) {
            // Compares with the last value sent out, so authorized set twice in a row emits
            // userStateChanged once, while statusAdded fires both times.
            if (m_lastDelivered == status)
                return;
            m_lastDelivered = status;
            emit userStateChanged(status);
        },
        Qt::QueuedConnection);
    connect(&m_matrix, &Matrix::currentClientChanged, this, &AuthManager::watchCurrentSession);
    // The client may already be current at construction, in which case no change signal would
    // announce it. The first status set next is still queued, so listeners connected before the
    // event loop runs hear it.
    watchCurrentSession();
    updateStatus();
}

void AuthManager::watchCurrentSession()
{
    // Dropping the old connection first keeps a single session watched, even when this runs again
    // for the same client.
    disconnect(m_sessionEndConnection);
    matrix::MatrixClient *client = nullptr;
    try {
        client = m_matrix.client();
    } catch (const std::logic_error &) {
        return; // the accounts are not open yet
    }
    if (!client)
        return;
    m_sessionEndConnection = connect(client, &matrix::MatrixClient::sessionEnded, this, [this](bool softLogout) {
        qCInfo(lcAuth) << "the homeserver ended the current session" << (softLogout ? "(soft logout)" : "");
        // Only a change away from authorized matters here. During a reload the running flow sets
        // the final status itself.
        if (m_current == AuthorizedStatus::authorized)
            updateStatus();
    });
}

AuthManager::~AuthManager() { *m_alive = false; }

QMetaObject::Connection AuthManager::subscribe(QObject *context, std::function<void(AuthorizedStatus)> listener)
{
    // Shared by both copies of deliver below, the one for the initial status and the one for the
    // stream. If the status is authorized now and is set to authorized again, the listener still
    // hears it once.
    auto last = std::make_shared<std::optional<AuthorizedStatus>>();
    auto deliver = [last, listener = std::move(listener)](AuthorizedStatus status) {
        if (*last == status)
            return;
        *last = status;
        listener(status);
    };
    if (m_current) {
        // A snapshot taken now and posted before any later change, so the listener receives the
        // statuses in the order they were set.
        const AuthorizedStatus current = *m_current;
        QMetaObject::invokeMethod(context, [deliver, current] { deliver(current); }, Qt::QueuedConnection);
    }
    return connect(this, &AuthManager::statusAdded, context, deliver, Qt::QueuedConnection);
}

void AuthManager::setStatus(AuthorizedStatus status)
{
    // On the very first call there is no earlier status, so previous equals current: a stored
    // session starts as authorized after authorized and is not mistaken for a fresh sign-in. Both
    // fields are written before the signal, so a directly connected slot reads the new pair.
    m_previous = m_current.value_or(status);
    m_current = status;
    emit statusAdded(status);
}

void AuthManager::updateStatus()
{
    setStatus(m_matrix.loginState() == matrix::MatrixClient::LoginState::LoggedIn ? AuthorizedStatus::authorized
                                                                                  : AuthorizedStatus::unauthorized);
}

void AuthManager::markUserAsAuthorized() { setStatus(AuthorizedStatus::authorized); }

void AuthManager::startHomeServerCheck()
{
    // The lambda captures nothing on purpose: parameters are copied into the coroutine frame,
    // whereas captures would die with the lambda object at the first suspension.
    auto run = [](AuthManager *self, std::shared_ptr<bool> alive) -> QCoro::Task<> {
        try {
            co_await self->checkHomeServerIsEver();
        } catch (const std::exception &e) {
            if (*alive)
                Logger::error(e);
        }
    };
    run(this, m_alive);
}

QCoro::Task<bool> AuthManager::checkHomeServerIsEver()
{
    auto alive = m_alive;
    auto asking = m_checkEverRepository ? m_checkEverRepository->checkHomeServerEverEnabled()
                                        : []() -> QCoro::Task<bool> { co_return false; }();
    // An empty optional means that the limit ran out and counts as no. A repository failure is not
    // caught here and reaches the caller, leaving m_isEver unchanged.
    const std::optional<bool> answer = co_await TimeLimit::run<bool>(std::move(asking), m_clock, homeServerCheckLimit);
    const bool isEver = answer.value_or(false);
    if (*alive)
        m_isEver = isEver;
    co_return isEver;
}

QCoro::Task<> AuthManager::initWeb3IfNeed()
{
    auto alive = m_alive;
    const bool isEver = co_await checkHomeServerIsEver();
    // The alive flag has to be tested first, because the later conditions read members. The two
    // waits are each limited to 5000 ms, so a caller can be held up for about ten seconds in
    // total.
    if (!*alive || !isEver || m_web3Ready || !m_initWeb3Di)
        co_return;
    // The start goes on in the background past the limit and may still succeed.
    const bool started = co_await TimeLimit::run(m_initWeb3Di(), m_clock, web3StartLimit);
    if (!started)
        qCWarning(lcAuth) << "Warning! initWeb3DI timeout";
}

QCoro::Task<LoginModels> AuthManager::loginSilent(QString userName, QString password, QString serverUrl)
{
    LoginModels result = co_await m_matrix.login(userName, password, serverUrl);
    // Runs after the login so that m_isEver describes the server just signed in to. A failed login
    // throws before this point.
    co_await checkHomeServerIsEver();
    co_return result;
}

QCoro::Task<> AuthManager::addAccount()
{
    co_await m_matrix.addClient();
    updateStatus();
}

QCoro::Task<> AuthManager::cancelAddAccount()
{
    auto alive = m_alive;
    // Set before the first await, so the reload status is already out when the client being added
    // is dropped.
    setStatus(AuthorizedStatus::reload);
    try {
        co_await m_matrix.cancelAddClient();
        co_await checkHomeServerIsEver();
        co_await m_clock.sleep(settleDelay);
    } catch (const std::exception &e) {
        // The reload screen must not stay up: the account that is current
        // again decides the scope.
        Logger::error(e);
    }
    if (*alive)
        updateStatus();
}

QCoro::Task<> AuthManager::reloadAccount(QString clientName)
{
    auto alive = m_alive;
    setStatus(AuthorizedStatus::reload);
    // Read before selectClient, as this name is the only way back if the switch fails.
    const QString previous = m_matrix.activeClientName();
    try {
        m_matrix.selectClient(clientName);
        // An account that is not signed in skips the wallet start and the delay; updateStatus
        // below then reports it as unauthorized.
        if (m_matrix.client()->isLoggedIn()) {
            co_await initWeb3IfNeed();
            co_await m_clock.sleep(settleDelay);
        }
    } catch (const std::exception &e) {
        // A failed switch goes back to the account it started from rather
        // than leaving the reload screen up.
        Logger::error(e);
        // If selectClient threw before changing the active client, the names are equal and there
        // is nothing to undo.
        if (*alive && m_matrix.activeClientName() != previous)
            m_matrix.selectClient(previous);
    }
    if (*alive)
        updateStatus();
}

QCoro::Task<> AuthManager::logout()
{
    auto alive = m_alive;
    // Name and user id are copied before signing out, because the current client may be a
    // different one, or none, afterwards.
    const QString current = m_matrix.client()->clientName();
    const QString signedOutUser = m_matrix.client()->userId();
    std::optional<QString> next;
    for (auto *client : m_matrix.loggedInClients()) {
        if (client->clientName() != current) {
            next = client->clientName();
            break;
        }
    }
    // Our own sign-out ends the session too: a sync that meets the revoked
    // token meanwhile must not read as the homeserver ending it elsewhere.
    disconnect(m_sessionEndConnection);
    try {
        co_await m_matrix.logout();
    } catch (const std::exception &e) {
        // A failed request is only logged. The rest of the flow still runs, and the account is
        // treated as signed out.
        Logger::error(e);
    }
    if (!*alive)
        co_return;
    // Restores the watch removed above, now on whichever client is current after the sign-out.
    watchCurrentSession();
    if (!signedOutUser.isEmpty())
        emit accountSignedOut(signedOutUser);
    if (!next) {
        setStatus(AuthorizedStatus::unauthorized);
        co_return;
    }
    // Not awaited: the reload scope is up before this returns.
    reloadAccount(*next);
}

QCoro::Task<> AuthManager::changePassword(QString newPassword, QString oldPassword)
{
    // The argument order differs: this method takes the new password first, Matrix takes the old
    // one first. Both are QString, so the compiler would not notice a swap.
    co_await m_matrix.changePassword(oldPassword, newPassword);
}

bool AuthManager::isVenomServer() const
{
    if (m_questServiceHost.isEmpty())
        return false;
    // Only the host part counts, so a homeserver on port 8448 still matches a setting that names
    // the bare host. An empty setting matches no server.
    const QString host = m_matrix.client()->homeserver().host();
    return !host.isEmpty() && host.compare(m_questServiceHost, Qt::CaseInsensitive) == 0;
}

std::optional<QString> AuthManager::web3NetworkType() const
{
    // Tested before m_isEver, so the quest server gives venom even when the extension check said
    // yes.
    if (isVenomServer())
        return QStringLiteral("venom");
    if (m_isEver)
        return QStringLiteral("ever");
    return std::nullopt;
}

std::optional<QString> AuthManager::currentUserId() const
{
    const QString userId = m_matrix.client()->userId();
    if (userId.isEmpty())
        return std::nullopt;
    return userId;
}

} // namespace quelt
