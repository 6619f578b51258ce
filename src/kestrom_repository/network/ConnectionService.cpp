/*
 * Turns connection records into published transports, one switch at a time. Values of the store's
 * current-connection stream go through request, which records the wanted connection and starts the
 * runSwitches loop unless it is already running. The loop hands each wanted connection to
 * switchTo, which builds the transport, wraps it in a strategy and gives it to the transport
 * repository. On failure switchTo may store the base connection as current, which returns through
 * the same stream as a new request. TransportCurrentNetwork reads the result back from the
 * repository's published strategy.
 */
#include "ConnectionService.h"

#include "ConnectionsStorageService.h"
#include "NextSignal.h"
#include "PresetsConnectionService.h"

#include <TransportRepositoryImpl.h>
#include <WalletHttpClients.h>
#include <transport/TransportRecords.h>

#include <QCoroSignal>
#include <QLoggingCategory>

#include <stdexcept>

namespace quelt::kestrom {

Q_LOGGING_CATEGORY(lcConnectionService, "quelt.wallet.connection")

using walletcore::transport::Transport;

namespace {

// Rethrows the stored exception to reach its message, which passes through scrubUrls before it
// goes to the log.
QString errorText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return walletcore::transport::scrubUrls(QString::fromUtf8(e.what()));
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

std::vector<QString> toVector(const QStringList &list) { return std::vector<QString>(list.cbegin(), list.cend()); }

} // namespace

ConnectionService::ConnectionService(ConnectionsStorageService &store, TransportRepositoryImpl &transports,
                                     PresetsConnectionService &presets, WalletHttpClient &http,
                                     TokenSubscriberFactory subscribers)
    : m_store(store), m_transports(transports), m_presets(presets), m_http(http), m_subscribers(std::move(subscribers))
{
}

// Switch coroutines share this flag and can outlive the service; they test it after an await
// before touching the service again.
ConnectionService::~ConnectionService() { m_alive->alive = false; }

QCoro::Task<void> ConnectionService::settled()
{
    // Checked again after each wake-up, since a new request may have started another run in the
    // meantime.
    while (m_running)
        co_await nextSignal(&m_settled, &ValueStreamBase::changed);
}

QCoro::Task<void> ConnectionService::setUp()
{
    const ConnectionData current = m_store.currentConnection();
    qCInfo(lcConnectionService).noquote() << "setUp: starting with" << current.common().name;
    // Followed before the first switch, so that a fallback the first
    // switch stores as current is switched to as well.
    m_store.currentConnectionStream().subscribe(&m_listening, [this](const std::optional<ConnectionData> &next) {
        if (!next)
            return;
        qCInfo(lcConnectionService).noquote() << "setUp: switching to" << next->common().name;
        request(*next);
    });
    // Cleared so that a failure from an earlier run cannot be rethrown as this one's.
    m_lastFailure = nullptr;
    const bool hadTransport = m_transports.hasTransport();
    // Remembered so that a strategy published before set-up is not mistaken for this run's
    // success.
    const SharedStrategy before = hadTransport ? m_transports.currentTransport() : nullptr;
    request(current);
    co_await settled();
    // Success is judged by the published strategy having changed, so a fallback to the base
    // connection counts although the first switch failed.
    const bool published = m_transports.hasTransport() && m_transports.currentTransport() != before;
    if (!published) {
        // Without this, a repeated setUp after a failure would leave two listeners, and each
        // change would be requested twice.
        QObject::disconnect(&m_store.currentConnectionStream(), nullptr, &m_listening, nullptr);
        if (m_lastFailure)
            std::rethrow_exception(m_lastFailure);
        throw std::runtime_error("no network transport could be set up");
    }
}

void ConnectionService::request(const ConnectionData &connection)
{
    m_wanted = connection;
    // Raised even while a switch is running: that is how the running one learns it has been
    // overtaken.
    ++m_generation;
    if (m_running)
        return;
    // Set before the coroutine starts, because it runs at once up to its first suspension; a
    // request made in that stretch must find the loop busy and just leave its connection in
    // m_wanted.
    m_running = true;
    auto running = runSwitches(this, m_alive);
    // Dropping the task does not cancel the coroutine, which carries on by itself.
    Q_UNUSED(running);
}

// Static, with its own share of the flag, so the flag can still be read after the service is
// destroyed. Example: A is requested (generation 1), then B and C arrive during its build (2 and
// 3). C replaces B in m_wanted, A is disposed because 1 is not 3, and the next round builds C; B
// is never built.
QCoro::Task<void> ConnectionService::runSwitches(ConnectionService *self, std::shared_ptr<Alive> alive)
{
    while (alive->alive && self->m_wanted) {
        ConnectionData connection = *self->m_wanted;
        // Emptied before the build, so that a value found here afterwards is a newer request.
        self->m_wanted.reset();
        const quint64 generation = self->m_generation;
        co_await switchTo(self, alive, std::move(connection), generation);
    }
    if (!alive->alive)
        co_return;
    // Lowered before the signal, so that waiters in settled() find the loop finished when they
    // look.
    self->m_running = false;
    self->m_settled.add(self->m_settled.value() + 1);
}

QCoro::Task<bool> ConnectionService::switchTo(ConnectionService *self, std::shared_ptr<Alive> alive,
                                              ConnectionData connection, quint64 generation)
{
    qCDebug(lcConnectionService).noquote() << "updateTransportByConnection:" << connection.common().name;
    std::shared_ptr<Transport> transport;
    std::exception_ptr failure;
    try {
        transport = co_await self->createTransportByConnection(connection);
    } catch (...) {
        // Kept for later, since co_await is not allowed inside a catch block and the paths below
        // need it.
        failure = std::current_exception();
    }
    // The service went away during the build, so the new transport has no other taker and is
    // closed here without touching self.
    if (!alive->alive) {
        if (transport)
            co_await transport->dispose();
        co_return false;
    }
    if (transport)
        self->m_built.add(transport);
    if (!failure && generation != self->m_generation) {
        // A newer request came while this one was being built.
        qCInfo(lcConnectionService).noquote() << "the transport for" << connection.common().name
                                              << "was overtaken by a newer switch and is disposed";
        co_await transport->dispose();
        co_return false;
    }
    if (!failure) {
        try {
            co_await self->m_transports.updateTransport(self->createStrategyByConnection(transport, connection));
        } catch (...) {
            failure = std::current_exception();
        }
        if (!alive->alive)
            co_return false;
        // Whether the switch took effect is read from the repository, not from the absence of an
        // exception: updateTransport can throw after the new transport is already in place.
        const bool published =
            self->m_transports.hasTransport() && self->m_transports.currentTransport()->transport == transport;
        if (published) {
            // A previous transport that failed to close does not undo the
            // switch.
            if (failure)
                qCWarning(lcConnectionService).noquote() << "the previous transport did not close:" << errorText(failure);
            // The network id is known once the transport exists, so it is stored under the
            // connection's id at this point.
            self->m_store.updateNetworksIds({{connection.common().id, qint64(transport->networkId())}});
            self->m_lastFailure = nullptr;
            qCDebug(lcConnectionService) << "updateTransportByConnection completed!";
            co_return true;
        }
        // The repository did not take this transport, so it is closed here.
        co_await transport->dispose();
    }
    qCWarning(lcConnectionService).noquote() << "updateTransportByConnection failed for" << connection.common().name
                                             << ":" << errorText(failure);
    // With a newer request waiting, falling back to the base connection would override that
    // choice.
    if (generation != self->m_generation)
        co_return false;
    const std::optional<ConnectionData> base = self->m_store.baseConnection();
    // The id check ends the chain: when the base connection itself fails, it is not requested
    // again.
    if (base && base->common().id != connection.common().id) {
        // Stored as current, the base connection comes back on the stream
        // and is switched to next.
        self->m_store.saveCurrentConnectionId(base->common().id);
        co_return false;
    }
    // Kept for setUp, which rethrows it when nothing was published.
    self->m_lastFailure = failure;
    co_return false;
}

QCoro::Task<std::shared_ptr<Transport>> ConnectionService::createTransportByConnection(ConnectionData connection)
{
    const ConnectionCommon common = connection.common();
    if (const auto *jrpc = std::get_if<ConnectionDataJrpc>(&connection.value())) {
        auto client = std::make_shared<JrpcHttpClient>(m_http);
        co_return co_await TransportRepositoryImpl::createJrpcTransport(client, jrpc->endpoint, common.group,
                                                                        common.name);
    }
    if (const auto *proto = std::get_if<ConnectionDataProto>(&connection.value())) {
        auto client = std::make_shared<ProtoHttpClient>(m_http);
        co_return co_await TransportRepositoryImpl::createProtoTransport(client, proto->endpoint, common.group,
                                                                         common.name);
    }
    const auto &gql = std::get<ConnectionDataGql>(connection.value());
    auto client = std::make_shared<GqlHttpClient>(m_http);
    co_return co_await TransportRepositoryImpl::createGqlTransport(
        client, toVector(gql.endpoints), common.group, common.name, gql.isLocal, gql.latencyDetectionInterval,
        gql.maxLatency, gql.endpointSelectionRetryCount);
}

TransportStrategy ConnectionService::createStrategyByConnection(std::shared_ptr<Transport> transport,
                                                                const ConnectionData &connection) const
{
    const QMap<QString, ConnectionTransportData> settings = m_presets.transports();
    const auto found = settings.constFind(connection.common().group);
    // Settings are looked up by the connection's group, not its id, so connections of one group
    // share them; a group without a preset gets custom settings made from the connection's name
    // and network type.
    const ConnectionTransportData chosen =
        found != settings.cend() ? *found
                                 : ConnectionTransportData::custom(connection.common().name, connection.common().networkType);
    return CommonTransportStrategy::fromData(connection, std::move(transport), chosen, m_subscribers);
}

const AppTransportStrategy &TransportCurrentNetwork::network() const
{
    // The returned reference points into the published strategy, so callers should use it at once
    // and not keep it across a switch.
    const SharedStrategy &strategy = m_transports.currentTransport();
    if (!strategy->network)
        throw std::logic_error("the current transport carries no network settings");
    return *strategy->network;
}

bool TransportCurrentNetwork::isTransportDisposed() const
{
    // Having no transport yet counts as disposed, and testing that first avoids asking for a
    // current one that is not there.
    return !m_transports.hasTransport() || m_transports.currentTransport()->transport->disposed();
}

QString TransportCurrentNetwork::networkGroup() const { return network().networkGroup(); }

walletcore::WalletType TransportCurrentNetwork::defaultWalletType() const { return network().defaultWalletType(); }

QString TransportCurrentNetwork::defaultAccountName(const walletcore::WalletType &walletType) const
{
    return network().defaultAccountName(walletType);
}

} // namespace quelt::kestrom
