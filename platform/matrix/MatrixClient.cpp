/*
 * Carries a client from start to shutdown: it loads a stored account, probes a homeserver before
 * sign-in, and saves or wipes the session. init() reads the store on a worker, applies the result
 * here, then sets up encryption and starts syncing. checkHomeserver() chains discovery, /versions
 * and the login flows, each request going to whichever server m_http points at by then. Coroutines
 * that touch members after a wait hold a copy of m_alive, because the client may be destroyed
 * while they are suspended. Store jobs hold their own reference to the database for the same
 * reason.
 */
#include "MatrixClient.h"
#include "StartupMarks.h"

#include "FreedMemory.h"

#include "ClientEndpoints.h"

#include "Clock.h"
#include "MatrixClientHelpers.h"
#include "MatrixClientWorker.h"
#include "e2ee/Encryption.h"

#include <QCoroSignal>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QUrlQuery>

namespace quelt::matrix {

Q_LOGGING_CATEGORY(lcMatrixClient, "quelt.matrix.client", QtWarningMsg)

using namespace detail;

namespace {

const QByteArray kClientPrefix = "/_matrix/client/v3";

// Accepts only an absolute http or https address. A missing entry reads as an empty string and is
// refused, as is "example.org", which parses as a path with no host.
std::optional<QUrl> baseUrl(const QJsonValue &value)
{
    const auto url = QUrl(value.toObject().value(QLatin1String("base_url")).toString(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        return std::nullopt;
    return url;
}

// Built outside the coroutine that runs it: GCC 12 has freed a coroutine
// parameter twice when a lambda in the body copied it.
std::function<bool()> storeJob(std::shared_ptr<MatrixStore> store, std::function<void(MatrixStore &)> work)
{
    // The closure shares ownership of the store, so the database stays open until the job has run.
    // The bool carries no meaning; it gives onWorker a value type to return.
    return [store = std::move(store), work = std::move(work)] {
        work(*store);
        return true;
    };
}

} // namespace

std::optional<DiscoveryInformation> DiscoveryInformation::fromJson(const QJsonObject &json)
{
    const auto homeserver = baseUrl(json.value(QLatin1String("m.homeserver")));
    if (!homeserver)
        return std::nullopt;
    DiscoveryInformation info;
    info.homeserver = *homeserver;
    // An unusable identity server leaves the field empty but does not spoil the document; only the
    // homeserver entry is required.
    if (json.contains(QLatin1String("m.identity_server")))
        info.identityServer = baseUrl(json.value(QLatin1String("m.identity_server")));
    for (auto it = json.begin(); it != json.end(); ++it) {
        if (it.key() != QLatin1String("m.homeserver") && it.key() != QLatin1String("m.identity_server"))
            info.additionalProperties.insert(it.key(), it.value());
    }
    return info;
}

// Fields left empty are omitted rather than sent as empty values, so the server applies its own
// defaults. sendEmptyLists makes an exception for "invite" and "initial_state", which then go out
// as [].
QJsonObject CreateRoomRequest::toJson() const
{
    QJsonObject body;
    if (!preset.isEmpty())
        body.insert(QStringLiteral("preset"), preset);
    if (!visibility.isEmpty())
        body.insert(QStringLiteral("visibility"), visibility);
    if (!name.isEmpty())
        body.insert(QStringLiteral("name"), name);
    if (!topic.isEmpty())
        body.insert(QStringLiteral("topic"), topic);
    if (!roomAliasName.isEmpty())
        body.insert(QStringLiteral("room_alias_name"), roomAliasName);
    if (!roomVersion.isEmpty())
        body.insert(QStringLiteral("room_version"), roomVersion);
    if (!invite.isEmpty() || sendEmptyLists)
        body.insert(QStringLiteral("invite"), QJsonArray::fromStringList(invite));
    if (isDirect)
        body.insert(QStringLiteral("is_direct"), true);
    if (!creationContent.isEmpty())
        body.insert(QStringLiteral("creation_content"), creationContent);
    if (!initialState.isEmpty() || sendEmptyLists) {
        QJsonArray state;
        for (const auto &event : initialState) {
            QJsonObject entry{{QStringLiteral("type"), event.type}, {QStringLiteral("content"), event.content}};
            // An empty stateKey is still written, as "state_key": "", so leaving the key out needs
            // a flag of its own.
            if (!event.omitStateKey)
                entry.insert(QStringLiteral("state_key"), event.stateKey);
            state.append(entry);
        }
        body.insert(QStringLiteral("initial_state"), state);
    }
    // Tested for presence, not emptiness: an override set to an empty object is sent as {}.
    if (powerLevelContentOverride)
        body.insert(QStringLiteral("power_level_content_override"), *powerLevelContentOverride);
    return body;
}

// --- RoomSyncWaiter ---

QCoro::Task<bool> RoomSyncWaiter::wait(std::optional<std::chrono::milliseconds> timeout)
{
    // A settled waiter does not emit settled() again, so awaiting the signal here would hang.
    if (m_ready || m_cancelled)
        co_return m_ready;
    // The waiter can be destroyed while this coroutine is suspended; self is then null and the
    // result is false, without reading m_ready.
    QPointer<RoomSyncWaiter> self(this);
    std::unique_ptr<ClockTimer> timer;
    if (timeout) {
        timer = m_clock.createTimer();
        timer->setSingleShot(true);
        // The time-out settles the waiter itself, not just this call: others awaiting it also get
        // false, and a later markReady() has no effect.
        connect(timer.get(), &ClockTimer::timeout, this, &RoomSyncWaiter::markCancelled);
        timer->start(*timeout);
    }
    co_await qCoro(this, &RoomSyncWaiter::settled);
    co_return self && m_ready;
}

void RoomSyncWaiter::markReady()
{
    // The first outcome wins; a waiter is never both ready and cancelled, and settled() is emitted
    // at most once.
    if (m_ready || m_cancelled)
        return;
    m_ready = true;
    emit settled();
}

void RoomSyncWaiter::markCancelled()
{
    if (m_ready || m_cancelled)
        return;
    m_cancelled = true;
    emit settled();
}

// --- MatrixClient: life ---

MatrixClient::MatrixClient(MatrixClientConfig config, IHttpTransport &transport, Clock &clock,
                           std::shared_ptr<MatrixStore> store, QObject *parent)
    : QObject(parent), m_config(std::move(config)), m_clock(clock), m_http(transport, clock),
      m_store(std::move(store)), m_worker(std::make_unique<QThreadPool>())
{
    // One thread means jobs on the store run one after another, so they cannot overlap in the
    // database.
    m_worker->setMaxThreadCount(1);
    // Queued signal connections can only carry a SyncUpdate once its type is registered.
    qRegisterMetaType<quelt::matrix::SyncUpdate>();
}

MatrixClient::~MatrixClient()
{
    // Cancelling comes first, while the members still exist, since it can resume coroutines that
    // use them. Only then is the shared flag cleared, for those that resume later.
    dispose();
    *m_alive = false;
    m_worker->waitForDone();
}

void MatrixClient::checkpointStore()
{
    if (m_store)
        m_store->checkpoint();
}

void MatrixClient::dispose()
{
    // Makes a second call harmless, which the destructor relies on when dispose() was already
    // called.
    if (m_disposed)
        return;
    // Set before anything is cancelled, so that coroutines woken below already see a disposed
    // client.
    m_disposed = true;
    m_syncRunning = false;
    ++m_syncGeneration;
    endSyncPause();
    m_http.cancelAll();
    // markCancelled() emits a signal whose receivers may run at once and change m_waiters, so the
    // loop walks a copy. The requests below are taken out of their member for the same reason.
    const auto waiters = m_waiters;
    m_waiters.clear();
    for (const auto &weak : waiters)
        if (auto waiter = weak.lock())
            waiter->markCancelled();
    // Calls waiting for the user's authentication end as cancelled.
    const auto requests = std::exchange(m_uiaRequests, {});
    for (const auto &request : requests)
        if (request)
            request->cancel();
}

QCoro::Task<> MatrixClient::init(bool startSyncNow)
{
    if (m_store) {
        auto store = m_store;
        auto alive = m_alive;
        // Named, not a temporary: GCC 12 mishandles temporaries inside co_await.
        std::function<StoredAccount()> work = [store] { return store->load(); };
        StoredAccount account;
        try {
            account = co_await onWorker<StoredAccount>(std::move(work));
        } catch (const StoreException &) {
            // A file that opened but does not read is let go, so that a new
            // sign-in can set it aside and start a fresh one beside it.
            if (*alive && !m_disposed)
                m_store.reset();
            // Still passed on after the store is let go, so the caller learns that loading failed;
            // roomsLoaded is not emitted in that case.
            throw;
        }
        if (!*alive || m_disposed)
            co_return;
        applyStored(std::move(account));
        markStartup("store-read");
        // Reading the store left its parsed pages free on the workers.
        releaseFreedMemory();
    }
    if (isLoggedIn()) {
        auto alive = m_alive;
        co_await setUpEncryption();
        if (!*alive || m_disposed)
            co_return;
        markStartup("encryption-ready");
    }
    // Reached without a store or a session too, so a new, empty client also reports its rooms as
    // loaded. The login signal follows, so its receivers find the rooms in place.
    m_roomsLoaded = true;
    emit roomsLoaded();
    if (isLoggedIn())
        emit loginStateChanged(LoginState::LoggedIn);
    // Asked again because receivers of the signals above may have ended the session.
    if (startSyncNow && isLoggedIn())
        startSync();
}

void MatrixClient::applyStored(StoredAccount account)
{
    if (account.session) {
        // A homeserver set before init() takes precedence over the stored one.
        if (m_http.homeserver().isEmpty())
            m_http.setHomeserver(QUrl(account.session->homeserver));
        m_http.setAccessToken(account.session->accessToken);
        m_userId = account.session->userId;
        m_deviceId = account.session->deviceId;
    }
    m_syncToken = account.syncToken;
    m_accountData = account.accountData;
    setDirectFromServer(m_accountData.value(QStringLiteral("m.direct")), 0);
    m_rooms.clear();
    m_roomIndex.clear();
    m_rooms.reserve(account.rooms.size());
    for (auto &room : account.rooms) {
        // Each room has its own heap allocation, so the raw pointers in m_roomIndex stay valid
        // when m_rooms moves its elements.
        auto owned = std::make_unique<Room>(std::move(room));
        m_roomIndex.insert(owned->id(), owned.get());
        m_rooms.push_back(std::move(owned));
    }
}

RequestOptions MatrixClient::options(bool authenticated) const
{
    RequestOptions options;
    options.timeout = m_config.requestTimeout;
    options.authenticated = authenticated;
    return options;
}

RequestOptions MatrixClient::signInOptions() const
{
    RequestOptions options = this->options(false);
    options.waitOnRateLimit = false;
    return options;
}

// The tail must begin with a slash and already be percent-encoded: "/login" becomes
// "/_matrix/client/v3/login", and nothing is escaped here.
QByteArray MatrixClient::clientPath(const QString &tail) const { return kClientPrefix + tail.toUtf8(); }

void MatrixClient::requireLogin() const
{
    if (!isLoggedIn() || m_userId.isEmpty())
        throw MatrixException(MatrixException::Kind::InvalidArgument, QStringLiteral("the client is not signed in"));
}

// --- Server check ---

QCoro::Task<std::optional<DiscoveryInformation>> MatrixClient::getWellKnown(QUrl base)
{
    QUrl url = base;
    url.setPath(QStringLiteral("/.well-known/matrix/client"));
    url.setQuery(QString());
    auto opts = options(false);
    opts.timeout = m_config.discoveryTimeout;
    opts.maxResponseBytes = 1024 * 1024;
    try {
        const auto json = co_await m_http.sendJson(QByteArray("GET"), url, std::nullopt, opts);
        co_return DiscoveryInformation::fromJson(json);
    } catch (const MatrixException &e) {
        // A cancelled request must stop the caller too; returning nullopt would let
        // checkHomeserver() carry on as if the server had no document.
        if (e.kind() == MatrixException::Kind::Cancelled)
            throw;
        qCInfo(lcMatrixClient) << "no usable discovery document:" << e.toString();
        co_return std::nullopt;
    }
}

QCoro::Task<QJsonObject> MatrixClient::readDiscoveryDocument(IHttpTransport &transport, Clock &clock, QUrl homeserver,
                                                            std::chrono::milliseconds timeout)
{
    MatrixHttp http(transport, clock);
    http.setHomeserver(homeserver);
    const QUrl url = homeserver.resolved(QUrl(QStringLiteral(".well-known/matrix/client")));
    RequestOptions options;
    options.timeout = timeout;
    options.authenticated = false;
    // Any 2xx other than 200 is still not the document.
    const auto body = co_await http.sendRaw(QByteArray("GET"), url, std::nullopt, options);
    co_return MatrixHttp::parseObject(body);
}

QCoro::Task<QJsonObject> MatrixClient::getVersions()
{
    // Must be tested before m_http is read after the wait, since m_http is destroyed with the
    // client.
    auto alive = m_alive;
    const QUrl asked = m_http.homeserver();
    QJsonObject answer =
        co_await m_http.call(QByteArray("GET"), "/_matrix/client/versions", std::nullopt, {}, options(false));
    // An answer that arrives after the client moved to another server says
    // nothing about the new one.
    if (*alive && m_http.homeserver() == asked)
        m_mediaApi = MediaEndpoints::apiFor(answer);
    co_return answer;
}

QCoro::Task<QJsonArray> MatrixClient::getLoginFlows()
{
    const auto answer = co_await m_http.call(QByteArray("GET"), clientPath(QStringLiteral("/login")), std::nullopt, {}, options());
    // A missing or malformed "flows" becomes an empty array, which checkHomeserver() then reports
    // as Unsupported.
    co_return answer.value(QLatin1String("flows")).toArray();
}

QCoro::Task<HomeserverSummary> MatrixClient::checkHomeserver(QUrl url)
{
    if (!url.isValid() || url.host().isEmpty())
        throw MatrixException(MatrixException::Kind::InvalidArgument, QStringLiteral("not a homeserver address"));
    // The address stays set when a later step throws. Going through setHomeserver() also drops the
    // media endpoints and upload limit learned from the previous server.
    setHomeserver(url);
    HomeserverSummary summary;
    summary.discovery = co_await getWellKnown(url);
    // Has to precede getVersions() and getLoginFlows(), so that both question the discovered
    // server.
    if (summary.discovery)
        m_http.setHomeserver(summary.discovery->homeserver);
    summary.versions = co_await getVersions();
    if (!summary.versions.value(QLatin1String("versions")).isArray())
        throw MatrixException(MatrixException::Kind::BadResponse, QStringLiteral("not a Matrix homeserver"));
    summary.loginFlows = co_await getLoginFlows();
    bool supported = false;
    for (const auto &flow : summary.loginFlows)
        supported = supported || m_config.supportedLoginTypes.contains(flow.toObject().value(QLatin1String("type")).toString());
    if (!supported)
        throw MatrixException(MatrixException::Kind::Unsupported, QStringLiteral("the homeserver offers no supported login type"));
    co_return summary;
}

QUrl MatrixClient::ssoRedirectUrl(const QString &providerId, const QString &redirectUrl) const
{
    // The namespace is needed: an unqualified name would find this two-argument member instead of
    // the free function.
    return matrix::ssoRedirectUrl(homeserver(), providerId, redirectUrl);
}

// --- Session and store ---

bool MatrixClient::adoptStore(std::shared_ptr<MatrixStore> store)
{
    // Also refused for a null store or a disposed client. Nothing is loaded from the adopted store
    // here.
    if (m_store || !store || isLoggedIn() || m_disposed)
        return false;
    m_store = std::move(store);
    return true;
}

QCoro::Task<> MatrixClient::persistSession()
{
    if (!m_store)
        co_return;
    auto store = m_store;
    // Copied before the job is queued, so the worker reads no client members and a sign-out
    // meanwhile cannot alter what is saved.
    const StoredSession session{m_http.homeserver().toString(), m_userId, m_http.accessToken(), m_deviceId};
    // Named, not a temporary: GCC 12 mishandles temporaries inside co_await.
    std::function<bool()> work = [store, session] {
        store->saveSession(session);
        return true;
    };
    co_await onWorker<bool>(std::move(work));
}

QCoro::Task<> MatrixClient::runOnStore(std::function<void(MatrixStore &)> work)
{
    if (!m_store)
        co_return;
    auto store = m_store;
    // Named, not a temporary: GCC 12 mishandles temporaries inside co_await.
    std::function<bool()> job = storeJob(store, std::move(work));
    co_await onWorker<bool>(std::move(job));
}

void MatrixClient::forgetSession()
{
    ++m_sessionGeneration;
    stopSync();
    m_http.setAccessToken(QString());
    m_userId.clear();
    m_deviceId.clear();
    m_syncToken.clear();
    m_accountData.clear();
    m_directFromServer = QJsonObject();
    m_directWrites.clear();
    // Destroys the Room objects, so raw pointers to them end here; the index is emptied right
    // after because its entries point at them.
    m_rooms.clear();
    m_roomIndex.clear();
    m_profiles.clear();
    m_mediaApi.reset();
    m_uploadLimit.reset();
    // Done last, so receivers of encryptionChanged find the session already cleared; without
    // encryption nothing changed and no signal is sent.
    if (m_encryption) {
        m_encryption.reset();
        emit encryptionChanged();
    }
}

} // namespace quelt::matrix
