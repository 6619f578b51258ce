#include "TestHomeserver.h"

#include "HomeserverApis.h"
#include "HsHttp.h"
#include "Router.h"
#include "ServerState.h"

#include <QJsonDocument>
#include <QEventLoop>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <httplib.h>

#include <algorithm>
#include <condition_variable>
#include <optional>
#include <thread>

namespace quelt::tesths {

namespace {

// An answer that replaces the real one. A request that meets a fault never reaches the router or
// an extension, so no API handler runs for it.
struct Fault
{
    QString method;
    QRegularExpression path;
    int status = 0;
    QJsonObject body;
    // How many more matching requests get this answer. The fault is removed when this runs out.
    int remaining = 0;
};

// A replacement made in the bytes of finished answers. Unlike faults and delays it is not used up,
// and it stays until clearSpoils().
struct Spoil
{
    QString method;
    QRegularExpression path;
    QByteArray marker;
    QByteArray replacement;
    QString userPrefix; // empty: every user
};

// Holds up one matching request and is then gone.
struct Delay
{
    QString method;
    QRegularExpression path;
    int ms = 0;
};

// An empty method matches all of them. The pattern may match anywhere in the path, so /sync also
// hits /_matrix/client/v3/sync; anchor it with ^ and $ to be exact. The query is not part of the
// path.
template<typename T>
bool matches(const T &hook, const QString &method, const QString &path)
{
    return (hook.method.isEmpty() || hook.method.compare(method, Qt::CaseInsensitive) == 0)
           && hook.path.match(path).hasMatch();
}

// Returns an empty token for a missing header, another scheme or a prefix with nothing behind it.
// Callers treat empty as no token given.
QByteArray bearerToken(const QByteArray &authorization)
{
    static const QByteArray prefix = "Bearer ";
    if (authorization.size() > prefix.size() && authorization.startsWith(prefix))
        return authorization.mid(prefix.size()).trimmed();
    return {};
}

} // namespace

struct TestHomeserver::Impl
{
    httplib::Server server;
    std::thread thread;
    ServerState state;
    Router router;
    quint16 port = 0;
    // Read and written by start() and stop() without a lock, so both belong on one thread.
    bool running = false;

    mutable std::mutex hooksMutex;
    // Wakes waiters on threads without a Qt event dispatcher; the list below serves the others.
    // Both are mutable because waitForRequest() is const.
    mutable std::condition_variable logGrew;
    mutable QList<QEventLoop *> waiters; // event loops blocked in waitForRequest
    QList<RecordedRequest> log;
    std::vector<Fault> faults;
    std::vector<Delay> delays;
    std::vector<Spoil> spoils;
    std::function<ExtensionResponse(const ExtensionRequest &)> extension;
    std::function<ExtensionResponse(const ExtensionRequest &)> questExtension;

    Impl()
    {
        installHomeserverApis(router);
        // Long-polling syncs each hold a worker, so keep plenty of them.
        server.new_task_queue = [] { return new httplib::ThreadPool(128); };
        // One request per connection: an idle kept-alive connection would hold
        // stop() until its time-out, and tests stop servers all the time.
        server.set_keep_alive_max_count(1);
        // Answers go out uncompressed, as from a homeserver's client listener
        // by default. Left to itself the library compresses every JSON answer
        // the client accepts as brotli at its highest quality: seconds of work
        // for a large sync, which a client would wrongly be blamed for.
        server.set_pre_routing_handler([](const httplib::Request &req, httplib::Response &) {
            // The request is the server's own object, mutable where it lives.
            const_cast<httplib::Request &>(req).headers.erase("Accept-Encoding");
            // Tells the library to carry on with its normal handlers; the header change above is
            // all this step is for.
            return httplib::Server::HandlerResponse::Unhandled;
        });
        // One catch-all handler per method: the router below does the matching,
        // so unknown paths get Matrix-shaped errors.
        const auto handler = [this](const httplib::Request &req, httplib::Response &res) { serve(req, res); };
        // The pattern takes every path, so the choice between an API handler and an error is made
        // in handle() and not by the library.
        server.Get(".*", handler);
        server.Post(".*", handler);
        server.Put(".*", handler);
        server.Delete(".*", handler);
        server.Patch(".*", handler);
        server.Options(".*", handler);
    }

