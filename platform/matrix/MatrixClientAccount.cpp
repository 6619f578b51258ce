// Sign-in, sign-out, registration, password, user-interactive auth, profile
// and third-party ids of MatrixClient.

#include "MatrixClient.h"

#include "MatrixClientHelpers.h"
#include "MatrixClientWorker.h"

#include "Clock.h"

#include <QCoroSignal>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QUrlQuery>

namespace quelt::matrix {

using namespace detail;

// --- Sign-in and account ---

void MatrixClient::addKeptDevice(QJsonObject &body) const
{
    // A session the server ended softly continues on its device.
    if (!isLoggedIn() && !m_deviceId.isEmpty())
        body.insert(QStringLiteral("device_id"), m_deviceId);
}

// Shared end of password login, token login and registration: checks the server's answer, replaces
// an ended session if it was another one, stores the new one, then announces it. Nothing in the
// client changes until the answer has passed its checks and the hook has returned, so a throw up
// to there leaves the former state as it was.
QCoro::Task<LoginResponse> MatrixClient::finishLogin(QJsonObject answer)
{
    LoginResponse response;
    response.userId = requiredString(answer, QLatin1String("user_id"));
    response.accessToken = requiredString(answer, QLatin1String("access_token"));
    // Optional, unlike the two above: a missing device id becomes an empty string instead of an
    // error.
    response.deviceId = answer.value(QLatin1String("device_id")).toString();
    if (!isValidUserId(response.userId))
        throw MatrixException(MatrixException::Kind::BadResponse, QStringLiteral("answer with an invalid user id"));
    response.wellKnown = DiscoveryInformation::fromJson(answer.value(QLatin1String("well_known")).toObject());
    if (m_config.beforeSessionStored) {
        // The coroutine holds its own handle to the flag, because the client may be destroyed
        // while the hook runs.
        auto alive = m_alive;
        co_await m_config.beforeSessionStored(m_config.clientName);
        // The order matters: m_disposed is a member and may be read only once the flag shows that
        // the client still exists.
        if (!*alive || m_disposed)
            throw MatrixException(MatrixException::Kind::Cancelled, QStringLiteral("the client was disposed"));
    }
    // With @a:x on device D1 kept, an answer for @a:x on D1 leaves the store alone, while one for
    // D2 or for another user clears it first. With no kept user id there is nothing to compare and
    // the store is not cleared here.
    if (!m_userId.isEmpty() && (m_userId != response.userId || m_deviceId != response.deviceId)) {
        // Data kept from an ended session belongs to another user or device.
        forgetSession();
        co_await runOnStore(&MatrixStore::clear);
    }
    // Set after forgetSession, and before the session is persisted and encryption is set up.
    m_userId = response.userId;
    m_deviceId = response.deviceId;
    m_http.setAccessToken(response.accessToken);
    co_await persistSession();
    co_await setUpEncryption();
    // Emitted once the session is stored and encryption is set up, so that listeners meet a
    // finished login. Syncing starts only after them.
    emit loginStateChanged(LoginState::LoggedIn);
    if (m_config.startSyncAfterLogin)
        startSync();
    co_return response;
}

// Signs in by user name and password. A refusal leaves as the exception of the HTTP call, before
// finishLogin can touch any state.
QCoro::Task<LoginResponse> MatrixClient::loginWithPassword(QString user, QString password, QString initialDeviceDisplayName)
{
    QJsonObject body{{QStringLiteral("type"), QStringLiteral("m.login.password")},
                     {QStringLiteral("identifier"),
                      QJsonObject{{QStringLiteral("type"), QStringLiteral("m.id.user")}, {QStringLiteral("user"), user}}},
                     {QStringLiteral("password"), password}};
    // An empty name is left out of the body rather than sent as an empty string.
    if (!initialDeviceDisplayName.isEmpty())
        body.insert(QStringLiteral("initial_device_display_name"), initialDeviceDisplayName);
    addKeptDevice(body);
    const auto answer = co_await m_http.call(QByteArray("POST"), clientPath(QStringLiteral("/login")), body, {}, signInOptions());
    co_return co_await finishLogin(answer);
}

// Same path as loginWithPassword, but a login token stands in for the identifier and password.
QCoro::Task<LoginResponse> MatrixClient::loginWithToken(QString token, QString initialDeviceDisplayName)
{
    QJsonObject body{{QStringLiteral("type"), QStringLiteral("m.login.token")}, {QStringLiteral("token"), token}};
    if (!initialDeviceDisplayName.isEmpty())
        body.insert(QStringLiteral("initial_device_display_name"), initialDeviceDisplayName);
    addKeptDevice(body);
    const auto answer = co_await m_http.call(QByteArray("POST"), clientPath(QStringLiteral("/login")), body, {}, signInOptions());
    co_return co_await finishLogin(answer);
}

namespace {
// Warnings and above are logged by default; debug and info messages of this category must be
// switched on.
Q_LOGGING_CATEGORY(lcMatrixAccount, "quelt.matrix.account", QtWarningMsg)
} // namespace

// Tests the password by logging in with it a second time, then logs that extra session out again.
// A wrong password shows as the exception of the login call; a plain return means that the login
// was accepted. The client's own session stays in use throughout, since the answer never goes
// through finishLogin.
QCoro::Task<> MatrixClient::checkPassword(QString password)
{
    requireLogin();
    const QJsonObject body{{QStringLiteral("type"), QStringLiteral("m.login.password")},
                           {QStringLiteral("identifier"),
                            QJsonObject{{QStringLiteral("type"), QStringLiteral("m.id.user")},
                                        {QStringLiteral("user"), m_userId}}},
                           {QStringLiteral("password"), password}};
    const auto answer = co_await m_http.call(QByteArray("POST"), clientPath(QStringLiteral("/login")), body, {}, signInOptions());
    // The logout must carry the token of the extra session. With the client's own token it would
    // end the session the user is working in.
    RequestOptions probe = options(true);
    probe.accessToken = answer.value(QStringLiteral("access_token")).toString();
    if (probe.accessToken.isEmpty())
        co_return;
    bool loggedOut = true;
    try {
        co_await m_http.call(QByteArray("POST"), clientPath(QStringLiteral("/logout")), QJsonObject{}, {}, probe);
    } catch (const MatrixException &) {
        // Not passed on to the caller: the password has already proved right, and a leftover
        // session does not change that result.
        loggedOut = false;
    }
    if (!loggedOut)
        qCWarning(lcMatrixAccount) << "the password check's session could not be logged out";
}

// Ends the session on the server if there is one, then drops the local data even if the server
// could not be told. Called without a login, it still clears the store and emits LoggedOut.
QCoro::Task<> MatrixClient::logout()
{
    std::optional<MatrixException> failure;
    if (isLoggedIn()) {
        try {
            co_await m_http.call(QByteArray("POST"), clientPath(QStringLiteral("/logout")), QJsonObject{}, {}, options());
        } catch (const MatrixException &e) {
            // A cancelled request leaves here at once, so the local session and store are kept.
            if (e.kind() == MatrixException::Kind::Cancelled)
                throw;
            // Kept for later, because the local cleanup must run first and C++ allows no co_await
            // inside a catch block.
            failure = e;
        }
    }
    forgetSession();
    co_await runOnStore(&MatrixStore::clear);
    emit loginStateChanged(LoginState::LoggedOut);
    // Thrown last: the caller learns that the server call failed, although the client is already
    // logged out locally.
    if (failure)
        throw *failure;
}

namespace {
// True when the challenge offers exactly one flow made of the password
// stage alone and carries no refusal of its own.
bool isPasswordOnlyChallenge(const MatrixException &e)
{
    // An error code beside the challenge means that the attempt was refused, so the same password
    // would only be refused again. Without a session id, the second post would equal the first.
    if (!e.isUserInteractiveAuth() || !e.errcode().isEmpty() || e.session().isEmpty())
        return false;
    const QJsonArray flows = e.flows();
    if (flows.size() != 1)
        return false;
    const QJsonArray stages = flows.first().toObject().value(QLatin1String("stages")).toArray();
    return stages.size() == 1 && stages.first().toString() == QLatin1String("m.login.password");
}

// Builds the auth object without a session; postWithPasswordAuth adds that once the server has
// named one.
QJsonObject passwordAuth(const QString &userId, const QString &password)
{
    return {{QStringLiteral("type"), QStringLiteral("m.login.password")},
            {QStringLiteral("identifier"),
             QJsonObject{{QStringLiteral("type"), QStringLiteral("m.id.user")}, {QStringLiteral("user"), userId}}},
            {QStringLiteral("password"), password}};
}

// Posts `body` with the password authentication in it; asked for a session
// by a challenge whose one flow is the password alone, posts it once more
// with that session.
QCoro::Task<> postWithPasswordAuth(MatrixHttp &http, QByteArray path, QJsonObject body, QJsonObject auth,
                                   RequestOptions options)
{
    body.insert(QStringLiteral("auth"), auth);
    try {
        // The password goes along with the first post, so a server that needs no session id is
        // done after one round trip.
        co_await http.call(QByteArray("POST"), path, body, {}, options);
        co_return;
    } catch (const MatrixException &e) {
        if (!isPasswordOnlyChallenge(e))
            throw;
        // Only the session is noted here; the second post has to wait until the catch block is
        // left, as co_await is not allowed inside it.
        auth.insert(QStringLiteral("session"), e.session());
    }
    // The body holds a copy of the earlier auth object, so it must be inserted again to carry the
    // session. A failure of this second post, even another challenge, goes to the caller.
    body.insert(QStringLiteral("auth"), auth);
    co_await http.call(QByteArray("POST"), path, body, {}, options);
}
} // namespace

// Leaving logoutDevices unset omits the key and leaves the choice to the server, which is not the
// same as passing false.
QCoro::Task<> MatrixClient::changePassword(QString newPassword, QString oldPassword, std::optional<bool> logoutDevices)
{
    requireLogin();
    QJsonObject body{{QStringLiteral("new_password"), newPassword}};
    if (logoutDevices)
        body.insert(QStringLiteral("logout_devices"), *logoutDevices);
    co_await postWithPasswordAuth(m_http, clientPath(QStringLiteral("/account/password")), body,
                                  passwordAuth(m_userId, oldPassword), options());
}

// Registers an account and, if the server hands out a token, signs in with it through finishLogin.
// An authentication challenge is not answered here: it reaches the caller as an exception, and the
// caller repeats the request with request.auth filled in.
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
    const auto answer = co_await m_http.call(QByteArray("POST"), clientPath(QStringLiteral("/register")), body, query, signInOptions());
    // Without a token, as after inhibit_login, there is no session to set up: only the user id is
    // returned and the client's state stays untouched.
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
                                             query, signInOptions());
    // A missing or non-boolean value counts as not available.
    co_return answer.value(QLatin1String("available")).toBool(false);
}

