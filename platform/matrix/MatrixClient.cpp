#include "MatrixClient.h"

#include "ClientEndpoints.h"

#include "Clock.h"
#include "MatrixClientWorker.h"
#include "e2ee/Encryption.h"

#include <QCoroSignal>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QUrlQuery>

namespace quelt::matrix {

Q_LOGGING_CATEGORY(lcMatrixClient, "quelt.matrix.client", QtWarningMsg)

namespace {

const QByteArray kClientPrefix = "/_matrix/client/v3";

QString requiredString(const QJsonObject &object, QLatin1String key)
{
    const auto value = object.value(key);
    if (!value.isString() || value.toString().isEmpty())
        throw MatrixException(MatrixException::Kind::BadResponse,
                              QStringLiteral("answer without \"%1\"").arg(QString(key)));
    return value.toString();
}

std::optional<QUrl> baseUrl(const QJsonValue &value)
{
    const auto url = QUrl(value.toObject().value(QLatin1String("base_url")).toString(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        return std::nullopt;
    return url;
}

} // namespace

std::optional<DiscoveryInformation> DiscoveryInformation::fromJson(const QJsonObject &json)
{
    const auto homeserver = baseUrl(json.value(QLatin1String("m.homeserver")));
    if (!homeserver)
        return std::nullopt;
    DiscoveryInformation info;
    info.homeserver = *homeserver;
    if (json.contains(QLatin1String("m.identity_server")))
        info.identityServer = baseUrl(json.value(QLatin1String("m.identity_server")));
    for (auto it = json.begin(); it != json.end(); ++it) {
        if (it.key() != QLatin1String("m.homeserver") && it.key() != QLatin1String("m.identity_server"))
            info.additionalProperties.insert(it.key(), it.value());
    }
    return info;
}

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
    if (!invite.isEmpty())
        body.insert(QStringLiteral("invite"), QJsonArray::fromStringList(invite));
    if (isDirect)
        body.insert(QStringLiteral("is_direct"), true);
    if (!creationContent.isEmpty())
        body.insert(QStringLiteral("creation_content"), creationContent);
    if (!initialState.isEmpty()) {
        QJsonArray state;
        for (const auto &event : initialState)
            state.append(QJsonObject{{QStringLiteral("type"), event.type},
                                     {QStringLiteral("state_key"), event.stateKey},
                                     {QStringLiteral("content"), event.content}});
        body.insert(QStringLiteral("initial_state"), state);
    }
    if (powerLevelContentOverride)
        body.insert(QStringLiteral("power_level_content_override"), *powerLevelContentOverride);
    return body;
}

// --- RoomSyncWaiter ---

QCoro::Task<bool> RoomSyncWaiter::wait(std::optional<std::chrono::milliseconds> timeout)
{
    if (m_ready || m_cancelled)
        co_return m_ready;
    QPointer<RoomSyncWaiter> self(this);
    std::unique_ptr<ClockTimer> timer;
    if (timeout) {
        timer = m_clock.createTimer();
        timer->setSingleShot(true);
        connect(timer.get(), &ClockTimer::timeout, this, &RoomSyncWaiter::markCancelled);
        timer->start(*timeout);
    }
    co_await qCoro(this, &RoomSyncWaiter::settled);
    co_return self && m_ready;
}

void RoomSyncWaiter::markReady()
{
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
    m_worker->setMaxThreadCount(1);
    qRegisterMetaType<quelt::matrix::SyncUpdate>();
}

MatrixClient::~MatrixClient()
{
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
    if (m_disposed)
        return;
    m_disposed = true;
    m_syncRunning = false;
    ++m_syncGeneration;
    endSyncPause();
    m_http.cancelAll();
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
        StoredAccount account = co_await onWorker<StoredAccount>(std::move(work));
        if (!*alive || m_disposed)
            co_return;
        applyStored(std::move(account));
    }
    if (isLoggedIn()) {
        auto alive = m_alive;
        co_await setUpEncryption();
        if (!*alive || m_disposed)
            co_return;
    }
    m_roomsLoaded = true;
    emit roomsLoaded();
    if (isLoggedIn())
        emit loginStateChanged(LoginState::LoggedIn);
    if (startSyncNow && isLoggedIn())
        startSync();
}

void MatrixClient::applyStored(StoredAccount account)
{
    if (account.session) {
        if (m_http.homeserver().isEmpty())
            m_http.setHomeserver(QUrl(account.session->homeserver));
        m_http.setAccessToken(account.session->accessToken);
        m_userId = account.session->userId;
        m_deviceId = account.session->deviceId;
    }
    m_syncToken = account.syncToken;
    m_accountData = account.accountData;
    m_rooms.clear();
    m_roomIndex.clear();
    m_rooms.reserve(account.rooms.size());
    for (auto &room : account.rooms) {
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
    co_return answer.value(QLatin1String("flows")).toArray();
}

QCoro::Task<HomeserverSummary> MatrixClient::checkHomeserver(QUrl url)
{
    if (!url.isValid() || url.host().isEmpty())
        throw MatrixException(MatrixException::Kind::InvalidArgument, QStringLiteral("not a homeserver address"));
    setHomeserver(url);
    HomeserverSummary summary;
    summary.discovery = co_await getWellKnown(url);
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
    return matrix::ssoRedirectUrl(homeserver(), providerId, redirectUrl);
}

// --- Sign-in and account ---

void MatrixClient::addKeptDevice(QJsonObject &body) const
{
    // A session the server ended softly continues on its device.
    if (!isLoggedIn() && !m_deviceId.isEmpty())
        body.insert(QStringLiteral("device_id"), m_deviceId);
}

QCoro::Task<LoginResponse> MatrixClient::finishLogin(QJsonObject answer)
{
    LoginResponse response;
    response.userId = requiredString(answer, QLatin1String("user_id"));
    response.accessToken = requiredString(answer, QLatin1String("access_token"));
    response.deviceId = answer.value(QLatin1String("device_id")).toString();
    if (!isValidUserId(response.userId))
        throw MatrixException(MatrixException::Kind::BadResponse, QStringLiteral("answer with an invalid user id"));
    response.wellKnown = DiscoveryInformation::fromJson(answer.value(QLatin1String("well_known")).toObject());
    if (m_config.beforeSessionStored) {
        auto alive = m_alive;
        co_await m_config.beforeSessionStored(m_config.clientName);
        if (!*alive || m_disposed)
            throw MatrixException(MatrixException::Kind::Cancelled, QStringLiteral("the client was disposed"));
    }
    if (!m_userId.isEmpty() && (m_userId != response.userId || m_deviceId != response.deviceId)) {
        // Data kept from an ended session belongs to another user or device.
        forgetSession();
        co_await runOnStore(&MatrixStore::clear);
    }
    m_userId = response.userId;
    m_deviceId = response.deviceId;
    m_http.setAccessToken(response.accessToken);
    co_await persistSession();
    co_await setUpEncryption();
    emit loginStateChanged(LoginState::LoggedIn);
    if (m_config.startSyncAfterLogin)
        startSync();
    co_return response;
}

bool MatrixClient::adoptStore(std::shared_ptr<MatrixStore> store)
{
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
    std::function<bool()> job = [store, work = std::move(work)] {
        work(*store);
        return true;
    };
    co_await onWorker<bool>(std::move(job));
}

QCoro::Task<LoginResponse> MatrixClient::loginWithPassword(QString user, QString password, QString initialDeviceDisplayName)
{
    QJsonObject body{{QStringLiteral("type"), QStringLiteral("m.login.password")},
                     {QStringLiteral("identifier"),
                      QJsonObject{{QStringLiteral("type"), QStringLiteral("m.id.user")}, {QStringLiteral("user"), user}}},
                     {QStringLiteral("password"), password}};
    if (!initialDeviceDisplayName.isEmpty())
        body.insert(QStringLiteral("initial_device_display_name"), initialDeviceDisplayName);
    addKeptDevice(body);
    const auto answer = co_await m_http.call(QByteArray("POST"), clientPath(QStringLiteral("/login")), body, {}, options(false));
    co_return co_await finishLogin(answer);
}

QCoro::Task<LoginResponse> MatrixClient::loginWithToken(QString token, QString initialDeviceDisplayName)
{
    QJsonObject body{{QStringLiteral("type"), QStringLiteral("m.login.token")}, {QStringLiteral("token"), token}};
    if (!initialDeviceDisplayName.isEmpty())
        body.insert(QStringLiteral("initial_device_display_name"), initialDeviceDisplayName);
    addKeptDevice(body);
    const auto answer = co_await m_http.call(QByteArray("POST"), clientPath(QStringLiteral("/login")), body, {}, options(false));
    co_return co_await finishLogin(answer);
}

void MatrixClient::forgetSession()
{
    stopSync();
    m_http.setAccessToken(QString());
    m_userId.clear();
    m_deviceId.clear();
    m_syncToken.clear();
    m_accountData.clear();
    m_rooms.clear();
    m_roomIndex.clear();
    m_profiles.clear();
    m_mediaApi.reset();
    if (m_encryption) {
        m_encryption.reset();
        emit encryptionChanged();
    }
}

QCoro::Task<> MatrixClient::logout()
{
    std::optional<MatrixException> failure;
    if (isLoggedIn()) {
        try {
            co_await m_http.call(QByteArray("POST"), clientPath(QStringLiteral("/logout")), QJsonObject{}, {}, options());
        } catch (const MatrixException &e) {
            if (e.kind() == MatrixException::Kind::Cancelled)
                throw;
            failure = e;
        }
    }
    forgetSession();
    co_await runOnStore(&MatrixStore::clear);
    emit loginStateChanged(LoginState::LoggedOut);
    if (failure)
        throw *failure;
}

QCoro::Task<> MatrixClient::changePassword(QString newPassword, QString oldPassword)
{
    requireLogin();
    const QJsonObject body{{QStringLiteral("new_password"), newPassword}, {QStringLiteral("logout_devices"), false}};
    const auto path = clientPath(QStringLiteral("/account/password"));
    QJsonObject retry;
    try {
        co_await m_http.call(QByteArray("POST"), path, body, {}, options());
        co_return;
    } catch (const MatrixException &e) {
        if (!e.isUserInteractiveAuth())
            throw;
        // The server asks who we are: the old password answers.
        retry = body;
        retry.insert(QStringLiteral("auth"),
                        QJsonObject{{QStringLiteral("type"), QStringLiteral("m.login.password")},
                                    {QStringLiteral("identifier"), QJsonObject{{QStringLiteral("type"), QStringLiteral("m.id.user")},
                                                                               {QStringLiteral("user"), m_userId}}},
                                    {QStringLiteral("password"), oldPassword},
                                    {QStringLiteral("session"), e.session()}});
    }
    co_await m_http.call(QByteArray("POST"), path, retry, {}, options());
}

QCoro::Task<LoginResponse> MatrixClient::registerAccount(RegisterRequest request)
{
    QJsonObject body;
    if (!request.username.isEmpty())
        body.insert(QStringLiteral("username"), request.username);
    if (!request.password.isEmpty())
        body.insert(QStringLiteral("password"), request.password);
    if (request.auth)
        body.insert(QStringLiteral("auth"), *request.auth);
    if (!request.initialDeviceDisplayName.isEmpty())
        body.insert(QStringLiteral("initial_device_display_name"), request.initialDeviceDisplayName);
    if (request.inhibitLogin)
        body.insert(QStringLiteral("inhibit_login"), true);
    QUrlQuery query;
    addQueryParam(query, QStringLiteral("kind"), request.kind);
    const auto answer = co_await m_http.call(QByteArray("POST"), clientPath(QStringLiteral("/register")), body, query, options(false));
    if (!answer.contains(QLatin1String("access_token"))) {
        LoginResponse response;
        response.userId = requiredString(answer, QLatin1String("user_id"));
        co_return response;
    }
    co_return co_await finishLogin(answer);
}

QCoro::Task<bool> MatrixClient::registerAvailable(QString username)
{
    QUrlQuery query;
    addQueryParam(query, QStringLiteral("username"), username);
    const auto answer = co_await m_http.call(QByteArray("GET"), clientPath(QStringLiteral("/register/available")), std::nullopt,
                                             query, options(false));
    co_return answer.value(QLatin1String("available")).toBool(false);
}

QCoro::Task<RequestTokenResponse> MatrixClient::requestRegisterEmailToken(QString email, QString clientSecret, int sendAttempt)
{
    const QJsonObject body{{QStringLiteral("client_secret"), clientSecret},
                           {QStringLiteral("email"), email},
                           {QStringLiteral("send_attempt"), sendAttempt}};
    const auto answer = co_await m_http.call(QByteArray("POST"), clientPath(QStringLiteral("/register/email/requestToken")), body,
                                             {}, options(false));
    co_return RequestTokenResponse{requiredString(answer, QLatin1String("sid")),
                                   answer.value(QLatin1String("submit_url")).toString()};
}

QCoro::Task<> MatrixClient::deactivateAccount(bool erase)
{
    requireLogin();
    const QJsonObject body{{QStringLiteral("erase"), erase}};
    co_await callWithUia(QByteArray("POST"), clientPath(QStringLiteral("/account/deactivate")),
                         body);
    forgetSession();
    co_await runOnStore(&MatrixStore::clear);
    emit loginStateChanged(LoginState::LoggedOut);
}

QString MatrixClient::generateClientSecret()
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._=-";
    QString secret;
    auto *random = QRandomGenerator::system();
    for (int i = 0; i < 32; ++i)
        secret += QLatin1Char(alphabet[random->bounded(int(sizeof(alphabet) - 1))]);
    return secret;
}

QCoro::Task<QJsonObject> MatrixClient::callWithUia(QByteArray method, QByteArray path, QJsonObject body)
{
    auto alive = m_alive;
    std::unique_ptr<UiaRequest, void (*)(UiaRequest *)> request(new UiaRequest, [](UiaRequest *r) { r->deleteLater(); });
    QJsonObject auth;
    bool published = false;
    while (true) {
        QJsonObject attempt = body;
        if (!auth.isEmpty())
            attempt.insert(QStringLiteral("auth"), auth);
        std::optional<MatrixException> answer;
        try {
            const auto result = co_await m_http.call(method, path, attempt, {}, options());
            request->setDone();
            co_return result;
        } catch (const MatrixException &e) {
            if (!e.isUserInteractiveAuth()) {
                request->setFailed(e);
                throw;
            }
            answer = e;
        }
        request->setWaiting(*answer);
        if (m_disposed)
            throw MatrixException(MatrixException::Kind::Cancelled, QStringLiteral("the client was disposed"));
        if (!published) {
            m_uiaRequests.removeAll(nullptr);
            m_uiaRequests.append(request.get());
            published = true;
            emit uiaRequested(request.get());
        } else {
            emit request->stateChanged(UiaRequest::State::WaitForUser);
        }
        if (request->state() == UiaRequest::State::WaitForUser)
            co_await qCoro(request.get(), &UiaRequest::answered);
        if (!*alive)
            throw MatrixException(MatrixException::Kind::Cancelled, QStringLiteral("the client was disposed"));
        if (request->state() == UiaRequest::State::Cancelled)
            throw MatrixException(MatrixException::Kind::Cancelled, QStringLiteral("authentication cancelled"));
        auth = request->takeAuth();
    }
}

// --- Profile ---

QCoro::Task<Profile> MatrixClient::getProfile(QString userId, std::optional<std::chrono::milliseconds> maxCacheAge)
{
    const auto age = maxCacheAge.value_or(m_config.profileCacheAge);
    const auto now = m_clock.monotonic();
    if (const auto cached = m_profiles.constFind(userId); cached != m_profiles.cend() && now - cached->at <= age &&
                                                          age.count() > 0)
        co_return cached->profile;
    const auto answer = co_await m_http.call(QByteArray("GET"), clientPath(QStringLiteral("/profile/")) + pathSegment(userId),
                                             std::nullopt, {}, options());
    Profile profile{userId, answer.value(QLatin1String("displayname")).toString(),
                    answer.value(QLatin1String("avatar_url")).toString()};
    m_profiles.insert(userId, {profile, m_clock.monotonic()});
    co_return profile;
}

QCoro::Task<> MatrixClient::setDisplayName(QString userId, QString displayName)
{
    const QJsonObject body{{QStringLiteral("displayname"), displayName}};
    co_await m_http.call(QByteArray("PUT"), clientPath(QStringLiteral("/profile/")) + pathSegment(userId) + "/displayname",
                         body, {}, options());
    m_profiles.remove(userId);
}

QCoro::Task<> MatrixClient::setAvatarUrl(QString userId, QString mxcUrl)
{
    const QJsonObject body{{QStringLiteral("avatar_url"), mxcUrl}};
    co_await m_http.call(QByteArray("PUT"), clientPath(QStringLiteral("/profile/")) + pathSegment(userId) + "/avatar_url",
                         body, {}, options());
    m_profiles.remove(userId);
}

QCoro::Task<QString> MatrixClient::uploadContent(QByteArray data, QString fileName, QString contentType)
{
    requireLogin();
    const QUrl url = cachedMediaEndpoints().upload(fileName);
    auto opts = options();
    opts.timeout = std::max(opts.timeout, std::chrono::milliseconds(120'000));
    const QByteArray type = contentType.isEmpty() ? QByteArray("application/octet-stream") : contentType.toUtf8();
    const auto raw = co_await m_http.sendBytes(QByteArray("POST"), url, data, type, opts);
    co_return requiredString(MatrixHttp::parseObject(raw), QLatin1String("content_uri"));
}

QCoro::Task<QList<ThirdPartyIdentifier>> MatrixClient::getThirdPartyIds()
{
    const auto answer = co_await m_http.call(QByteArray("GET"), clientPath(QStringLiteral("/account/3pid")), std::nullopt, {}, options());
    QList<ThirdPartyIdentifier> out;
    for (const auto &value : answer.value(QLatin1String("threepids")).toArray()) {
        const auto object = value.toObject();
        const auto medium = object.value(QLatin1String("medium")).toString();
        const auto address = object.value(QLatin1String("address")).toString();
        if (medium.isEmpty() || address.isEmpty())
            continue;
        out.append({medium, address, static_cast<qint64>(object.value(QLatin1String("validated_at")).toDouble()),
                    static_cast<qint64>(object.value(QLatin1String("added_at")).toDouble())});
    }
    co_return out;
}

QCoro::Task<> MatrixClient::deleteThirdPartyId(QString medium, QString address)
{
    const QJsonObject body{{QStringLiteral("medium"), medium}, {QStringLiteral("address"), address}};
    co_await m_http.call(QByteArray("POST"), clientPath(QStringLiteral("/account/3pid/delete")),
                         body, {}, options());
}

} // namespace quelt::matrix