    // Runs on the library's worker threads, many at a time, so shared data is touched only under
    // its mutex. The order is fixed: log, delay, answer, then spoil.
    void serve(const httplib::Request &req, httplib::Response &res)
    {
        const QByteArray target = QByteArray::fromStdString(req.target);
        // The path and query are cut apart at the first question mark: for /a?b=1 the index is 2,
        // giving /a and b=1. Without one, the whole target is the path and the query is empty.
        const qsizetype q = target.indexOf('?');
        RecordedRequest rec;
        rec.method = QString::fromStdString(req.method);
        rec.path = QString::fromUtf8(q < 0 ? target : target.left(q));
        rec.query = QUrlQuery(q < 0 ? QString() : QString::fromUtf8(target.mid(q + 1)));
        rec.body = QByteArray::fromStdString(req.body);
        rec.authorization = QByteArray::fromStdString(req.get_header_value("Authorization"));

        std::optional<Fault> fault;
        std::optional<Delay> delay;
        std::vector<Spoil> spoiling;
        {
            std::lock_guard guard(hooksMutex);
            // Logged before any delay and before the answer is made. A test that sees the request
            // in the log therefore cannot assume that its effect on the state has happened.
            log.append(rec);
            logGrew.notify_all();
            for (QEventLoop *waiter : std::as_const(waiters))
                QMetaObject::invokeMethod(waiter, &QEventLoop::quit, Qt::QueuedConnection);
            // The first match in the order they were queued is taken and removed in the same
            // locked step, so two requests arriving together cannot both use it.
            for (auto it = delays.begin(); it != delays.end(); ++it) {
                if (matches(*it, rec.method, rec.path)) {
                    delay = *it;
                    delays.erase(it);
                    break;
                }
            }
            // All matching spoils are copied, in the order they were set. They are applied after
            // the lock is gone, when the original list may have changed.
            for (const auto &spoil : spoils)
                if (matches(spoil, rec.method, rec.path))
                    spoiling.push_back(spoil);
            for (auto it = faults.begin(); it != faults.end(); ++it) {
                if (matches(*it, rec.method, rec.path)) {
                    fault = *it;
                    // Counts down from the number of times asked for: with 3 it goes to 2, 1 and
                    // 0, and the third request removes it. Leaving the loop right after the erase
                    // also keeps the invalid iterator from being used.
                    if (--it->remaining <= 0)
                        faults.erase(it);
                    break;
                }
            }
        }
        if (delay) {
            // Waits on the state's condition instead of sleeping, so that stop() can cut the delay
            // short. Other changes to the state wake it too, but the predicate sends it back to
            // waiting. The state lock is free meanwhile and other requests go on.
            std::unique_lock lock(state.mutex);
            state.changed.wait_for(lock, std::chrono::milliseconds(delay->ms), [this] { return state.stopping; });
        }
        const QByteArray contentType = QByteArray::fromStdString(req.get_header_value("Content-Type"));
        // A fault comes first, then the extension hooks, then the router. The hook is passed by
        // reference and is not read here, because that needs hooksMutex.
        HsResponse response = fault               ? HsResponse::json(fault->body, fault->status)
                              : isExtension(rec)  ? serveExtension(rec, extension, contentType)
                              : isQuestPath(rec)  ? serveExtension(rec, questExtension, contentType)
                                                  : handle(rec, contentType);
        if (fault && fault->status == 429 && fault->body.contains(QStringLiteral("retry_after_ms"))) {
            const qint64 ms = static_cast<qint64>(fault->body.value(QStringLiteral("retry_after_ms")).toDouble());
            // The header counts whole seconds and is rounded up, so that a client obeying it does
            // not come back too early: 1500 ms gives 2, and 2000 ms gives 2 as well.
            response.headers.append({"Retry-After", QByteArray::number((ms + 999) / 1000)});
        }
        for (const auto &spoil : spoiling) {
            // With a prefix, the spoil applies only to requests whose token belongs to a matching
            // user. A request without a known token is left as it is.
            if (!spoil.userPrefix.isEmpty()) {
                std::lock_guard lock(state.mutex);
                const Device *device = state.deviceForToken(bearerToken(rec.authorization));
                if (!device || !device->userId.startsWith(spoil.userPrefix))
                    continue;
            }
            // Done before the body is handed to the library, which works out the length from it,
            // so the replacement may be longer or shorter than the marker. Faults and extension
            // answers are changed in the same way.
            response.body.replace(spoil.marker, spoil.replacement);
        }
        res.status = response.status;
        res.set_header("Access-Control-Allow-Origin", "*");
        for (const auto &[name, value] : response.headers)
            res.set_header(name.toStdString(), value.toStdString());
        res.set_content(response.body.toStdString(), response.contentType.toStdString());
    }