QCoro::Task<RequestTokenResponse> MatrixClient::requestRegisterEmailToken(QString email, QString clientSecret, int sendAttempt)
{
    const QJsonObject body{{QStringLiteral("client_secret"), clientSecret},
                           {QStringLiteral("email"), email},
                           {QStringLiteral("send_attempt"), sendAttempt}};
    const auto answer = co_await m_http.call(QByteArray("POST"), clientPath(QStringLiteral("/register/email/requestToken")), body,
                                             {}, signInOptions());
    // The sid is required, and its absence throws; submit_url is optional and may come back empty.
    co_return RequestTokenResponse{requiredString(answer, QLatin1String("sid")),
                                   answer.value(QLatin1String("submit_url")).toString()};
}

// Lets callWithUia obtain the authentication from the user. The local session and store are
// dropped only after the server has accepted, so a cancelled or failed attempt leaves the client
// logged in.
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

// Answers the authentication with the given password itself, so unlike deactivateAccount it raises
// no UiaRequest.
QCoro::Task<> MatrixClient::deactivateAccountWithPassword(QString password)
{
    requireLogin();
    // The body holds the authentication alone: nothing asks to erase.
    co_await postWithPasswordAuth(m_http, clientPath(QStringLiteral("/account/deactivate")), QJsonObject{},
                                  passwordAuth(m_userId, password), options());
}

