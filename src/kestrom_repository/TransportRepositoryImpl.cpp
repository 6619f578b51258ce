/*
 * Keeps the transport in use and swaps it for another on a network change. The create functions
 * only build a transport for one of three protocols; it takes effect once a caller puts it in a
 * strategy and passes that to updateTransport. That method ties the transport to a handle in the
 * core, publishes the strategy through m_current, and only then retires the one before it. A
 * replaced handle is released by disposeTransport, the last one by the destructor.
 */
#include "TransportRepositoryImpl.h"

#include <KestromCore.h>

#include <QLoggingCategory>

#include <stdexcept>

namespace quelt::kestrom {

Q_LOGGING_CATEGORY(lcTransportRepository, "quelt.wallet.transport")

using walletcore::transport::GqlConnection;
using walletcore::transport::GqlNetworkSettings;
using walletcore::transport::GqlTransport;
using walletcore::transport::JrpcConnection;
using walletcore::transport::JrpcNetworkSettings;
using walletcore::transport::JrpcTransport;
using walletcore::transport::ProtoConnection;
using walletcore::transport::ProtoNetworkSettings;
using walletcore::transport::ProtoTransport;
using walletcore::transport::Transport;

// The core is held by reference and used again in the destructor, so it must outlive the
// repository. registerCurrency may be empty, as it is tested before its call; bind is called
// untested for each new transport.
TransportRepositoryImpl::TransportRepositoryImpl(IKestromCore &core, CoreBinder bind,
                                                 CurrencyRegistrar registerCurrency)
    : m_core(core), m_bind(std::move(bind)), m_registerCurrency(std::move(registerCurrency))
{
}

// A destructor cannot co_await, so only the core's handle is released here; the transport's own
// asynchronous dispose is not run.
TransportRepositoryImpl::~TransportRepositoryImpl()
{
    // The core's handle of the current transport is the repository's to
    // release, as a replaced one's is when the network changes.
    if (m_current.latest() && *m_current.latest()) {
        const auto &current = **m_current.latest();
        if (current.core) {
            current.core->markDisposed();
            m_core.release(current.core->transportBox());
        }
    }
    m_current.close();
}

TransportRepositoryImpl::CoreBinder TransportRepositoryImpl::bindingTo(KestromCore &core)
{
    // The outer lambda holds the core by reference, so the core must outlive the binder. The inner
    // one holds the transport by shared pointer, which keeps it alive as long as the reader
    // callback exists.
    return [&core](std::shared_ptr<Transport> transport) {
        // The core reads through the transport's reader for as long as it
        // holds the handle; the reader refuses once the transport is
        // disposed.
        return core.addTransport(
            [transport]() -> walletcore::transport::ChainReader & { return transport->transportBox(); });
    };
}

// A caller that needs the strategy across a suspension should copy the shared pointer, since a
// later updateTransport makes another one current.
const SharedStrategy &TransportRepositoryImpl::currentTransport() const
{
    if (!m_current.latest())
        throw std::logic_error("the current transport is read before the first network was set");
    return *m_current.latest();
}

// There is no suspension before the new strategy is published, so an overlapping call finds that
// strategy as its previous one. A core handle set by the caller is overwritten.
QCoro::Task<void> TransportRepositoryImpl::updateTransport(TransportStrategy strategy)
{
    if (!strategy.transport)
        throw std::invalid_argument("a transport strategy without a transport");
    SharedStrategy previous = m_current.latest() ? *m_current.latest() : nullptr;
    // Compares the objects, not their settings: a second transport built for the same endpoint
    // counts as a new one and gets its own handle.
    const bool sameTransport = previous && previous->transport == strategy.transport;
    // The same transport published again keeps its handle in the core.
    strategy.core = sameTransport ? previous->core
                                  : std::make_shared<CoreTransport>(m_bind(strategy.transport), strategy.transport);
    // The handle must be set before this, because the published strategy is const. If binding
    // throws, nothing has been published and the previous strategy stays current.
    auto published = std::make_shared<const TransportStrategy>(std::move(strategy));
    m_current.add(published);

    if (m_registerCurrency)
        m_registerCurrency(published->nativeTokenTicker, published->nativeTokenDecimals);

    // A strategy republished with the same transport shares its handle with the previous one, so
    // disposing here would shut down the transport still in use.
    if (previous && !sameTransport)
        co_await disposeTransport(&m_core, std::move(previous));
}

// Works only on its arguments, not on the repository's fields; the shared pointer taken by value
// keeps the old strategy alive while dispose is awaited.
QCoro::Task<void> TransportRepositoryImpl::disposeTransport(IKestromCore *core, SharedStrategy previous)
{
    // Waits for the reads begun on it, then releases the reader and the
    // connection; then the core lets go of its handle.
    co_await previous->transport->dispose();
    previous->core->markDisposed();
    core->release(previous->core->transportBox());
    qCInfo(lcTransportRepository) << "the previous transport" << previous->transport->name() << "is disposed";
}

// Only a missing value gets the default: an absent maxLatency becomes 60000, while an explicit 0
// stays 0.
GqlNetworkSettings TransportRepositoryImpl::gqlSettings(std::vector<QString> endpoints, bool local,
                                                        std::optional<std::int64_t> latencyDetectionInterval,
                                                        std::optional<std::int64_t> maxLatency,
                                                        std::optional<std::int64_t> endpointSelectionRetryCount)
{
    GqlNetworkSettings settings;
    settings.endpoints = std::move(endpoints);
    settings.latencyDetectionInterval = latencyDetectionInterval.value_or(60000);
    settings.maxLatency = maxLatency.value_or(60000);
    settings.endpointSelectionRetryCount = endpointSelectionRetryCount.value_or(5);
    settings.local = local;
    return settings;
}

// The arguments are taken by value so that they live in the coroutine across its suspension.
QCoro::Task<std::shared_ptr<GqlTransport>> TransportRepositoryImpl::createGqlTransport(
    std::shared_ptr<walletcore::transport::IGqlHttpClient> client, std::vector<QString> endpoints, QString group,
    QString name, bool local, std::optional<std::int64_t> latencyDetectionInterval,
    std::optional<std::int64_t> maxLatency, std::optional<std::int64_t> endpointSelectionRetryCount)
{
    auto connection = GqlConnection::create(std::move(client), std::move(group), std::move(name),
                                            gqlSettings(std::move(endpoints), local, latencyDetectionInterval,
                                                        maxLatency, endpointSelectionRetryCount));
    std::unique_ptr<GqlTransport> transport = co_await GqlTransport::create(std::move(connection));
    // Ownership becomes shared because the strategy, the CoreTransport and the core's reader
    // callback each hold the transport.
    co_return std::shared_ptr<GqlTransport>(std::move(transport));
}

QCoro::Task<std::shared_ptr<JrpcTransport>> TransportRepositoryImpl::createJrpcTransport(
    std::shared_ptr<walletcore::transport::IJrpcHttpClient> client, QString endpoint, QString group, QString name)
{
    JrpcNetworkSettings settings;
    settings.endpoint = std::move(endpoint);
    auto connection = JrpcConnection::create(std::move(client), std::move(group), std::move(name), settings);
    std::unique_ptr<JrpcTransport> transport = co_await JrpcTransport::create(std::move(connection));
    co_return std::shared_ptr<JrpcTransport>(std::move(transport));
}

QCoro::Task<std::shared_ptr<ProtoTransport>> TransportRepositoryImpl::createProtoTransport(
    std::shared_ptr<walletcore::transport::IProtoHttpClient> client, QString endpoint, QString group, QString name)
{
    ProtoNetworkSettings settings;
    settings.endpoint = std::move(endpoint);
    auto connection = ProtoConnection::create(std::move(client), std::move(group), std::move(name), settings);
    std::unique_ptr<ProtoTransport> transport = co_await ProtoTransport::create(std::move(connection));
    co_return std::shared_ptr<ProtoTransport>(std::move(transport));
}

} // namespace quelt::kestrom