    // False while no hook is set, so that such paths fall through to the router and are answered
    // like any other path.
    bool isExtension(const RecordedRequest &rec) const
    {
        if (!rec.path.startsWith(QLatin1String("/_ever/")))
            return false;
        std::lock_guard guard(hooksMutex);
        return bool(extension);
    }

    bool isQuestPath(const RecordedRequest &rec) const
    {
        if (!rec.path.startsWith(QLatin1String("/_venom/")) && !rec.path.startsWith(QLatin1String("/_social_quests/"))
            && !rec.path.startsWith(QLatin1String("/_quests_admin/")))
            return false;
        std::lock_guard guard(hooksMutex);
        return bool(questExtension);
    }

    // Answers through a test's hook. The hook parameter refers to the member that setters may
    // replace at any moment, so it may be read only under hooksMutex.
    HsResponse serveExtension(const RecordedRequest &rec,
                              const std::function<ExtensionResponse(const ExtensionRequest &)> &hook,
                              const QByteArray &contentType)
    {
        ExtensionRequest request{rec.method, rec.path, rec.query, rec.body, {}, contentType};
        const QByteArray token = bearerToken(rec.authorization);
        if (!token.isEmpty()) {
            std::lock_guard lock(state.mutex);
            // An unknown token is no error here. The user id just stays empty, and the hook
            // decides what to do with such a request.
            if (Device *device = state.deviceForToken(token))
                request.userId = device->userId;
        }
        std::function<ExtensionResponse(const ExtensionRequest &)> handler;
        {
            std::lock_guard guard(hooksMutex);
            // The copy lets the hook run with no lock held. It may then take its time or call the
            // server's public methods, which lock these same mutexes and would hang if they were
            // still held.
            handler = hook;
        }
        // Unhooked between the check and now: an unknown path again.
        if (!handler)
            return HsResponse::error(404, QStringLiteral("M_UNRECOGNIZED"), QStringLiteral("Unrecognized request"));
        const ExtensionResponse answer = handler(request);
        HsResponse response;
        response.status = answer.status;
        response.body = answer.body;
        response.contentType = answer.contentType;
        return response;
    }