QString MatrixClient::generateClientSecret()
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._=-";
    QString secret;
    // The system generator draws on the operating system's secure randomness, which a secret
    // needs; a seeded generator could be predicted.
    auto *random = QRandomGenerator::system();
    // The array has 67 bytes, 66 characters and the closing zero. Subtracting 1 makes bounded
    // return 0 to 65, so the zero byte is never picked.
    for (int i = 0; i < 32; ++i)
        secret += QLatin1Char(alphabet[random->bounded(int(sizeof(alphabet) - 1))]);
    return secret;
}

// Sends the request, and each time the server answers with a challenge, waits for the user's reply
// and sends it again. The loop ends by success, by an error that is no challenge, by cancellation
// or by disposal. One UiaRequest serves all rounds.
QCoro::Task<QJsonObject> MatrixClient::callWithUia(QByteArray method, QByteArray path, QJsonObject body)
{
    auto alive = m_alive;
    // deleteLater, because the coroutine can be resumed from the request's own answered signal,
    // and deleting the object directly would destroy it while it is still emitting. It applies to
    // every way out, exceptions included.
    std::unique_ptr<UiaRequest, void (*)(UiaRequest *)> request(new UiaRequest, [](UiaRequest *r) { r->deleteLater(); });
    QJsonObject auth;
    bool published = false;
    while (true) {
        // Starts from the untouched body in each round, so only the latest auth is sent. The first
        // round has none and serves to draw out the challenge.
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
        // The state is set before any signal goes out, so that listeners find the challenge
        // already in the request.
        request->setWaiting(*answer);
        if (m_disposed)
            throw MatrixException(MatrixException::Kind::Cancelled, QStringLiteral("the client was disposed"));
        if (!published) {
            // Entries whose request has since been deleted have turned null and are swept out
            // before the new one is added.
            m_uiaRequests.removeAll(nullptr);
            m_uiaRequests.append(request.get());
            published = true;
            emit uiaRequested(request.get());
        } else {
            // Later rounds reuse the request the listeners already know, so they get a state
            // change instead of a second uiaRequested.
            emit request->stateChanged(UiaRequest::State::WaitForUser);
        }
        // A listener may answer or cancel during the emit above. The answered signal would then
        // already be past, and waiting for it would never end.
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

QCoro::Task<Profile> MatrixClient::getProfile(QString userId, std::optional<std::chrono::milliseconds> maxCacheAge,
                                              std::optional<std::chrono::milliseconds> timeout)
{
    // The caller's limit wins over the configured one. With 60 s, an entry stored at 100 s is used
    // at 150 s but fetched anew at 161 s. Zero skips the cached entry altogether, even one stored
    // in the same instant.
    const auto age = maxCacheAge.value_or(m_config.profileCacheAge);
    const auto now = m_clock.monotonic();
    if (const auto cached = m_profiles.constFind(userId); cached != m_profiles.cend() && now - cached->at <= age &&
                                                          age.count() > 0)
        co_return cached->profile;
    RequestOptions lookup = options();
    if (timeout)
        lookup.timeout = *timeout;
    const auto answer = co_await m_http.call(QByteArray("GET"), clientPath(QStringLiteral("/profile/")) + pathSegment(userId),
                                             std::nullopt, {}, lookup);
    Profile profile{userId, answer.value(QLatin1String("displayname")).toString(),
                    answer.value(QLatin1String("avatar_url")).toString()};
    // Stamped with a fresh reading, as the request may have taken a while since `now`. A failed
    // lookup throws earlier and leaves the old entry in place.
    m_profiles.insert(userId, {profile, m_clock.monotonic()});
    co_return profile;
}

QCoro::Task<> MatrixClient::setDisplayName(QString userId, QString displayName)
{
    const QJsonObject body{{QStringLiteral("displayname"), displayName}};
    co_await m_http.call(QByteArray("PUT"), clientPath(QStringLiteral("/profile/")) + pathSegment(userId) + "/displayname",
                         body, {}, options());
    // Dropped rather than updated, so the next getProfile asks the server. If the call fails, the
    // cached profile still holds and stays.
    m_profiles.remove(userId);
}

QCoro::Task<> MatrixClient::setAvatarUrl(QString userId, QString mxcUrl)
{
    const QJsonObject body{{QStringLiteral("avatar_url"), mxcUrl}};
    co_await m_http.call(QByteArray("PUT"), clientPath(QStringLiteral("/profile/")) + pathSegment(userId) + "/avatar_url",
                         body, {}, options());
    // As for the display name, the cached entry goes only after the server has taken the change.
    m_profiles.remove(userId);
}

QCoro::Task<QList<ThirdPartyIdentifier>> MatrixClient::getThirdPartyIds()
{
    const auto answer = co_await m_http.call(QByteArray("GET"), clientPath(QStringLiteral("/account/3pid")), std::nullopt, {}, options());
    QList<ThirdPartyIdentifier> out;
    for (const auto &value : answer.value(QLatin1String("threepids")).toArray()) {
        const auto object = value.toObject();
        const auto medium = object.value(QLatin1String("medium")).toString();
        const auto address = object.value(QLatin1String("address")).toString();
        // An entry lacking its medium or address identifies nothing and is skipped; the rest of
        // the list is still returned.
        if (medium.isEmpty() || address.isEmpty())
            continue;
        // JSON numbers are read as doubles, which hold whole numbers exactly up to 2^53. A missing
        // time becomes 0.
        out.append({medium, address, static_cast<qint64>(object.value(QLatin1String("validated_at")).toDouble()),
                    static_cast<qint64>(object.value(QLatin1String("added_at")).toDouble())});
    }
    co_return out;
}

// Medium and address together name the entry to remove, as getThirdPartyIds returns them.
QCoro::Task<> MatrixClient::deleteThirdPartyId(QString medium, QString address)
{
    const QJsonObject body{{QStringLiteral("medium"), medium}, {QStringLiteral("address"), address}};
    co_await m_http.call(QByteArray("POST"), clientPath(QStringLiteral("/account/3pid/delete")),
                         body, {}, options());
}

} // namespace quelt::matrix
