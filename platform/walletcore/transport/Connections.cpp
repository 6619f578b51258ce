/*
 * Carries requests to network endpoints and, for GraphQL with several endpoints, picks one by
 * racing probes. A GraphQL post runs through `postGql`, which asks `selectedEndpoint` for a
 * target; that starts `select`, which puts a time limit on `runPasses`, which launches one `probe`
 * per endpoint and pass. These coroutines meet through OneShot results and the `selected`,
 * `selecting` and `disposed` fields of State, which they share by shared_ptr so that they can
 * finish after the connection object is gone. Single-endpoint connections go straight to
 * `postToEndpoint`. Nothing here is locked.
 */
#include "Connections.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcWalletConnection, "quelt.wallet.connection", QtWarningMsg)

namespace quelt::walletcore::transport {

namespace {

const HttpHeaders kJsonHeaders{{"Content-Type", "application/json"}};
const HttpHeaders kProtobufHeaders{{"Content-Type", "application/x-protobuf"}};

std::exception_ptr networkError() { return std::make_exception_ptr(BridgeError(BridgeError::Code::network)); }

QString describe(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        // Network errors quote the URL they failed on, access keys and all.
        return scrubUrls(QString::fromUtf8(e.what()));
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// A one-shot timer on `clock` that fails `shot` with `error` when it fires.
template <typename T>
std::unique_ptr<ClockTimer> failAfter(Clock &clock, std::int64_t ms, std::weak_ptr<OneShot<T>> shot,
                                      std::exception_ptr error)
{
    // The caller owns the timer and must keep it while the limit should hold, since destroying it
    // cancels the time-out. The callback holds the shot weakly, so a pending timer does not
    // prolong its life.
    auto timer = clock.createTimer();
    timer->setSingleShot(true);
    QObject::connect(timer.get(), &ClockTimer::timeout, timer.get(), [shot, error] {
        if (auto alive = shot.lock())
            alive->fail(error);
    });
    timer->start(std::chrono::milliseconds(std::max<std::int64_t>(ms, 0)));
    return timer;
}

// The endpoint with the probe query added. An endpoint that already has a
// query (an access key, say) keeps it: the probe is added as one more item.
QString probeUrl(const QString &endpoint)
{
    const QString query = QLatin1String(kGqlProbeQuery);
    if (!endpoint.contains(QLatin1Char('?')))
        return endpoint + query;
    // `mid(1)` drops the probe's own question mark: an endpoint ending in `?k=1` then ends in
    // `?k=1&query=...`.
    return endpoint + QLatin1Char('&') + query.mid(1);
}

// "data" -> "info" -> "latency" as an integer; anything else fails.
void checkProbeAnswer(const QString &text)
{
    const Json answer = parseJsonText(text.toStdString(), 16);
    const Json *level = &answer;
    for (const char *key : {"data", "info"}) {
        if (!level->is_object() || !level->contains(key))
            throw WalletCoreError(std::string("probe answer without \"") + key + "\"");
        level = &(*level)[key];
    }
    if (!level->is_object())
        throw WalletCoreError("probe answer without \"info\"");
    // Only presence and type count: 12 passes, 12.5 and "12" fail. The value is not compared,
    // because the first endpoint to answer wins, whatever latency it reports.
    const auto latency = level->find("latency");
    if (latency == level->end() || !latency->is_number_integer())
        throw WalletCoreError("probe answer without an integer latency");
}

} // namespace

// Outlives the GqlConnection while a post or selection is running. `selecting` is set only while a
// selection is in flight; `selected` stays empty when there is just one endpoint.
struct GqlConnection::State {
    std::shared_ptr<IGqlHttpClient> client;
    QString group;
    QString name;
    GqlNetworkSettings settings;
    Clock *clock = nullptr;
    std::optional<QString> selected;
    std::shared_ptr<OneShot<QString>> selecting;
    bool disposed = false;
};

namespace {

using State = GqlConnection::State;

// Started without being awaited, so it takes its arguments by value. The first valid answer
// completes the pass; a failure ends it only when it is the last to finish. With three endpoints,
// two failures leave the count at 2 and the pass open, and a third makes 3 and fails it with that
// last error. A last failure can also arrive after another probe has completed the pass.
QCoro::Task<void> probe(std::shared_ptr<IGqlHttpClient> client, QString endpoint,
                        std::shared_ptr<OneShot<QString>> pass, std::shared_ptr<std::size_t> finished,
                        std::size_t total)
{
    std::exception_ptr error;
    try {
        const QString answer = co_await client->get(probeUrl(endpoint));
        checkProbeAnswer(answer);
    } catch (...) {
        error = std::current_exception();
    }
    ++*finished;
    if (!error)
        pass->complete(endpoint);
    else if (*finished >= total)
        pass->fail(error);
}

// Passes follow one another without a pause, and a retry count of zero or less throws at once.
// With no endpoints nothing is probed and each pass simply waits for its time-out.
QCoro::Task<QString> runPasses(std::shared_ptr<State> state, std::shared_ptr<OneShot<QString>> overall)
{
    const auto &endpoints = state->settings.endpoints;
    for (std::int64_t pass = 0; pass < state->settings.endpointSelectionRetryCount; ++pass) {
        if (overall->isDone() || state->disposed)
            break;
        // Each pass gets its own result and counter, so a slow probe left over from an earlier
        // pass cannot complete or fail a later one.
        auto result = OneShot<QString>::make();
        auto finished = std::make_shared<std::size_t>(0);
        for (const QString &endpoint : endpoints)
            probe(state->client, endpoint, result, finished, endpoints.size());
        const auto bound = failAfter<QString>(
            *state->clock, state->settings.maxLatency, result,
            std::make_exception_ptr(WalletCoreError("no endpoint answered the probe within the pass's time")));
        try {
            co_return co_await OneShot<QString>::wait(result);
        } catch (...) {
            qCDebug(lcWalletConnection) << "endpoint selection pass" << pass + 1 << "of" << state->name
                                        << "failed:" << describe(std::current_exception());
        }
    }
    throw BridgeError(BridgeError::Code::network);
}

QCoro::Task<void> select(std::shared_ptr<State> state, std::shared_ptr<OneShot<QString>> shot)
{
    std::weak_ptr<State> weakState = state;
    auto bound = state->clock->createTimer();
    bound->setSingleShot(true);
    std::weak_ptr<OneShot<QString>> weakShot = shot;
    QObject::connect(bound.get(), &ClockTimer::timeout, bound.get(), [weakState, weakShot] {
        auto alive = weakShot.lock();
        if (!alive)
            return;
        // Lets the next post start a fresh selection even though the current pass may still be
        // running. The comparison keeps this timer from clearing a newer selection's shot.
        if (auto s = weakState.lock(); s && s->selecting == alive)
            s->selecting.reset();
        alive->fail(networkError());
    });
    bound->start(std::chrono::milliseconds(std::max<std::int64_t>(state->settings.latencyDetectionInterval, 0)));
    try {
        const QString endpoint = co_await runPasses(state, shot);
        // An endpoint found after the overall time-out or after disposal is not remembered.
        if (!shot->isDone() && !state->disposed) {
            state->selected = endpoint;
            qCInfo(lcWalletConnection) << "selected endpoint" << loggableUrl(endpoint) << "for" << state->name;
        }
        // Clear before completing, so that code resumed by the shot does not join a selection that
        // is already over. After a time-out `selecting` may belong to a newer selection, which
        // must stay.
        if (state->selecting == shot)
            state->selecting.reset();
        shot->complete(endpoint);
    } catch (...) {
        if (state->selecting == shot)
            state->selecting.reset();
        qCWarning(lcWalletConnection) << "no endpoint of" << state->name << "answered the probe";
        shot->fail(networkError());
    }
}

QCoro::Task<QString> selectedEndpoint(std::shared_ptr<State> state)
{
    if (state->selected)
        co_return QString(*state->selected); // a copy: an lvalue given to co_return is moved from
    if (!state->selecting) {
        // Must be stored before `select` is called: `select` runs at once up to its first
        // suspension and compares `state->selecting` with its own shot. Later callers find it here
        // and wait on the same shot.
        state->selecting = OneShot<QString>::make();
        select(state, state->selecting);
    }
    // The selection may have ended synchronously (no passes at all).
    auto shot = state->selecting ? state->selecting : nullptr;
    if (!shot) {
        if (state->selected)
            co_return QString(*state->selected); // a copy: an lvalue given to co_return is moved from
        throw BridgeError(BridgeError::Code::network);
    }
    co_return co_await OneShot<QString>::wait(shot);
}

QCoro::Task<QString> postGql(std::shared_ptr<State> state, QString query)
{
    if (state->disposed)
        throw BridgeError(BridgeError::Code::network);
    const auto &endpoints = state->settings.endpoints;
    QString endpoint;
    if (endpoints.size() == 1) {
        endpoint = endpoints.front();
    } else {
        try {
            endpoint = co_await selectedEndpoint(state);
        } catch (...) {
            throw BridgeError(BridgeError::Code::network);
        }
        // Disposed while the selection ran: nothing is sent any more.
        if (state->disposed)
            throw BridgeError(BridgeError::Code::network);
    }
    try {
        co_return co_await state->client->post(query, endpoint, kJsonHeaders);
    } catch (...) {
        // The failed query is not repeated on another endpoint. Several posts can be in flight, so
        // the selection is dropped only if it is still the endpoint that failed; a newer choice
        // made meanwhile survives.
        qCWarning(lcWalletConnection) << "post to" << loggableUrl(endpoint) << "failed:"
                                      << describe(std::current_exception());
        // A dead endpoint must not hold the connection for good: the next
        // post selects again.
        if (endpoints.size() > 1 && state->selected == endpoint)
            state->selected.reset();
    }
    throw BridgeError(BridgeError::Code::network);
}

} // namespace

// `clock` is kept as a plain pointer, so it must outlive the connection and any selection still
// running.
std::unique_ptr<GqlConnection> GqlConnection::create(std::shared_ptr<IGqlHttpClient> client, QString group,
                                                     QString name, GqlNetworkSettings settings, Clock &clock)
{
    auto state = std::make_shared<State>();
    state->client = std::move(client);
    state->group = std::move(group);
    state->name = std::move(name);
    state->settings = std::move(settings);
    state->clock = &clock;
    return std::unique_ptr<GqlConnection>(new GqlConnection(std::move(state)));
}

GqlConnection::GqlConnection(std::shared_ptr<State> state) : state_(std::move(state)) {}
GqlConnection::~GqlConnection() { dispose(); }

const QString &GqlConnection::name() const { return state_->name; }
const QString &GqlConnection::group() const { return state_->group; }
const GqlNetworkSettings &GqlConnection::settings() const { return state_->settings; }
std::optional<QString> GqlConnection::selectedEndpoint() const { return state_->selected; }
bool GqlConnection::isDisposed() const { return state_->disposed; }

// Can be called repeatedly, and the destructor calls it too. A post already handed to the client
// is not cancelled and may still return its answer; a running selection starts no further pass.
void GqlConnection::dispose()
{
    state_->disposed = true;
    state_->selected.reset();
}

// Not a coroutine itself: it hands over a copy of `state_`, so the returned task does not depend
// on this object.
QCoro::Task<QString> GqlConnection::post(QString query) { return postGql(state_, std::move(query)); }

namespace {

const HttpHeaders &contentHeaders(const QString &) { return kJsonHeaders; }
const HttpHeaders &contentHeaders(const QByteArray &) { return kProtobufHeaders; }

// A free function with by-value arguments, so a running post survives its connection. `disposed`
// is read only before sending.
template <typename Client, typename Body>
QCoro::Task<Body> postToEndpoint(std::shared_ptr<Client> client, std::shared_ptr<bool> disposed, QString endpoint,
                                 Body request)
{
    if (*disposed)
        throw BridgeError(BridgeError::Code::network);
    try {
        HttpHeaders headers = contentHeaders(request);
        co_return co_await client->post(std::move(request), endpoint, std::move(headers));
    } catch (...) {
        qCWarning(lcWalletConnection) << "post to" << loggableUrl(endpoint) << "failed:"
                                      << describe(std::current_exception());
    }
    throw BridgeError(BridgeError::Code::network);
}

} // namespace

template <typename Client, typename Settings, typename Body>
std::unique_ptr<SingleEndpointConnection<Client, Settings, Body>>
SingleEndpointConnection<Client, Settings, Body>::create(std::shared_ptr<Client> client, QString group, QString name,
                                                         Settings settings)
{
    std::unique_ptr<SingleEndpointConnection> connection(new SingleEndpointConnection);
    connection->client_ = std::move(client);
    connection->group_ = std::move(group);
    connection->name_ = std::move(name);
    connection->settings_ = std::move(settings);
    return connection;
}

template <typename Client, typename Settings, typename Body>
QCoro::Task<Body> SingleEndpointConnection<Client, Settings, Body>::post(Body request)
{
    return postToEndpoint(client_, disposed_, settings_.endpoint, std::move(request));
}

// The member templates are defined in this file, so another client kind needs an instantiation
// here, and a new body type also needs a `contentHeaders` overload.
template class SingleEndpointConnection<IJrpcHttpClient, JrpcNetworkSettings, QString>;
template class SingleEndpointConnection<IProtoHttpClient, ProtoNetworkSettings, QByteArray>;

} // namespace quelt::walletcore::transport