    HsResponse handle(const RecordedRequest &rec, const QByteArray &contentType)
    {
        // Browsers ask with OPTIONS before the real request and send no token with it, so it is
        // answered before routing and authentication.
        if (rec.method == QLatin1String("OPTIONS"))
            return HsResponse::empty();
        const Router::Match match = router.match(rec.method, rec.path);
        bool unknownMedia = false;
        if (rec.path.startsWith(QLatin1String("/_matrix/client/v1/media/"))) {
            std::lock_guard guard(state.mutex);
            // With authenticated media switched off, the paths behind it act as if the server had
            // never heard of them: 404, even where the router knows the path.
            unknownMedia = !state.authenticatedMedia;
        }
        if (!match.route || unknownMedia) {
            // A known path with the wrong method gives 405, an unknown one 404.
            return HsResponse::error(match.pathKnown && !unknownMedia ? 405 : 404, QStringLiteral("M_UNRECOGNIZED"),
                                     QStringLiteral("Unrecognized request"));
        }

        HsRequest request;
        request.method = rec.method;
        request.path = rec.path;
        request.query = rec.query;
        request.rawBody = rec.body;
        request.params = match.params;
        request.accessToken = bearerToken(rec.authorization);
        // The header wins over the access_token query parameter, which is looked at only when the
        // header gives no token.
        if (request.accessToken.isEmpty())
            request.accessToken = rec.query.queryItemValue(QStringLiteral("access_token"), QUrl::FullyDecoded).toUtf8();
        request.contentType = contentType;
        // Runs before the token is checked, so a broken body gets 400 even from a caller who is
        // not logged in. An empty body is allowed and leaves the request's JSON object empty.
        if (match.route->jsonBody && !rec.body.trimmed().isEmpty() && rec.method != QLatin1String("GET")) {
            QJsonParseError error{};
            const QJsonDocument doc = QJsonDocument::fromJson(rec.body, &error);
            if (error.error != QJsonParseError::NoError)
                return HsResponse::error(400, QStringLiteral("M_NOT_JSON"), QStringLiteral("Content not JSON."));
            // Valid JSON that is no object, such as an array, passes with an empty body object.
            // This flag is how a handler can tell that from a real empty object.
            request.bodyIsJsonObject = doc.isObject();
            request.body = doc.object();
        }

        // Taken before the token is looked up and held until the handler returns, so the device
        // cannot vanish in between. It is a unique_lock because a handler that waits, as sync
        // does, must be able to release it through the context.
        std::unique_lock lock(state.mutex);
        HsContext ctx{request, state, lock, {}, {}, {}};
        if (match.route->auth != AuthMode::None) {
            if (request.accessToken.isEmpty()) {
                // Where the token is optional, a request without one goes on with an empty user
                // id. A token that is given but unknown is refused in either case.
                if (match.route->auth == AuthMode::Required)
                    return HsResponse::error(401, QStringLiteral("M_MISSING_TOKEN"), QStringLiteral("Missing access token"));
            } else {
                Device *device = state.deviceForToken(request.accessToken);
                if (!device) {
                    return HsResponse::error(401, QStringLiteral("M_UNKNOWN_TOKEN"),
                                             QStringLiteral("Invalid access token passed."),
                                             QJsonObject{{QStringLiteral("soft_logout"), false}});
                }
                device->lastSeenTs = ServerState::nowMs();
                ctx.userId = device->userId;
                ctx.deviceId = device->deviceId;
                ctx.accessToken = request.accessToken;
            }
        }
        return match.route->handler(ctx);
    }
};

TestHomeserver::TestHomeserver()
    : d(std::make_unique<Impl>())
{
}

TestHomeserver::~TestHomeserver()
{
    // The listening thread must be joined before Impl goes, since destroying a joinable
    // std::thread ends the program.
    stop();
}

// Returns true at once if the server is already running, whatever port is asked for, and false if
// the port cannot be bound. Port 0 lets the system choose a free one.
bool TestHomeserver::start(quint16 port)
{
    if (d->running)
        return true;
    int bound = 0;
    if (port == 0) {
        bound = d->server.bind_to_any_port("127.0.0.1");
    } else {
        bound = d->server.bind_to_port("127.0.0.1", port) ? port : -1;
    }
    if (bound <= 0)
        return false;
    // Has to be set before baseUrl() is called below, which builds the address from it.
    d->port = static_cast<quint16>(bound);
    {
        std::lock_guard guard(d->state.mutex);
        // Cleared so that a server can be started again after stop(). Left set, it would make each
        // sync answer at once.
        d->state.stopping = false;
        d->state.baseUrl = baseUrl();
    }
    d->running = true;
    // The port is bound before the thread starts, so a client may connect as soon as start()
    // returns.
    d->thread = std::thread([this] { d->server.listen_after_bind(); });
    return true;
}

// Wakes the waiting requests first and only then stops the listener. In the other order the join
// could last as long as the longest open sync. A second call does nothing.
void TestHomeserver::stop()
{
    if (!d->running)
        return;
    {
        std::lock_guard guard(d->state.mutex);
        d->state.stopping = true;
        d->state.changed.notify_all();
    }
    d->server.stop();
    if (d->thread.joinable())
        d->thread.join();
    d->running = false;
}

// Takes no lock, which is why start() can call it with the state mutex held. After stop() it still
// gives the last port, so a test can start the server there again.
QUrl TestHomeserver::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(d->port));
}

QString TestHomeserver::serverName() const
{
    std::lock_guard guard(d->state.mutex);
    return d->state.serverName;
}

void TestHomeserver::setServerName(const QString &name)
{
    std::lock_guard guard(d->state.mutex);
    d->state.serverName = name;
}

void TestHomeserver::setRegistrationFlows(QList<QStringList> flows)
{
    std::lock_guard guard(d->state.mutex);
    d->state.registrationFlows = std::move(flows);
}

void TestHomeserver::setTurnServer(QStringList uris, QByteArray sharedSecret, int lifetimeSeconds)
{
    std::lock_guard guard(d->state.mutex);
    d->state.turnUris = std::move(uris);
    d->state.turnSharedSecret = std::move(sharedSecret);
    d->state.turnLifetimeSeconds = lifetimeSeconds;
}

void TestHomeserver::setAuthenticatedMedia(bool on)
{
    std::lock_guard guard(d->state.mutex);
    d->state.authenticatedMedia = on;
}

void TestHomeserver::setMessageRateLimit(double perSecond, int burst)
{
    std::lock_guard guard(d->state.mutex);
    // The whole limit is replaced, and its last member starts out empty again, so whatever the old
    // one had gathered there does not carry over. The join and invite limits below work alike.
    d->state.messageLimit = {perSecond, burst, {}};
}

void TestHomeserver::setJoinRateLimit(double perSecond, int burst)
{
    std::lock_guard guard(d->state.mutex);
    d->state.joinLimit = {perSecond, burst, {}};
}

void TestHomeserver::setInviteRateLimit(double perSecond, int burst)
{
    std::lock_guard guard(d->state.mutex);
    d->state.inviteLimit = {perSecond, burst, {}};
}

void TestHomeserver::setMaxUploadBytes(qint64 bytes)
{
    std::lock_guard guard(d->state.mutex);
    d->state.maxUploadBytes = bytes;
}

void TestHomeserver::setFirstCrossSigningUploadWithoutAuth(bool on)
{
    std::lock_guard guard(d->state.mutex);
    d->state.firstCrossSigningUploadWithoutAuth = on;
}

void TestHomeserver::setRecaptcha(const QString &publicKey, const QString &acceptedResponse)
{
    std::lock_guard guard(d->state.mutex);
    d->state.recaptchaPublicKey = publicKey;
    d->state.recaptchaAcceptedResponse = acceptedResponse;
}

void TestHomeserver::setTermsPolicies(const QJsonObject &policies)
{
    std::lock_guard guard(d->state.mutex);
    d->state.termsPolicies = policies;
}

void TestHomeserver::setSsoProviders(const QList<QPair<QString, QString>> &idAndName, const QString &userId)
{
    std::lock_guard guard(d->state.mutex);
    // Replaces the earlier providers; an empty list leaves none.
    d->state.ssoProviders.clear();
    for (const auto &[id, name] : idAndName)
        d->state.ssoProviders.append(SsoProvider{id, name});
    d->state.ssoUserId = userId;
}

void TestHomeserver::setExtension(std::function<ExtensionResponse(const ExtensionRequest &)> handler)
{
    // An empty function removes the hook. A request that has already copied the old one may still
    // be running it after this returns.
    std::lock_guard guard(d->hooksMutex);
    d->extension = std::move(handler);
}

void TestHomeserver::setQuestExtension(std::function<ExtensionResponse(const ExtensionRequest &)> handler)
{
    std::lock_guard guard(d->hooksMutex);
    d->questExtension = std::move(handler);
}

// Takes effect for requests logged from now on; one already under way has its copies. Several
// spoils may match one answer, and each works on what the earlier ones left.
void TestHomeserver::spoilAnswers(QString method, QString pathRegex, QByteArray marker, QByteArray replacement,
                                  QString forUsersStartingWith)
{
    std::lock_guard guard(d->hooksMutex);
    d->spoils.push_back(Spoil{std::move(method), QRegularExpression(pathRegex), std::move(marker),
                              std::move(replacement), std::move(forUsersStartingWith)});
}

void TestHomeserver::clearSpoils()
{
    std::lock_guard guard(d->hooksMutex);
    d->spoils.clear();
}

// Queued behind earlier faults. If two match the same request, the older is used until its count
// runs out, so a series of different failures can be set up in advance.
void TestHomeserver::failNext(QString method, QString pathRegex, int status, QJsonObject body, int times)
{
    std::lock_guard guard(d->hooksMutex);
    d->faults.push_back(Fault{std::move(method), QRegularExpression(pathRegex), status, std::move(body), times});
}

void TestHomeserver::delayNext(QString method, QString pathRegex, int ms)
{
    std::lock_guard guard(d->hooksMutex);
    d->delays.push_back(Delay{std::move(method), QRegularExpression(pathRegex), ms});
}

QList<RecordedRequest> TestHomeserver::requestLog() const
{
    std::lock_guard guard(d->hooksMutex);
    return d->log;
}

// Looks through the whole log, so a request from before the call counts too. Call
// clearRequestLog() first to wait for a new one. Returns false once timeoutMs has passed without a
// match.
bool TestHomeserver::waitForRequest(const QString &method, const QString &pathRegex, int timeoutMs) const
{
    const QRegularExpression re(pathRegex);
    // Reads the log and must be called with hooksMutex held, as both ways of waiting below do.
    const auto arrived = [&] {
        return std::any_of(d->log.cbegin(), d->log.cend(), [&](const RecordedRequest &r) {
            return (method.isEmpty() || r.method.compare(method, Qt::CaseInsensitive) == 0) && re.match(r.path).hasMatch();
        });
    };
    // A thread without an event dispatcher has no Qt events to serve, so it can simply block on
    // the condition.
    if (!QThread::currentThread()->eventDispatcher()) {
        std::unique_lock lock(d->hooksMutex);
        return d->logGrew.wait_for(lock, std::chrono::milliseconds(timeoutMs), arrived);
    }
    // The caller's thread may itself be sending the awaited request (a network
    // access manager on this thread), so keep its event loop running meanwhile.
    QEventLoop loop;
    bool timedOut = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    timer.start(timeoutMs);
    for (;;) {
        {
            std::lock_guard guard(d->hooksMutex);
            // Looked at before the time-out, so a request that arrives at the last moment still
            // counts. The loop lives on this stack and must leave the waiters under the lock
            // before returning, or serve() would call into a dead object.
            if (arrived()) {
                d->waiters.removeAll(&loop);
                return true;
            }
            if (timedOut) {
                d->waiters.removeAll(&loop);
                return false;
            }
            // Registered under the same lock as the look at the log, so no request can slip in
            // between. One that arrives before exec() posts its quit to the loop, and exec() then
            // handles it at once. Requests that do not match lead back here, so the loop is added
            // once only.
            if (!d->waiters.contains(&loop))
                d->waiters.append(&loop);
        }
        loop.exec();
    }
}

void TestHomeserver::clearRequestLog()
{
    std::lock_guard guard(d->hooksMutex);
    d->log.clear();
}

bool TestHomeserver::validateEmailSession(const QString &sid)
{
    std::lock_guard guard(d->state.mutex);
    auto it = d->state.emailSessions.find(sid);
    if (it == d->state.emailSessions.end())
        return false;
    it->validated = true;
    return true;
}

// Marks every session for the address, ignoring case, and returns false if there was none.
bool TestHomeserver::validateEmail(const QString &email)
{
    std::lock_guard guard(d->state.mutex);
    bool any = false;
    for (EmailSession &s : d->state.emailSessions) {
        if (s.email.compare(email, Qt::CaseInsensitive) == 0) {
            s.validated = true;
            any = true;
        }
    }
    return any;
}

// Gives an empty string for an unknown user, so each token handed out belongs to an existing
// account.
QString TestHomeserver::createLoginToken(const QString &userId)
{
    std::lock_guard guard(d->state.mutex);
    if (!d->state.account(userId))
        return {};
    const QString token = QStringLiteral("lt_") + d->state.randomString(24);
    d->state.loginTokens.insert(token, userId);
    return token;
}

bool TestHomeserver::createUser(const QString &localpart, const QString &password)
{
    std::lock_guard guard(d->state.mutex);
    const QString userId = d->state.userIdFor(localpart);
    // Must come before the lookup with [] below, which would hand back an existing account and let
    // its password be overwritten.
    if (d->state.account(userId))
        return false;
    Account &a = d->state.accounts[userId];
    a.userId = userId;
    a.password = password;
    a.displayName = localpart;
    return true;
}

bool TestHomeserver::addThreepid(const QString &userId, const QString &medium, const QString &address)
{
    std::lock_guard guard(d->state.mutex);
    Account *a = d->state.account(userId);
    if (!a)
        return false;
    const qint64 now = ServerState::nowMs();
    a->threepids.append(Threepid{medium, address, now, now});
    return true;
}

} // namespace quelt::tesths
